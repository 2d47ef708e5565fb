/*
 * Runs re-planning as a fixed sequence around the overridable planNormalRoute, and holds the plan
 * and calculator that copies of a planner share. The remaining operations defined here are base
 * versions that throw, so a derived planner overrides those it supports.
 */
#include "host/planner.h"

#include <stdexcept>
#include <string>

namespace tq::cpl::msn {

struct PlannerState {
    Plan plan;
    GeoSpheroid spheroid;
};

namespace {
[[noreturn]] void throwUnsupported(const char* operation) {
    throw std::logic_error(std::string("Planner::") + operation +
                           " is not provided by this host");
}

// Reports progress; a zero answer from the callback stops re-planning.
void reportProgress(const ProgressFunc& progress, double fraction, const char* message) {
    // An empty std::function must be skipped, because calling it would throw
    // std::bad_function_call.
    if (progress && progress(fraction, message, nullptr) == 0)
        throw std::runtime_error("re-planning stopped by the progress callback");
}
}  // namespace

Planner::Planner() : state_(std::make_shared<PlannerState>()) {}
Planner::Planner(const Planner& other) = default;
Planner& Planner::operator=(const Planner& other) = default;
Planner::~Planner() = default;

const Plan& Planner::result() const { return state_->plan; }
// Assigning through this reference replaces the handle inside the shared state, so every copy of
// this planner sees the new plan as well.
Plan& Planner::result() { return state_->plan; }

GeoSpheroid& Planner::spheroid() { return state_->spheroid; }
const GeoSpheroid& Planner::spheroid() const { return state_->spheroid; }

Planner& Planner::replan(Target& target, bool /*flag*/, ProgressFunc progress) {
    reportProgress(progress, 0.0, "planning route");
    // The points are complete before the plan is touched: if planning throws, the previous route
    // stays in place.
    std::vector<Waypoint> points = planNormalRoute(target, progress);
    // path() returns a temporary handle, but it refers to the shared route record, so the points
    // reach the plan. A callback that returns 0 at the final report still throws, with the new
    // route already stored.
    result().path().setWaypoints(std::move(points));
    reportProgress(progress, 1.0, "route planned");
    return *this;
}

void Planner::doFollowTerrain(Route&) { throwUnsupported("doFollowTerrain"); }
void Planner::doRotorFollowTerrain(Route&) { throwUnsupported("doRotorFollowTerrain"); }
void Planner::doFollowLine(Route&) { throwUnsupported("doFollowLine"); }
void Planner::doRotorFollowLine(Route&) { throwUnsupported("doRotorFollowLine"); }
void Planner::doMonitoringFollowTerrain(Route&) { throwUnsupported("doMonitoringFollowTerrain"); }
void Planner::switchEnterPointByIndex(int) { throwUnsupported("switchEnterPointByIndex"); }
void Planner::saveRouteJSONFile(const CPLString&) { throwUnsupported("saveRouteJSONFile"); }

std::vector<Waypoint> Planner::planNormalRoute(Target&, ProgressFunc) {
    throwUnsupported("planNormalRoute");
}
std::vector<Waypoint> Planner::planFeederRoute(Target&, ProgressFunc) {
    throwUnsupported("planFeederRoute");
}
std::vector<Waypoint> Planner::planFollowRoute(Target&, ProgressFunc) {
    throwUnsupported("planFollowRoute");
}

}  // namespace tq::cpl::msn
