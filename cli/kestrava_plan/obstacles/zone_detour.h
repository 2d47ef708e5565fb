#pragma once

#include <optional>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/obstacles/obstacle_model.h"

namespace tq::cpl::msn {

/// The corners of the shortest way at `altitude` (metres above mean sea level) from `from` to
/// `to` around the no-fly zones of `model` it could meet there: those whose bounding boxes lie
/// within `reach` metres of the way and whose prisms come within their clearance plus `margin`
/// (metres) of that altitude. Each such zone is kept its clearance plus `margin` outside,
/// its polygon buffered through GEOS in one tangent plane; overlapping buffers are one
/// obstacle. Zones the detour itself comes near are added and the way found again.
/// The corners exclude both ends and lie at `altitude`; an empty list means the straight way
/// keeps clear. None when either end lies within a kept outline, or no way exists.
std::optional<std::vector<FlightPosition>> aroundZones(const ObstacleModel& model,
                                                       const FlightPosition& from,
                                                       const FlightPosition& to, double margin,
                                                       double altitude, double reach);

}  // namespace tq::cpl::msn
