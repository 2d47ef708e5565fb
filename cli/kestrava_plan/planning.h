#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/target_reader.h"
#include "host/entity.h"

namespace tq::cpl::msn {

class PlannerDriver;

/// One target after planning.
struct PlannedTarget {
    std::int64_t id = 0;  ///< the input feature's id
    Target target;        ///< the target as the planner left it (route spacing set by it)
    Plan plan;            ///< the plan filled by the driver; its route is plan.path()
    std::string failure;  ///< why no route came back ("" when the plan holds a route)

    bool succeeded() const { return failure.empty(); }
};

/// Plans every target as a host does: one fresh Plan per target, its performer vehicle's orbit
/// radius set to `orbitRadius` when given, then the driver's callback on (host planner, plan,
/// target, false, progress). A re-planning that throws, or a route without points, is a failed
/// target; the other targets are planned all the same.
std::vector<PlannedTarget> planTargets(const PlannerDriver& driver,
                                       std::vector<InputTarget> targets,
                                       std::optional<double> orbitRadius);

}  // namespace tq::cpl::msn
