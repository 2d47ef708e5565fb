#pragma once

#include <string>

#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// The terrain's height at a WGS84 position (degrees), in the terrain model's route reference:
/// the altitude of a launch given without one. Throws RunError "WHAT: the --dem FILE has no
/// ground there" when the position lies outside the raster or on nodata.
double groundHeight(const TerrainModel& terrain, double longitude, double latitude,
                    const std::string& what);

}  // namespace tq::cpl::msn
