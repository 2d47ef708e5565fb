#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// The points of `layer` (the first when empty) of the vector source `path`, as WGS84
/// positions with their Z as altitude; a point without Z at the ground of `ground` (heights
/// above mean sea level), when given. Throws RunError when the source cannot be read, has no
/// points, or a point has no Z and no ground.
std::vector<FlightPosition> readLaunchSites(const std::string& path, const std::string& layer,
                                            const TerrainModel* ground = nullptr);

/// The sortie stage's settings for a run with --endurance: the budget, the launch sites (their
/// missing heights from `ground`, when given), the limits; the transit speed capped by
/// --max-speed.
SortieStageSettings sortieStageSettings(const Options& options,
                                        const TerrainModel* ground = nullptr);

}  // namespace tq::cpl::msn
