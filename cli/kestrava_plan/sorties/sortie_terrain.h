#pragma once

#include <cstddef>
#include <string>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/sorties/leg_raise.h"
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

/// The terrain as an obstacle to a sortie's legs: a straight level leg must cruise
/// `minClearance` plus a metre's margin above the highest terrain sampled under it (its level
/// where that is clear, or where the terrain is unknown, for sortieTerrainFailure to fail).
/// The altitudes are in the terrain model's route reference; `terrain` must outlive the result.
LegCruise terrainCruise(const TerrainModel& terrain, double minClearance);

/// Raises each transit and the return of a sortie's flight, flown level at its destination's
/// altitude, where the terrain under the straight leg comes closer than `minClearance` metres:
/// the whole leg then climbs above where it starts (the take-off climbs higher, for the first
/// transit), cruises `minClearance` plus a metre's margin above the highest terrain sampled
/// under it, and the route after it descends to its start (the landing, after the return).
/// Legs over unknown terrain are left as they are, for sortieTerrainFailure to fail. Returns
/// the number of legs raised. The flight's altitudes must be in the terrain model's route
/// reference.
std::size_t raiseOverTerrain(const TerrainModel& terrain, Flight& flight, double minClearance);

}  // namespace tq::cpl::msn
