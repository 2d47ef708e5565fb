#pragma once

#include <functional>
#include <string>

#include "cli/kestrava_plan/reporting/repeated_lines.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/progress_bar.h"
#include "cli/kestrava_plan/route_measures.h"

namespace tq::cpl::msn {

/// The file an earlier run left for a target's id and that this run did not replace ("" for
/// none); given when a failed target's old mission file is worth a warning.
using EarlierMission = std::function<std::string(const std::string& id)>;

/// What a run says on standard error about its targets, in input order, and what it counts of
/// them: each target's log lines and the one line for each of its failures, after the target's
/// id and name; its notes are said once for all the targets that have them
/// (sayRepeatedLines); lines break the progress bar's line first.
class RunReport {
public:
    /// `verbose` shows the plug-ins' every log line rather than only their failures.
    RunReport(bool verbose, ProgressBar& progress);

    /// Says `line` on a line of its own.
    void say(const std::string& line);
    /// Says what became of `target` and counts it in. `earlierMission`, when given, names a
    /// failed target's mission file left from an earlier run, said as not replaced.
    void report(const PlannedTarget& target, const EarlierMission& earlierMission);
    /// Says the notes of the targets reported so far, each reason once (see RepeatedLines).
    void sayRepeatedLines();
    /// Counts a failure that no target carries (a sortie that cannot be flown).
    void markFailed() { failed_ = true; }

    /// Whether any target or sortie failed.
    bool anyFailed() const { return failed_; }
    /// The targets counted so far.
    const RunTotals& totals() const { return totals_; }

private:
    bool verbose_;
    ProgressBar& progress_;
    bool failed_ = false;
    RunTotals totals_;
    RepeatedLines repeated_;  ///< the targets' notes, said once at the end
};

}  // namespace tq::cpl::msn
