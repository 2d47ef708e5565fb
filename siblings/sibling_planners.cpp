#include "siblings/sibling_planners.h"

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>

#include "host/planner_driver.h"

namespace tq::cpl::msn {
namespace {

// The flight altitude the target asks for: relativeHeight above datumElevation (0 when not
// set); nothing without a relativeHeight that reads as a number, or when the sum is not finite
// (the vertices' own altitudes are flown then).
std::optional<double> flightAltitude(const Target& target) {
    const PropertyMap properties = target.properties();
    const auto number = [&properties](const char* name) -> std::optional<double> {
        const auto found = properties.find(name);
        if (found == properties.end() || found->second.isNull()) return std::nullopt;
        try {
            return found->second.getAsDouble();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const std::optional<double> height = number("relativeHeight");
    if (!height) return std::nullopt;
    const double altitude = *height + number("datumElevation").value_or(0.0);
    if (!std::isfinite(altitude)) return std::nullopt;
    return altitude;
}

// Writes a route with one waypoint per vertex of the target's shape: index 0, 1, ...,
// the first point marked "isEntery" and the last marked "isLeave". The points fly at the
// target's flight altitude when it has one, else at the vertices' own.
void planVertexRoute(Planner& /*planner*/, Plan& plan, Target& target, bool /*flag*/,
                     ProgressFunc /*progress*/) {
    Route route = plan.path();
    route.clear();
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    const std::optional<double> altitude = flightAltitude(target);
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        Coordinate position = vertices[i];
        // A vertex without a position is passed on as it is, for the host to refuse.
        const bool placed = std::isfinite(position.longitude) && std::isfinite(position.latitude);
        if (altitude && placed) position.altitude = *altitude;
        Waypoint point(position);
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
