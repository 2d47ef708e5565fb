#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tq::cpl::msn {

/// When the progress bar is shown.
enum class ProgressMode {
    Never,        ///< -q
    Always,       ///< --progress
    LongTerminal  ///< when standard error is a terminal and the run lasts longer than a moment
};

/// The mode the options ask for; -q wins over --progress.
ProgressMode progressMode(bool progressOption, bool quietOption);

/// A progress bar on standard error in GDAL's terminal style ("0...10...20..." up to
/// "100 - done.").
class ProgressBar {
public:
    /// `totalTargets` is the number of targets of the run (-1 when it is unknown: no bar).
    ProgressBar(ProgressMode mode, std::int64_t totalTargets);

    /// Notes that `targets` more targets are done.
    void advance(std::size_t targets);
    /// Completes the bar when it was drawn.
    void done();
    /// Ends the bar's line before another message goes to standard error; the bar goes on
    /// on the next line.
    void breakLine();

private:
    bool shouldDraw();

    ProgressMode mode_;
    std::chrono::steady_clock::time_point start_;
    std::int64_t total_ = 0;  ///< -1 when the source cannot tell
    std::int64_t done_ = 0;
    bool drawing_ = false;
    bool midLine_ = false;  ///< the bar's line is not yet ended
    int lastTick_ = -1;     ///< the last of the bar's 40 ticks drawn
};

}  // namespace tq::cpl::msn
