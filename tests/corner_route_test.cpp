// The framework's turn between two tracks: the shortest path of arcs of the vehicle's orbit
// radius and straight lines, sampled along its length, checked against an independent
// closed-form solution of every word in a tangent plane of the test's own.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include "host/planner.h"

namespace tq::cpl::msn {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTrackLength = 100.0;  // metres of each track beside the turn

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

// ---- Geographic set-up -----------------------------------------------------------------------

Coordinate destination(const Coordinate& from, double azimuth, double distance) {
    Coordinate to = from;
    earth().Direct(from.latitude, from.longitude, azimuth, distance, to.latitude, to.longitude);
    return to;
}

double geodesicDistance(const Coordinate& a, const Coordinate& b) {
    double distance = 0.0;
    earth().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, distance);
    return distance;
}

// A track that arrives at `end` heading `azimuth`, and one that leaves `start` heading `azimuth`:
// the geodesic through the point with that azimuth there.
TrackEnds arrivingAt(const Coordinate& end, double azimuth) {
    return {destination(end, azimuth, -kTrackLength), end};
}
TrackEnds leavingFrom(const Coordinate& start, double azimuth) {
    return {start, destination(start, azimuth, kTrackLength)};
}

// ---- The test's own plane and closed-form words ----------------------------------------------

struct PlanePoint {
    double x;  // metres east
    double y;  // metres north
};

struct PlanePose {
    PlanePoint at;
    double angle;  // radians counter-clockwise from east
};

PlanePoint project(const GeographicLib::LocalCartesian& plane, const Coordinate& point) {
    double x = 0, y = 0, z = 0;
    plane.Forward(point.latitude, point.longitude, 0.0, x, y, z);
    return {x, y};
}

double distanceBetween(PlanePoint a, PlanePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The pose at `point` heading along the geodesic of `azimuth` there, from a one-metre chord of
// that geodesic in the plane.
PlanePose projectPose(const GeographicLib::LocalCartesian& plane, const Coordinate& point,
                      double azimuth) {
    const PlanePoint at = project(plane, point);
    const PlanePoint ahead = project(plane, destination(point, azimuth, 1.0));
    return {at, std::atan2(ahead.y - at.y, ahead.x - at.x)};
}

// An angle in [0, 2 pi); round-off just below a full turn is no turn.
double wrap(double angle) {
    double a = std::fmod(angle, 2.0 * kPi);
    if (a < 0.0) a += 2.0 * kPi;
    return a > 2.0 * kPi - 1e-9 ? 0.0 : a;
}

// One word: its letters and its three segment lengths in metres.
struct WordSolution {
    std::string letters;
    std::array<double, 3> lengths;
    double total() const { return lengths[0] + lengths[1] + lengths[2]; }
};

// Every existing word between two poses, from the published closed form in coordinates scaled by
// the radius and turned so that the end lies on the x axis: a and b are the headings relative to
// the line joining the poses, d their distance in radii. Arc lengths come out as angles.
std::vector<WordSolution> closedFormWords(const PlanePose& from, const PlanePose& to, double r) {
    const double dx = (to.at.x - from.at.x) / r, dy = (to.at.y - from.at.y) / r;
    const double d = std::hypot(dx, dy), phi = std::atan2(dy, dx);
    const double a = wrap(from.angle - phi), b = wrap(to.angle - phi);
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const double cab = std::cos(a - b);
    std::vector<WordSolution> words;
    const auto add = [&](const char* letters, double t, double p, double q) {
        words.push_back({letters, {t * r, p * r, q * r}});
    };
    {
        const double p2 = 2.0 + d * d - 2.0 * cab + 2.0 * d * (sa - sb);
        const double tmp = std::atan2(cb - ca, d + sa - sb);
        add("LSL", wrap(-a + tmp), std::sqrt(std::max(p2, 0.0)), wrap(b - tmp));
    }
    {
        const double p2 = 2.0 + d * d - 2.0 * cab + 2.0 * d * (sb - sa);
        const double tmp = std::atan2(ca - cb, d - sa + sb);
        add("RSR", wrap(a - tmp), std::sqrt(std::max(p2, 0.0)), wrap(-b + tmp));
    }
    if (const double p2 = -2.0 + d * d + 2.0 * cab + 2.0 * d * (sa + sb); p2 >= 0.0) {
        const double p = std::sqrt(p2);
        const double tmp = std::atan2(-ca - cb, d + sa + sb) - std::atan2(-2.0, p);
        add("LSR", wrap(-a + tmp), p, wrap(-b + tmp));
    }
    if (const double p2 = -2.0 + d * d + 2.0 * cab - 2.0 * d * (sa + sb); p2 >= 0.0) {
        const double p = std::sqrt(p2);
        const double tmp = std::atan2(ca + cb, d - sa - sb) - std::atan2(2.0, p);
        add("RSL", wrap(a - tmp), p, wrap(b - tmp));
    }
    if (const double c = (6.0 - d * d + 2.0 * cab + 2.0 * d * (sa - sb)) / 8.0;
        std::abs(c) <= 1.0) {
        const double p = wrap(2.0 * kPi - std::acos(c));
        const double t = wrap(a - std::atan2(ca - cb, d - sa + sb) + p / 2.0);
        add("RLR", t, p, wrap(a - b - t + p));
    }
    if (const double c = (6.0 - d * d + 2.0 * cab + 2.0 * d * (sb - sa)) / 8.0;
        std::abs(c) <= 1.0) {
        const double p = wrap(2.0 * kPi - std::acos(c));
        const double t = wrap(-a + std::atan2(cb - ca, d + sa - sb) + p / 2.0);
        add("LRL", t, p, wrap(b - a - t + p));
    }
    return words;
}

// The pose `distance` metres along `word` from `from`.
PlanePose walk(const PlanePose& from, const WordSolution& word, double r, double distance) {
    PlanePose pose = from;
    for (int i = 0; i < 3 && distance > 0.0; ++i) {
        const double s = std::min(distance, word.lengths[i]);
        distance -= s;
        const char letter = word.letters[i];
        if (letter == 'S') {
            pose.at = {pose.at.x + s * std::cos(pose.angle), pose.at.y + s * std::sin(pose.angle)};
            continue;
        }
        const double turn = letter == 'L' ? 1.0 : -1.0;
        const PlanePoint centre{pose.at.x - turn * r * std::sin(pose.angle),
                                pose.at.y + turn * r * std::cos(pose.angle)};
        pose.angle += turn * s / r;
        pose.at = {centre.x + turn * r * std::sin(pose.angle),
                   centre.y - turn * r * std::cos(pose.angle)};
    }
    return pose;
}

// The index of the segment of `word` that holds `distance`, or -1 on a segment boundary.
int segmentAt(const WordSolution& word, double distance) {
    double start = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double end = start + word.lengths[i];
        if (distance > start + 1e-6 && distance < end - 1e-6) return i;
        start = end;
    }
    return -1;
}

// The radius of the circle through three points; infinite for points on a line.
double circumradius(PlanePoint a, PlanePoint b, PlanePoint c) {
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (cross == 0.0) return kInf;
    return distanceBetween(a, b) * distanceBetween(b, c) * distanceBetween(c, a) /
           (2.0 * std::abs(cross));
}

// ---- The cases -------------------------------------------------------------------------------

struct TurnCase {
    const char* name;
    double latitude, longitude;  // where the previous track ends (degrees)
    double arrivalAzimuth;       // its heading there (degrees)
    double distance, bearing;    // where the next track starts: geodesic distance and azimuth
    double departureAzimuth;     // its heading there (degrees); NaN: straight on along the geodesic
    double radius;               // orbit radius in metres; 0 leaves the vehicle's default (50 m)
    double step;                 // sampling step (metres)
};

const TurnCase kTurnCases[] = {
    {"WideGapUTurn", 47.0, 8.0, 0.0, 200.0, 90.0, 180.0, 0.0, 32.0},
    {"NarrowGapUTurn", 47.0, 8.0, 0.0, 30.0, 90.0, 180.0, 50.0, 10.0},
    // The tower route's turns: a gap a little over one radius, to either side.
    {"TowerGapUTurnRight", 47.0, 8.0, 60.0, 59.5, 150.0, 240.0, 50.0, 32.0},
    {"TowerGapUTurnLeft", 47.0, 8.0, 240.0, 59.5, 150.0, 60.0, 50.0, 32.0},
    // Three-arc words exist, but an arc, a line and an arc are shorter.
    {"ThreeArcWordsExistButLose", 47.0, 8.0, 0.0, 150.0, 45.0, 200.0, 50.0, 16.0},
    {"EqualHeadingsSideStep", 47.0, 8.0, 0.0, 144.0, 304.0, 0.0, 50.0, 32.0},
    {"EqualHeadingsStraightOn", 47.0, 8.0, 30.0, 300.0, 30.0, kNaN, 50.0, 32.0},
    {"EqualHeadingsBehind", -33.0, 151.0, 90.0, 61.0, 260.0, 90.0, 40.0, 7.5},
    {"Near70North", 70.0, 25.0, 45.0, 166.0, 327.0, 300.0, 80.0, 20.0},
    {"AcrossTheAntimeridian", -12.0, 179.9995, 90.0, 160.0, 112.0, 340.0, 50.0, 32.0},
    {"BesideTheNorthPole", 89.9995, 0.0, 90.0, 72.0, 124.0, 270.0, 30.0, 5.0},
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class FlyableTurn : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override {
        const TurnCase& c = GetParam();
        radius = c.radius > 0.0 ? c.radius : 50.0;
        if (c.radius > 0.0) planner.result().performer().mecha().setOrbitRadius(c.radius);

        // The turn runs from turnStart (altitude 100, fourth value 7) to turnEnd (altitude 160).
        const Coordinate turnStart{c.longitude, c.latitude, 100.0, 7.0};
        Coordinate turnEnd{kNaN, kNaN, 160.0, 9.0};
        double straightOn = 0.0;
        earth().Direct(turnStart.latitude, turnStart.longitude, c.bearing, c.distance,
                       turnEnd.latitude, turnEnd.longitude, straightOn);
        const double departure = std::isnan(c.departureAzimuth) ? straightOn : c.departureAzimuth;
        previous = arrivingAt(turnStart, c.arrivalAzimuth);
        current = leavingFrom(turnEnd, departure);

        from = projectPose(plane, turnStart, c.arrivalAzimuth);
        to = projectPose(plane, turnEnd, departure);
        words = closedFormWords(from, to, radius);
        shortest = std::min_element(words.begin(), words.end(), [](const auto& a, const auto& b) {
                       return a.total() < b.total();
                   })->total();
    }

    // The words as long as the shortest: the turn may follow any of them.
    std::vector<WordSolution> shortestWords() const {
        std::vector<WordSolution> best;
        for (const WordSolution& w : words)
            if (w.total() < shortest + 1e-6) best.push_back(w);
        return best;
    }

    // True when sample k lies within a millimetre of `word` at k steps along it.
    bool followsWord(const std::vector<Waypoint>& turn, const WordSolution& word,
                     double step) const {
        for (std::size_t k = 0; k < turn.size(); ++k) {
            const PlanePoint expected = walk(from, word, radius, (k + 1) * step).at;
            if (distanceBetween(project(plane, turn[k].position()), expected) >= 1e-3)
                return false;
        }
        return true;
    }

    Planner planner;
    double radius = 0.0;
    TrackEnds previous, current;
    // The test's plane, centred where the previous track ends.
    GeographicLib::LocalCartesian plane{GetParam().latitude, GetParam().longitude, 0.0};
    PlanePose from{}, to{};
    std::vector<WordSolution> words;
    double shortest = 0.0;
};

TEST_P(FlyableTurn, ClosedFormWordsOfTheTestReachTheEndPose) {
    // The reference itself: every word it finds ends on the next track's start and heading.
    for (const WordSolution& word : words) {
        const PlanePose end = walk(from, word, radius, word.total());
        EXPECT_LT(distanceBetween(end.at, to.at), 1e-6) << word.letters;
        EXPECT_NEAR(std::remainder(end.angle - to.angle, 2.0 * kPi), 0.0, 1e-9) << word.letters;
    }
}

TEST_P(FlyableTurn, PathIsAsLongAsTheShortestWord) {
    // Sampled at a quarter of the expected length give or take a millimetre, a path of that
    // length holds four samples with the shorter step and three with the longer one.
    EXPECT_EQ(planner.planCornerRoute(previous, current, true, (shortest - 1e-3) / 4.0).size(), 4u);
    EXPECT_EQ(planner.planCornerRoute(previous, current, true, (shortest + 1e-3) / 4.0).size(), 3u);
}

TEST_P(FlyableTurn, SamplesLieOnTheShortestPathOneStepApart) {
    const double step = GetParam().step;
    const std::vector<Waypoint> turn = planner.planCornerRoute(previous, current, true, step);
    ASSERT_EQ(turn.size(), static_cast<std::size_t>(std::ceil(shortest / step) - 1.0));

    const std::vector<WordSolution> best = shortestWords();
    const auto followed = std::find_if(best.begin(), best.end(), [&](const WordSolution& w) {
        return followsWord(turn, w, step);
    });
    ASSERT_NE(followed, best.end()) << "the samples follow none of the shortest words";

    std::vector<Coordinate> points{previous.second};
    for (const Waypoint& w : turn) points.push_back(w.position());
    points.push_back(current.first);
    for (std::size_t i = 1; i < points.size(); ++i)
        EXPECT_LE(geodesicDistance(points[i - 1], points[i]), step + 1e-6) << "gap " << i;

    for (std::size_t k = 1; k + 1 < turn.size(); ++k) {
        const int segment = segmentAt(*followed, k * step);
        const bool oneArc = segment >= 0 && followed->letters[segment] != 'S' &&
                            segmentAt(*followed, (k + 1) * step) == segment &&
                            segmentAt(*followed, (k + 2) * step) == segment;
        if (!oneArc) continue;
        EXPECT_GE(circumradius(project(plane, turn[k - 1].position()),
                               project(plane, turn[k].position()),
                               project(plane, turn[k + 1].position())),
                  radius - 0.01)
            << "samples " << k - 1 << " to " << k + 1;
    }
}

TEST_P(FlyableTurn, AltitudeRunsAlongThePathAndTheFourthValueIsTheStarts) {
    const double step = GetParam().step;
    const std::vector<Waypoint> turn = planner.planCornerRoute(previous, current, true, step);
    ASSERT_FALSE(turn.empty());
    for (std::size_t k = 0; k < turn.size(); ++k) {
        const double along = (k + 1) * step / shortest;
        EXPECT_NEAR(turn[k].position().altitude, 100.0 + 60.0 * along, 1e-6) << k;
        EXPECT_EQ(turn[k].position().measure, 7.0) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Poses, FlyableTurn, ::testing::ValuesIn(kTurnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Direct joins and bad input --------------------------------------------------------------

const Coordinate kEnd{8.0, 47.0, 100.0, 0.0};
const Coordinate kStart{8.0027, 47.0, 100.0, 0.0};  // about 200 m east

TEST(CornerRoute, DirectJoinGivesNoPoints) {
    struct Case {
        const char* name;
        bool flyable;
        double radius;
        double step;
    };
    const Case cases[] = {
        {"not flyable", false, 50.0, 32.0}, {"radius 0", true, 0.0, 32.0},
        {"negative radius", true, -5.0, 32.0}, {"radius NaN", true, kNaN, 32.0},
        {"infinite radius", true, kInf, 32.0}, {"step 0", true, 50.0, 0.0},
        {"negative step", true, 50.0, -1.0},   {"step NaN", true, 50.0, kNaN},
        {"infinite step", true, 50.0, kInf},
    };
    const TrackEnds previous = arrivingAt(kEnd, 0.0), current = leavingFrom(kStart, 180.0);
    {
        Planner planner;  // the same poses do make a turn when one is asked for
        EXPECT_FALSE(planner.planCornerRoute(previous, current, true, 32.0).empty());
    }
    for (const Case& c : cases) {
        Planner planner;
        planner.result().performer().mecha().setOrbitRadius(c.radius);
        EXPECT_TRUE(planner.planCornerRoute(previous, current, c.flyable, c.step).empty())
            << c.name;
    }
}

TEST(CornerRoute, TrackWithoutLengthHasNoHeadingAndIsJoinedDirectly) {
    const TrackEnds previous = arrivingAt(kEnd, 0.0), current = leavingFrom(kStart, 180.0);
    Planner planner;
    EXPECT_TRUE(planner.planCornerRoute({kEnd, kEnd}, current, true, 32.0).empty());
    EXPECT_TRUE(planner.planCornerRoute(previous, {kStart, kStart}, true, 32.0).empty());
}

TEST(CornerRoute, TurnOfMoreThanTenThousandPointsIsALengthError) {
    const TrackEnds previous = arrivingAt(kEnd, 0.0), current = leavingFrom(kStart, 180.0);
    Planner planner;
    // Reversing onto a track 200 m away takes about 7.3 r at a radius r much larger than that:
    // r = 3e4 m gives some 6900 samples of 32 m, r = 1e5 m some 23000.
    planner.result().performer().mecha().setOrbitRadius(3e4);
    EXPECT_NO_THROW(planner.planCornerRoute(previous, current, true, 32.0));
    planner.result().performer().mecha().setOrbitRadius(1e5);
    EXPECT_THROW(planner.planCornerRoute(previous, current, true, 32.0), std::length_error);
}

TEST(CornerRoute, TurnOntoTheSamePoseHasNoPoints) {
    Planner planner;
    EXPECT_TRUE(
        planner.planCornerRoute(arrivingAt(kEnd, 40.0), leavingFrom(kEnd, 40.0), true, 1.0)
            .empty());
}

TEST(CornerRoute, NonFinitePositionIsRejectedWhateverTheFlag) {
    const TrackEnds previous = arrivingAt(kEnd, 0.0), current = leavingFrom(kStart, 180.0);
    for (int point = 0; point < 4; ++point) {
        for (const bool latitude : {false, true}) {
            for (const double bad : {kNaN, kInf, latitude ? 95.0 : -kInf}) {
                TrackEnds p = previous, c = current;
                Coordinate& target =
                    point == 0 ? p.first : point == 1 ? p.second : point == 2 ? c.first : c.second;
                (latitude ? target.latitude : target.longitude) = bad;
                for (const bool flyable : {true, false}) {
                    Planner planner;
                    EXPECT_THROW(planner.planCornerRoute(p, c, flyable, 32.0),
                                 std::invalid_argument)
                        << "point " << point << (latitude ? " latitude " : " longitude ") << bad;
                }
            }
        }
    }
}

TEST(CornerRoute, NonFiniteAltitudeOrFourthValueIsCarriedNotRejected) {
    Coordinate end = kEnd, start = kStart;
    end.altitude = kNaN;
    start.measure = kNaN;
    Planner planner;
    const std::vector<Waypoint> turn =
        planner.planCornerRoute(arrivingAt(end, 0.0), leavingFrom(start, 180.0), true, 32.0);
    ASSERT_FALSE(turn.empty());
    EXPECT_TRUE(std::isnan(turn.front().position().altitude));
    EXPECT_EQ(turn.front().position().measure, 0.0);
}

}  // namespace
}  // namespace tq::cpl::msn
