/*
 * Lists the targets argument as a single entry labelled "the input file".
 */
#include "cli/kestrava_plan/source/source_paths.h"

namespace tq::cpl::msn {

StagePaths sourcePaths(const std::string& targets) {
    return {{{targets, "", "the input file"}}, {}};
}

}  // namespace tq::cpl::msn
