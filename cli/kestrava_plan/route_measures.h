#pragma once

#include <optional>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/target/planned_target.h"

namespace tq::cpl::msn {

/// The aircraft's speed when a target does not set "uavSpeed", as the planner assumes it (m/s).
constexpr double kDefaultUavSpeed = 18.0;

/// Metres along the route's points with finite positions, on the WGS84 ellipsoid.
double routeLength(const Route& route);

/// How routes are timed.
struct MeasureSettings {
    /// The airframe's top speed (--max-speed), m/s: a faster "uavSpeed" is flown at it.
    std::optional<double> maxSpeed;
    TimeModel model;  ///< how the autopilot flies the route's legs and corners
};

/// The speed the target's route is flown at, m/s: its "uavSpeed" (kDefaultUavSpeed when not
/// set), capped by `maxSpeed`.
double commandedSpeed(const PlannedTarget& planned, std::optional<double> maxSpeed);

/// Sets `planned`'s length (metres along its route) and duration: seconds of horizontal flight
/// from its first point to its last by the time model (changes of altitude not counted), along
/// the route legs of its flight when it has one (from each one's first waypoint), with the
/// stops of its DJI wayline (TargetMission::routeStopSeconds), else along the route at the
/// commanded speed; NaN when that speed is not a positive number.
void measureRoute(PlannedTarget& planned, const MeasureSettings& settings = {});

/// A run's totals, for its summary line.
struct RunTotals {
    std::size_t planned = 0;  ///< targets that got a route that passed every check
    std::size_t failed = 0;   ///< targets that failed, also those whose route failed a check
    double length = 0.0;      ///< metres along the planned targets' routes
    double duration = 0.0;    ///< seconds of flight along the routes whose duration is known

    /// Counts `target` in: as failed when `failed`, else as planned with its route.
    void add(const PlannedTarget& target, bool failed);
    /// "3 targets planned, 1 failed; 4.8 km of routes, 4 min 28 s of flight", the flight time as
    /// durationText() says it.
    std::string summary() const;
};

}  // namespace tq::cpl::msn
