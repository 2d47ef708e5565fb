#pragma once

#include <string>

namespace tq::cpl::msn {

/// A line about a target that is no failure, with the words that say it of several targets.
struct TargetNote {
    /// The line for the target alone: "flown at 12 m/s: its uavSpeed of 18 m/s is above
    /// --max-speed".
    std::string line;
    /// The same reason said of several targets: "flown at 12 m/s, their uavSpeed above
    /// --max-speed"; "" when the line itself says it (it holds nothing of the target's own).
    std::string shared;

    bool operator==(const TargetNote& other) const {
        return line == other.line && shared == other.shared;
    }
};

}  // namespace tq::cpl::msn
