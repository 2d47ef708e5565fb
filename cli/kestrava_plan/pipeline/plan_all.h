#pragma once

#include <functional>
#include <vector>

#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/progress_bar.h"
#include "cli/kestrava_plan/source/target_reader.h"

namespace tq::cpl::msn {

/// Takes one planned chunk of targets, in input order, on the calling thread.
using TakeChunk = std::function<void(std::vector<PlannedTarget>& chunk)>;

/// Plans every target of `source` on `pool`, chunk by chunk: while the pool plans one chunk,
/// `take` gets the chunk before it and another thread reads the chunk after it. The pool starts
/// a chunk only once `take` has returned the one before, so that at most one planned chunk
/// waits for a slow writer: memory grows neither with the size of the batch nor with the
/// writer's delay. The progress bar advances by each chunk taken.
void planAll(TargetSource& source, PlanningPool& pool, const TakeChunk& take,
             ProgressBar& progress);

}  // namespace tq::cpl::msn
