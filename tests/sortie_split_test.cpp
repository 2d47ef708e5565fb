// The sortie split against exhaustive enumeration: on small random lines, every partition of
// the targets into consecutive sorties with every choice of launch site for each, priced
// directly leg by leg with the time model (each transit a straight leg from rest to rest, or
// through a gate in a wall it crosses with the gate as its corner, raised over the ridges it
// crosses on the way). The split must find as few sorties and as little total flight time.

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/sorties/sortie_split.h"

namespace tq::cpl::msn {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double metres(const FlightPosition& a, const FlightPosition& b) {
    double s12 = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude,
                                             s12);
    return s12;
}

// The time model with the settings' climb and descent rates: the take-off and the landing.
TimeModel withRates(const SortieSettings& s) {
    TimeModel model = s.model;
    model.climbRate = s.climbRate;
    model.descentRate = s.descentRate;
    return model;
}

// Two ridges across the lines: a leg whose ends lie on either side of one must cruise over it.
struct Ridge {
    bool alongLatitude;  // the ridge runs east to west at `at` degrees of latitude
    double at;
    double cruise;  // metres
};
constexpr Ridge kRidges[] = {{true, 46.035, 200.0}, {false, 7.004, 245.0}};

double ridgeCruise(const Ridge& ridge, const FlightPosition& from, const FlightPosition& to) {
    const double a = ridge.alongLatitude ? from.latitude : from.longitude;
    const double b = ridge.alongLatitude ? to.latitude : to.longitude;
    return (a - ridge.at) * (b - ridge.at) < 0.0 ? ridge.cruise : 0.0;
}

// A wall east to west at 46.055 degrees of latitude with one gate: a leg that crosses it flies
// through the gate, a few hundred metres to two kilometres longer.
constexpr double kWallLatitude = 46.055;
constexpr FlightPosition kGate{kWallLatitude, 7.025, 0.0};

bool crossesWall(const FlightPosition& a, const FlightPosition& b) {
    return (a.latitude - kWallLatitude) * (b.latitude - kWallLatitude) < 0.0;
}

// A leg between `a` and `b` as flown: its highest altitude and its horizontal seconds.
struct Leg {
    double top;
    double seconds;
};

// The leg between `a` and `b` from altitude `from` to `to` flown level at `level` and `speed`:
// through the gate where it crosses the wall (when the settings have one), raised to the
// highest ridge that a straight stretch of it crosses (when they have ridges).
Leg flownLeg(const FlightPosition& a, const FlightPosition& b, double from, double to,
             double level, double speed, const SortieSettings& s) {
    std::vector<FlightPosition> way = {a, b};
    if (s.detour && crossesWall(a, b)) way = {a, kGate, b};
    double top = std::max({from, to, level});
    for (std::size_t i = 0; i + 1 < way.size() && !s.obstacles.empty(); ++i)
        for (const Ridge& ridge : kRidges)
            top = std::max(top, ridgeCruise(ridge, way[i], way[i + 1]));
    return {top, horizontalDuration(way, speed)};
}

// At most one focal length among targets [a, b] when the settings ask for one.
bool oneFocalLength(const std::vector<SortieTarget>& line, std::size_t a, std::size_t b) {
    std::set<double> lengths;
    for (std::size_t k = a; k <= b; ++k)
        if (std::isfinite(line[k].focalLength)) lengths.insert(line[k].focalLength);
    return lengths.size() <= 1;
}

// One sortie over targets [a, b] of `line` from `launch`, flown leg by leg; infinity when it
// breaks a rule.
double sortieSeconds(const std::vector<SortieTarget>& line, std::size_t a, std::size_t b,
                     const FlightPosition& launch, const SortieSettings& s) {
    std::size_t items = s.sortieItems;
    double speed = kInfinity;
    for (std::size_t k = a; k <= b; ++k) {
        if (line[k].line != line[a].line) return kInfinity;
        items += line[k].items;
        speed = std::min(speed, line[k].speed);
    }
    if (s.transitSpeed) speed = *s.transitSpeed;
    const double out = metres(launch, line[a].start);
    const double back = metres(line[b].end, launch);
    if (items > s.maxItems || out > s.maxTransit || back > s.maxTransit) return kInfinity;
    // No descent to the first route, no climb to land.
    if (!(launch.altitude < line[a].start.altitude && launch.altitude < line[b].end.altitude))
        return kInfinity;
    if (s.oneFocalLength && !oneFocalLength(line, a, b)) return kInfinity;
    const TimeModel model = withRates(s);
    // Straight up to the leg's top and down from it, as the missions fly a raised leg.
    const FlightPosition& first = line[a].start;
    const Leg outLeg = flownLeg(launch, first, launch.altitude, first.altitude,
                             std::max(launch.altitude, first.altitude), speed, s);
    double seconds = takeoffSeconds(launch.altitude, outLeg.top, model) +
                     stopVerticalSeconds(outLeg.top, first.altitude, model) + outLeg.seconds;
    for (std::size_t k = a; k <= b; ++k) {
        seconds += line[k].routeSeconds;
        if (k == b) continue;
        const FlightPosition& end = line[k].end;
        const FlightPosition& next = line[k + 1].start;
        const Leg transit = flownLeg(end, next, end.altitude, next.altitude,
                                     std::max(end.altitude, next.altitude), speed, s);
        seconds += transit.seconds + stopVerticalSeconds(end.altitude, transit.top, model) +
                   stopVerticalSeconds(transit.top, next.altitude, model);
    }
    const FlightPosition& end = line[b].end;
    const Leg backLeg =
        flownLeg(end, launch, end.altitude, launch.altitude, end.altitude, speed, s);
    seconds += backLeg.seconds + stopVerticalSeconds(end.altitude, backLeg.top, model) +
               landingSeconds(backLeg.top, launch.altitude, model);
    return seconds <= s.budget ? seconds : kInfinity;
}

std::vector<FlightPosition> launchesFor(const std::vector<SortieTarget>& line, std::size_t a,
                                        const SortieSettings& s) {
    return s.sites.empty() ? std::vector<FlightPosition>{line[a].ownLaunch} : s.sites;
}

struct Best {
    std::size_t sorties = 0;
    double seconds = kInfinity;
};

// Every way to fly targets [from, end) of `line`: a first sortie [from, b] from each launch,
// then every way to fly the rest.
void enumerate(const std::vector<SortieTarget>& line, std::size_t from,
               const SortieSettings& s, std::size_t sorties, double seconds, Best& best) {
    if (from == line.size()) {
        if (sorties < best.sorties || (sorties == best.sorties && seconds < best.seconds))
            best = {sorties, seconds};
        return;
    }
    for (std::size_t b = from; b < line.size(); ++b)
        for (const FlightPosition& launch : launchesFor(line, from, s)) {
            const double one = sortieSeconds(line, from, b, launch, s);
            if (std::isfinite(one)) enumerate(line, b + 1, s, sorties + 1, seconds + one, best);
        }
}

bool fitsAlone(const std::vector<SortieTarget>& line, std::size_t k, const SortieSettings& s) {
    for (const FlightPosition& launch : launchesFor(line, k, s))
        if (std::isfinite(sortieSeconds(line, k, k, launch, s))) return true;
    return false;
}

struct SplitCase {
    const char* name;
    std::size_t targets;
    std::size_t sites;  // 0: each sortie launches from its first target's anchor
    unsigned seed;
    double budget;
    std::size_t maxItems;
    std::optional<double> transitSpeed;
    std::size_t lines;  // runs of equal line keys
    double maxTransit;
    double hugeRouteAt;  // index of a target given a route longer than the budget; -1 for none
    bool ridges = false;       // legs raised over kRidges
    bool focalWalls = false;   // focal lengths of 9.3 mm, 12.8 mm or none; one a sortie
    bool wall = false;         // legs across the wall fly through its gate
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SortieSplitTest : public testing::TestWithParam<SplitCase> {};

std::vector<SortieTarget> randomLine(const SplitCase& c, std::mt19937& random) {
    std::uniform_real_distribution<double> offset(-0.02, 0.02);
    std::uniform_real_distribution<double> altitude(80.0, 260.0);
    std::uniform_real_distribution<double> route(120.0, 700.0);
    std::uniform_real_distribution<double> speed(6.0, 18.0);
    std::uniform_int_distribution<std::size_t> items(20, 120);
    std::vector<SortieTarget> line(c.targets);
    for (std::size_t k = 0; k < c.targets; ++k) {
        SortieTarget& t = line[k];
        const double lat = 46.0 + 0.01 * static_cast<double>(k);
        const double lon = 7.0 + offset(random);
        t.ownLaunch = {lat, lon, 40.0 + offset(random) * 1000.0};
        t.start = {lat + offset(random) * 0.1, lon + offset(random) * 0.1, altitude(random)};
        t.end = {lat + offset(random) * 0.1, lon + offset(random) * 0.1, altitude(random)};
        t.routeSeconds = static_cast<double>(k) == c.hugeRouteAt ? c.budget + 1.0 : route(random);
        t.speed = speed(random);
        t.items = items(random);
        t.line = k * c.lines / c.targets;
        if (c.focalWalls) {
            constexpr double kFocalLengths[] = {9.3, 12.8, kInfinity};
            const double focal = kFocalLengths[std::uniform_int_distribution<int>(0, 2)(random)];
            t.focalLength = std::isfinite(focal) ? focal : std::nan("");
        }
    }
    return line;
}

SortieSettings settingsFor(const SplitCase& c, std::mt19937& random) {
    SortieSettings s;
    s.budget = c.budget;
    s.maxItems = c.maxItems;
    s.sortieItems = 6;
    s.maxTransit = c.maxTransit;
    s.transitSpeed = c.transitSpeed;
    s.climbRate = 3.0;
    s.descentRate = 2.0;
    s.oneFocalLength = c.focalWalls;
    // The split asks what the test's ridges answer; the test prices the raised legs itself.
    if (c.ridges)
        for (const Ridge& ridge : kRidges)
            s.obstacles.push_back([ridge](const FlightPosition& from, const FlightPosition& to,
                                          double level) {
                return std::max(level, ridgeCruise(ridge, from, to));
            });
    // The split asks for the way through the gate; the test times that way itself.
    if (c.wall)
        s.detour = [](const FlightPosition& from, const FlightPosition& to, double level) {
            return crossesWall(from, to) ? LegWay{level, {kGate}} : LegWay{level, {}};
        };
    std::uniform_real_distribution<double> along(-0.01, 0.12);
    std::uniform_real_distribution<double> across(-0.02, 0.02);
    for (std::size_t i = 0; i < c.sites; ++i)
        s.sites.push_back({46.0 + along(random), 7.0 + across(random), 30.0 + 100.0 * i});
    return s;
}

struct SplitOutcome {
    std::set<std::size_t> misfits;
    std::vector<Sortie> sorties;
};

// The split, fed one target at a time and asked for decided sorties after each.
SplitOutcome splitLine(const std::vector<SortieTarget>& all, const SortieSettings& settings) {
    SortieSplit split(settings);
    SplitOutcome outcome;
    for (const SortieTarget& target : all) {
        if (const std::optional<SortieMisfit> misfit = split.add(target)) {
            EXPECT_FALSE(misfit->reason.empty());
            outcome.misfits.insert(misfit->target);
        }
        for (Sortie& sortie : split.takeDecided()) outcome.sorties.push_back(std::move(sortie));
    }
    for (Sortie& sortie : split.finish()) outcome.sorties.push_back(std::move(sortie));
    return outcome;
}

// Checks that the sorties fly every kept target once, in order, each within the rules and at
// the time it says; returns their total time and sets `best` to the exhaustive optimum.
double checkSorties(const std::vector<SortieTarget>& all, const SortieSettings& settings,
                    const SplitOutcome& outcome, Best& best) {
    const std::set<std::size_t>& misfits = outcome.misfits;
    const std::vector<Sortie>& sorties = outcome.sorties;
    std::vector<SortieTarget> kept;
    std::vector<std::size_t> keptIndex;
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(misfits.count(k) == 1, !fitsAlone(all, k, settings)) << "target " << k;
        if (misfits.count(k) == 0) {
            kept.push_back(all[k]);
            keptIndex.push_back(k);
        }
    }
    best.sorties = kept.size() + 1;
    enumerate(kept, 0, settings, 0, 0.0, best);

    double total = 0.0;
    std::size_t next = 0;
    for (const Sortie& sortie : sorties) {
        // Consecutive kept targets, in order, none left out.
        EXPECT_FALSE(sortie.targets.empty());
        for (std::size_t target : sortie.targets) {
            EXPECT_LT(next, keptIndex.size());
            if (next >= keptIndex.size()) return total;
            EXPECT_EQ(target, keptIndex[next++]);
        }
        const std::size_t a = next - sortie.targets.size();
        const FlightPosition launch = sortie.site == Sortie::kNoSite
                                          ? kept[a].ownLaunch
                                          : settings.sites.at(sortie.site);
        const double seconds = sortieSeconds(kept, a, next - 1, launch, settings);
        EXPECT_TRUE(std::isfinite(seconds));
        EXPECT_NEAR(sortie.seconds, seconds, 1e-6);
        total += sortie.seconds;
    }
    EXPECT_EQ(next, kept.size());
    return total;
}

TEST_P(SortieSplitTest, MatchesEveryPartitionAndLaunchChoice) {
    const SplitCase& c = GetParam();
    std::mt19937 random(c.seed);
    const std::vector<SortieTarget> all = randomLine(c, random);
    const SortieSettings settings = settingsFor(c, random);
    const SplitOutcome outcome = splitLine(all, settings);
    Best best;
    const double total = checkSorties(all, settings, outcome, best);
    EXPECT_EQ(outcome.sorties.size(), best.sorties);
    EXPECT_NEAR(total, best.seconds, 1e-6);
}

// With at most two targets left undecided the split decides early: still every target once,
// every sortie within the rules, only perhaps more of them.
TEST_P(SortieSplitTest, DecidingEarlyKeepsEverySortieWithinTheRules) {
    const SplitCase& c = GetParam();
    std::mt19937 random(c.seed);
    const std::vector<SortieTarget> all = randomLine(c, random);
    SortieSettings settings = settingsFor(c, random);
    settings.horizon = 2;
    const SplitOutcome outcome = splitLine(all, settings);
    Best best;
    checkSorties(all, settings, outcome, best);
    EXPECT_GE(outcome.sorties.size(), best.sorties);
}

// Budgets from about two to five routes a sortie; item limits that bind before the time does.
const SplitCase kCases[] = {
    {"OneTargetOwnAnchor", 1, 0, 1, 1500.0, 700, std::nullopt, 1, 5000.0, -1},
    {"OwnAnchorsLowestSpeed", 10, 0, 2, 1500.0, 700, std::nullopt, 1, 5000.0, -1},
    {"OwnAnchorsFixedSpeed", 12, 0, 3, 2200.0, 700, 12.0, 1, 5000.0, -1},
    {"OneSite", 11, 1, 4, 2000.0, 700, std::nullopt, 1, 8000.0, -1},
    {"TwoSites", 12, 2, 5, 1800.0, 700, std::nullopt, 1, 8000.0, -1},
    {"ThreeSites", 12, 3, 6, 2500.0, 700, 15.0, 1, 8000.0, -1},
    {"ThreeSitesShortReach", 12, 3, 7, 2500.0, 700, std::nullopt, 1, 3500.0, -1},
    {"ItemsBind", 12, 2, 8, 4000.0, 260, std::nullopt, 1, 8000.0, -1},
    {"ThreeLines", 12, 2, 9, 3000.0, 700, std::nullopt, 3, 8000.0, -1},
    {"MisfitInTheMiddle", 12, 3, 10, 2000.0, 700, std::nullopt, 1, 8000.0, 5},
    {"MisfitFirstOwnAnchor", 9, 0, 11, 1600.0, 700, std::nullopt, 2, 5000.0, 0},
    {"TightBudget", 12, 3, 12, 1100.0, 700, std::nullopt, 1, 8000.0, -1},
    {"RidgesOwnAnchors", 11, 0, 13, 1600.0, 700, std::nullopt, 1, 5000.0, -1, true},
    {"RidgesThreeSites", 12, 3, 14, 2200.0, 700, std::nullopt, 1, 8000.0, -1, true},
    {"RidgesTwoLinesFixedSpeed", 12, 2, 15, 2500.0, 700, 12.0, 2, 8000.0, -1, true},
    {"FocalWallsOwnAnchors", 12, 0, 16, 2200.0, 700, std::nullopt, 1, 5000.0, -1, false, true},
    {"FocalWallsTwoSites", 12, 2, 17, 3000.0, 700, std::nullopt, 1, 8000.0, -1, false, true},
    {"RidgesAndFocalWalls", 12, 3, 18, 2500.0, 700, std::nullopt, 2, 8000.0, 4, true, true},
    {"WallOwnAnchors", 12, 0, 19, 1800.0, 700, std::nullopt, 1, 5000.0, -1, false, false, true},
    {"WallThreeSites", 12, 3, 20, 2200.0, 700, std::nullopt, 1, 8000.0, -1, false, false, true},
    {"WallAndRidgesOwnAnchors", 12, 0, 33, 2000.0, 700, std::nullopt, 1, 5000.0, -1, true, false,
     true},
    {"WallAndRidgesThreeSites", 12, 3, 30, 2500.0, 700, std::nullopt, 1, 8000.0, -1, true, false,
     true},
};

INSTANTIATE_TEST_SUITE_P(RandomLines, SortieSplitTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SplitCase>& info) {
                             return std::string(info.param.name);
                         });

// A budget and an item limit that never bind: the window still ends where no launch reaches
// both ends of a sortie, or after the horizon, so that few targets wait undecided and the
// work per target stays the same however long the line.
TEST(SortieSplitBounds, LimitsThatNeverBindLeaveFewTargetsWaiting) {
    struct Case {
        const char* name;
        double spacingDegrees;  ///< of latitude between consecutive targets
    };
    const Case cases[] = {
        {"a line 550 m a target: the launch's reach ends the window", 0.005},
        {"3 m a target: the horizon ends it", 0.00003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SortieSettings settings;
        settings.budget = 1e9;
        settings.maxItems = 1000000000;
        settings.horizon = 64;
        SortieSplit split(settings);
        std::size_t returned = 0;
        std::size_t mostWaiting = 0;
        const std::size_t count = 3000;
        for (std::size_t k = 0; k < count && mostWaiting <= 4 * settings.horizon; ++k) {
            SortieTarget t;
            const double lat = 46.0 + c.spacingDegrees * static_cast<double>(k);
            t.ownLaunch = {lat, 7.001, 100.0};
            t.start = {lat, 7.0, 150.0};
            t.end = {lat + c.spacingDegrees / 2, 7.0, 150.0};
            t.routeSeconds = 300.0;
            t.speed = 10.0;
            t.items = 20;
            EXPECT_FALSE(split.add(t));
            for (const Sortie& sortie : split.takeDecided()) {
                for (std::size_t target : sortie.targets) EXPECT_EQ(target, returned++);
                EXPECT_LE(sortie.targets.size(), settings.horizon);
            }
            mostWaiting = std::max(mostWaiting, k + 1 - returned);
        }
        for (const Sortie& sortie : split.finish())
            for (std::size_t target : sortie.targets) EXPECT_EQ(target, returned++);
        EXPECT_EQ(returned, count);
        EXPECT_LE(mostWaiting, 2 * settings.horizon);
    }
}

struct MisfitCase {
    const char* name;
    std::vector<FlightPosition> sites;
    double startAltitude;  // the route's; it ends at endAltitude, its anchor at 100 m
    double endAltitude;
    const char* reason;
};

void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.name; }

class SortieSplitMisfit : public testing::TestWithParam<MisfitCase> {};

TEST_P(SortieSplitMisfit, SaysWhyTheTargetCannotBeFlown) {
    const MisfitCase& c = GetParam();
    SortieSettings settings;
    settings.budget = 1440.0;  // 30 min, 20 % kept in reserve
    settings.sites = c.sites;
    SortieSplit split(settings);
    SortieTarget target;
    target.ownLaunch = {46.0, 7.0, 100.0};
    target.start = {46.0, 7.0, c.startAltitude};
    target.end = {46.0, 7.0, c.endAltitude};
    target.routeSeconds = 1870.0;
    target.speed = 10.0;
    const std::optional<SortieMisfit> misfit = split.add(target);
    ASSERT_TRUE(misfit);
    EXPECT_EQ(misfit->reason, c.reason);
    EXPECT_TRUE(split.finish().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Misfits, SortieSplitMisfit,
    testing::Values(
        // 1870 s of route, 10 s up at 3 m/s, 15 s down at 2 m/s: 1895 s.
        MisfitCase{"LongerThanABattery", {}, 130.0, 130.0,
                   "needs 32 min 6 s of flight, a battery allows 24 min 0 s"},
        MisfitCase{"NoSiteNear", {{46.1, 7.0, 30.0}}, 130.0, 130.0,
                   "no launch site within 5000 m of both ends of its route"},
        // A flight from site 1 would climb to land; from site 2 descend to the route.
        MisfitCase{"NearSitesAboveTheRoute", {{46.001, 7.0, 120.0}, {46.0, 7.001, 140.0}},
                   130.0, 110.0,
                   "no launch site within 5000 m of both ends of its route is below them "
                   "(site 1, site 2 would descend to its route or climb to land)"},
        MisfitCase{"OwnAnchorAboveTheRoutesEnd", {}, 130.0, 100.0,
                   "its launch is not below its route: the flight would descend to its route "
                   "or climb to land"}),
    [](const testing::TestParamInfo<MisfitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::cpl::msn

// A launch whose column is blocked above 100 m (a wire over it): target 0's own flight climbs
// and lands below it, but a sortie ending at target 1 would land from 150 m through the wire.
namespace tq::cpl::msn {
namespace {

TEST(SortieSplitLaunchColumn, NoSortieLandsThroughABlockedColumn) {
    SortieSettings settings;
    settings.budget = 3600.0;
    settings.launchColumn = [](const FlightPosition& launch, double top) {
        return launch.longitude == 0.0 && top > 100.0 ? std::string("wire at 100 m")
                                                       : std::string();
    };
    SortieSplit split(settings);
    const auto target = [](double longitude, double altitude) {
        SortieTarget t;
        t.start = {0.0, longitude, altitude};
        t.end = {0.0, longitude + 0.001, altitude};
        t.ownLaunch = {-0.001, longitude, 0.0};
        t.routeSeconds = 60.0;
        t.speed = 8.0;
        t.items = 4;
        return t;
    };
    EXPECT_FALSE(split.add(target(0.0, 60.0)));
    EXPECT_FALSE(split.add(target(0.002, 150.0)));
    const std::vector<Sortie> sorties = split.finish();
    ASSERT_EQ(sorties.size(), 2u);
    EXPECT_EQ(sorties[0].targets, std::vector<std::size_t>{0});
    EXPECT_EQ(sorties[1].targets, std::vector<std::size_t>{1});
}

}  // namespace
}  // namespace tq::cpl::msn
