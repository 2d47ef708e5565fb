#pragma once

#include <vector>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/target/planned_target.h"

namespace tq::cpl::msn {

/// One output of a run (the routes through OGR, the picture, the missions, ...). The pipeline
/// feeds every sink the planned targets in input order; a sink writes only temporaries, which it
/// hands to the one commit (commitTogether()) when the run has succeeded, so that the outputs
/// are put into place together or not at all.
class Sink {
public:
    virtual ~Sink() = default;

    /// Builds what the sink needs of a planned target, on a planning thread: several targets at
    /// once, while take() runs for an earlier chunk. Must not touch the sink's own state.
    virtual void prepare(PlannedTarget& target) const = 0;
    /// Takes one chunk of planned and prepared targets, in input order, on the main thread; may
    /// set a target's mission failure (messages are printed after every sink took the chunk).
    virtual void take(std::vector<PlannedTarget>& chunk) = 0;
    /// Completes the temporaries after the last chunk. Throws RunError naming the output when
    /// something could not be written.
    virtual void finish() = 0;
    /// What the commit puts into place, or null for an output written directly (standard
    /// output, a device).
    virtual CommitSource* commitSource() = 0;
};

}  // namespace tq::cpl::msn
