#include "cli/kestrava_plan/planning.h"

#include <exception>

#include "host/planner.h"
#include "host/planner_driver.h"

namespace tq::cpl::msn {
namespace {

// The host never asks to stop.
int keepGoing(double /*fraction*/, const char* /*message*/, void* /*data*/) { return 1; }

// Runs the driver on the planned target; returns why it gave no route, or "".
std::string replan(const PlannerDriver& driver, Planner& host, PlannedTarget& planned) {
    try {
        driver.callback(host, planned.plan, planned.target, false, keepGoing);
    } catch (const std::exception& error) {
        return *error.what() != '\0' ? error.what() : "re-planning failed without a message";
    } catch (...) {
        return "unknown exception";
    }
    return planned.plan.path().count() == 0 ? "empty route" : "";
}

}  // namespace

std::vector<PlannedTarget> planTargets(const PlannerDriver& driver,
                                       std::vector<InputTarget> targets,
                                       std::optional<double> orbitRadius) {
    Planner host;
    std::vector<PlannedTarget> planned;
    planned.reserve(targets.size());
    for (InputTarget& input : targets) {
        PlannedTarget result;
        result.id = input.id;
        result.target = input.target;
        if (orbitRadius) result.plan.performer().mecha().setOrbitRadius(*orbitRadius);
        result.failure = replan(driver, host, result);
        planned.push_back(std::move(result));
    }
    return planned;
}

}  // namespace tq::cpl::msn
