#pragma once

// Mission files that an earlier run left where this run's pattern names missions: a pilot may
// fly a stale mission beside the new ones. Those that carry this program's own mark are its
// earlier outputs and are removed once this run's missions are in place; any other file is the
// user's, kept, and named.

#include <string>
#include <vector>

#include "cli/kestrava_plan/sinks/mission/mission_formats.h"

namespace tq::cpl::msn {

/// True when the file at `path` is a mission this program wrote in `format`: a plan whose
/// "groundStation" is "kestrava-plan", or a wayline whose template names "kestrava-plan" as
/// its author. A waypoint list carries no such mark and is never taken as ours.
bool writtenByThisProgram(const std::string& path, MissionFormat format);

/// An earlier run's mission files, found before this run's are put into place.
class EarlierMissions {
public:
    /// Sorts `paths` (files that this run does not write) into ours and the user's; `others`
    /// (earlier missions of targets that this run does not plan) are kept and named.
    EarlierMissions(const std::vector<std::string>& paths, MissionFormat format,
                    std::vector<std::string> others = {});

    /// The file is named elsewhere already (a failed target's own line).
    void named(const std::string& path);
    /// Removes ours; returns the lines to say: what was removed (and what could not be), and
    /// the user's files that were kept, each list in one line (the first eight named).
    std::vector<std::string> removeOurs();

private:
    std::vector<std::string> ours_;
    std::vector<std::string> theirs_;
    std::vector<std::string> others_;
};

}  // namespace tq::cpl::msn
