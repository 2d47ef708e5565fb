#pragma once

#include <optional>

#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/sinks/sink.h"
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// What the routes sink is asked for.
struct RoutesSettings {
    std::string output;        ///< -o: the file or folder; "" for standard output
    CreationOptions creation;  ///< -dsco and -lco
    /// What the layers hold; its `update` is the sink's to set, when -update meets a dataset
    /// that holds others' layers.
    RouteContent content;
    bool update = false;  ///< -update: replace only our layers in an existing dataset
};

/// The routes through OGR (RouteSink) into the -o file, folder or standard output.
///
/// Standard output, however named (none, /dev/stdout), is GDAL's /vsistdout/, after what it
/// holds. An existing dataset of several layers that holds layers of others is refused, unless
/// RoutesSettings::update asks for only our layers in a copy of it to be replaced.
class RoutesOutput : public Sink {
public:
    /// Plans the output of `settings` with `driver`. Throws RunError naming -o when the
    /// existing dataset holds others' layers and -update is not given, or the output cannot be
    /// made.
    RoutesOutput(const RoutesSettings& settings, GDALDriver& driver);
    /// What the routes write: the -o file or folder, or standard output ("-") without -o.
    static StagePaths paths(const RoutesSettings& settings);

    void prepare(PlannedTarget& target) const override { routes_->prepare(target); }
    void take(std::vector<PlannedTarget>& chunk) override { routes_->write(chunk); }
    /// Writes a decided sortie's line (see RouteSink::writeSortie).
    void writeSortie(const PlannedSortie& sortie) { routes_->writeSortie(sortie); }
    void finish() override;
    CommitSource* commitSource() override;

private:
    void keepOtherLayers(const RoutesSettings& settings);

    std::optional<OutputFile> file_;  ///< none for standard output
    bool toStandardOutput_ = false;
    bool updating_ = false;  ///< our layers are replaced in the existing dataset
    std::optional<RouteSink> routes_;
};

}  // namespace tq::cpl::msn
