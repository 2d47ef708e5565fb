// Moving a flight's legs clear of conductors and no-fly zones: a transit under a conductor is
// raised over it, one through a zone goes around it (or over, under a low ceiling), the
// take-off's way to a one-target route becomes a transit when it must move, and a leg that
// cannot be cleared fails its flight, naming leg, obstacle, distance and what was flown.
//
// Two routes on the equator at 40 m (A from 0.001 to 0.002 degrees east, B from 0.004 to
// 0.005), the launch 0.002 degrees south of 0 E at 0 m: the transit from A to B runs 222.6 m
// east along the equator, crossing 0.003 E halfway.

#include <cmath>
#include <string>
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
