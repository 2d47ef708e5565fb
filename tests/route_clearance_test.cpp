// A route is not moved: one that passes too close to a conductor, or enters a no-fly zone,
// fails with one line saying how close, to what, where and what was needed; each route point
// gets its own distance to the nearest conductor or tower; and a flight's fence comes with the
// zones near it.

#include <cmath>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/obstacles/obstacle_check.h"

namespace tq::cpl::msn {
namespace {

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

FlightPosition east(const FlightPosition& from, double metres, double altitude) {
    FlightPosition p;
    earth().Direct(from.latitude, from.longitude, 90.0, metres, p.latitude, p.longitude);
    p.altitude = altitude;
    return p;
}

// A taut conductor at 512 m running north along 8.5 E from 47.0 N for 0.004 degree (445 m).
Obstacles lineObstacles() {
    Obstacles o;
    ConductorSpan span;
    span.conductor = "L7 phase 2";
    span.span = "41-42";
    span.a = {47.0, 8.5, 512.0};
    span.b = {47.004, 8.5, 512.0};
    span.clearance = 12.6;
    o.spans.push_back(span);
    NoFlyZone zone;
    zone.name = "Range";
    zone.ring = {{8.52, 47.0}, {8.53, 47.0}, {8.53, 47.01}, {8.52, 47.01}};
    zone.clearance = 5.0;
    o.zones.push_back(zone);
    return o;
}

TEST(RouteClearance, ARouteTooCloseFailsWithOneLineAndEveryPointHasItsDistance) {
    const ObstacleModel model(lineObstacles());
    const ObstacleCheck check(model, {});
    // Across the span's middle, 6.2 m above it, from 50 m west to 50 m east.
    const FlightPosition middle{47.002, 8.5, 518.2};
    const std::vector<FlightPosition> route = {east(middle, -50.0, 518.2),
                                               east(middle, 50.0, 518.2)};
    const RouteClearance clearance = check.route(route);
    EXPECT_EQ(clearance.failure,
              "route: 6.2 m from conductor \"L7 phase 2\" (span 41-42) at 8.500000, 47.002000, "
              "518 m, below 12.6 m");
    ASSERT_TRUE(clearance.nearest);
    EXPECT_NEAR(clearance.nearest->distance, 6.2, 0.01);
    ASSERT_EQ(clearance.points.size(), 2u);
    for (const double d : clearance.points) EXPECT_NEAR(d, std::hypot(50.0, 6.2), 0.01);
}

TEST(RouteClearance, ARouteClearOfEverythingWithinReachHasNoDistances) {
    const ObstacleModel model(lineObstacles());
    const ObstacleCheck check(model, {});
    const FlightPosition start{47.002, 8.51, 518.0};  // 760 m east of the line
    const RouteClearance clearance = check.route({start, east(start, 100.0, 518.0)});
    EXPECT_EQ(clearance.failure, "");
    EXPECT_FALSE(clearance.nearest);
    ASSERT_EQ(clearance.points.size(), 2u);
    EXPECT_TRUE(std::isnan(clearance.points[0]) && std::isnan(clearance.points[1]));
}

TEST(RouteClearance, ARouteIntoANoFlyZoneFails) {
    const ObstacleModel model(lineObstacles());
    const ObstacleCheck check(model, {});
    const FlightPosition start{47.005, 8.519, 300.0};
    const RouteClearance clearance = check.route({start, east(start, 200.0, 300.0)});
    EXPECT_EQ(clearance.failure.rfind("route: inside no-fly zone \"Range\" at 8.520000, 47.005000", 0),
              0u)
        << clearance.failure;
}

TEST(FlightFenceZones, OnlyZonesNearTheFlightAreFencedOut) {
    const ObstacleModel model(lineObstacles());
    const ObstacleCheck check(model, {});
    Flight flight;
    flight.launch = {47.002, 8.49, 400.0};
    FlightLeg takeoff;
    takeoff.kind = LegKind::Takeoff;
    takeoff.waypoints.resize(1);
    takeoff.waypoints[0].position = {47.002, 8.49, 450.0};
    flight.legs = {takeoff};
    // The zone is 2.27 km east of the launch: beyond the 2 km reach.
    EXPECT_EQ(check.fenceOf(flight).size(), 1u);
    flight.legs[0].waypoints[0].position = {47.002, 8.4961, 450.0};  // 1.8 km from the zone
    flight.launch = flight.legs[0].waypoints[0].position;
    const std::vector<FencePolygon> fence = check.fenceOf(flight);
    ASSERT_EQ(fence.size(), 2u);
    EXPECT_FALSE(fence[1].inclusion);
}

}  // namespace
}  // namespace tq::cpl::msn
