#pragma once

#include <string>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// Why a sortie's flight between its routes is not safe over the terrain, or "" when it is:
/// its first leg that comes closer to the terrain than `minClearance` metres or passes over
/// unknown terrain, named ("take-off", "transit from the launch to target A", "transit from
/// target A to target B", "return from target B") before the terrain check's reason, such as
/// "transit from target 41 to target 42: terrain clearance 12.3 m at LON, LAT, 480 m along the
/// leg, below 30 m". The take-off is checked at its top, above the launch; the landing, the
/// same point, with the return. Routes are left to each target's own check. The flight's
/// altitudes must be in the terrain model's route reference.
std::string sortieTerrainFailure(const TerrainModel& terrain, const Flight& flight,
                                 double minClearance);

}  // namespace tq::cpl::msn
