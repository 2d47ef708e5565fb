#pragma once

#include <CLI/CLI.hpp>

#include "cli/kestrava_plan/obstacles/flight_fence.h"
#include "cli/kestrava_plan/obstacles/obstacle_settings.h"

namespace tq::cpl::msn {

/// Declares --conductors, --conductors-layer, --conductor-field, --sag-ratio,
/// --min-conductor-clearance, --position-margin, --tower-radius, --tower-top, --no-fly,
/// --no-fly-layer, --fence-margin and --max-fence-points.
void addObstacleOptions(CLI::App& app, ObstacleSettings& obstacles, FenceSettings& fence);

}  // namespace tq::cpl::msn
