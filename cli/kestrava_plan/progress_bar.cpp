#include "cli/kestrava_plan/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>


namespace tq::cpl::msn {
namespace {

// How long a run goes without a bar on a terminal.
constexpr std::chrono::milliseconds kMoment(1000);

// Draws the bar up to `fraction` in GDAL's terminal style, 40 ticks of 2.5 %: a number every
// 10 %, dots between, " - done." at the end. GDAL's own function writes to standard output,
// which may carry the routes, so this one writes to standard error.
void drawTicks(double fraction, int& lastTick) {
    const int tick = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 40.0));
    for (int t = lastTick + 1; t <= tick; ++t) {
        if (t % 4 == 0)
            std::fprintf(stderr, "%d", t / 4 * 10);
        else
            std::fputc('.', stderr);
    }
    lastTick = std::max(lastTick, tick);
    if (tick == 40) std::fputs(" - done.\n", stderr);
    std::fflush(stderr);
}

}  // namespace

ProgressMode progressMode(bool progressOption, bool quietOption) {
    if (quietOption) return ProgressMode::Never;
    if (progressOption) return ProgressMode::Always;
    return isatty(STDERR_FILENO) ? ProgressMode::LongTerminal : ProgressMode::Never;
}

ProgressBar::ProgressBar(ProgressMode mode, std::int64_t totalTargets)
    : mode_(mode), start_(std::chrono::steady_clock::now()), total_(totalTargets) {
    if (mode_ == ProgressMode::Always) shouldDraw();
}

bool ProgressBar::shouldDraw() {
    if (drawing_) return total_ > 0;
    if (mode_ == ProgressMode::Never) return false;
    if (mode_ == ProgressMode::LongTerminal &&
        std::chrono::steady_clock::now() - start_ < kMoment)
        return false;
    drawing_ = true;
    if (total_ > 0) {
        drawTicks(0.0, lastTick_);
        midLine_ = true;
    }
    return total_ > 0;
}

void ProgressBar::advance(std::size_t targets) {
    done_ += static_cast<std::int64_t>(targets);
    if (targets == 0 || !shouldDraw()) return;
    const double fraction = std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
    // The bar completes in done(), after the outputs are in place.
    drawTicks(std::min(fraction, 0.999), lastTick_);
    midLine_ = true;
}

void ProgressBar::done() {
    if (drawing_ && total_ > 0) drawTicks(1.0, lastTick_);
    midLine_ = false;
}

void ProgressBar::breakLine() {
    if (!midLine_) return;
    std::fputc('\n', stderr);
    midLine_ = false;
}

}  // namespace tq::cpl::msn
