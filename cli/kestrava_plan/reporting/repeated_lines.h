#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/kestrava_plan/target/target_note.h"

namespace tq::cpl::msn {

/// The lines that several targets have for the same reason, each said once: with the count and
/// the first ids ("flown at 12 m/s, their uavSpeed above --max-speed: 86 targets (1, 2, 4,
/// ...)"); a reason of one target is that target's own line. A reason keeps only its first
/// line, its count and its first ids, so that a reason of thousands of targets costs no more
/// than one of a few.
class RepeatedLines {
public:
    /// The ids a line names before "...".
    static constexpr std::size_t kShownIds = 3;

    /// Counts `note` for the target `id`, whose own line starts with `label` ("target 7
    /// (pylon)"). A target counts once per reason.
    void add(const std::string& label, const std::string& id, const TargetNote& note);
    /// One line per reason, in the order of its first target.
    std::vector<std::string> lines() const;
    /// True when no note was added.
    bool empty() const { return reasons_.empty(); }

private:
    struct Reason {
        std::string key;        ///< the shared words, or the line itself
        std::string firstLine;  ///< "LABEL: LINE" of its first target
        std::size_t count = 0;
        std::vector<std::string> ids;  ///< the first kShownIds
        std::string lastId;            ///< so that one target's several lines count once
    };
    std::vector<Reason> reasons_;  ///< in the order of their first target
    std::unordered_map<std::string, std::size_t> index_;  ///< reasons_ by key
};

}  // namespace tq::cpl::msn
