#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdal_priv.h>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/path_guard.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/progress_bar.h"
#include "cli/kestrava_plan/reporting/target_report.h"
#include "cli/kestrava_plan/sinks/gis/routes_output.h"
#include "cli/kestrava_plan/sinks/mission/mission_output.h"
#include "cli/kestrava_plan/sinks/picture/picture_output.h"
#include "cli/kestrava_plan/sinks/sink.h"
#include "cli/kestrava_plan/sorties/sortie_run.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// Where the planned targets go: the sinks (missions, routes, picture), put into place together
/// by the commit, with the sorties between the planning and the sinks when the run flies them,
/// and the run's report on standard error.
class RunOutputs {
public:
    /// Builds the sinks the options ask for and reports what an earlier, stopped run left
    /// beside their outputs; `threads` prepare the decided sorties, whose legs between the
    /// routes are raised over `sortieTerrain` (heights above mean sea level, as the flights'),
    /// when given, and checked against it, and over the conductors and towers of `obstacles`,
    /// when given (the split prices both). Throws RunError for an output that cannot be made.
    RunOutputs(const Options& options, const PathGuard& guard, GDALDriver& driver,
               ProgressBar& progress, unsigned threads,
               const TerrainModel* sortieTerrain = nullptr,
               const ObstacleStage* obstacles = nullptr);
    // The sorties' mission bytes are made through this object: it stays where it is.
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    /// Builds what the outputs need of a planned target; on a planning thread.
    void prepare(PlannedTarget& target) const;
    /// Writes one planned chunk, then reports it; with sorties, the targets whose sortie is
    /// decided, after their sorties.
    void take(std::vector<PlannedTarget>& chunk);
    /// Every sortie is cleared of and checked against the obstacles, and the picture draws
    /// them.
    void keepClearOf(const ObstacleStage& obstacles);
    /// Completes every output, then puts them all into place together; when no target got a
    /// route (a route that failed a later check, such as the terrain's, counts as one), none
    /// of them is put into place: the old ones stay as they were (what went to
    /// standard output or a device is written all the same).
    void finish();
    /// False after finish() when no target got a route and nothing was put into place.
    bool replacedOutputs() const { return replaced_; }
    /// Refuses a single mission file for an input of more than one target (-1 is unknown).
    void checkTargetCount(long long targets) const;

    /// The summary line: the targets' totals, and the sorties' with sorties.
    std::string summary() const;
    bool anyFailed() const { return report_.anyFailed(); }
    const RunTotals& totals() const { return report_.totals(); }

private:
    void reportLeftovers();
    std::vector<CommitSource*> commitSources();
    void emit(std::vector<PlannedTarget>& chunk);
    void takeSorties();
    void sayZoom(const PlannedSortie& sortie);
    void sayNotices();

    RunReport report_;
    std::vector<std::unique_ptr<Sink>> sinks_;  ///< in the order the commit puts them into place
    std::vector<MissionOutput*> missions_;      ///< among the sinks, one for each --mission
    RoutesOutput* routes_ = nullptr;            ///< among the sinks
    PictureOutput* picture_ = nullptr;          ///< among the sinks, when there is a picture
    std::optional<SortieRun> sorties_;
    bool px4_ = false;  ///< PX4 missions carry no zoom: each sortie's is said
    std::size_t routed_ = 0;  ///< targets that got a route, whatever their checks said
    bool replaced_ = false;
};

}  // namespace tq::cpl::msn
