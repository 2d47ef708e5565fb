/*
 * Turns each finished target into lines on standard error and into the run's totals. Log lines and
 * failures are printed at once through say(), which first ends the progress bar's line. Notes are
 * gathered in repeated_ instead and come out in sayRepeatedLines(), which therefore belongs after
 * the last report().
 */
#include "cli/kestrava_plan/reporting/target_report.h"

#include <cstdio>

#include "cli/kestrava_plan/planning/log_handler.h"

namespace tq::cpl::msn {

RunReport::RunReport(bool verbose, ProgressBar& progress)
    : verbose_(verbose), progress_(progress) {}

void RunReport::say(const std::string& line) {
    progress_.breakLine();
    std::fprintf(stderr, "%s\n", line.c_str());
}

void RunReport::report(const PlannedTarget& target, const EarlierMission& earlierMission) {
    const std::string name = targetLabel(target);
    const std::string label = name + ": ";
    for (const TargetNote& note : target.notes) repeated_.add(name, target.id, note);
    bool failureShown = false;  // the plug-in's own line says why there is no route
    for (const std::string& line : target.logLines) {
        if (!showLogLine(line, verbose_)) continue;
        say(label + shownLogLine(line, verbose_));
        // Set only for a line that was really shown: a log line filtered out above leaves the flag
        // alone, so the failure is still said below.
        failureShown = failureShown || failureMessage(line) == target.failure;
    }
    if (target.flight)
        for (const FlightTarget& flown : target.flight->targets)
            for (const TargetNote& note : flown.notes) repeated_.add(name, target.id, note);
    // Worked out once, so that the totals, the warning about an old mission file and failed_ agree
    // on what a failure is.
    const bool targetFailed = std::string(target.status()) != "ok";
    totals_.add(target, targetFailed);
    // With no shared words, mission notes are grouped only when their text is identical.
    for (const std::string& note : target.mission.notes) repeated_.add(name, target.id, {note, ""});
    if (!target.succeeded() && !failureShown) say(label + target.failure);
    if (!target.obstacles.failure.empty()) say(label + target.obstacles.failure);
    // A failure its sortie's line said already is not said again for each of its targets.
    if (!target.terrain.failure.empty() && !target.sortie.saidForTheSortie)
        say(label + target.terrain.failure);
    if (!target.mission.failure.empty()) say(label + target.mission.failure);
    if (!target.sortie.failure.empty() && !target.sortie.saidForTheSortie)
        say(label + target.sortie.failure);
    if (earlierMission && targetFailed) {
        const std::string earlier = earlierMission(target.id);
        // The first text, with the file's name, is used when one target has this reason; the
        // second heads the joint line for several.
        if (!earlier.empty())
            repeated_.add(name, target.id,
                          {"its mission file " + earlier +
                               " is left from an earlier run and was not replaced",
                           "their mission files are left from an earlier run and were not "
                           "replaced"});
    }
    if (targetFailed) failed_ = true;
}

void RunReport::sayRepeatedLines() {
    for (const std::string& line : repeated_.lines()) say(line);
}

}  // namespace tq::cpl::msn
