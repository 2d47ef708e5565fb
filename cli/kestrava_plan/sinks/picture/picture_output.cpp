#include "cli/kestrava_plan/sinks/picture/picture_output.h"

namespace tq::cpl::msn {

PictureOutput::PictureOutput(const PictureSettings& settings)
    : file_(settings.path), picture_(settings.maxPanels, settings.terrain) {}

void PictureOutput::take(std::vector<PlannedTarget>& chunk) {
    for (const PlannedTarget& target : chunk) picture_.add(target);
}

StagePaths PictureOutput::paths(const PictureSettings& settings) {
    return {{}, {{settings.path, "--svg", "the --svg file"}}};
}

}  // namespace tq::cpl::msn
