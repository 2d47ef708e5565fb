// A stand-in "Kestrava" planner driver for the command-line host's tests. Its route is fixed by
// the target, so that a test can tell exactly what the host must write:
// - for vertex i of the shape, an action point at the vertex (actionType 10 + i, motionType i,
//   index 100 + i), then, unless it is the last vertex, a plain waypoint half-way to the next
//   vertex at altitude 7.25 (motionType 4096, index -1);
// - the route's "searchParams" is {"fake":true,"orbitRadius":R} with the performer vehicle's
//   orbit radius R written with 17 significant digits;
// - the target's "routeSpacing" is its property "spacing", when there is one.
// Target properties that change this: "fail" (a text) throws std::runtime_error with that text,
// "empty" leaves the route empty, "logFailure" and "logWarning" (texts) write a log line of that
// severity through CPLError as the plug-ins do.

#include <cpl_error.h>
#include <cpl_string.h>

#include <stdexcept>

#include "host/planner_driver.h"

namespace tq::cpl::msn {
namespace {

void logLine(const char* word, const Property& text) {
    CPLError(CE_Debug, CPLE_None, "2024/01/02 03:04:05 [%s] -> %s", word,
             text.getAsString().c_str());
}

void writeLogLines(const PropertyMap& properties) {
    if (properties.count("logWarning") != 0) logLine("Warning", properties.at("logWarning"));
    if (properties.count("logFailure") != 0) logLine("Failure", properties.at("logFailure"));
}

Waypoint halfWay(const Coordinate& a, const Coordinate& b) {
    Waypoint point((a.longitude + b.longitude) / 2, (a.latitude + b.latitude) / 2, 7.25);
    point.motionType() = 4096;
    return point;
}

void fakeReplan(Planner&, Plan& plan, Target& target, bool, ProgressFunc) {
    const PropertyMap properties = target.properties();
    writeLogLines(properties);
    if (properties.count("fail") != 0)
        throw std::runtime_error(properties.at("fail").getAsString());
    Route route = plan.path();
    route.clear();
    route.properties()["searchParams"] = CPLString().Printf("{\"fake\":true,\"orbitRadius\":%.17g}",
                                                            plan.performer().mecha().orbitRadius());
    if (properties.count("spacing") != 0)
        target.routeSpacing() = properties.at("spacing").getAsDouble();
    if (properties.count("empty") != 0) return;
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const int n = static_cast<int>(i);
        route.append(Actpoint(vertices[i], n, 10 + n, EulerAngles{}, 100 + n, Coordinate{}));
        if (i + 1 < vertices.size()) route.append(halfWay(vertices[i], vertices[i + 1]));
    }
}

}  // namespace
}  // namespace tq::cpl::msn

extern "C" __attribute__((visibility("default"))) void Register_FakeKestrava() {
    using namespace tq::cpl::msn;
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    if (registry.getDriverByName("Kestrava") != nullptr) return;
    auto* driver = new PlannerDriver("Kestrava", "Fake Kestrava Planner");
    driver->callback = fakeReplan;
    registry.registerDriver(driver);
}
