#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/output_commit.h"

namespace tq::cpl::msn {

/// Looks beside each output for what an earlier run that was stopped (killed while it wrote or
/// put its outputs into place) left: its temporary folders and backups, whose process no longer
/// runs. Places with no name are skipped. A backup whose output is missing is renamed back into
/// place. Returns one line for each, saying what it holds and what to do; leaves everything
/// else as it is.
std::vector<std::string> recoverLeftovers(const std::vector<OutputPlace>& places);

}  // namespace tq::cpl::msn
