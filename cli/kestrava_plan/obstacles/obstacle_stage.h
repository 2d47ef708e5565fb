#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/kestrava_plan/obstacles/detour_memo.h"
#include "cli/kestrava_plan/obstacles/obstacle_check.h"
#include "cli/kestrava_plan/obstacles/obstacle_settings.h"
#include "cli/kestrava_plan/stage_paths.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// The pipeline's obstacle stage: reads the conductors and no-fly zones once, then on the
/// planning threads checks each target's flight against them (see ObstacleCheck). A route too
/// close fails its target ("conductor"), still written, without a mission; the take-off and
/// return of a one-target flight are moved where they must; with sorties only the routes are
/// checked here and the sorties' own legs by the sortie run. A target's own tower
/// ("ironTowerLocation") is one of the conductors' towers when a vertex lies within the tower
/// radius of it; otherwise, when the target gives "towerHeight" (metres above the tower's
/// base), it is a cylinder of its own that the target's flight must keep clear of.
class ObstacleStage {
public:
    /// True when the settings name anything to check against.
    static bool wanted(const ObstacleSettings& settings);
    /// What the stage reads, for the guard.
    static StagePaths paths(const ObstacleSettings& settings);

    /// Reads the files (2-D conductors are placed with `dem`, which may be null); throws
    /// RunError naming file, feature and field for input that cannot be checked against.
    ObstacleStage(const ObstacleSettings& settings, const FenceSettings& fence,
                  const TerrainModel* dem);
    ~ObstacleStage();

    /// Checks `target`'s route, and the rest of its flight unless checkRoutesOnly().
    void check(PlannedTarget& target) const;
    /// From now on checks the routes alone: sorties fly the legs between them.
    void checkRoutesOnly() { routesOnly_ = true; }
    const ObstacleCheck& obstacleCheck() const { return *check_; }
    /// The zone detours of the run's sortie legs, asked by the split and flown by the sorties.
    DetourMemo& detours() const { return detours_; }
    /// From now on notes, for the picture's profiles, where each route passes within 50 m of a
    /// conductor (TargetObstacles::beside).
    void markConductorsBeside() { markBeside_ = true; }
    /// Whether flights get a fence (see ObstacleCheck::drawFences).
    void drawFences(bool draw) { check_->drawFences(draw); }

    /// Counts in a flight's least clearance (of target or sortie `of`, as messages name it).
    void countNearest(const std::optional<Encounter>& nearest, const std::string& of) const;
    /// "least clearance 7.3 m, to conductor "L7" (span 41-42) at LON, LAT, 512 m, by target 41"
    /// for the summary; "" when nothing came within reach.
    std::string summary() const;

private:
    std::string ownTowerFailure(const PlannedTarget& target) const;
    void markBeside(PlannedTarget& target) const;

    ObstacleSettings settings_;
    FenceSettings fence_;
    std::unique_ptr<ObstacleModel> model_;
    std::unique_ptr<ObstacleCheck> check_;
    bool routesOnly_ = false;
    bool markBeside_ = false;
    mutable DetourMemo detours_;
    mutable std::mutex least_;
    mutable RunClearance nearest_;
};

}  // namespace tq::cpl::msn
