#include <stdexcept>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {

Tracks KestravaPlanner::moveCopy(const std::vector<Coordinate>&, double, double, std::size_t,
                                 bool) {
    throw std::logic_error("KestravaPlanner::moveCopy is not built yet");
}

}  // namespace tq::cpl::msn
