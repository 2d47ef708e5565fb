#pragma once

#include <cstddef>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/flight/geofence.h"
#include "cli/kestrava_plan/obstacles/obstacles.h"

namespace tq::cpl::msn {

/// How a flight's fence is drawn (--fence-margin, --max-fence-points).
struct FenceSettings {
    double margin = 30.0;          ///< metres around every leg, > 0
    std::size_t maxPoints = 60;    ///< vertices per polygon, >= 4
    double exclusionReach = 2000.0;  ///< zones within this many metres of the flight are fenced
};

/// The fence of `flight`: first one inclusion polygon that contains every leg (the flight's
/// path from the launch through every waypoint, horizontally) buffered by the margin, with at
/// most maxPoints vertices: the buffer drawn wider and simplified until it fits and still
/// contains the buffered legs, or else their convex hull, or else their bounding rectangle.
/// Then one exclusion polygon for each of `zones` within exclusionReach of the path that the
/// path does not pass over (its outline, or a simplified one containing it where it has more
/// than maxPoints vertices).
/// Drawn with GEOS in the tangent plane at the launch.
std::vector<FencePolygon> flightFence(const Flight& flight, const std::vector<NoFlyZone>& zones,
                                      const FenceSettings& settings);

}  // namespace tq::cpl::msn
