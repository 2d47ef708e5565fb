#include "cli/kestrava_plan/sinks/picture/picture_output.h"

namespace tq::cpl::msn {

PictureOutput::PictureOutput(const Options& options)
    : file_(options.svg), picture_(options.svgMaxPanels, !options.dem.empty()) {}

void PictureOutput::take(std::vector<PlannedTarget>& chunk) {
    for (const PlannedTarget& target : chunk) picture_.add(target);
}

}  // namespace tq::cpl::msn
