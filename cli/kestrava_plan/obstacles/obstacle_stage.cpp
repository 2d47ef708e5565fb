#include "cli/kestrava_plan/obstacles/obstacle_stage.h"

#include <cmath>

#include <cpl_string.h>

#include "cli/kestrava_plan/obstacles/conductor_reader.h"

namespace tq::cpl::msn {
namespace {

Obstacles readObstacles(const ObstacleSettings& settings, const TerrainModel* dem) {
    Obstacles obstacles;
    if (!settings.conductors.empty()) {
        std::optional<GroundHeights> ground;
        if (dem != nullptr)
            ground = GroundHeights{"the DEM " + dem->path(), [dem](double longitude,
                                                                  double latitude) {
                                       const TerrainSample s = dem->heightAt(longitude, latitude);
                                       return s.status == TerrainStatus::Known
                                                  ? std::optional<double>(s.height)
                                                  : std::nullopt;
                                   }};
        obstacles = readConductors(settings, ground ? &*ground : nullptr);
    }
    if (!settings.noFly.empty()) obstacles.zones = readNoFlyZones(settings);
    return obstacles;
}

}  // namespace

bool ObstacleStage::wanted(const ObstacleSettings& settings) {
    return !settings.conductors.empty() || !settings.noFly.empty();
}

StagePaths ObstacleStage::paths(const ObstacleSettings& settings) {
    StagePaths paths;
    if (!settings.conductors.empty())
        paths.reads.push_back({settings.conductors, "--conductors", "the --conductors file"});
    if (!settings.noFly.empty())
        paths.reads.push_back({settings.noFly, "--no-fly", "the --no-fly file"});
    return paths;
}

ObstacleStage::ObstacleStage(const ObstacleSettings& settings, const FenceSettings& fence,
                             const TerrainModel* dem)
    : model_(std::make_unique<ObstacleModel>(readObstacles(settings, dem))),
      check_(std::make_unique<ObstacleCheck>(*model_, fence)) {}

ObstacleStage::~ObstacleStage() = default;

void ObstacleStage::check(PlannedTarget& target) const {
    if (!target.succeeded() || !target.flight) return;
    TargetObstacles& result = target.obstacles;
    result.checked = true;
    RouteClearance route;
    if (routesOnly_) {
        route = check_->routesOf(*target.flight);
        result.failure = route.failure;
    } else {
        FlightObstacles flight = check_->flight(*target.flight);
        route = std::move(flight.route);
        result.failure = std::move(flight.failure);
        result.fence = std::move(flight.fence);
    }
    result.points = std::move(route.points);
    if (route.nearest) {
        result.nearest = route.nearest->distance;
        result.nearestAt = route.nearest->at;
        result.nearestName = model_->name(route.nearest->kind, route.nearest->index);
    }
    countNearest(route.nearest, targetLabel(target));
}

void ObstacleStage::countNearest(const std::optional<Encounter>& nearest,
                                 const std::string& of) const {
    if (!nearest) return;
    const std::lock_guard<std::mutex> lock(least_);
    if (nearest_.nearest && nearest_.nearest->distance <= nearest->distance) return;
    nearest_.nearest = nearest;
    nearest_.of = of;
}

std::string ObstacleStage::summary() const {
    const std::lock_guard<std::mutex> lock(least_);
    if (!nearest_.nearest) return "";
    const Encounter& e = *nearest_.nearest;
    return CPLString().Printf("least clearance %.1f m, to ", e.distance) +
           model_->name(e.kind, e.index) +
           CPLString().Printf(" at %.6f, %.6f, %lld m, by ", e.at.longitude, e.at.latitude,
                              std::llround(e.at.altitude)) +
           nearest_.of;
}

}  // namespace tq::cpl::msn
