#pragma once

#include <optional>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/obstacles/obstacles.h"

namespace tq::cpl::msn {

/// The corners of the shortest way from `from` to `to` around `zone`'s convex outline kept
/// `keep` metres outside it (the outline buffered in the zone's tangent plane, through GEOS),
/// at `altitude`; none when either end lies within that outline. The corners exclude both
/// ends; an empty list means the straight way does not touch the outline.
std::optional<std::vector<FlightPosition>> aroundZone(const NoFlyZone& zone,
                                                      const FlightPosition& from,
                                                      const FlightPosition& to, double keep,
                                                      double altitude);

}  // namespace tq::cpl::msn
