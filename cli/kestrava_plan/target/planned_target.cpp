/*
 * Reduces a target's per-stage failures to one status word and one reason. Both test the stages in
 * the same order and must stay in step, or the reason would belong to another check than the
 * status.
 */
#include "cli/kestrava_plan/target/planned_target.h"

namespace tq::cpl::msn {

void TargetMission::fail(const std::string& reason) {
    // With failure "a; b", adding "b" changes nothing and adding "c" gives "a; b; c".
    if (reason.empty() || failure == reason || failure.find(reason + "; ") == 0 ||
        failure.find("; " + reason) != std::string::npos)
        return;
    failure += (failure.empty() ? "" : "; ") + reason;
}

const char* PlannedTarget::status() const {
    if (!succeeded()) return "failed";
    if (!obstacles.failure.empty()) return "conductor";
    if (!terrain.failure.empty()) return "terrain";
    if (!mission.failure.empty()) return "mission";
    if (!sortie.failure.empty()) return "sortie";
    return "ok";
}

const std::string& PlannedTarget::reason() const {
    if (!succeeded()) return failure;
    if (!obstacles.failure.empty()) return obstacles.failure;
    if (!terrain.failure.empty()) return terrain.failure;
    if (!mission.failure.empty()) return mission.failure;
    return sortie.failure;
}

std::string targetLabel(const PlannedTarget& target) {
    std::string label = "target " + target.id;
    if (!target.name.empty()) label += " (" + target.name + ")";
    return label;
}

}  // namespace tq::cpl::msn
