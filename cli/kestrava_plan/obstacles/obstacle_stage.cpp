#include "cli/kestrava_plan/obstacles/obstacle_stage.h"

#include <cmath>

#include <cpl_string.h>

#include "cli/kestrava_plan/obstacles/conductor_reader.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/route_properties.h"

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
    : settings_(settings),
      fence_(fence),
      model_(std::make_unique<ObstacleModel>(readObstacles(settings, dem))),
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
    const std::string own = ownTowerFailure(target);
    if (!own.empty()) result.failure += (result.failure.empty() ? "" : "; ") + own;
    result.points = std::move(route.points);
    if (route.nearest) {
        result.nearest = route.nearest->distance;
        result.nearestAt = route.nearest->at;
        result.nearestName = model_->name(route.nearest->kind, route.nearest->index);
    }
    countNearest(route.nearest, targetLabel(target));
}

std::string ObstacleStage::ownTowerFailure(const PlannedTarget& target) const {
    const std::optional<double> height = doubleProperty(target.target.properties(), "towerHeight");
    if (!height || !(*height > 0.0) || target.flight->targets.empty()) return "";
    const std::optional<FlightPosition>& base = target.flight->targets.front().tower;
    if (!base) return "";
    // A conductor's tower standing there is the target's own.
    const PathClearance there =
        model_->clearance({*base}, settings_.towerRadius, {false, true, false});
    if (there.nearest && there.nearest->distance <= 0.0) return "";
    TowerCylinder own;
    own.name = "its own tower";
    own.latitude = base->latitude;
    own.longitude = base->longitude;
    own.radius = settings_.towerRadius;
    own.bottom = base->altitude;
    own.top = base->altitude + *height;
    own.clearance = settings_.minConductorClearance
                        ? *settings_.minConductorClearance
                        : *voltageClearance(std::nullopt) + settings_.positionMargin;
    Obstacles alone;
    alone.towers.push_back(own);
    const ObstacleModel local(std::move(alone));
    const ObstacleCheck check(local, fence_);
    std::string failure = check.routesOf(*target.flight).failure;
    if (!routesOnly_) {
        const std::string legs = flightLegFailure(local, *target.flight);
        if (!legs.empty()) failure += (failure.empty() ? "" : "; ") + legs;
    }
    return failure;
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
