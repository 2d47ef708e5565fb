// A route's length and duration, and the run's summary of them. The durations are worked out
// by hand from ArduCopter's default limits (see flight_time_test.cpp): a straight leg of L
// metres at V m/s takes L / V plus the time to reach V from rest, V / 2.5 + 2.8 s for V of at
// least 7 m/s.

#include <cmath>
#include <optional>
#include <string>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/route_measures.h"

namespace tq::cpl::msn {
namespace {

// A target whose route runs 1000 m due east from 8 E, 47 N (climbing `climb` metres), with
// "uavSpeed" set when given.
PlannedTarget straightRoute(std::optional<double> uavSpeed, double climb = 0.0) {
    double lat = 0.0, lon = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(47.0, 8.0, 90.0, 1000.0, lat, lon);
    PlannedTarget planned;
    planned.id = "1";
    if (uavSpeed) planned.target.properties()["uavSpeed"] = *uavSpeed;
    Route route = planned.plan.path();
    route.append(Waypoint(Coordinate{8.0, 47.0, 500.0, kDefaultMeasure}));
    route.append(Waypoint(Coordinate{lon, lat, 500.0 + climb, kDefaultMeasure}));
    return planned;
}

struct SpeedCase {
    const char* name;
    std::optional<double> uavSpeed;
    std::optional<double> maxSpeed;
    double seconds;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class RouteDuration : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(RouteDuration, IsFlownAtTheCommandedSpeed) {
    const SpeedCase& c = GetParam();
    PlannedTarget planned = straightRoute(c.uavSpeed);
    measureRoute(planned, {c.maxSpeed, {}});
    EXPECT_NEAR(planned.length, 1000.0, 1e-6);
    EXPECT_NEAR(planned.duration, c.seconds, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    RouteMeasures, RouteDuration,
    ::testing::Values(SpeedCase{"its own speed", 16.0, std::nullopt, 1000.0 / 16 + 16 / 2.5 + 2.8},
                      SpeedCase{"the planner's 18 m/s unless set", std::nullopt, std::nullopt,
                                1000.0 / 18 + 18 / 2.5 + 2.8},
                      SpeedCase{"capped by the top speed", 18.0, 10.0, 100.0 + 6.8},
                      SpeedCase{"a top speed above it changes nothing", 8.0, 12.0,
                                1000.0 / 8 + 8 / 2.5 + 2.8}));

TEST(RouteMeasures, ChangesOfAltitudeAreNotPartOfTheDuration) {
    PlannedTarget planned = straightRoute(10.0, 60.0);
    measureRoute(planned);
    EXPECT_NEAR(planned.duration, 106.8, 1e-3);
}

// The flight takes off 300 m west of the route: the way from there to the route's start is
// not the route's.
TEST(RouteMeasures, AFlightsRouteLegsGiveTheDuration) {
    PlannedTarget planned = straightRoute(18.0);
    Flight flight;
    GeographicLib::Geodesic::WGS84().Direct(47.0, 8.0, 270.0, 300.0, flight.launch.latitude,
                                            flight.launch.longitude);
    flight.launch.altitude = 400.0;
    FlightLeg route;
    route.kind = LegKind::Route;
    route.speed = 10.0;
    for (const Waypoint& point : planned.plan.path().waypoints())
        route.waypoints.push_back(
            {{point.position().latitude, point.position().longitude, 500.0}, 0.0, 0.0, false, {}});
    FlightLeg takeoff;
    takeoff.kind = LegKind::Takeoff;
    takeoff.waypoints.push_back(
        {{flight.launch.latitude, flight.launch.longitude, 500.0}, 0.0, 0.0, false, {}});
    flight.legs = {takeoff, route};
    planned.flight = flight;
    measureRoute(planned);
    EXPECT_NEAR(planned.duration, 106.8, 1e-3);  // the leg's 10 m/s, not 18
}

TEST(RouteMeasures, SummaryCountsHoursMinutesAndSecondsAndSaturates) {
    RunTotals totals;
    PlannedTarget planned = straightRoute(10.0);
    measureRoute(planned);
    totals.add(planned, false);
    EXPECT_EQ(totals.summary(), "1 target planned, 0 failed; 1.0 km of routes, 1 min 47 s "
                                "of flight");
    // A crawl of 1e-300 m/s: about 1e303 s each, more than a double holds once added up.
    PlannedTarget slow = straightRoute(1e-300);
    measureRoute(slow);
    ASSERT_TRUE(std::isfinite(slow.duration));
    EXPECT_GT(slow.duration, 1e302);
    for (int i = 0; i < 1000; ++i) totals.add(slow, false);
    const std::string summary = totals.summary();
    EXPECT_EQ(summary.find('-'), std::string::npos) << summary;
    EXPECT_NE(summary.find(", more than 10 000 h of flight"), std::string::npos) << summary;
}

}  // namespace
}  // namespace tq::cpl::msn
