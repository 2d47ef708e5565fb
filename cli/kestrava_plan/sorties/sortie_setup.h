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
/// points, or a point has no Z, a number that is not finite, a position that does not convert
/// to a WGS84 longitude within [-180, 180] and latitude within [-90, 90], or a height outside
/// [-500, 9000] metres (as --home).
std::vector<FlightPosition> readLaunchSites(const std::string& path, const std::string& layer);

/// What the sortie stage reads: the --launch-sites source, with --endurance.
StagePaths sortiePaths(const SortieOptions& options);

}  // namespace tq::cpl::msn
