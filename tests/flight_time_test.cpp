// The flight time model against cases worked out by hand from ArduCopter's default limits
// (acceleration 2.5 m/s², jerk 1 m/s³, a jerk rise of 0.3 s, a corner radius of 2 m):
//
// - Up to 10 m/s: the acceleration rises over 0.3 + 2.5 / 1 = 2.8 s, which gains 2.5 * 2.8 =
//   7 m/s; it holds 3 / 2.5 = 1.2 s for the rest, and falls over 2.8 s: 6.8 s in all. Slowing
//   down takes as long, and each costs half its time over cruising, so a leg of L metres
//   takes L / 10 + 6.8 s.
// - A right angle: the next leg starts when the two legs' ramps, each at half the overlap, put
//   the path sqrt(2) * s from the waypoint, s being the distance a ramp covers from rest: at
//   the radius of 2 m, s = sqrt(2) m. After the first 0.3 s (the jerk's cosine rise: 0.00088 m,
//   0.01338 m/s, 0.15 m/s²) constant jerk covers the rest in u seconds:
//   0.00088 + 0.01338 u + 0.075 u² + u³ / 6 = 1.41421, u = 1.88756 s; the overlap is twice
//   0.3 + u, 4.37512 s. (Its speed there, sqrt(2) * 2.08 m/s, and sideways acceleration,
//   sqrt(2) * 2.04 m/s², are within the limits.)
// - A leg of 31.4 m is too short for 10 m/s: its ramps meet in the middle, each covering
//   15.7 m = Ap (0.3 + Ap)² at a peak acceleration of Ap = 2.30809 m/s², over a rise of
//   Tr = 2.60809 s, to a peak of Ap * Tr = 6.01972 m/s. A chain of such legs turning 36° at
//   each waypoint overlaps each ramp down with the next ramp up completely (the path passes
//   under 1 m from each waypoint), so n legs take n L / 6.01972 + 2 Tr.

#include <cmath>
#include <limits>
#include <vector>

#include <GeographicLib/LocalCartesian.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight_time.h"

namespace tq::cpl::msn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// Positions given in metres east and north of, and above, a point at 47 N 8 E.
FlightPosition at(double east, double north, double up = 500.0) {
    static const GeographicLib::LocalCartesian local(47.0, 8.0, 0.0);
    FlightPosition p;
    double height = 0.0;
    local.Reverse(east, north, 0.0, p.latitude, p.longitude, height);
    p.altitude = up;
    return p;
}

// A chain of `legs` legs of `length` metres from the origin, the first due north, each turning
// `turn` degrees clockwise from the one before.
std::vector<FlightPosition> chain(int legs, double length, double turn) {
    std::vector<FlightPosition> path{at(0.0, 0.0)};
    double east = 0.0;
    double north = 0.0;
    for (int i = 0; i < legs; ++i) {
        const double heading = i * turn * kPi / 180.0;
        east += length * std::sin(heading);
        north += length * std::cos(heading);
        path.push_back(at(east, north));
    }
    return path;
}

struct PathCase {
    const char* name;
    std::vector<FlightPosition> path;
    double speed;
    double seconds;  // worked out by hand, see above
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathTime : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTime, IsTheHandWorkedTime) {
    const PathCase& c = GetParam();
    EXPECT_NEAR(pathDuration(c.path, c.speed), c.seconds, 2e-3);
}

const double kShortPeak = 6.019723;
const double kShortRise = 2.608093;

INSTANTIATE_TEST_SUITE_P(
    FlightTime, PathTime,
    ::testing::Values(
        PathCase{"straight leg", {at(0, 0), at(1000, 0)}, 10.0, 100.0 + 6.8},
        PathCase{"straight on through a waypoint", {at(0, 0), at(400, 0), at(1000, 0)}, 10.0,
                 100.0 + 6.8},
        PathCase{"right-angle corner", {at(0, 0), at(500, 0), at(500, 500)}, 10.0,
                 2 * (50.0 + 6.8) - 4.375118},
        PathCase{"the same place twice is a stop", {at(0, 0), at(500, 0), at(500, 0), at(1000, 0)},
                 10.0, 2 * (50.0 + 6.8)},
        PathCase{"chain of short legs turning 36 degrees", chain(8, 31.4, 36.0), 10.0,
                 8 * 31.4 / kShortPeak + 2 * kShortRise},
        PathCase{"a short leg at a speed it reaches", {at(0, 0), at(0, 31.4)}, 5.0,
                 // up to 5 m/s without holding the acceleration: Ap (0.3 + Ap) = 5,
                 // Ap = 2.09110 m/s², a ramp of 2 (0.3 + Ap) = 4.78219 s
                 31.4 / 5.0 + 4.782190},
        PathCase{"a leg of 20 cm",
                 {at(0, 0), at(0.2, 0)}, 10.0,
                 // each ramp covers 0.1 m, too little for the jerk to reach 1 m/s³ in its
                 // 0.3 s rise: 0.1 = Ap * 4 * 0.3², Ap = 0.27778 m/s², a peak of
                 // Ap * 0.6 = 0.16667 m/s after 1.2 s
                 1.2 + 0.2 / 0.1666667},
        PathCase{"climbing while flying", {at(0, 0, 100), at(1000, 0, 130)}, 10.0,
                 106.8 + 30.0 / 2.5},  // ArduCopter's WPNAV_SPEED_UP
        PathCase{"straight up and down again",
                 {at(0, 0, 100), at(0, 0, 160), at(0, 0, 100)}, 0.0,
                 // each move held 1 s at both ends, and its rate / 1 m/s² to speed up and
                 // slow down
                 (1.0 + 60.0 / 2.5 + 2.5 + 1.0) + (1.0 + 60.0 / 1.5 + 1.5 + 1.0)},
        PathCase{"positions that are not finite are skipped",
                 {at(0, 0), at(kNaN, 0), at(1000, 0)}, 10.0, 106.8}));

// Take-offs and landings by each autopilot's defaults, worked by hand from their parameters.
TEST(FlightTime, TakeoffAndLandingAreTheAutopilotsOwn) {
    struct Case {
        const char* name;
        TimeModel model;
        double from, to;
        double takeoff, landing;
    };
    const Case cases[] = {
        // ArduCopter: 4 s to lift off, 100 m at 2.5 m/s with 2.5 s of speeding up and slowing
        // down at 1 m/s²; 5 s of hover, 90 m at 1.5 m/s with 1.5 s, 10 m at 0.5 m/s, 2 s.
        {"ArduCopter", arduCopterTiming(), 400.0, 500.0, 4.0 + 40.0 + 2.5,
         5.0 + 60.0 + 1.5 + 20.0 + 2.0},
        // PX4: 2 s to lift off, 100 m at MPC_TKO_SPEED 1.5 m/s with 0.5 s at 3 m/s²; no hover,
        // 92.5 m at 1.5 m/s with 0.5 s, 7.5 m at 0.7 m/s, 2 s.
        {"PX4", px4Timing(), 400.0, 500.0, 2.0 + 100.0 / 1.5 + 0.5,
         92.5 / 1.5 + 0.5 + 7.5 / 0.7 + 2.0},
        // 2 m up never reaches 2.5 m/s: 2 sqrt(2 / 1) s; 2 m down are all at the slow rate.
        {"ArduCopter, 2 m", arduCopterTiming(), 400.0, 402.0, 4.0 + 2.0 * std::sqrt(2.0),
         5.0 + 2.0 / 0.5 + 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(takeoffSeconds(c.from, c.to, c.model), c.takeoff, 1e-9);
        EXPECT_NEAR(landingSeconds(c.to, c.from, c.model), c.landing, 1e-9);
    }
}

TEST(FlightTime, SharperCornersCostMore) {
    double last = pathDuration({at(0, 0), at(500, 0), at(1000, 0)}, 10.0);
    for (double turn : {30.0, 60.0, 90.0, 120.0, 150.0, 180.0}) {
        const double t = turn * kPi / 180.0;
        const double seconds =
            pathDuration({at(0, 0), at(500, 0), at(500 + 500 * std::cos(t), 500 * std::sin(t))},
                         10.0);
        EXPECT_GT(seconds, last) << turn << " degrees";
        // Never more than stopping at the corner.
        EXPECT_LT(seconds, 2 * (50.0 + 6.8)) << turn << " degrees";
        last = seconds;
    }
}

TEST(FlightTime, IsNaNWithoutASpeedToMoveAt) {
    const std::vector<FlightPosition> leg{at(0, 0), at(100, 0)};
    for (double speed : {0.0, -1.0, kNaN}) EXPECT_TRUE(std::isnan(pathDuration(leg, speed)));
    TimeModel broken;
    broken.acceleration = 0.0;
    EXPECT_TRUE(std::isnan(pathDuration(leg, 10.0, broken)));
}

// A one-target flight worked out leg by leg: up 100 m at 3 m/s, 1000 m east at 10 m/s, the
// route 500 m north at 5 m/s (up to 5 m/s in 4.78219 s, see above), back to the launch at 10 m/s
// (the diagonal of 1118.034 m), down 100 m at 2 m/s.
TEST(FlightTime, AFlightIsItsLegsEachFromTheEndOfTheOneBefore) {
    Flight flight;
    flight.launch = at(0, 0, 400);
    auto leg = [](LegKind kind, double speed, std::vector<FlightPosition> points) {
        FlightLeg leg;
        leg.kind = kind;
        leg.speed = speed;
        for (const FlightPosition& p : points) leg.waypoints.push_back({p, 0.0, 0.0, false, {}});
        return leg;
    };
    flight.legs = {leg(LegKind::Takeoff, 0.0, {at(0, 0, 500)}),
                   leg(LegKind::Transit, 10.0, {at(1000, 0)}),
                   leg(LegKind::Route, 5.0, {}),  // no waypoints: nothing to fly
                   leg(LegKind::Route, 5.0, {at(1000, 500)}),
                   leg(LegKind::Return, 10.0, {at(0, 0)}),
                   leg(LegKind::Landing, 0.0, {at(0, 0, 400)})};
    // The take-off: 4 s to lift off, 100 m at the flight's 3 m/s, and 3 s of speeding up and
    // slowing down at 1 m/s². The landing: 5 s of hovering, 90 m at 2 m/s with 2 s of speeding
    // up and slowing down, the last 10 m at 0.5 m/s and 2 s until disarmed.
    const double expected[] = {4.0 + 100.0 / 3.0 + 3.0,
                               100.0 + 6.8,
                               0.0,
                               100.0 + 4.782190,
                               111.8034 + 6.8,
                               5.0 + 90.0 / 2.0 + 2.0 + 10.0 / 0.5 + 2.0};
    double total = 0.0;
    for (std::size_t i = 0; i < flight.legs.size(); ++i) {
        EXPECT_NEAR(legDuration(flight, i), expected[i], 2e-3) << "leg " << i;
        total += expected[i];
    }
    EXPECT_NEAR(flightDuration(flight), total, 1e-2);
    // The flight's own rates, not the model's.
    flight.climbRate = 5.0;
    EXPECT_NEAR(legDuration(flight, 0), 4.0 + 20.0 + 5.0, 1e-9);
}

// PX4's return to launch flies at MPC_XY_CRUISE, 5 m/s, whatever the mission commanded: a
// return with a waypoint before the launch flies to it at the leg's 10 m/s and from there to
// above the launch at 5 m/s, each from rest to rest. By PX4's limits (1.5 m/s², a jerk of
// 4 m/s³ that jumps) a ramp to v m/s takes v / 1.5 + 1.5 / 4 s, half of it lost on cruising:
// L / v + v / 1.5 + 0.375 s a leg.
TEST(FlightTime, Px4ReturnsToLaunchAtItsCruiseSpeed) {
    Flight flight;
    flight.timing = px4Timing();
    flight.launch = at(0, 0, 400);
    FlightLeg route;
    route.kind = LegKind::Route;
    route.speed = 10.0;
    route.waypoints.push_back({at(1000, 500), 0.0, 0.0, false, {}});
    FlightLeg home;
    home.kind = LegKind::Return;
    home.speed = 10.0;
    home.waypoints.push_back({at(500, 500), 0.0, 0.0, false, {}});
    home.waypoints.push_back({at(0, 0), 0.0, 0.0, false, {}});
    flight.legs = {route, home};
    const double leg = [](double metres, double speed) {
        return metres / speed + speed / 1.5 + 1.5 / 4.0;
    }(500.0, 10.0);
    const double last = 500.0 * std::sqrt(2.0) / 5.0 + 5.0 / 1.5 + 1.5 / 4.0;
    EXPECT_NEAR(legDuration(flight, 1), leg + last, 1e-2);
    // ArduCopter flies it all as one path at the leg's speed, through the corner.
    flight.timing = arduCopterTiming();
    EXPECT_NEAR(legDuration(flight, 1),
                pathDuration({at(1000, 500), at(500, 500), at(0, 0)}, 10.0, arduCopterTiming()),
                1e-9);
}

}  // namespace
}  // namespace tq::cpl::msn
