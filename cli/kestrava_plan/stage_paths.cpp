/*
 * Folds the stages' declarations into one guard in two passes, so that each output is added after
 * the inputs of later stages too.
 */
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

PathGuard guardOf(const std::vector<StagePaths>& stages) {
    PathGuard guard;
    for (const StagePaths& stage : stages)
        for (const DeclaredPath& read : stage.reads) guard.addInput(read.path, read.what);
    for (const StagePaths& stage : stages)
        for (const DeclaredPath& write : stage.writes)
            guard.addOutput(write.path, write.option, write.what);
    return guard;
}

}  // namespace tq::cpl::msn
