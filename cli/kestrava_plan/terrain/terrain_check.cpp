#include "cli/kestrava_plan/terrain/terrain_check.h"

#include "cli/kestrava_plan/terrain/terrain_failure.h"

namespace tq::cpl::msn {

void TerrainCheck::check(PlannedTarget& target) const {
    if (!target.succeeded()) return;
    const Route route = target.plan.path();
    std::vector<Coordinate> points;
    points.reserve(route.waypoints().size());
    for (const Waypoint& point : route.waypoints()) points.push_back(point.position());
    ProfileOptions options;
    options.keepSamples = keepSamples_;
    target.terrain = profileRoute(model_, points, options);
    target.terrainFailure = terrainFailure(*target.terrain, minClearance_);
}

}  // namespace tq::cpl::msn
