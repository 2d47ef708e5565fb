#include "siblings/sibling_planners.h"

#include <cstddef>

#include "host/planner_driver.h"

namespace tq::cpl::msn {
namespace {

// Writes a route with one waypoint per vertex of the target's shape: index 0, 1, ...,
// the first point marked "isEntery" and the last marked "isLeave".
void planVertexRoute(Planner& /*planner*/, Plan& plan, Target& target, bool /*flag*/,
                     ProgressFunc /*progress*/) {
    Route route = plan.path();
    route.clear();
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        Waypoint point(vertices[i]);
        point.index() = static_cast<int>(i);
        if (i == 0) point.properties()["isEntery"] = true;
        if (i + 1 == vertices.size()) point.properties()["isLeave"] = true;
        route.append(point);
    }
}

void registerSibling(const char* name, const char* description) {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    if (registry.getDriverByName(name) != nullptr) return;
    auto* driver = new PlannerDriver(name, description);
    driver->callback = planVertexRoute;
    registry.registerDriver(driver);
}

}  // namespace
}  // namespace tq::cpl::msn

void Register_Dovetail() { tq::cpl::msn::registerSibling("Dovetail", "Dovetail Planner"); }

void Register_Quillon() { tq::cpl::msn::registerSibling("Quillon", "Quillon Planner"); }
