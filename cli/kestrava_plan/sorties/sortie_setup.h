#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/sorties/sortie_options.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// The points of `layer` (the first when empty) of the vector source `path`, as WGS84
/// positions with their Z as altitude. Throws RunError when the source cannot be read, has no
/// points, or a point has no Z.
std::vector<FlightPosition> readLaunchSites(const std::string& path, const std::string& layer);

/// What the sortie stage reads: the --launch-sites source, with --endurance.
StagePaths sortiePaths(const SortieOptions& options);

}  // namespace tq::cpl::msn
