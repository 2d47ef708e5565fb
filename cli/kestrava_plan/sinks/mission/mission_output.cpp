#include "cli/kestrava_plan/sinks/mission/mission_output.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "cli/kestrava_plan/checks/home_distance.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_stops.h"
#include "cli/kestrava_plan/sorties/sortie_report.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"

namespace tq::cpl::msn {
namespace {

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One mission a sortie: each staged under its sortie's number.
std::string filePattern(const MissionSettings& missions) {
    return missions.sorties ? sortieMissionPattern(missions.pattern) : missions.pattern;
}

MissionFiles sortieKeyed(const MissionSettings& missions, const PathGuard& guard) {
    // A sortie's file named by {id} would read as one target's own mission.
    if (missions.sorties && missions.pattern.find("{id}") != std::string::npos)
        throw RunError("--mission " + missions.pattern +
                       ": a mission flies a sortie of several targets with --endurance; name "
                       "the files by {sortie}, not {id}");
    try {
        return MissionFiles(filePattern(missions), &guard);
    } catch (const RunError& error) {
        if (!missions.sorties) throw;
        throw RunError(withSortieKey(error.what()));
    }
}

}  // namespace

MissionOutput::MissionOutput(const MissionSettings& settings, const PathGuard& guard)
    : files_(sortieKeyed(settings, guard)),
      pattern_(settings.pattern),
      index_(settings.index),
      sorties_(settings.sorties),
      firmware_(settings.firmware),
      home_(settings.home),
      createdMs_(millisecondsNow()) {
    // Waylines carry ellipsoid heights beside the flights' heights above sea level; fails here,
    // before any planning, when the geoid grid is missing.
    if (files_.format() == MissionFormat::Kmz) {
        if (settings.waylines.aircraft == nullptr || settings.waylines.payload == nullptr)
            throw RunError("--mission " + settings.pattern + ": waylines need an aircraft and "
                           "its payload");
        waylineSettings_ = settings.waylines;
        waylineGeoids_.emplace();
    }
    if (!sorties_ && files_.perTarget())
        for (std::string& path : files_.earlierFiles()) beforeTheRun_.insert(std::move(path));
}

void MissionOutput::prepare(PlannedTarget& target) const {
    if (!target.succeeded() || !target.obstacles.failure.empty() ||
        !target.terrain.failure.empty())
        return;
    if (sorties_) {
        checkEncodable(target);
        return;
    }
    if (const std::optional<std::string> farHome = homeDistanceProblem(home_, target.plan.path())) {
        target.mission.fail(*farHome);
        return;
    }
    if (!target.flight) {
        target.mission.fail(target.flightFailure);
        return;
    }
    if (files_.format() == MissionFormat::Kmz) {
        prepareWayline(target);
        return;
    }
    try {
        FlightMission mission = buildMission(*target.flight, firmware_);
        mission.fence = target.obstacles.fence;
        bytesOf(target) = missionText(mission, files_.format());
    } catch (const std::runtime_error& error) {
        target.mission.fail(error.what());
    }
}

// A target whose own flight the format cannot carry cannot be carried in a sortie's mission
// either: it fails alone, before the split, rather than failing the sortie that would hold it.
// Its own mission is made for the check only; the sortie's is written.
void MissionOutput::checkEncodable(PlannedTarget& target) const {
    if (!target.flight) return;  // the sortie stage fails it with the flight's failure
    if (files_.format() == MissionFormat::Kmz) {
        prepareWayline(target);
    } else {
        try {
            buildMission(*target.flight, firmware_);
        } catch (const std::runtime_error& error) {
            target.mission.fail(error.what());
        }
    }
    std::string().swap(bytesOf(target));
    target.mission.notes.clear();
}

std::string& MissionOutput::bytesOf(PlannedTarget& target) const {
    if (target.mission.bytes.size() <= index_) target.mission.bytes.resize(index_ + 1);
    return target.mission.bytes[index_];
}

bool MissionOutput::saysZoom() const {
    return firmware_ == Firmware::Px4 && files_.format() != MissionFormat::Kmz;
}

void MissionOutput::prepareWayline(PlannedTarget& target) const {
    const GeoidPool::Lease geoid = waylineGeoids_->borrow();
    try {
        WaylineFile file = waylineFile(*target.flight, waylineSettings_, *geoid, createdMs_);
        bytesOf(target) = std::move(file.bytes);
        target.mission.routeStopSeconds =
            std::max(target.mission.routeStopSeconds, file.routeStopSeconds);
        for (std::string& note : file.notes) target.mission.notes.push_back(std::move(note));
    } catch (const std::runtime_error& error) {
        target.mission.fail(error.what());
    }
}

void MissionOutput::take(std::vector<PlannedTarget>& chunk) {
    for (PlannedTarget& target : chunk) {
        if (!beforeTheRun_.empty()) {
            const std::string path = files_.pathFor(target.id);
            if (beforeTheRun_.count(path) > 0) ofThisRun_.insert(path);
        }
        std::string& bytes = bytesOf(target);
        if (bytes.empty()) continue;
        target.mission.fail(files_.stage(target.id, bytes));
        std::string().swap(bytes);
        if (saysZoom() && target.flight) zoomNotice_.add(*target.flight);
    }
}

std::string MissionOutput::sortieMissionBytes(const PlannedSortie& sortie,
                                              const FlightMission& mission) const {
    if (files_.format() != MissionFormat::Kmz) return missionText(mission, files_.format());
    const GeoidPool::Lease geoid = waylineGeoids_->borrow();
    return waylineFile(sortie.flight, waylineSettings_, *geoid, createdMs_).bytes;
}

double MissionOutput::sortieStopSeconds(const Flight& flight) const {
    if (files_.format() != MissionFormat::Kmz) return 0.0;
    const GeoidPool::Lease geoid = waylineGeoids_->borrow();
    try {
        return waylineStopSeconds(planWayline(flight, waylineSettings_, *geoid), flight,
                                  StopScope::Flight);
    } catch (const std::runtime_error&) {
        return 0.0;  // its mission fails, and says why, when it is made
    }
}

std::string MissionOutput::stageSortie(const PlannedSortie& sortie, const std::string& bytes) {
    if (!files_.perTarget() && sortie.number > 1)
        throw RunError("--mission " + pattern_ +
                       ": names one file, but the run has more than one sortie; put {sortie} "
                       "into the name");
    std::string failure = withSortieKey(files_.stage(std::to_string(sortie.number), bytes));
    if (failure.empty() && saysZoom()) zoomNotice_.add(sortie.flight);
    return failure;
}

std::string MissionOutput::leftFromEarlierRun(const std::string& id) {
    const std::string path = files_.leftFromEarlierRun(id);
    if (path.empty() || writtenByThisProgram(path, files_.format())) return "";
    namedEarlier_.push_back(path);
    return path;
}

void MissionOutput::findEarlierMissions() {
    std::vector<std::string> stale = files_.earlierFiles();
    std::vector<std::string> others;
    // A run for part of the targets (-where, say) leaves the other targets' missions alone.
    if (!sorties_ && files_.perTarget()) {
        const auto ofAnother = [this](const std::string& path) {
            return ofThisRun_.count(path) == 0;
        };
        std::copy_if(stale.begin(), stale.end(), std::back_inserter(others), ofAnother);
        stale.erase(std::remove_if(stale.begin(), stale.end(), ofAnother), stale.end());
    }
    earlier_.emplace(stale, files_.format(), std::move(others));
    for (const std::string& path : namedEarlier_) earlier_->named(path);
}

std::vector<std::string> MissionOutput::removeEarlierMissions() {
    if (!earlier_) return {};
    std::vector<std::string> lines = earlier_->removeOurs();
    earlier_.reset();
    return lines;
}

void MissionOutput::checkTargetCount(long long targets) const {
    // With sorties one file may hold every target; a second sortie is refused as it comes.
    if (!sorties_ && !files_.perTarget() && targets > 1)
        throw RunError("--mission " + pattern_ +
                       ": names one file, but the input has more than one target; put {id} "
                       "into the name");
}

StagePaths MissionOutput::paths(const MissionSettings& settings) {
    if (settings.pattern.find("{id}") != std::string::npos ||
        settings.pattern.find("{sortie}") != std::string::npos)
        return {};
    return {{}, {{settings.pattern, "--mission", "the --mission file"}}};
}

}  // namespace tq::cpl::msn
