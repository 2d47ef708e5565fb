#include "cli/kestrava_plan/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <cpl_progress.h>

namespace tq::cpl::msn {
namespace {

// How long a run goes without a bar on a terminal.
constexpr std::chrono::milliseconds kMoment(1000);

}  // namespace

ProgressMode progressMode(bool progressOption, bool quietOption) {
    if (quietOption) return ProgressMode::Never;
    if (progressOption) return ProgressMode::Always;
    return isatty(STDERR_FILENO) ? ProgressMode::LongTerminal : ProgressMode::Never;
}

ProgressBar::ProgressBar(ProgressMode mode, std::function<std::int64_t()> countTargets)
    : mode_(mode), countTargets_(std::move(countTargets)), start_(std::chrono::steady_clock::now()) {
    if (mode_ == ProgressMode::Always) shouldDraw();
}

bool ProgressBar::shouldDraw() {
    if (drawing_) return total_ > 0;
    if (mode_ == ProgressMode::Never) return false;
    if (mode_ == ProgressMode::LongTerminal &&
        std::chrono::steady_clock::now() - start_ < kMoment)
        return false;
    drawing_ = true;
    total_ = countTargets_();
    if (total_ > 0) GDALTermProgress(0.0, nullptr, nullptr);
    return total_ > 0;
}

void ProgressBar::advance(std::size_t targets) {
    done_ += static_cast<std::int64_t>(targets);
    if (targets == 0 || !shouldDraw()) return;
    const double fraction = std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_));
    // The bar completes in done(), after the outputs are in place.
    GDALTermProgress(std::min(fraction, 0.999), nullptr, nullptr);
}

void ProgressBar::done() {
    if (drawing_ && total_ > 0) GDALTermProgress(1.0, nullptr, nullptr);
}

}  // namespace tq::cpl::msn
