#pragma once

// What a DJI wayline's stops cost. The aircraft stops at the first and last points and at every
// point with actions (toPointAndStopWithDiscontinuityCurvature): it brakes to rest there, does
// the actions, and speeds up again. The flight's time model prices the braking and speeding up
// (it times a flight leg by leg, from rest to rest, and straight through its waypoints); what the
// actions take, DJI's documentation does not state, so the figures below are assumptions.

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_plan.h"

namespace tq::cpl::msn {

/// Seconds that a wayline's actions take at a point where the aircraft stops. Assumptions,
/// chosen on the long side: DJI states no time for any action.
struct DjiStopTiming {
    /// takePhoto: the exposure and the camera's storing the photograph.
    double photoSeconds = 1.0;
    /// gimbalRotate to a new pitch at the gimbal's own speed (gimbalRotateTimeEnable 0).
    double gimbalSeconds = 1.0;
    /// zoom: the lens travelling to its focal length.
    double zoomSeconds = 2.0;
    /// rotateYaw, degrees per second; every rotateYaw is priced as a half turn, so that a
    /// target's own wayline and a sortie's, which turn from different headings, cost the same.
    double yawRate = 45.0;
};

/// Seconds of the actions at `point`, by `timing`; 0 for a point without actions.
double stopActionSeconds(const WaylinePoint& point, const DjiStopTiming& timing = {});

/// Which legs waylineStopSeconds counts.
enum class StopScope {
    Flight,  ///< every leg, each from the end of the one before, as a flight's time is reckoned
    Routes,  ///< the route legs, each from its own first point, as a route's duration is
};

/// Seconds that the stops of `plan` (planWayline(flight, ...)) add to the time of `flight` by
/// flight.timing: for each leg in `scope`, its points timed horizontally from rest to rest at
/// every point where the aircraft stops, less the same points timed as the model flies through
/// them, plus stopActionSeconds of each of its points. Never negative for a valid plan.
double waylineStopSeconds(const WaylinePlan& plan, const Flight& flight, StopScope scope,
                          const DjiStopTiming& timing = {});

}  // namespace tq::cpl::msn
