#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/sorties/sortie_options.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/stage_paths.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// Launch sites as read.
struct LaunchSites {
    std::vector<FlightPosition> positions;  ///< WGS84, metres above mean sea level
    std::vector<std::string> names;         ///< each site's name; "" for none
};

/// Where and how launch sites are read.
struct LaunchSource {
    std::string path;                      ///< any vector source GDAL reads
    std::string layer;                     ///< its layer; empty for the first
    std::string nameField = "name";        ///< the field that names each site
    std::vector<std::string> openOptions;  ///< NAME=VALUE open options of its driver
};

/// The points of the source's layer as WGS84 positions with their Z as altitude; a point
/// without Z at the ground of `ground` (heights above mean sea level), when given. Throws
/// RunError when the source does not exist ("no such file") or cannot be read, has no points,
/// or a point has no Z and no ground, a number that is not finite, a position that does not
/// convert to a WGS84 longitude within [-180, 180] and latitude within [-90, 90], or a height
/// outside [-500, 9000] metres (as --home).
LaunchSites readLaunchSites(const LaunchSource& source, const TerrainModel* ground = nullptr);

/// What the sortie stage reads: the --launch-sites source, with --endurance.
StagePaths sortiePaths(const SortieOptions& options);

}  // namespace tq::cpl::msn
