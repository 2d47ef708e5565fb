// The tower search route: stripe geometry on the ellipsoid, turns, altitudes, failures.
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "host/planner_driver.h"
#include "log_capture.h"
#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {
namespace {

using testing::LogCapture;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const GeographicLib::Geodesic& kWgs84 = GeographicLib::Geodesic::WGS84();

struct TowerPlanner : KestravaPlanner {
    using KestravaPlanner::initParams;
    using KestravaPlanner::planNormalRoute;
};

struct Site {
    const char* name;
    double towerLon, towerLat;
    double anchorBearing;  // degrees from the tower to the anchor
};

void PrintTo(const Site& site, std::ostream* out) { *out << site.name; }

// A tower target whose anchor lies 150 m from the tower.
Target makeTarget(const Site& site, int stripes, double featureSize = 300.0) {
    Target target;
    double anchorLat = 0, anchorLon = 0;
    kWgs84.Direct(site.towerLat, site.towerLon, site.anchorBearing, 150.0, anchorLat, anchorLon);
    target.shape() = Geometry(GeometryType::PointZM, {Coordinate{anchorLon, anchorLat, 7.0, 5.0}});
    target.properties()["ironTowerLocation"] = std::vector<double>{site.towerLon, site.towerLat, 30};
    target.properties()["featureSize"] = featureSize;
    target.relativeHeight() = 100.0;
    target.datumElevation() = 412.5;
    target.stripeCount() = stripes;
    return target;
}

double distance(const Coordinate& a, const Coordinate& b) {
    double s12 = 0;
    kWgs84.Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s12);
    return s12;
}

// The action points of a route in stripes: every stripe has a near and a far point.
std::vector<std::vector<Coordinate>> stripesOf(const std::vector<Waypoint>& route) {
    std::vector<std::vector<Coordinate>> stripes;
    for (const Waypoint& point : route) {
        if (point.entityType() != "ENT_Actpoint") continue;
        if (stripes.empty() || stripes.back().size() == 2) stripes.emplace_back();
        stripes.back().push_back(point.position());
    }
    return stripes;
}

class TowerRoute : public ::testing::TestWithParam<Site> {
protected:
    std::vector<Waypoint> plan(Target& target, double orbitRadius) {
        planner_.result().performer().mecha().setOrbitRadius(orbitRadius);
        return planner_.planNormalRoute(target, nullptr);
    }
    TowerPlanner planner_;
};

TEST_P(TowerRoute, StripesAreParallelSpacedAndCentredOnTheTowerAnchorLine) {
    const Site site = GetParam();
    for (int n : {2, 3, 5}) {
        Target target = makeTarget(site, n);
        const std::vector<Waypoint> route = plan(target, 0.0);
        const double gap = target.routeSpacing().getAsDouble();
        const double swath = (n - 1) * gap;
        const auto stripes = stripesOf(route);
        ASSERT_EQ(stripes.size(), static_cast<std::size_t>(n)) << site.name << " n=" << n;

        // The base line, worked out independently: from half the swath short of the anchor
        // (towards the tower) to featureSize further on.
        const Coordinate tower{site.towerLon, site.towerLat};
        const Coordinate anchor = target.shape().vertices()[0];
        double s = 0, bearing = 0, azi2 = 0;
        kWgs84.Inverse(tower.latitude, tower.longitude, anchor.latitude, anchor.longitude, s,
                       bearing, azi2);
        Coordinate baseStart, baseEnd, firstStart;
        kWgs84.Direct(anchor.latitude, anchor.longitude, bearing, -swath / 2, baseStart.latitude,
                      baseStart.longitude);
        kWgs84.Direct(anchor.latitude, anchor.longitude, bearing, 300.0 - swath / 2,
                      baseEnd.latitude, baseEnd.longitude);
        kWgs84.Direct(baseStart.latitude, baseStart.longitude, bearing + 90, swath / 2,
                      firstStart.latitude, firstStart.longitude);

        EXPECT_NEAR(distance(stripes[0][0], firstStart), 0.0, 1e-3) << site.name;
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(stripes[k].size(), 2u);
            EXPECT_NEAR(distance(stripes[k][0], stripes[k][1]), 300.0, 0.3) << site.name;
            // Serpentine: even stripes fly away from the tower, odd ones towards it.
            const bool away = distance(tower, stripes[k][1]) > distance(tower, stripes[k][0]);
            EXPECT_EQ(away, k % 2 == 0) << site.name << " stripe " << k;
        }
        for (int k = 0; k + 1 < n; ++k) {
            // Ends correspond crosswise because every other stripe runs backwards.
            EXPECT_NEAR(distance(stripes[k][0], stripes[k + 1][1]), gap, 1e-3) << site.name;
            EXPECT_NEAR(distance(stripes[k][1], stripes[k + 1][0]), gap, 1e-3) << site.name;
        }
        if (n % 2 == 1) {
            const auto& middle = stripes[n / 2];
            const bool reversed = (n / 2) % 2 == 1;
            EXPECT_NEAR(distance(middle[reversed ? 1 : 0], baseStart), 0.0, 1e-2) << site.name;
            EXPECT_NEAR(distance(middle[reversed ? 0 : 1], baseEnd), 0.0, 1e-2) << site.name;
        }
    }
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every stripe point is, to the last bit, the direct geodesic problem that lays it out: the base
// line along the tower-anchor bearing, the first stripe half the swath across from it, and
// stripe k k gaps on from the first stripe's points, serpentine.
TEST_P(TowerRoute, StripePointsAreTheirDirectProblemsBitForBit) {
    const Site site = GetParam();
    constexpr int kStripes = 6;
    Target target = makeTarget(site, kStripes);
    const auto stripes = stripesOf(plan(target, 50.0));
    ASSERT_EQ(stripes.size(), static_cast<std::size_t>(kStripes)) << site.name;

    const double gap = target.routeSpacing().getAsDouble();
    const double swath = (kStripes - 1) * gap;
    const Coordinate anchor = target.shape().vertices()[0];
    double bearing = 0, azi2 = 0;
    kWgs84.Inverse(site.towerLat, site.towerLon, anchor.latitude, anchor.longitude, bearing, azi2);
    double base[2][2], first[2][2];
    kWgs84.Direct(anchor.latitude, anchor.longitude, bearing, -swath / 2, base[0][0], base[0][1]);
    kWgs84.Direct(anchor.latitude, anchor.longitude, bearing, 300.0 - swath / 2, base[1][0],
                  base[1][1]);
    for (int end = 0; end < 2; ++end)
        kWgs84.Direct(base[end][0], base[end][1], bearing + 90, swath / 2, first[end][0],
                      first[end][1]);
    for (int k = 0; k < kStripes; ++k) {
        for (int end = 0; end < 2; ++end) {
            const int from = k % 2 == 1 ? 1 - end : end;
            double latitude = first[from][0], longitude = first[from][1];
            if (k > 0)
                kWgs84.Direct(first[from][0], first[from][1], bearing - 90, k * gap, latitude,
                              longitude);
            const Coordinate& got = stripes[k][end];
            EXPECT_TRUE(sameBits(got.latitude, latitude) && sameBits(got.longitude, longitude))
                << site.name << " stripe " << k << " end " << end << ": " << got.latitude << ", "
                << got.longitude << " instead of " << latitude << ", " << longitude;
        }
    }
}

TEST_P(TowerRoute, TurnsAreTheHostsFlyableTurnsAtTheRouteAltitude) {
    const Site site = GetParam();
    Target target = makeTarget(site, 3);
    const std::vector<Waypoint> route = plan(target, 50.0);
    const double altitude = 100.0 + 412.5;
    EXPECT_EQ(route.capacity(), route.size()) << "the route is trimmed to its points";

    std::vector<int> runs;  // lengths of alternating runs: action points, turn points, ...
    bool inAction = false;
    for (const Waypoint& point : route) {
        const bool action = point.entityType() == "ENT_Actpoint";
        if (runs.empty() || action != inAction) runs.push_back(0);
        inAction = action;
        ++runs.back();
        EXPECT_EQ(point.position().altitude, altitude) << site.name;
    }
    ASSERT_EQ(runs.size(), 5u) << site.name;
    EXPECT_EQ(runs[0], 2);
    EXPECT_EQ(runs[2], 2);
    EXPECT_EQ(runs[4], 2);

    // Each turn is exactly what the host's turn operation returns for the stripe ends.
    const auto stripes = stripesOf(route);
    std::size_t at = 2;
    for (int k = 0; k < 2; ++k) {
        const auto turn = planner_.planCornerRoute({stripes[k][0], stripes[k][1]},
                                                   {stripes[k + 1][0], stripes[k + 1][1]}, true,
                                                   32.0);
        ASSERT_EQ(static_cast<int>(turn.size()), runs[1 + 2 * k]) << site.name;
        for (const Waypoint& expected : turn) {
            const Coordinate& got = route[at++].position();
            EXPECT_EQ(got.longitude, expected.position().longitude);
            EXPECT_EQ(got.latitude, expected.position().latitude);
        }
        at += 2;
    }
    for (const Waypoint& point : route) {
        if (point.entityType() == "ENT_Actpoint") {
            EXPECT_EQ(Actpoint(point).actionType().getAsGInt32(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sites, TowerRoute,
                         ::testing::Values(Site{"midlatitude", 8.5417, 47.3769, 60.0},
                                           Site{"far north", 15.6356, 78.2232, 200.0},
                                           Site{"across 180", 179.9995, -16.5, 90.0},
                                           Site{"southern", 151.2093, -33.8688, 315.0}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) c = std::isalnum(c) ? c : '_';
                             return name;
                         });

TEST(TowerRouteStripeCounts, OneStripeIsTheBaseLineAndBadCountsAreRefused) {
    const Site site{"one", 8.5417, 47.3769, 60.0};
    struct Case {
        int stripes;
        std::size_t points;
        const char* line;  // expected log line, as a regular expression; null for none
    };
    const Case cases[] = {
        {1, 2, nullptr},
        {0, 0, "stripeCount must be at least 1, but it is 0$"},
        {-4, 0, "stripeCount must be at least 1, but it is -4$"},
        {100000, 200000, nullptr},
        {100001, 0, "stripeCount must be at most 100000, but it is 100001$"},
        {2147483647, 0, "stripeCount must be at most 100000, but it is 2147483647$"},
    };
    for (const Case& c : cases) {
        TowerPlanner planner;
        planner.result().performer().mecha().setOrbitRadius(0.0);
        Target target = makeTarget(site, c.stripes);
        LogCapture log;
        const std::vector<Waypoint> route = planner.planNormalRoute(target, nullptr);
        ASSERT_EQ(route.size(), c.points) << c.stripes;
        EXPECT_EQ(log.lines().size(), c.line ? 1u : 0u) << c.stripes;
        if (c.line) {
            EXPECT_TRUE(std::regex_search(log.lines()[0], std::regex(
                R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[Failure\] -> )" + std::string(c.line))))
                << log.lines()[0];
        }
        EXPECT_FALSE(planner.result().path().properties()["searchParams"].isNull());
        EXPECT_FALSE(target.routeSpacing().isNull());
        if (c.stripes == 1) {
            const Coordinate anchor = target.shape().vertices()[0];
            EXPECT_NEAR(distance(route[0].position(), route[1].position()), 300.0, 1e-3);
            EXPECT_NEAR(distance(route[0].position(), anchor), 0.0, 1e-6);
        }
    }
}

// Every bad input ends in an empty route and one "Failure" line that names it: non-finite
// values never reach a route point, impossible latitudes and unreadable settings are refused.
TEST(TowerRouteInputs, BadInputsGiveAnEmptyRouteAndOneLineNamingThem) {
    const Site site{"inputs", 8.5417, 47.3769, 60.0};
    struct Case {
        const char* expected;  // the start of the message after "[Failure] -> "
        void (*spoil)(Target&);
    };
    const Case cases[] = {
        {"anchor longitude must be finite",
         [](Target& t) { t.shape().vertices()[0].longitude = kNaN; }},
        {"anchor latitude must be finite",
         [](Target& t) { t.shape().vertices()[0].latitude = kInf; }},
        {"ironTowerLocation longitude must be finite",
         [](Target& t) { t.properties()["ironTowerLocation"] = std::vector<double>{kInf, 47.0}; }},
        {"relativeHeight must be finite", [](Target& t) { t.relativeHeight() = kNaN; }},
        {"datumElevation must be finite", [](Target& t) { t.datumElevation() = -kInf; }},
        {"featureSize must be finite", [](Target& t) { t.properties()["featureSize"] = kInf; }},
        {"flightPathGap must be finite", [](Target& t) { t.properties()["uavSpeed"] = kNaN; }},
        {"anchor latitude must lie within [-90, 90], but it is 95",
         [](Target& t) { t.shape().vertices()[0].latitude = 95.0; }},
        {"ironTowerLocation latitude must lie within [-90, 90], but it is -90.5",
         [](Target& t) { t.properties()["ironTowerLocation"] = std::vector<double>{8.5, -90.5}; }},
        {"stripeCount: ", [](Target& t) { t.properties().erase("stripeCount"); }},
        {"datumElevation: ", [](Target& t) { t.properties().erase("datumElevation"); }},
        {"featureSize: ", [](Target& t) { t.properties()["featureSize"] = "long"; }},
    };
    for (const Case& c : cases) {
        TowerPlanner planner;
        Target target = makeTarget(site, 3);
        c.spoil(target);
        LogCapture log;
        EXPECT_TRUE(planner.planNormalRoute(target, nullptr).empty()) << c.expected;
        ASSERT_EQ(log.lines().size(), 1u) << c.expected;
        EXPECT_NE(log.lines()[0].find("[Failure] -> " + std::string(c.expected)),
                  std::string::npos)
            << log.lines()[0];
    }
}

TEST(TowerRouteInputs, ShapeAndTowerProblemsGiveEmptyRoutes) {
    const Site site{"shape", 8.5417, 47.3769, 60.0};
    {  // Not a point target: nothing is read or written.
        TowerPlanner planner;
        Target target = makeTarget(site, 3);
        target.shape().setType(GeometryType::LineStringZM);
        LogCapture log;
        EXPECT_TRUE(planner.planNormalRoute(target, nullptr).empty());
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(planner.result().path().properties().count("searchParams"), 0u);
        EXPECT_EQ(target.properties().count("routeSpacing"), 0u);
    }
    {  // A point target without a vertex.
        TowerPlanner planner;
        Target target = makeTarget(site, 3);
        target.shape().vertices().clear();
        LogCapture log;
        EXPECT_TRUE(planner.planNormalRoute(target, nullptr).empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(std::regex_search(
            log.lines()[0],
            std::regex(R"(\[Failure\] -> .+ in tq::cpl::msn::KestravaPlanner::planNormalRoute$)")))
            << log.lines()[0];
    }
    {  // No tower position: the parameter reader's line only; instruction and spacing set.
        TowerPlanner planner;
        Target target = makeTarget(site, 3);
        target.properties().erase("ironTowerLocation");
        LogCapture log;
        EXPECT_TRUE(planner.planNormalRoute(target, nullptr).empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find("Can not find property named ironTowerLocation"),
                  std::string::npos);
        EXPECT_FALSE(planner.result().path().properties()["searchParams"].isNull());
        EXPECT_GT(target.routeSpacing().getAsDouble(), 0.0);
    }
}

struct ThrowingTurnPlanner : TowerPlanner {
    bool throwStandard = true;
    std::vector<Waypoint> planCornerRoute(const TrackEnds&, const TrackEnds&, bool,
                                          double) override {
        if (throwStandard) throw std::runtime_error("turn service unavailable");
        throw 42;
    }
};

TEST(TowerRouteFailures, ExceptionsInTheTurnsAreLoggedOnceAndGiveAnEmptyRoute) {
    const Site site{"turns", 8.5417, 47.3769, 60.0};
    struct Case {
        bool standard;
        const char* pattern;
    };
    const Case cases[] = {
        {true, R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[Failure\] -> turn service unavailable in )"
               R"(tq::cpl::msn::KestravaPlanner::planNormalRoute$)"},
        {false, R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[Fatal\] -> Unknown exception in )"
                R"(tq::cpl::msn::KestravaPlanner::planNormalRoute$)"},
    };
    for (const Case& c : cases) {
        ThrowingTurnPlanner planner;
        planner.throwStandard = c.standard;
        Target target = makeTarget(site, 3);
        LogCapture log;
        EXPECT_TRUE(planner.planNormalRoute(target, nullptr).empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.classes()[0], CE_Debug);
        EXPECT_TRUE(std::regex_search(log.lines()[0], std::regex(c.pattern))) << log.lines()[0];
    }
}

TEST(TowerRouteEndToEnd, StaticReplanFillsTheCallersPlan) {
    const Site site{"end to end", 8.5417, 47.3769, 60.0};
    Register_Kestrava();
    PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    ASSERT_NE(driver, nullptr);
    Target target = makeTarget(site, 4);
    target.properties()["k310SearchType"] = 3;
    Plan plan;
    Planner host;
    driver->callback(host, plan, target, false, nullptr);

    TowerPlanner reference;
    reference.result().performer().mecha().setOrbitRadius(plan.performer().mecha().orbitRadius());
    Target again = makeTarget(site, 4);
    const std::vector<Waypoint> expected = reference.planNormalRoute(again, nullptr);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(plan.path().count(), static_cast<int>(expected.size()));
    for (int i = 0; i < plan.path().count(); ++i) {
        EXPECT_EQ(plan.path().at(i).position().latitude, expected[i].position().latitude);
    }
    const CPLString instruction = plan.path().properties()["searchParams"].getAsString();
    EXPECT_EQ(instruction.rfind("{\"k310SearchType\":3,\"transTime\":", 0), 0u) << instruction;
    // At 100 m with the default camera settings the zoom search stops at its 15th step.
    EXPECT_NEAR(plan.path().properties()["focalLength"].getAsDouble(), 11.8, 1e-9);
    EXPECT_TRUE(host.result().path().waypoints().empty());
}

}  // namespace
}  // namespace tq::cpl::msn
