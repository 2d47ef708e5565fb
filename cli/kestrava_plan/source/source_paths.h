#pragma once

#include <string>

#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// What the target source reads: the TARGETS argument ("-" is standard input).
StagePaths sourcePaths(const std::string& targets);

}  // namespace tq::cpl::msn
