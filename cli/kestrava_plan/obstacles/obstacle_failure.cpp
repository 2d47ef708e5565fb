/*
 * Words an encounter for messages, naming the obstacle through the model whose lists the
 * encounter's index points into.
 */
#include "cli/kestrava_plan/obstacles/obstacle_failure.h"

#include <cmath>

#include <cpl_string.h>

namespace tq::cpl::msn {

std::string encounterText(const ObstacleModel& model, const Encounter& e) {
    const std::string place = CPLString().Printf(
        " at %.6f, %.6f, %lld m", e.at.longitude, e.at.latitude, std::llround(e.at.altitude));
    const std::string required = CPLString().Printf(", below %.1f m", e.required);
    const std::string name = model.name(e.kind, e.index);
    // A conductor or tower at distance 0 still reads "0.0 m from" and quotes its clearance.
    if (e.kind == ObstacleKind::Zone && e.distance <= 0.0) return "inside " + name + place;
    return CPLString().Printf("%.1f m from ", e.distance) + name + place + required;
}

}  // namespace tq::cpl::msn
