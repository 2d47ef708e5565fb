// Moving a flight's legs clear of conductors and no-fly zones: a transit under a conductor is
// raised over it, one through a zone goes around it (or over, under a low ceiling), the
// take-off's way to a one-target route becomes a transit when it must move, and a leg that
// cannot be cleared fails its flight, naming leg, obstacle, distance and what was flown. A table
// of zones, concave and several at once, checks the detour's length against the taut way
// drawn by hand around the zones' corners.
//
// Two routes on the equator at 40 m (A from 0.001 to 0.002 degrees east, B from 0.004 to
// 0.005), the launch 0.002 degrees south of 0 E at 0 m: the transit from A to B runs 222.6 m
// east along the equator, crossing 0.003 E halfway.

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"

namespace tq::cpl::msn {
namespace {

FlightWaypoint waypoint(double latitude, double longitude, double altitude) {
    FlightWaypoint w;
    w.position = {latitude, longitude, altitude};
    return w;
}

FlightLeg leg(LegKind kind, std::vector<FlightWaypoint> waypoints, std::size_t target) {
    FlightLeg l;
    l.kind = kind;
    l.speed = 8.0;
    l.target = target;
    l.waypoints = std::move(waypoints);
    return l;
}

Flight twoRoutes() {
    Flight f;
    f.launch = {-0.002, 0.0, 0.0};
    f.targets = {{"A", "", {}, NAN, 0.0, {}}, {"B", "", {}, NAN, 0.0, {}}};
    f.legs = {leg(LegKind::Takeoff, {waypoint(-0.002, 0.0, 40.0)}, FlightLeg::kNoTarget),
              leg(LegKind::Transit, {waypoint(0.0, 0.001, 40.0)}, 0),
              leg(LegKind::Route, {waypoint(0.0, 0.001, 40.0), waypoint(0.0, 0.002, 40.0)}, 0),
              leg(LegKind::Transit, {waypoint(0.0, 0.004, 40.0)}, 1),
              leg(LegKind::Route, {waypoint(0.0, 0.004, 40.0), waypoint(0.0, 0.005, 40.0)}, 1),
              leg(LegKind::Return, {waypoint(-0.002, 0.0, 40.0)}, FlightLeg::kNoTarget),
              leg(LegKind::Landing, {waypoint(-0.002, 0.0, 0.0)}, FlightLeg::kNoTarget)};
    return f;
}

ConductorSpan northSouthSpan(double longitude, double altitude) {
    ConductorSpan span;
    span.conductor = "L7";
    span.span = "12-13";
    span.a = {-0.0003, longitude, altitude};
    span.b = {0.0003, longitude, altitude};
    span.clearance = 10.0;
    return span;
}

// A zone 0.0004 degrees wide (44.5 m) and 0.0006 high (66.8 m) around (0, 0.003).
NoFlyZone square(double ceiling, double south = -0.0003, double north = 0.0003) {
    NoFlyZone zone;
    zone.name = "Airfield";
    zone.ring = {{0.0028, south}, {0.0032, south}, {0.0032, north}, {0.0028, north}};
    zone.ceiling = ceiling;
    zone.clearance = 5.0;
    return zone;
}

double length(const std::vector<FlightPosition>& path) {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        double metres = 0.0;
        GeographicLib::Geodesic::WGS84().Inverse(path[i].latitude, path[i].longitude,
                                                 path[i + 1].latitude, path[i + 1].longitude,
                                                 metres);
        total += metres;
    }
    return total;
}

TEST(LegClearing, ATransitUnderAConductorIsRaisedOverIt) {
    Obstacles obstacles;
    obstacles.spans.push_back(northSouthSpan(0.003, 42.0));
    const ObstacleModel model(obstacles);
    Flight flight = twoRoutes();
    const double before = flightDuration(flight);
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.raised, 1u);
    EXPECT_EQ(clearing.detoured, 0u);
    EXPECT_EQ(clearing.failure, "");
    const FlightLeg& transit = flight.legs[3];
    ASSERT_EQ(transit.waypoints.size(), 2u);  // climb above A's end, then above B's start
    const double cruise = transit.waypoints[1].position.altitude;
    EXPECT_GE(cruise, 42.0 + 10.0);
    EXPECT_LE(cruise, 42.0 + 10.0 + 1.0);
    EXPECT_EQ(transit.waypoints[0].position.longitude, 0.002);
    EXPECT_EQ(transit.waypoints[0].position.altitude, cruise);
    EXPECT_EQ(transit.waypoints[1].position.longitude, 0.004);
    // The climb and descent are timed: (cruise - 40) up at 3 m/s and down at 2 m/s, each move
    // straight up or down held 1 s at both ends and speeding up and slowing down at 1 m/s²
    // (2 + 3 s and 2 + 2 s more).
    EXPECT_NEAR(flightDuration(flight) - before,
                (cruise - 40.0) * (1.0 / 3.0 + 1.0 / 2.0) + 9.0, 0.5);
    // The other legs are untouched.
    EXPECT_EQ(flight.legs[1].waypoints.size(), 1u);
    EXPECT_EQ(flight.legs[5].waypoints.back().position.altitude, 40.0);
}

TEST(LegClearing, ATransitThroughAZoneGoesAroundItsKeptOutline) {
    Obstacles obstacles;
    obstacles.zones.push_back(square(INFINITY));
    const ObstacleModel model(obstacles);
    Flight flight = twoRoutes();
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.detoured, 1u);
    EXPECT_EQ(clearing.failure, "");
    const std::vector<FlightPosition> path = legPath(flight, 3);
    ASSERT_GE(path.size(), 4u);
    // Every corner lies outside the square by at least the zone's 5 m, at the leg's altitude.
    const GeographicLib::LocalCartesian plane(0.0, 0.003, 0.0);
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        double x = 0.0, y = 0.0, z = 0.0;
        plane.Forward(path[i].latitude, path[i].longitude, 0.0, x, y, z);
        const double outX = std::max(0.0, std::abs(x) - 22.26);
        const double outY = std::max(0.0, std::abs(y) - 33.17);
        EXPECT_GE(std::hypot(outX, outY), 5.0) << i;
        EXPECT_EQ(path[i].altitude, 40.0);
    }
    // Around one side: 2 x hypot(111.3 - 22.3, 33.2 + 6) + 44.5 = 239.8 m, near enough along
    // the outline's chords.
    EXPECT_NEAR(length(path), 239.8, 2.0);
}

TEST(LegClearing, UnderALowCeilingTheShorterWayIsOver) {
    Obstacles obstacles;
    // 728 m north to south, up to 45 m: around is 52 m longer, over 22 m.
    obstacles.zones.push_back(square(45.0, -0.0006, 0.006));
    const ObstacleModel model(obstacles);
    Flight flight = twoRoutes();
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.detoured, 1u);
    EXPECT_EQ(clearing.failure, "");
    const std::vector<FlightPosition> path = legPath(flight, 3);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[1].altitude, 45.0 + 5.0 + 1.0);
    EXPECT_EQ(path[2].longitude, 0.004);
}

TEST(LegClearing, TheTakeoffsWayToAOneTargetRouteBecomesATransitToBeRaised) {
    Obstacles obstacles;
    ConductorSpan span;
    span.conductor = "L9";
    span.span = "3-4";
    span.a = {-0.001, -0.0005, 45.0};
    span.b = {-0.001, 0.0008, 45.0};  // ends 22 m short of the return
    span.clearance = 10.0;
    obstacles.spans.push_back(span);
    const ObstacleModel model(obstacles);
    Flight flight;
    flight.launch = {-0.002, 0.0, 0.0};
    flight.targets = {{"A", "", {}, NAN, 0.0, {}}};
    flight.legs = {
        leg(LegKind::Takeoff, {waypoint(-0.002, 0.0, 40.0)}, FlightLeg::kNoTarget),
        leg(LegKind::Route, {waypoint(0.0, 0.001, 40.0), waypoint(0.0, 0.002, 40.0)}, 0),
        leg(LegKind::Return, {waypoint(-0.002, 0.0, 40.0)}, FlightLeg::kNoTarget),
        leg(LegKind::Landing, {waypoint(-0.002, 0.0, 0.0)}, FlightLeg::kNoTarget)};
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.raised, 1u);
    EXPECT_EQ(clearing.failure, "");
    ASSERT_EQ(flight.legs.size(), 5u);
    EXPECT_EQ(flight.legs[1].kind, LegKind::Transit);
    EXPECT_EQ(flight.legs[1].target, 0u);
    const double cruise = flight.legs[0].waypoints.back().position.altitude;
    EXPECT_GE(cruise, 55.0);
    EXPECT_LE(cruise, 56.0);
    EXPECT_EQ(flight.legs[1].waypoints.back().position.altitude, cruise);
    EXPECT_EQ(flight.legs[2].waypoints.front().position.altitude, 40.0);  // the route unmoved
}

// The detour table. Zones are drawn in metres east (x) and north (y) of (0, 0.003), where the
// transit from A's end at 0.002 E to B's start at 0.004 E (x = -111.3 and +111.3, at 40 m) runs
// along y = 0. A zone keeps 5 m, and the planner keeps 1 m more; so the shortest way is the
// taut string around circles of 6 m about the corners it wraps, which each case lists by hand.
struct DrawnZone {
    std::vector<std::pair<double, double>> corners;
    double ceiling = INFINITY;
};
struct Wrap {
    double x;
    double y;
    bool left;  ///< the corner lies on the way's left (the way turns counter-clockwise there)
};
struct DetourCase {
    const char* name;
    std::vector<DrawnZone> zones;
    std::vector<Wrap> wraps;  ///< the corners the shortest way wraps, in order
    double cruise;            ///< the altitude it is flown at
};

const GeographicLib::LocalCartesian& detourPlane() {
    static const GeographicLib::LocalCartesian plane(0.0, 0.003, 0.0);
    return plane;
}

// The length of the taut way from (x0, y0) around each wrapped circle of radius r to (x1, y1):
// the tangent between two circles (a point is a circle of radius 0) and the arc turned about
// each circle.
double tautLength(double x0, double y0, const std::vector<Wrap>& wraps, double x1, double y1,
                  double r) {
    struct Circle {
        double x, y, side, radius;
    };
    std::vector<Circle> circles = {{x0, y0, 1.0, 0.0}};
    for (const Wrap& w : wraps) circles.push_back({w.x, w.y, w.left ? 1.0 : -1.0, r});
    circles.push_back({x1, y1, 1.0, 0.0});
    double total = 0.0;
    std::vector<double> headings;
    for (std::size_t i = 0; i + 1 < circles.size(); ++i) {
        const Circle& a = circles[i];
        const Circle& b = circles[i + 1];
        const double d = std::hypot(b.x - a.x, b.y - a.y);
        const double k = b.side * b.radius - a.side * a.radius;
        total += std::sqrt(d * d - k * k);
        headings.push_back(std::atan2(b.y - a.y, b.x - a.x) - std::asin(k / d));
    }
    for (std::size_t i = 1; i + 1 < circles.size(); ++i) {
        const double turn = std::remainder(headings[i] - headings[i - 1], 2.0 * M_PI);
        total += r * circles[i].side * turn;
    }
    return total;
}

NoFlyZone drawnZone(const DrawnZone& drawn, std::size_t number) {
    NoFlyZone zone;
    zone.name = "Zone " + std::to_string(number);
    for (const auto& [x, y] : drawn.corners) {
        double latitude = 0.0, longitude = 0.0, h = 0.0;
        detourPlane().Reverse(x, y, 0.0, latitude, longitude, h);
        zone.ring.push_back({longitude, latitude});
    }
    zone.ceiling = drawn.ceiling;
    zone.clearance = 5.0;
    return zone;
}

// A then B, with the transit between them: the take-off at A's start.
Flight transitFromAToB() {
    Flight f;
    f.launch = {0.0, 0.001, 0.0};
    f.targets = {{"A", "", {}, NAN, 0.0, {}}, {"B", "", {}, NAN, 0.0, {}}};
    f.legs = {leg(LegKind::Takeoff, {waypoint(0.0, 0.001, 40.0)}, FlightLeg::kNoTarget),
              leg(LegKind::Route, {waypoint(0.0, 0.001, 40.0), waypoint(0.0, 0.002, 40.0)}, 0),
              leg(LegKind::Transit, {waypoint(0.0, 0.004, 40.0)}, 1),
              leg(LegKind::Route, {waypoint(0.0, 0.004, 40.0), waypoint(0.0, 0.005, 40.0)}, 1)};
    return f;
}

void PrintTo(const DetourCase& c, std::ostream* out) { *out << c.name; }

class ZoneDetour : public testing::TestWithParam<DetourCase> {};

TEST_P(ZoneDetour, IsTheShortestWayAroundTheZonesKeptOutlines) {
    const DetourCase& c = GetParam();
    Obstacles obstacles;
    for (std::size_t i = 0; i < c.zones.size(); ++i)
        obstacles.zones.push_back(drawnZone(c.zones[i], i + 1));
    const ObstacleModel model(obstacles);
    Flight flight = transitFromAToB();
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.failure, "");  // every leg keeps its clearance, checked again
    EXPECT_EQ(clearing.detoured, 1u);
    const std::vector<FlightPosition> path = legPath(flight, 2);
    ASSERT_GE(path.size(), 2u);
    for (std::size_t i = 1; i + 1 < path.size(); ++i) EXPECT_EQ(path[i].altitude, c.cruise) << i;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0, h = 0.0;
    detourPlane().Forward(0.0, 0.002, 0.0, x0, y0, h);
    detourPlane().Forward(0.0, 0.004, 0.0, x1, y1, h);
    // The outline's corners lie a little beyond the circles (its chords touch them), which
    // lengthens the way by a few decimetres.
    EXPECT_NEAR(length(path), tautLength(x0, y0, c.wraps, x1, y1, 6.0), 0.5);
}

const DetourCase kDetours[] = {
    // B lies in the pocket of a U open to the east, 25 m from each arm: the way wraps the
    // north arm (the south one is as long), where the zone's hull would have shut B in.
    {"UShapedWithAnEndInThePocket",
     {{{{60, -50}, {160, -50}, {160, -25}, {90, -25}, {90, 25}, {160, 25}, {160, 50}, {60, 50}}}},
     {{60, 50, false}, {160, 50, false}, {160, 25, false}},
     40.0},
    // B lies 10 m under the L's foot, in the notch its hull would cover: the way passes under
    // the L's stem (over its top is 150 m longer).
    {"LShapedWithAnEndInTheNotch",
     {{{{0, -100}, {20, -100}, {20, 10}, {200, 10}, {200, 30}, {0, 30}}}},
     {{0, -100, true}, {20, -100, true}},
     40.0},
    // 8 m apart, their kept outlines overlap: the way goes under both, as one.
    {"TwoZonesWhoseKeptOutlinesOverlap",
     {{{{-40, -30}, {-4, -30}, {-4, 30}, {-40, 30}}}, {{{4, -20}, {40, -20}, {40, 50}, {4, 50}}}},
     {{-40, -30, true}, {-4, -30, true}, {40, -20, true}},
     40.0},
    // The first reaches 100 m north of the line, the second 100 m south; the way threads the
    // 20 m between them.
    {"ThroughTheGapBetweenTwoZones",
     {{{{-50, -15}, {-10, -15}, {-10, 100}, {-50, 100}}},
      {{{10, -100}, {50, -100}, {50, 15}, {10, 15}}}},
     {{-50, -15, true}, {-10, -15, true}, {10, 15, false}, {50, 15, false}},
     40.0},
    // A wall 400 m long up to 45 m and a square without a ceiling: over the wall (11 m of
    // climbing) and around the square, not around both.
    {"OverOneCeilingAndAroundTheZoneAbove",
     {{{{-60, -200}, {-20, -200}, {-20, 200}, {-60, 200}}, 45.0},
      {{{20, -10}, {40, -10}, {40, 10}, {20, 10}}}},
     {{20, -10, true}, {40, -10, true}},
     51.0},
    // Around the wall's nearer north end the way would meet a zone 150 m from the line, 10 m
    // beyond the wall's end: with it, the south end is shorter.
    {"AroundTheZoneTheDetourMeets",
     {{{{-10, -160}, {10, -160}, {10, 140}, {-10, 140}}},
      {{{-80, 150}, {80, 150}, {80, 250}, {-80, 250}}}},
     {{-10, -160, true}, {10, -160, true}},
     40.0},
};
INSTANTIATE_TEST_SUITE_P(Zones, ZoneDetour, testing::ValuesIn(kDetours),
                         [](const testing::TestParamInfo<DetourCase>& info) {
                             return std::string(info.param.name);
                         });

// Route B starts 5.5 m east of a zone kept 5 m clear: inside the 1 m the detour keeps beyond
// the clearance, but clear of the zone; the transit still goes around it.
TEST(LegClearing, AnEndJustOutsideTheClearanceIsStillReachedAroundTheZone) {
    Obstacles obstacles;
    const double east = 0.004 - 5.5 / 111319.49;  // degrees of longitude at the equator
    NoFlyZone zone = square(INFINITY);
    zone.ring = {{0.0030, -0.0003}, {east, -0.0003}, {east, 0.0003}, {0.0030, 0.0003}};
    obstacles.zones.push_back(zone);
    const ObstacleModel model(obstacles);
    Flight flight = twoRoutes();
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.detoured, 1u);
    EXPECT_EQ(clearing.failure, "");
}

// Four zones, their kept outlines overlapping at the corners, shut B's start in on every side:
// no way around exists, so the transit is left as it was and fails.
TEST(LegClearing, AnEndShutInByZonesOnEverySideFails) {
    Obstacles obstacles;
    const DrawnZone walls[] = {{{{60, -50}, {160, -50}, {160, -40}, {60, -40}}},
                               {{{60, 40}, {160, 40}, {160, 50}, {60, 50}}},
                               {{{60, -36}, {70, -36}, {70, 36}, {60, 36}}},
                               {{{150, -36}, {160, -36}, {160, 36}, {150, 36}}}};
    for (std::size_t i = 0; i < 4; ++i) obstacles.zones.push_back(drawnZone(walls[i], i + 1));
    const ObstacleModel model(obstacles);
    Flight flight = transitFromAToB();
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.detoured, 0u);
    EXPECT_EQ(clearing.failure.rfind("transit from target A to target B: inside no-fly zone "
                                     "\"Zone 3\"",
                                     0),
              0u)
        << clearing.failure;
    EXPECT_EQ(legPath(flight, 2).size(), 2u);
}

// The climb from the launch and the descent to it cannot be raised over anything: a launch
// under a wire, beside a tower or inside a zone fails its flight.
struct LaunchCase {
    const char* what;
    Obstacles obstacles;
    const char* failure;  // how the failure starts
};

class LaunchBeside : public testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchBeside, FailsTheTakeoffThatClimbsPastIt) {
    const ObstacleModel model(GetParam().obstacles);
    Flight flight = twoRoutes();  // up from (-0.002, 0) at 0 m to 40 m, and back down there
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.failure.rfind(GetParam().failure, 0), 0u) << clearing.failure;
}

ConductorSpan eastWestSpanOverTheLaunch() {
    ConductorSpan span = northSouthSpan(0.0, 30.0);
    span.a = {-0.002, -0.0005, 30.0};
    span.b = {-0.002, 0.0005, 30.0};
    return span;
}

TowerCylinder towerBesideTheLaunch() {
    // 4 m east of the launch: its 2 m radius and 10 m clearance reach over the launch.
    return {"tower 3 of \"L7\"", -0.002, 4.0 / 111319.5, 2.0, 0.0, 25.0, 10.0};
}

NoFlyZone zoneAroundTheLaunch() {
    NoFlyZone zone = square(INFINITY);
    zone.ring = {{-0.0005, -0.0025}, {0.0005, -0.0025}, {0.0005, -0.0015}, {-0.0005, -0.0015}};
    return zone;
}

const LaunchCase kLaunchCases[] = {
    {"UnderAWire", {{eastWestSpanOverTheLaunch()}, {}, {}},
     "take-off: 0.0 m from conductor \"L7\" (span 12-13) at 0.000000, -0.002000, 30 m"},
    {"BesideATower", {{}, {towerBesideTheLaunch()}, {}}, "take-off: 2.0 m from tower 3 of \"L7\""},
    {"InsideAZone", {{}, {}, {zoneAroundTheLaunch()}},
     "take-off: inside no-fly zone \"Airfield\""},
};

INSTANTIATE_TEST_SUITE_P(Launches, LaunchBeside, testing::ValuesIn(kLaunchCases),
                         [](const testing::TestParamInfo<LaunchCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(LegClearing, ALegThatCannotBeClearedFailsNamingLegObstacleAndAltitude) {
    Obstacles obstacles;
    NoFlyZone zone = square(INFINITY);
    zone.ring = {{0.0035, -0.0003}, {0.0045, -0.0003}, {0.0045, 0.0003}, {0.0035, 0.0003}};
    obstacles.zones.push_back(zone);  // around the start of route B
    const ObstacleModel model(obstacles);
    Flight flight = twoRoutes();
    const LegClearing clearing = clearFlightLegs(model, flight);
    EXPECT_EQ(clearing.failure.rfind("transit from target A to target B: inside no-fly zone "
                                     "\"Airfield\" at 0.003500, 0.000000, 40 m",
                                     0),
              0u)
        << clearing.failure;
    EXPECT_NE(clearing.failure.find(", flown at up to 40 m"), std::string::npos);
}

}  // namespace
}  // namespace tq::cpl::msn
