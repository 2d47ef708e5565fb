#pragma once

#include <string>

#include "cli/kestrava_plan/terrain/terrain_profile.h"

namespace tq::cpl::msn {

/// The clearance a route needs above the terrain unless told otherwise, in metres.
inline constexpr double kDefaultMinClearance = 30.0;

/// Why a route fails its terrain check, as a target's failure text, or "" when it passes:
///   "terrain clearance 12.3 m at LON, LAT, 480 m along the route, below 30 m"
///     when the least clearance is less than `minClearance` metres;
///   "terrain unknown for 120 m of the route from LON, LAT, 480 m along the route (over nodata)"
///     (or "(outside the raster)"; with "in N stretches, the first" when there are several)
///     when any of the route is over unknown terrain.
/// Both, joined by "; ", when both hold. Positions with 6 decimals, clearance to 0.1 m,
/// distances to the metre.
std::string terrainFailure(const TerrainProfile& profile,
                           double minClearance = kDefaultMinClearance);

/// The same for a leg of the flight around the routes, which has no distances along a route:
///   "terrain clearance 12.3 m at LON, LAT, below 30 m";
///   "terrain unknown for 120 m from LON, LAT (over nodata)".
std::string legTerrainFailure(const TerrainProfile& profile,
                              double minClearance = kDefaultMinClearance);

}  // namespace tq::cpl::msn
