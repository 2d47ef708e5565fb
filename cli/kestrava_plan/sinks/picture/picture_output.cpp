#include "cli/kestrava_plan/sinks/picture/picture_output.h"

namespace tq::cpl::msn {

PictureOutput::PictureOutput(const Options& options)
    : file_(options.svg), picture_(options.svgMaxPanels, !options.dem.empty()) {}

void PictureOutput::take(std::vector<PlannedTarget>& chunk) {
    for (const PlannedTarget& target : chunk) picture_.add(target);
}

StagePaths PictureOutput::paths(const Options& options) {
    return {{}, {{options.svg, "--svg", "the --svg file"}}};
}

}  // namespace tq::cpl::msn
