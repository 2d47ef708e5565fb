// The time a DJI wayline's stops add: at each photograph the aircraft brakes to rest, turns its
// gimbal, takes the photograph and speeds up again, which the time model (flying straight
// through the route's points) does not count. Checked against the trapezoidal ramps' own
// arithmetic, and a sortie's stops against its targets' own, which the split adds up.
#include <cmath>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sinks/wayline/dji_models.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_kmz.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_stops.h"
#include "cli/kestrava_plan/sorties/sortie_flight.h"
#include "tests/flight_builders.h"

namespace tq::cpl::msn {
namespace {

constexpr double kAltitude = 520.0;
constexpr double kAzimuth = 70.0;  // of every route

FlightPosition moved(const FlightPosition& from, double azimuth, double metres) {
    FlightPosition to;
    GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, azimuth, metres,
                                            to.latitude, to.longitude);
    to.altitude = from.altitude;
    return to;
}

using testing::action;
using testing::waypoint;

struct StopCase {
    const char* name;
    int gaps;           // of the stripe photographed by distance
    double gap;         // metres between its photographs
    double speed;       // m/s
    double acceleration;  // m/s², of a ramp whose jerk never limits it
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// The time model with ramps of constant acceleration: from rest to `speed` and back costs
// speed / acceleration over cruising, on any leg of at least speed² / acceleration.
TimeModel trapezoidalRamps(double acceleration) {
    TimeModel model;
    model.acceleration = acceleration;
    model.jerk = 1e7;
    model.jerkRiseTime = 0.0;
    return model;
}

// A target's own flight: up from the launch, then one straight route looking at the tower: a
// stripe from `start` photographed every gap and at its end, a point flown through 60 m on,
// and a lone photograph 60 m further; back and down.
Flight ownFlight(const FlightPosition& start, const StopCase& c, const std::string& id) {
    Flight flight;
    flight.launch = moved(start, kAzimuth + 90.0, 100.0);
    flight.launch.altitude = 400.0;
    flight.timing = trapezoidalRamps(c.acceleration);
    FlightTarget target;
    target.id = id;
    target.tower = moved(moved(start, kAzimuth, c.gaps * c.gap / 2), kAzimuth - 90.0, 150.0);
    target.tower->altitude = 430.0;
    target.focalLength = 10.0;
    target.photoGap = c.gap;
    flight.targets.push_back(target);

    FlightLeg takeoff;
    takeoff.kind = LegKind::Takeoff;
    takeoff.speed = c.speed;
    takeoff.waypoints.push_back(waypoint({flight.launch.latitude, flight.launch.longitude,
                                          kAltitude}));
    FlightLeg route;
    route.kind = LegKind::Route;
    route.speed = c.speed;
    route.target = 0;
    FlightAction look = action(FlightAction::Kind::LookAt);
    look.position = *target.tower;
    route.actions = {look, action(FlightAction::Kind::Zoom, target.focalLength)};
    const FlightPosition end = moved(start, kAzimuth, c.gaps * c.gap);
    route.waypoints = {
        waypoint(start, {action(FlightAction::Kind::PhotoEvery, c.gap)}),
        waypoint(end, {action(FlightAction::Kind::Photo), action(FlightAction::Kind::StopPhotos)}),
        waypoint(moved(end, kAzimuth, 60.0)),
        waypoint(moved(end, kAzimuth, 120.0), {action(FlightAction::Kind::Photo)}),
    };
    FlightLeg back;
    back.kind = LegKind::Return;
    back.speed = c.speed;
    back.actions.push_back(action(FlightAction::Kind::ClearLookAt));
    back.waypoints.push_back(waypoint({flight.launch.latitude, flight.launch.longitude,
                                       kAltitude}));
    FlightLeg landing;
    landing.kind = LegKind::Landing;
    landing.speed = c.speed;
    landing.waypoints.push_back(waypoint(flight.launch));
    flight.legs = {takeoff, route, back, landing};
    return flight;
}

const FlightPosition kStart{46.2, 7.3, kAltitude};

class WaylineStops : public ::testing::TestWithParam<StopCase> {};

// Every photograph of the stripe but the first, and its end's, is a stop in mid-route: each
// costs speed / acceleration more than flying through; the point flown through costs nothing.
// The actions: the turn to the tower and the zoom at the start, and a pitch and a photograph at
// each of the gaps + 2 photographs.
// The same holds where the way from the take-off to the route is a transit of its own (as when
// it is raised over a conductor), which ends at the route's first point.
TEST_P(WaylineStops, AddBrakingAndActionsToTheRoutesTime) {
    const StopCase& c = GetParam();
    const Flight plain = ownFlight(kStart, c, "41");
    Flight withTransit = plain;
    FlightLeg transit;
    transit.kind = LegKind::Transit;
    transit.speed = c.speed;
    transit.target = 0;
    transit.waypoints.push_back(waypoint(kStart));
    withTransit.legs.insert(withTransit.legs.begin() + 1, transit);
    const DjiStopTiming timing;
    const double expected = c.gaps * c.speed / c.acceleration + 180.0 / timing.yawRate +
                            timing.zoomSeconds +
                            (c.gaps + 2) * (timing.gimbalSeconds + timing.photoSeconds);
    const WaylineSettings settings{findAircraft("m350"), findPayload("h20t"), 0};
    const Egm96Geoid geoid;
    for (const Flight* flight : {&plain, static_cast<const Flight*>(&withTransit)}) {
        SCOPED_TRACE(flight == &plain ? "take-off to the route" : "transit to the route");
        const WaylinePlan plan = planWayline(*flight, settings, geoid);
        EXPECT_NEAR(waylineStopSeconds(plan, *flight, StopScope::Routes), expected, 0.01);
        EXPECT_NEAR(waylineStopSeconds(plan, *flight, StopScope::Flight), expected, 0.01);
        EXPECT_NEAR(waylineFile(*flight, settings, geoid, 0).routeStopSeconds, expected, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Stripes, WaylineStops,
                         ::testing::Values(StopCase{"FourGapsAt10", 4, 50.0, 10.0, 2.5},
                                           StopCase{"SixGapsAt5", 6, 30.0, 5.0, 1.0},
                                           StopCase{"OneGapAt8", 1, 60.0, 8.0, 2.0}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.name);
                         });

// The split prices a sortie as the sum of its targets' routes and the legs between them, so a
// sortie's stops must cost what its targets' own waylines' stops cost.
TEST(WaylineStops, OfASortieAreThoseOfItsTargetsOwnWaylines) {
    const StopCase c{"sortie", 5, 40.0, 9.0, 2.5};
    const WaylineSettings settings{findAircraft("m30t"), findPayload("m30t"), 0};
    const Egm96Geoid geoid;
    std::vector<Flight> own;
    double separately = 0.0;
    for (int t = 0; t < 3; ++t) {
        own.push_back(ownFlight(moved(kStart, kAzimuth + 90.0, 400.0 * t), c,
                                std::to_string(41 + t)));
        separately += waylineStopSeconds(planWayline(own.back(), settings, geoid), own.back(),
                                         StopScope::Routes);
    }
    const Flight sortie = sortieFlight(own.front().launch, {&own[0], &own[1], &own[2]}, 12.0);
    const double together =
        waylineStopSeconds(planWayline(sortie, settings, geoid), sortie, StopScope::Flight);
    EXPECT_GT(separately, 0.0);
    EXPECT_NEAR(together, separately, 1e-6);
}

}  // namespace
}  // namespace tq::cpl::msn
