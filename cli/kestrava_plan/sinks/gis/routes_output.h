#pragma once

#include <optional>

#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/sinks/sink.h"
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// The routes through OGR (RouteSink) into the -o file, folder or standard output.
///
/// Standard output, however named (none, /dev/stdout), is GDAL's /vsistdout/, after what it
/// holds. An existing dataset of several layers that holds layers of others is refused, unless
/// Options::update asks for only our layers in a copy of it to be replaced.
class RoutesOutput : public Sink {
public:
    /// Plans the output of `options` with `driver`. Throws RunError naming -o when the existing
    /// dataset holds others' layers and -update is not given, or the output cannot be made.
    RoutesOutput(const Options& options, GDALDriver& driver);
    /// What the routes write: the -o file or folder ("" is standard output).
    static StagePaths paths(const Options& options);

    void prepare(PlannedTarget& target) const override { routes_->prepare(target); }
    void take(std::vector<PlannedTarget>& chunk) override { routes_->write(chunk); }
    /// Writes a decided sortie's line (see RouteSink::writeSortie).
    void writeSortie(const PlannedSortie& sortie) { routes_->writeSortie(sortie); }
    void finish() override;
    CommitSource* commitSource() override;

private:
    void keepOtherLayers(const Options& options);

    std::optional<OutputFile> file_;  ///< none for standard output
    bool toStandardOutput_ = false;
    bool updating_ = false;  ///< our layers are replaced in the existing dataset
    std::optional<RouteSink> routes_;
};

}  // namespace tq::cpl::msn
