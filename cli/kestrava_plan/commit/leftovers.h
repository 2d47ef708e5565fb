#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/output_commit.h"

namespace tq::cpl::msn {

/// Looks beside each output for what an earlier run that was stopped (killed while it wrote or
/// put its outputs into place) left: its temporary folders and backups, told from a running
/// run's by their run stamp (commit_names.h). Places with no name are skipped. What a stopped
/// commit left is undone: an old entry waiting in a temporary folder is exchanged back into
/// place, a backup put back (copied into the same file where the output has several hard
/// links, so that every name holds it again); a run stopped before its commit, or after every
/// output was in place, leaves nothing to put back. Then what was left is removed. Returns one
/// line for each, saying what was done; an entry that cannot be put back stays, with a line
/// saying what it holds. Everything else is left as it is.
std::vector<std::string> recoverLeftovers(const std::vector<OutputPlace>& places);

}  // namespace tq::cpl::msn
