/*
 * Loads the obstacles once, when the stage is built, and then checks one target's flight per call,
 * writing failures, the nearest encounter and the marks for profiles into that target. The
 * planning threads share the model and the running least clearance; the latter is guarded by a
 * mutex and read back by the summary. The switches for routes only and for marking conductors are
 * plain flags, so they must be set before the threads start checking.
 */
#include "cli/kestrava_plan/obstacles/obstacle_stage.h"

#include <algorithm>
#include <cmath>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <cpl_string.h>

#include "cli/kestrava_plan/obstacles/conductor_reader.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

// Either source may be absent, which leaves its lists empty.
Obstacles readObstacles(const ObstacleSettings& settings, const TerrainModel* dem) {
    Obstacles obstacles;
    if (!settings.conductors.empty()) {
        std::optional<GroundHeights> ground;
        if (dem != nullptr)
            ground = GroundHeights{"the DEM " + dem->path(), [dem](double longitude,
                                                                  double latitude) {
                                       // Ground the DEM does not know is passed on as no value
                                       // rather than as a height, so that it cannot be mistaken
                                       // for real ground.
                                       const TerrainSample s = dem->heightAt(longitude, latitude);
                                       return s.status == TerrainStatus::Known
                                                  ? std::optional<double>(s.height)
                                                  : std::nullopt;
                                   }};
        // This assignment replaces the whole set, so the zones have to be added after it. The
        // reader gets a null pointer when there is no DEM.
        obstacles = readConductors(settings, ground ? &*ground : nullptr);
    }
    if (!settings.noFly.empty()) obstacles.zones = readNoFlyZones(settings);
    return obstacles;
}

}  // namespace

bool ObstacleStage::wanted(const ObstacleSettings& settings) {
    return !settings.conductors.empty() || !settings.noFly.empty();
}

// Lists the sources under the same conditions as wanted(), so the list is empty exactly when the
// stage is not wanted.
StagePaths ObstacleStage::paths(const ObstacleSettings& settings) {
    StagePaths paths;
    if (!settings.conductors.empty())
        paths.reads.push_back({settings.conductors, "--conductors", "the --conductors file"});
    if (!settings.noFly.empty())
        paths.reads.push_back({settings.noFly, "--no-fly", "the --no-fly file"});
    return paths;
}

// The check is built from *model_, so the model must exist first; the declaration order of the
// members ensures that.
ObstacleStage::ObstacleStage(const ObstacleSettings& settings, const FenceSettings& fence,
                             const TerrainModel* dem)
    : settings_(settings),
      fence_(fence),
      model_(std::make_unique<ObstacleModel>(readObstacles(settings, dem))),
      check_(std::make_unique<ObstacleCheck>(*model_, fence)) {}

ObstacleStage::~ObstacleStage() = default;

void ObstacleStage::check(PlannedTarget& target) const {
    // A target that has already failed or has no flight keeps its obstacle result unchecked and
    // adds nothing to the run's least clearance.
    if (!target.succeeded() || !target.flight) return;
    TargetObstacles& result = target.obstacles;
    result.checked = true;
    RouteClearance route;
    if (routesOnly_) {
        route = check_->routesOf(*target.flight);
        result.failure = route.failure;
    } else {
        // This may move the take-off and return, so the target's own tower is examined afterwards,
        // against the legs as they will be flown.
        FlightObstacles flight = check_->flight(*target.flight);
        route = std::move(flight.route);
        result.failure = std::move(flight.failure);
        result.fence = std::move(flight.fence);
    }
    if (markBeside_) markBeside(target);
    const std::string own = ownTowerFailure(target);
    // Appended, so a conflict with the target's own tower does not hide one with the conductors or
    // zones.
    if (!own.empty()) result.failure += (result.failure.empty() ? "" : "; ") + own;
    result.points = std::move(route.points);
    if (route.nearest) {
        result.nearest = route.nearest->distance;
        result.nearestAt = route.nearest->at;
        result.nearestName = model_->name(route.nearest->kind, route.nearest->index);
    }
    // Encounters with the target's own tower are left out: kind and index must refer to model_,
    // which the summary uses to find the name.
    countNearest(route.nearest, targetLabel(target));
}

// Walks the first route leg and notes the conductor heights at each mark within reach of a span. A
// first pass measures the whole route, because the spacing depends on its length.
void ObstacleStage::markBeside(PlannedTarget& target) const {
    constexpr double kBeside = 50.0;    // metres, horizontally
    constexpr double kStep = 10.0;      // metres between the marks along the route, at least
    constexpr double kMostMarks = 200;  // per route: the step grows on longer routes
    const FlightLeg* route = nullptr;
    for (const FlightLeg& leg : target.flight->legs)
        if (leg.kind == LegKind::Route) {
            route = &leg;
            break;
        }
    if (route == nullptr || route->waypoints.empty()) return;
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    std::vector<double> lengths;
    double total = 0.0;
    for (std::size_t i = 1; i < route->waypoints.size(); ++i) {
        const FlightPosition& a = route->waypoints[i - 1].position;
        const FlightPosition& b = route->waypoints[i].position;
        double metres = 0.0;
        earth.Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
        lengths.push_back(metres);
        total += metres;
    }
    // Routes up to 2000 m keep the 10 m step; one of 5000 m gets 5000 / 200 = 25 m.
    const double step = std::max(kStep, total / kMostMarks);
    const auto mark = [&](const FlightPosition& p, double along) {
        // Places with no conductor beside them add no mark, so the marks may have gaps along the
        // route.
        if (const auto heights = model_->conductorHeights(p, kBeside))
            target.obstacles.beside.push_back({along, heights->first, heights->second});
    };
    double along = 0.0;
    mark(route->waypoints.front().position, 0.0);
    for (std::size_t i = 1; i < route->waypoints.size(); ++i) {
        const FlightPosition& a = route->waypoints[i - 1].position;
        const FlightPosition& b = route->waypoints[i].position;
        const GeographicLib::GeodesicLine line =
            earth.InverseLine(a.latitude, a.longitude, b.latitude, b.longitude);
        // Rounding up keeps the marks no farther apart than the step: 95 m at a 10 m step becomes
        // 10 pieces of 9.5 m. At least one piece is needed so that repeated waypoints do not
        // divide by zero.
        const int pieces = std::max(1, static_cast<int>(std::ceil(lengths[i - 1] / step)));
        for (int k = 1; k <= pieces; ++k) {
            const double fraction = static_cast<double>(k) / pieces;
            FlightPosition p = b;
            // The last mark of a stretch keeps the waypoint's own coordinates, free of rounding
            // from the geodesic line.
            if (k < pieces) line.Position(fraction * lengths[i - 1], p.latitude, p.longitude);
            p.altitude = a.altitude + fraction * (b.altitude - a.altitude);
            mark(p, along + fraction * lengths[i - 1]);
        }
        along += lengths[i - 1];
    }
}

// Checks the flight against a cylinder built from the target's "towerHeight", and returns "" when
// there is no conflict or no such tower to check.
std::string ObstacleStage::ownTowerFailure(const PlannedTarget& target) const {
    const std::optional<double> height = doubleProperty(target.target.properties(), "towerHeight");
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // heights.
    if (!height || !(*height > 0.0) || target.flight->targets.empty()) return "";
    const std::optional<FlightPosition>& base = target.flight->targets.front().tower;
    if (!base) return "";
    // A conductor's tower standing there is the target's own.
    const PathClearance there =
        model_->clearance({*base}, settings_.towerRadius, {false, true, false});
    // That tower is already in model_ and has been checked with it; a second cylinder would report
    // the same conflict twice.
    if (there.nearest && there.nearest->distance <= 0.0) return "";
    TowerCylinder own;
    own.name = "its own tower";
    own.latitude = base->latitude;
    own.longitude = base->longitude;
    own.radius = settings_.towerRadius;
    own.bottom = base->altitude;
    // The height counts from the tower's base: a base at 120 m with "towerHeight" 35 gives a
    // cylinder from 120 to 155 m.
    own.top = base->altitude + *height;
    // A given minimum clearance is used as it is, without the margin. Otherwise the value for an
    // unknown voltage applies, with positionMargin added.
    own.clearance = settings_.minConductorClearance
                        ? *settings_.minConductorClearance
                        : *voltageClearance(std::nullopt) + settings_.positionMargin;
    Obstacles alone;
    alone.towers.push_back(own);
    // A model of this one tower keeps it out of the shared model, which other threads are reading.
    // It is declared before the check that is built from it.
    const ObstacleModel local(std::move(alone));
    const ObstacleCheck check(local, fence_);
    std::string failure = check.routesOf(*target.flight).failure;
    // With sorties the legs between the routes are not this flight's to judge, so just the route
    // is tested.
    if (!routesOnly_) {
        const std::string legs = flightLegFailure(local, *target.flight);
        if (!legs.empty()) failure += (failure.empty() ? "" : "; ") + legs;
    }
    return failure;
}

void ObstacleStage::countNearest(const std::optional<Encounter>& nearest,
                                 const std::string& of) const {
    if (!nearest) return;
    // Called from several threads at once. The encounter and the name it belongs to change under
    // one lock, so the summary cannot pair one flight's distance with another's name.
    const std::lock_guard<std::mutex> lock(least_);
    // On a tie the encounter counted first stays.
    if (nearest_.nearest && nearest_.nearest->distance <= nearest->distance) return;
    nearest_.nearest = nearest;
    nearest_.of = of;
}

std::string ObstacleStage::summary() const {
    const std::lock_guard<std::mutex> lock(least_);
    if (!nearest_.nearest) return "";
    const Encounter& e = *nearest_.nearest;
    // Longitude comes before latitude, and the altitude is rounded to whole metres: 511.6 prints
    // as 512.
    return CPLString().Printf("least clearance %.1f m, to ", e.distance) +
           model_->name(e.kind, e.index) +
           CPLString().Printf(" at %.6f, %.6f, %lld m, by ", e.at.longitude, e.at.latitude,
                              std::llround(e.at.altitude)) +
           nearest_.of;
}

}  // namespace tq::cpl::msn
