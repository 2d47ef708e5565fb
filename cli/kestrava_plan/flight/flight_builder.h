#pragma once

// The flight of one target: take-off above the launch, the target's route with its actions,
// and the return to the launch, as the mission encoders, the terrain check and the measures
// read it.

#include <optional>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/target/planned_target.h"

namespace tq::cpl::msn {

/// How the flights of a run are built.
struct FlightSettings {
    /// --home longitude, latitude and optionally altitude (in the route's height reference);
    /// nothing for each target's anchor at its datum elevation.
    std::optional<std::vector<double>> home;
    /// What the route's altitudes (relativeHeight + datumElevation) are measured from.
    HeightReference altitudeReference = HeightReference::SeaLevel;
    /// --max-speed: the airframe's top speed in metres per second; nothing for no limit.
    std::optional<double> maxSpeed;
    /// What sets maxSpeed, as the capped target's line names it.
    std::string maxSpeedSource = "--max-speed";
    double climbRate = 3.0;    ///< metres per second upwards, above 0
    double descentRate = 2.0;  ///< metres per second downwards, above 0
};

/// The speed flown for a `planned` speed, m/s: capped by the airframe's top speed `maxSpeed`
/// (none: not capped).
double cappedSpeed(double planned, std::optional<double> maxSpeed);

/// The flight that flies `planned`'s route as planned, looking at its tower:
/// - a Takeoff leg: one waypoint above the launch at the route's first altitude, facing the
///   tower (north without one);
/// - the Route leg at the target's "uavSpeed" (capped by the settings' maxSpeed, with a note on
///   the target saying so): as it begins, LookAt the tower ("ironTowerLocation", at its third
///   value or else the ground: "datumElevation", or the anchor's altitude; none without a
///   tower) and Zoom to the route's "focalLength" (none without one); then every route point,
///   its heading at the tower (or along the route), with the photographs of addPhotographs()
///   on its action points at the route's "starePointGap" (stripes for search type 3, lone
///   action points otherwise);
/// - a Return leg (ClearLookAt as it begins when there was a LookAt) to above the launch at the
///   route's last altitude, and a Landing leg down to the launch.
/// The launch is the settings' home, or else the target's anchor at its ground. Every altitude
/// is above mean sea level: `geoid` converts ellipsoid heights and may be null when the
/// settings' reference is mean sea level. Throws std::runtime_error("no mission: REASON") when
/// no flight can be made (no route, a value that is not finite, a route not above the launch).
Flight buildTargetFlight(const PlannedTarget& planned, const FlightSettings& settings,
                         const Egm96Geoid* geoid);

}  // namespace tq::cpl::msn
