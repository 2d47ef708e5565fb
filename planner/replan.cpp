#include <stdexcept>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {

Planner& KestravaPlanner::replan(Target&, bool, ProgressFunc) {
    throw std::logic_error("KestravaPlanner::replan is not built yet");
}

}  // namespace tq::cpl::msn
