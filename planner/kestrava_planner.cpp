/*
 * Bridges the registry's plain function callback to the planner's member replan, through a
 * temporary planner.
 */
#include "planner/kestrava_planner.h"

#include "siblings/sibling_planners.h"

namespace tq::cpl::msn {

KestravaPlanner::KestravaPlanner() { Register_Dovetail(); }
KestravaPlanner::KestravaPlanner(const KestravaPlanner& other) = default;
KestravaPlanner& KestravaPlanner::operator=(const KestravaPlanner& other) = default;
KestravaPlanner::~KestravaPlanner() = default;

void KestravaPlanner::StaticReplan(Planner& planner, Plan& plan, Target& target, bool flag,
                                   ProgressFunc progress) {
    // Construction also registers "Dovetail", which replan looks up by name for search types 1 and
    // 2.
    KestravaPlanner local;
    local.setOpaque(planner.opaque());
    local.result() = plan;
    local.replan(target, flag, progress);
}

}  // namespace tq::cpl::msn
