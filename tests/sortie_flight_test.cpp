// A sortie's flight chained from its targets' own flights: its legs in order, the actions
// where a one-target flight has them, and its time by the time model against the same sortie
// composed by hand leg by leg (climbs at 3 m/s, descents at 2 m/s, each horizontal stretch a
// straight leg from rest to rest) and against the split's price of it.

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/sorties/leg_detour.h"
#include "cli/kestrava_plan/sorties/leg_raise.h"
#include "cli/kestrava_plan/sorties/sortie_flight.h"
#include "cli/kestrava_plan/sorties/sortie_split.h"

namespace tq::cpl::msn {
namespace {

// Positions on the equator, where the geodesic between two longitudes is the arc of the
// equator: 0.01 degree is 6378137 m x 0.01 x pi / 180 = 1113.195 m.
FlightPosition onEquator(double longitude, double altitude) { return {0.0, longitude, altitude}; }

FlightWaypoint waypoint(const FlightPosition& position) {
    FlightWaypoint made;
    made.position = position;
    return made;
}

FlightLeg leg(LegKind kind, double speed, std::vector<FlightPosition> positions) {
    FlightLeg made;
    made.kind = kind;
    made.speed = speed;
    for (const FlightPosition& p : positions) made.waypoints.push_back(waypoint(p));
    return made;
}

// A one-target flight as the flight builder makes it: take-off, route, return, landing.
Flight ownFlight(const char* id, double fromLon, double toLon, double altitude, double speed) {
    Flight flight;
    flight.launch = onEquator(fromLon - 0.005, 20.0);
    FlightTarget target;
    target.id = id;
    target.tower = onEquator((fromLon + toLon) / 2, 10.0);
    flight.targets.push_back(target);
    flight.legs.push_back(leg(LegKind::Takeoff, speed, {onEquator(fromLon - 0.005, altitude)}));
    FlightLeg route = leg(LegKind::Route, speed,
                          {onEquator(fromLon, altitude), onEquator(toLon, altitude)});
    route.target = 0;
    FlightAction look;
    look.kind = FlightAction::Kind::LookAt;
    route.actions.push_back(look);
    flight.legs.push_back(route);
    FlightLeg back = leg(LegKind::Return, speed, {onEquator(fromLon - 0.005, altitude)});
    back.actions.push_back({FlightAction::Kind::ClearLookAt, 0.0, {}});
    flight.legs.push_back(back);
    flight.legs.push_back(leg(LegKind::Landing, speed, {flight.launch}));
    return flight;
}

double straight(double degrees, double speed) {
    return horizontalDuration({onEquator(0.0, 0.0), onEquator(degrees, 0.0)}, speed);
}

// What the split needs of each one-target flight, as the sortie stage takes it.
std::vector<SortieTarget> splitTargets(const std::vector<const Flight*>& flights) {
    std::vector<SortieTarget> targets;
    for (const Flight* own : flights) {
        SortieTarget t;
        t.start = own->legs[1].waypoints.front().position;
        t.end = own->legs[1].waypoints.back().position;
        t.ownLaunch = own->launch;
        t.routeSeconds = pathDuration({t.start, t.end}, own->legs[1].speed);
        t.speed = own->legs[1].speed;
        t.items = 10;
        targets.push_back(t);
    }
    return targets;
}

TEST(SortieFlight, ChainsTheRoutesWithTransitsAndTakesTheTimeComposedByHand) {
    const Flight a = ownFlight("A", 0.01, 0.02, 100.0, 10.0);
    const Flight b = ownFlight("B", 0.03, 0.04, 150.0, 8.0);
    const FlightPosition launch = onEquator(0.0, 20.0);
    const Flight sortie = sortieFlight(launch, {&a, &b}, 8.0);

    const std::vector<LegKind> kinds = {LegKind::Takeoff, LegKind::Transit, LegKind::Route,
                                        LegKind::Transit, LegKind::Route,   LegKind::Return,
                                        LegKind::Landing};
    ASSERT_EQ(sortie.legs.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(sortie.legs[i].kind, kinds[i]);
    ASSERT_EQ(sortie.targets.size(), 2u);
    EXPECT_EQ(sortie.targets[1].id, "B");
    EXPECT_EQ(sortie.legs[4].target, 1u);
    // The region of interest of A is cleared as the transit to B begins, B's before the return.
    ASSERT_EQ(sortie.legs[3].actions.size(), 1u);
    EXPECT_EQ(sortie.legs[3].actions[0].kind, FlightAction::Kind::ClearLookAt);
    ASSERT_EQ(sortie.legs[5].actions.size(), 1u);
    EXPECT_EQ(sortie.legs[4].actions[0].kind, FlightAction::Kind::LookAt);
    // The transit to B climbs above A's end to B's altitude first.
    ASSERT_EQ(sortie.legs[3].waypoints.size(), 2u);
    EXPECT_DOUBLE_EQ(sortie.legs[3].waypoints[0].position.longitude, 0.02);
    EXPECT_DOUBLE_EQ(sortie.legs[3].waypoints[0].position.altitude, 150.0);

    // ArduCopter's take-off and landing around the climb and descent: 4 s to lift off, the
    // rate / 1 m/s² each to speed up and slow down, 5 s of hovering before the landing, its
    // last 10 m at 0.5 m/s, 2 s until disarmed. The climb straight up to B's altitude is held
    // 1 s at each end and speeds up and slows down the same.
    const double byHand = 4.0 + (100.0 - 20.0) / 3.0 + 3.0  // take-off
                          + straight(0.01, 8.0)       // to A's start
                          + straight(0.01, 10.0)      // A at its own speed
                          + 1.0 + (150.0 - 100.0) / 3.0 + 3.0 + 1.0  // up to B's altitude
                          + straight(0.01, 8.0)       // to B's start
                          + straight(0.01, 8.0)       // B
                          + straight(0.04, 8.0)       // back above the launch
                          + 5.0 + (150.0 - 20.0 - 10.0) / 2.0 + 2.0 + 10.0 / 0.5 +
                          2.0;  // landing
    EXPECT_NEAR(flightDuration(sortie), byHand, 1e-9);
    // Cruising: 3 x 1113.2 m + 4452.8 m at 8 m/s and 1113.2 m at 10 m/s, 1085.3 s, with
    // 108.3 s of climbs and descents and 36 s of the take-off's, landing's and climb's own;
    // each of the five horizontal legs adds a few seconds of speeding up and slowing down.
    EXPECT_GT(byHand, 1193.6 + 36.0);
    EXPECT_LT(byHand, 1193.6 + 36.0 + 5 * 10.0);

    // The split prices the same sortie the same.
    SortieSettings settings;
    settings.budget = 3600.0;
    settings.transitSpeed = 8.0;
    settings.sites = {launch};
    SortieSplit split(settings);
    for (const SortieTarget& t : splitTargets({&a, &b})) ASSERT_FALSE(split.add(t));
    const std::vector<Sortie> sorties = split.finish();
    ASSERT_EQ(sorties.size(), 1u);
    EXPECT_NEAR(sorties[0].seconds, byHand, 1e-6);
}

// PX4 flies the return to launch at its cruise speed (5 m/s), not at the transit speed the
// mission commanded: the flight is timed so, and the split prices it the same, so that a
// sortie it found to fit does fit.
TEST(SortieFlight, APx4SortieIsPricedWithItsReturnAtPx4sCruiseSpeed) {
    Flight a = ownFlight("A", 0.01, 0.02, 100.0, 10.0);
    Flight b = ownFlight("B", 0.03, 0.04, 150.0, 8.0);
    a.timing = b.timing = px4Timing();
    const FlightPosition launch = onEquator(0.0, 20.0);
    const Flight sortie = sortieFlight(launch, {&a, &b}, 8.0);
    ASSERT_EQ(sortie.legs.size(), 7u);
    ASSERT_EQ(sortie.legs[5].kind, LegKind::Return);
    // 4452.8 m back at 5 m/s: L / 5 + 5 / 1.5 + 1.5 / 4 s by PX4's limits.
    EXPECT_NEAR(legDuration(sortie, 5), 4 * 1113.195 / 5.0 + 5.0 / 1.5 + 0.375, 1e-2);

    SortieSettings settings;
    settings.budget = 3600.0;
    settings.transitSpeed = 8.0;
    settings.sites = {launch};
    settings.model = px4Timing();
    SortieSplit split(settings);
    std::vector<SortieTarget> targets = splitTargets({&a, &b});
    for (SortieTarget& t : targets) {
        t.routeSeconds = pathDuration({t.start, t.end}, t.speed, px4Timing());
        ASSERT_FALSE(split.add(t));
    }
    const std::vector<Sortie> sorties = split.finish();
    ASSERT_EQ(sorties.size(), 1u);
    EXPECT_NEAR(sorties[0].seconds, flightDuration(sortie), 1e-6);
}

// A wall 300 m high at 0.025 degrees east, between A's end and B's start: the transit from A
// to B and the return cross it, the first transit does not.
const std::vector<LegCruise> kWall = {
    [](const FlightPosition& from, const FlightPosition& to, double level) {
        const bool crosses = (from.longitude - 0.025) * (to.longitude - 0.025) < 0.0;
        return crosses ? std::max(level, 300.0) : level;
    }};

// Both legs across the wall are raised as the split priced them, and the raised flight takes
// the time composed by hand.
TEST(SortieFlight, LegsRaisedOverAnObstacleTakeTheTimeTheSplitPriced) {
    const Flight a = ownFlight("A", 0.01, 0.02, 100.0, 10.0);
    const Flight b = ownFlight("B", 0.03, 0.04, 150.0, 8.0);
    const FlightPosition launch = onEquator(0.0, 20.0);
    const std::vector<LegCruise>& wall = kWall;
    Flight sortie = sortieFlight(launch, {&a, &b}, 8.0);
    EXPECT_EQ(raiseLegs(wall, sortie), 2u);
    // The transit climbs above A's end to the wall's height, then flies level to above B.
    ASSERT_EQ(sortie.legs[3].waypoints.size(), 2u);
    EXPECT_DOUBLE_EQ(sortie.legs[3].waypoints[0].position.longitude, 0.02);
    EXPECT_DOUBLE_EQ(sortie.legs[3].waypoints[0].position.altitude, 300.0);
    EXPECT_DOUBLE_EQ(sortie.legs[3].waypoints[1].position.altitude, 300.0);
    EXPECT_DOUBLE_EQ(sortie.legs[1].waypoints.back().position.altitude, 100.0);

    // Take-off and landing as ArduCopter flies them, each move straight up or down held 1 s at
    // both ends and speeding up and slowing down at 1 m/s² (see the test above).
    const double byHand = 4.0 + (100.0 - 20.0) / 3.0 + 3.0                  // take-off
                          + straight(0.01, 8.0) + straight(0.01, 10.0)      // to A, A
                          + 1.0 + (300.0 - 100.0) / 3.0 + 3.0 + 1.0         // up over the wall
                          + straight(0.01, 8.0)                             // to above B
                          + 1.0 + (300.0 - 150.0) / 2.0 + 2.0 + 1.0         // down to B
                          + straight(0.01, 8.0)                             // B
                          + 1.0 + (300.0 - 150.0) / 3.0 + 3.0 + 1.0         // up over it again
                          + straight(0.04, 8.0)                             // back
                          + 5.0 + (300.0 - 20.0 - 10.0) / 2.0 + 2.0 + 10.0 / 0.5 +
                          2.0;  // landing
    EXPECT_NEAR(flightDuration(sortie), byHand, 1e-9);

    SortieSettings settings;
    settings.budget = 3600.0;
    settings.transitSpeed = 8.0;
    settings.sites = {launch};
    settings.obstacles = wall;
    SortieSplit split(settings);
    for (const SortieTarget& t : splitTargets({&a, &b})) ASSERT_FALSE(split.add(t));
    const std::vector<Sortie> sorties = split.finish();
    ASSERT_EQ(sorties.size(), 1u);
    EXPECT_NEAR(sorties[0].seconds, byHand, 1e-6);
}

// A no-fly zone 111 m wide and 222 m from north to south across the wall: the transit from A
// to B and the return go around it and, on the way, over the wall. The split asks the leg
// clearing for the ways and the wall for their heights, and prices the flight that the
// clearing and the raise then make.
TEST(SortieFlight, LegsTakenAroundAZoneAndRaisedTakeTheTimeTheSplitPriced) {
    Obstacles obstacles;
    NoFlyZone zone;
    zone.name = "Range";
    zone.ring = {{0.0245, -0.001}, {0.0255, -0.001}, {0.0255, 0.001}, {0.0245, 0.001}};
    zone.clearance = 5.0;
    obstacles.zones.push_back(zone);
    const ObstacleModel model(obstacles);
    DetourMemo memo;
    const Flight a = ownFlight("A", 0.01, 0.02, 100.0, 10.0);
    const Flight b = ownFlight("B", 0.03, 0.04, 150.0, 8.0);
    const FlightPosition launch = onEquator(0.0, 20.0);

    Flight straight = sortieFlight(launch, {&a, &b}, 8.0);
    raiseLegs(kWall, straight);
    Flight sortie = sortieFlight(launch, {&a, &b}, 8.0);
    const LegClearing clearing = clearFlightLegs(model, sortie, &memo);
    EXPECT_EQ(clearing.detoured, 2u);
    EXPECT_EQ(raiseLegs(kWall, sortie), 2u);
    EXPECT_EQ(flightLegFailure(model, sortie), "");
    // Each keeps its corners around the zone, all of them over the wall.
    for (const std::size_t leg : {3u, 5u}) {
        EXPECT_GE(sortie.legs[leg].waypoints.size(), 3u) << "leg " << leg;
        for (const FlightWaypoint& w : sortie.legs[leg].waypoints)
            EXPECT_DOUBLE_EQ(w.position.altitude, 300.0) << "leg " << leg;
    }
    // Around the zone twice, 34 m farther in all, and slowed by the corners: 15.6 s longer.
    const double flown = flightDuration(sortie);
    EXPECT_GT(flown, flightDuration(straight) + 10.0);

    SortieSettings settings;
    settings.budget = 3600.0;
    settings.transitSpeed = 8.0;
    settings.sites = {launch};
    settings.obstacles = kWall;
    settings.detour = clearedLegWay(model, nullptr);
    SortieSplit split(settings);
    for (const SortieTarget& t : splitTargets({&a, &b})) ASSERT_FALSE(split.add(t));
    const std::vector<Sortie> sorties = split.finish();
    ASSERT_EQ(sorties.size(), 1u);
    EXPECT_NEAR(sorties[0].seconds, flown, 1e-6);
}

}  // namespace
}  // namespace tq::cpl::msn
