#pragma once

#include <cstdint>
#include <set>
#include <optional>
#include <string>

#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "cli/kestrava_plan/commit/path_guard.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sinks/mission/earlier_missions.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sinks/mission/mission_files.h"
#include "cli/kestrava_plan/sinks/mission/zoom_notice.h"
#include "cli/kestrava_plan/sinks/sink.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_kmz.h"
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// What the mission files are asked for.
struct MissionSettings {
    std::string pattern;  ///< --mission: the files' name, with {id} (or {sortie}) for many
    /// The pattern's place among the --mission patterns: its files' slot in the targets'
    /// TargetMission::bytes and the sorties' mission bytes.
    std::size_t index = 0;
    bool sorties = false;  ///< --endurance: one mission per sortie, {sortie} in the pattern
    Firmware firmware = Firmware::ArduPilot;  ///< --firmware of MAVLink missions
    std::vector<double> home;  ///< --home longitude, latitude[, altitude]; empty for none
    /// The aircraft, payload and mount of .kmz waylines, as the options chose and checked them.
    WaylineSettings waylines;
};

/// The mission files of one --mission pattern, one per target that got a flight (each pattern
/// is an output of its own, beside the others): encoded from the flight on
/// the planning thread (a MAVLink plan or waypoint list, or a wayline .kmz), staged as chunks
/// come (MissionFiles), put into place by the commit.
class MissionOutput : public Sink {
public:
    /// Plans the mission files of `settings`; `guard` names the files no mission may replace.
    /// Throws RunError naming --mission (or --aircraft, --payload) for a pattern or setting that
    /// cannot be used, or when the geoid grid the waylines need is missing.
    MissionOutput(const MissionSettings& settings, const PathGuard& guard);
    /// What the missions write when --mission names one file; a pattern with {id} or
    /// {sortie} names its files as they are staged, each checked against the guard then.
    static StagePaths paths(const MissionSettings& settings);

    /// With sorties, targets get no missions of their own: stageSortie() stages each sortie's.
    void prepare(PlannedTarget& target) const override;
    void take(std::vector<PlannedTarget>& chunk) override;
    void finish() override {}
    CommitSource* commitSource() override { return &files_; }

    /// A pattern without {id} names one file: throws RunError before planning when the source
    /// says it holds more than one target (-1 is unknown: checked as files come).
    void checkTargetCount(long long targets) const;
    /// The mission file left from an earlier run where target `id`'s would go, which this run
    /// does not replace and which is not this program's (ours are removed: see
    /// removeEarlierMissions()); "" when there is none. The file is then named by the caller.
    std::string leftFromEarlierRun(const std::string& id);
    /// Before the commit: finds the files that the pattern names and this run does not write.
    void findEarlierMissions();
    /// After the commit: removes those of them that this program wrote; the lines to say.
    std::vector<std::string> removeEarlierMissions();
    /// The bytes of a sortie's mission file: `mission` as text, or its flight as a wayline.
    /// Safe to call from several threads at once.
    std::string sortieMissionBytes(const PlannedSortie& sortie,
                                   const FlightMission& mission) const;
    /// Seconds that the stops of `flight`'s DJI wayline add to its time by the model
    /// (waylineStopSeconds over the whole flight); 0 for other formats, and for a flight that
    /// cannot be a wayline. Safe to call from several threads at once.
    double sortieStopSeconds(const Flight& flight) const;
    /// Stages `sortie`'s mission file; returns why it was refused ("" when staged).
    /// Throws RunError when the pattern names one file and this is the second sortie.
    std::string stageSortie(const PlannedSortie& sortie, const std::string& bytes);
    /// The run's one line about the zoom that PX4 missions cannot carry; "" for none.
    std::string notice() const { return zoomNotice_.line(sorties_); }

private:
    void checkEncodable(PlannedTarget& target) const;
    void prepareWayline(PlannedTarget& target) const;
    /// This pattern's file bytes among the target's.
    std::string& bytesOf(PlannedTarget& target) const;
    /// True for PX4 missions, which carry no zoom: the run says so once.
    bool saysZoom() const;

    MissionFiles files_;
    std::string pattern_;
    std::size_t index_;  ///< see MissionSettings::index
    bool sorties_ = false;  ///< one mission per sortie, {sortie} in the pattern
    Firmware firmware_;
    ZoomNotice zoomNotice_;  ///< the zoom that PX4 missions cannot carry
    std::vector<double> home_;  ///< --home; empty for each target's anchor
    WaylineSettings waylineSettings_;
    std::optional<GeoidPool> waylineGeoids_;  ///< for the waylines' ellipsoid heights
    std::int64_t createdMs_;                  ///< the waylines' creation time
    std::vector<std::string> namedEarlier_;   ///< earlier files named by their targets' lines
    /// With a mission per target: the files of the pattern before the run, and those of them
    /// that belong to a target of this run (the others are other targets', not stale).
    std::set<std::string> beforeTheRun_;
    std::set<std::string> ofThisRun_;
    std::optional<EarlierMissions> earlier_;
};

}  // namespace tq::cpl::msn
