#include <stdexcept>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {

std::vector<Waypoint> KestravaPlanner::planNormalRoute(Target&, ProgressFunc) {
    throw std::logic_error("KestravaPlanner::planNormalRoute is not built yet");
}

}  // namespace tq::cpl::msn
