/*
 * Measures a flight against the obstacle model and gathers the failures, nearest encounter and
 * fence in one result. The routes are measured where they stand, then clearFlightLegs rewrites the
 * legs that may move, and both failure texts are joined. The fence comes last, from the flight as
 * rewritten. No-fly zones count towards failures, while the nearest distances reported cover
 * conductors and towers alone.
 */
#include "cli/kestrava_plan/obstacles/obstacle_check.h"

#include <limits>

#include "cli/kestrava_plan/obstacles/obstacle_failure.h"

namespace tq::cpl::msn {
namespace {

// The whole flight from the launch through every waypoint, in order.
std::vector<FlightPosition> wholePath(const Flight& flight) {
    std::vector<FlightPosition> path = {flight.launch};
    for (const FlightLeg& leg : flight.legs)
        for (const FlightWaypoint& w : leg.waypoints) path.push_back(w.position);
    return path;
}


const ObstacleKinds kStructures{true, true, false};

void append(std::string& text, const std::string& more) {
    if (more.empty()) return;
    text += (text.empty() ? "" : "; ") + more;
}

}  // namespace

// The model is held by reference and must outlive this object; the fence settings are copied.
ObstacleCheck::ObstacleCheck(const ObstacleModel& model, const FenceSettings& fence)
    : model_(model), fence_(fence) {}

RouteClearance ObstacleCheck::route(const std::vector<FlightPosition>& positions) const {
    RouteClearance result;
    if (positions.empty()) return result;
    const PathClearance all = model_.clearance(positions, kObstacleReach);
    if (all.worst && all.worst->tooClose())
        result.failure = "route: " + encounterText(model_, *all.worst);
    // The nearest of all is a conductor's or a tower's but where a zone is nearer still.
    result.nearest = all.nearest && all.nearest->kind != ObstacleKind::Zone
                         ? all.nearest
                         : model_.clearance(positions, kObstacleReach, kStructures).nearest;
    result.points.reserve(positions.size());
    for (const FlightPosition& p : positions) {
        // Each position is measured as a path of its own, so a close pass between two points shows
        // in `nearest` but not here.
        const PathClearance at = model_.clearance({p}, kObstacleReach, kStructures);
        result.points.push_back(at.nearest ? at.nearest->distance
                                           : std::numeric_limits<double>::quiet_NaN());
    }
    return result;
}

std::optional<Encounter> ObstacleCheck::nearestOf(const Flight& flight) const {
    return model_.clearance(wholePath(flight), kObstacleReach, kStructures).nearest;
}

std::vector<FencePolygon> ObstacleCheck::fenceOf(const Flight& flight) const {
    std::vector<NoFlyZone> near;
    // This only preselects: flightFence measures each zone again and drops those the path crosses.
    for (const std::size_t zone : model_.zonesNear(wholePath(flight), fence_.exclusionReach))
        near.push_back(model_.obstacles().zones[zone]);
    return flightFence(flight, near, fence_);
}

RouteClearance ObstacleCheck::routesOf(const Flight& flight) const {
    RouteClearance result;
    for (const FlightLeg& leg : flight.legs) {
        if (leg.kind != LegKind::Route) continue;
        RouteClearance one = route(routePath(leg));
        // The strict comparison keeps the earlier route on a tie: of 8 m, 5 m and 5 m, the second
        // stays.
        if (one.nearest && (!result.nearest || one.nearest->distance < result.nearest->distance))
            result.nearest = one.nearest;
        result.points.insert(result.points.end(), one.points.begin(), one.points.end());
        if (result.failure.empty()) result.failure = one.failure;
    }
    return result;
}

FlightObstacles ObstacleCheck::flight(Flight& flight) const {
    FlightObstacles result;
    result.route = routesOf(flight);
    result.legs = clearFlightLegs(model_, flight);
    append(result.failure, result.route.failure);
    append(result.failure, result.legs.failure);
    // Must follow clearFlightLegs, which changes waypoints in place: a fence drawn before it would
    // enclose the old path and could miss a detour's corners.
    if (fences_) result.fence = fenceOf(flight);
    return result;
}

}  // namespace tq::cpl::msn
