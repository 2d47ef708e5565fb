#pragma once

#include <cstddef>
#include <string>

#include "cli/kestrava_plan/sorties/sortie_stage.h"

namespace tq::cpl::msn {

/// The mission pattern of a run with sorties, with "{sortie}" as the mission files' key: the
/// files are staged under their sortie's number.
std::string sortieMissionPattern(const std::string& pattern);

/// A message of the mission files about the pattern of sortieMissionPattern(), in the words of
/// the pattern as given: "{id}" is "{sortie}" again.
std::string withSortieKey(const std::string& message);

/// "sortie 3 (targets 14, 16, 17)": the sortie and its targets' ids in the order flown, which
/// is the order of their own lines.
std::string sortieLabel(const PlannedSortie& sortie);

/// Why `sortie`'s flight cannot be flown as planned (its time by the time model above the
/// budget); "" when it can.
std::string sortieFailure(const PlannedSortie& sortie);

/// A run's sorties, for its summary line.
struct SortieTotals {
    std::size_t sorties = 0;  ///< sorties planned
    std::size_t failed = 0;   ///< sorties that cannot be flown
    double seconds = 0.0;     ///< flight time of the sorties flown
    double longest = 0.0;     ///< flight time of the longest flown
    double budget = 0.0;      ///< what one battery allows

    /// Counts `sortie` in: flown when its status is "ok".
    void add(const PlannedSortie& sortie);
    /// "12 sorties, 4 h 21 min 5 s of flight, the longest 23 min 50 s of 24 min 0 s a battery"
    /// (durations as durationText() says them); with failed sorties "25 sorties, 3 failed;
    /// 6 h 24 min 5 s of flight, the longest ...", the times those of the sorties flown; "0
    /// sorties" alone without any.
    std::string summary() const;
};

}  // namespace tq::cpl::msn
