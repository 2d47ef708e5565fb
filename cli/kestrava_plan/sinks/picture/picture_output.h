#pragma once

#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/sinks/picture/route_svg.h"
#include "cli/kestrava_plan/sinks/sink.h"
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// What the picture is asked for.
struct PictureSettings {
    std::string path;             ///< the --svg file ("" for none)
    std::size_t maxPanels = 100;  ///< route panels at most (--svg-max-panels)
    bool terrain = false;         ///< the routes were checked against a DEM: draw their profiles
};

/// The picture of the routes (SvgPicture) into the --svg file.
class PictureOutput : public Sink {
public:
    /// Plans the --svg file. Throws RunError naming it when it cannot be made.
    explicit PictureOutput(const PictureSettings& settings);
    /// What the picture writes: the --svg file, when there is one.
    static StagePaths paths(const PictureSettings& settings);

    void prepare(PlannedTarget&) const override {}
    void take(std::vector<PlannedTarget>& chunk) override;
    /// Draws the conductors and no-fly zones into the overview.
    void addObstacles(std::vector<OverviewShape> conductors, std::vector<OverviewShape> zones) {
        picture_.addObstacles(std::move(conductors), std::move(zones));
    }
    /// Draws a decided sortie into the overview.
    void addSortie(const PlannedSortie& sortie) { picture_.addSortie(sortie); }
    void finish() override { picture_.write(file_); }
    CommitSource* commitSource() override { return file_.direct() ? nullptr : &file_; }

private:
    OutputFile file_;
    SvgPicture picture_;
};

}  // namespace tq::cpl::msn
