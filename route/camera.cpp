#include <stdexcept>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {

std::unordered_map<std::string, double> KestravaPlanner::initParams(const Target&) {
    throw std::logic_error("KestravaPlanner::initParams is not built yet");
}

}  // namespace tq::cpl::msn
