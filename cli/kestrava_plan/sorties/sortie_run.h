#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/obstacles/obstacle_stage.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sorties/sortie_report.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// How a run's decided sorties are made ready to be written.
struct SortieRunSettings {
    Firmware firmware = Firmware::ArduPilot;  ///< whose mission items a sortie's mission holds
    std::size_t maxMissionItems = 0;          ///< a sortie's mission may hold no more items
    std::size_t threads = 1;                  ///< threads that prepare the decided sorties
};

/// A decided sortie, raised, measured and checked, ready to be written.
struct DecidedSortie {
    PlannedSortie sortie;  ///< its status says why it cannot be flown, when it cannot
    std::string failure;   ///< why the sortie cannot be flown ("" when it can)
    /// Its mission files' bytes, one for each --mission pattern in order, when missions are
    /// written and it can fly.
    std::vector<std::string> missions;
    /// Where its legs were moved clear of the obstacles: "sortie 3: transit from target 41 to
    /// target 42: raised to 578 m over ...", one line each.
    std::vector<std::string> notes;
};

/// The bytes of a sortie's mission files, one for each --mission pattern in order, built from
/// its mission; throws std::runtime_error for a mission that cannot be encoded.
using SortieMissionBytes = std::function<std::vector<std::string>(const PlannedSortie& sortie,
                                                                  const FlightMission& mission)>;

/// Seconds that a sortie's mission format adds to its flight's time by the model, such as a DJI
/// wayline's stops at its photographs.
using SortieStopSeconds = std::function<double(const Flight& flight)>;

/// The sortie work of a run with --endurance: the split into sorties, each decided sortie made
/// ready (raised over the obstacles as the split priced it, measured, its mission built and
/// limited) on several threads, the failed sorties' lines carried by their targets, and the
/// sorties' totals.
class SortieRun {
public:
    /// The decided sorties' legs are cleared of the obstacles (see checkObstacles()) and
    /// raised over `stage.split.obstacles`, as the split priced them.
    SortieRun(SortieStageSettings stage, SortieRunSettings settings);

    /// Every sortie's legs are checked against `terrain` with `minClearance` metres; flights
    /// are in the terrain's route reference.
    void checkAgainst(const TerrainModel& terrain, double minClearance);
    /// Every sortie's legs between its routes are cleared of the obstacles and checked
    /// against them; its mission carries its fence.
    void checkObstacles(const ObstacleStage& obstacles) { obstacleStage_ = &obstacles; }
    /// Builds each flyable sortie's mission file with `bytes` (none without this).
    void writeMissionsWith(SortieMissionBytes bytes) { missionBytes_ = std::move(bytes); }
    /// Adds `stops` to each sortie's duration, as its missions fly it.
    void timeStopsWith(SortieStopSeconds stops) { stopSeconds_ = std::move(stops); }

    /// What the split needs of a planned target; on a planning thread.
    void summarize(PlannedTarget& target) const { stage_.summarize(target); }
    /// Takes a planned chunk; returns the targets whose sortie is decided (see SortieStage).
    std::vector<PlannedTarget> take(std::vector<PlannedTarget>& chunk) {
        return stage_.take(chunk);
    }
    /// Decides the last sorties; returns every target still waiting.
    std::vector<PlannedTarget> finish() { return stage_.finish(); }

    /// The sorties decided since the last call, in order, each made ready on a thread.
    std::vector<DecidedSortie> decided();
    /// Counts a written sortie in, with `failure` its final failure ("" when it can fly).
    /// Returns the line said for a sortie that cannot be flown ("sortie 3 (targets 14, 16):
    /// ..."), which its targets then carry (see markFailedTargets()); "" for one that can.
    std::string settle(const DecidedSortie& decided, const std::string& failure);
    /// Lines about the order flown and the launch sites since the last call (see
    /// SortieStage::takeNotices()).
    std::vector<std::string> takeNotices() { return stage_.takeNotices(); }
    /// Gives the targets of failed sorties their sortie's line, as their terrain or sortie
    /// failure said once for the sortie. Every failed sortie's targets come in one chunk.
    void markFailedTargets(std::vector<PlannedTarget>& chunk);

    /// "12 sorties, ..." for the summary line.
    std::string summary() const { return totals_.summary(); }

private:
    DecidedSortie prepare(PlannedSortie sortie) const;

    // A sortie that cannot be flown: the line said for it, and whether the terrain failed it.
    struct FailedSortie {
        std::string line;
        bool terrain = false;
    };

    SortieStage stage_;
    SortieRunSettings settings_;
    SortieMissionBytes missionBytes_;
    SortieStopSeconds stopSeconds_;
    std::vector<LegCruise> obstacles_;  ///< what the legs are raised over, as the split priced
    const TerrainModel* terrain_ = nullptr;
    const ObstacleStage* obstacleStage_ = nullptr;  ///< the conductors and zones, when checked
    double minClearance_ = 0.0;
    SortieTotals totals_;
    std::map<std::size_t, FailedSortie> failed_;  ///< by number, until their targets go
};

}  // namespace tq::cpl::msn
