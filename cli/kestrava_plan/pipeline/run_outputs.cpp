#include "cli/kestrava_plan/pipeline/run_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "cli/kestrava_plan/commit/leftovers.h"
#include "cli/kestrava_plan/pipeline/stage_settings.h"
#include "cli/kestrava_plan/sorties/leg_detour.h"
#include "cli/kestrava_plan/sorties/sortie_terrain.h"

namespace tq::cpl::msn {

RunOutputs::RunOutputs(const Options& options, const PathGuard& guard, GDALDriver& driver,
                       ProgressBar& progress, unsigned threads, const TerrainModel* sortieTerrain,
                       const ObstacleStage* obstacles)
    : report_(options.verbose, progress), px4_(options.firmware == "px4") {
    if (options.sorties.endurance) {
        SortieStageSettings stage = sortieStageSettings(options, sortieTerrain);
        if (sortieTerrain != nullptr)
            stage.split.obstacles.push_back(terrainCruise(*sortieTerrain, options.minClearance));
        if (obstacles != nullptr) {
            stage.split.detour =
                clearedLegWay(obstacles->obstacleCheck().model(), &obstacles->detours());
            stage.split.launchColumn = launchColumnOf(obstacles->obstacleCheck().model());
        }
        sorties_.emplace(std::move(stage), sortieRunSettings(options, threads));
        if (sortieTerrain != nullptr) sorties_->checkAgainst(*sortieTerrain, options.minClearance);
    }
    for (const MissionSettings& settings : missionSettings(options)) {
        auto missions = std::make_unique<MissionOutput>(settings, guard);
        missions_.push_back(missions.get());
        sinks_.push_back(std::move(missions));
    }
    if (sorties_ && !missions_.empty()) {
        sorties_->writeMissionsWith(
            [this](const PlannedSortie& sortie, const FlightMission& mission) {
                std::vector<std::string> files;
                for (const MissionOutput* missions : missions_)
                    files.push_back(missions->sortieMissionBytes(sortie, mission));
                return files;
            });
        sorties_->timeStopsWith([this](const Flight& flight) {
            double seconds = 0.0;
            for (const MissionOutput* missions : missions_)
                seconds = std::max(seconds, missions->sortieStopSeconds(flight));
            return seconds;
        });
    }
    auto routes = std::make_unique<RoutesOutput>(routesSettings(options), driver);
    routes_ = routes.get();
    sinks_.push_back(std::move(routes));
    if (!options.svg.empty()) {
        auto picture = std::make_unique<PictureOutput>(pictureSettings(options));
        picture_ = picture.get();
        sinks_.push_back(std::move(picture));
    }
    reportLeftovers();
}

void RunOutputs::prepare(PlannedTarget& target) const {
    for (const std::unique_ptr<Sink>& sink : sinks_) sink->prepare(target);
    if (sorties_) sorties_->summarize(target);
    // Every mission file holds the fence by now (sorties draw their own): the target waits for
    // the writing thread without it.
    std::vector<FencePolygon>().swap(target.obstacles.fence);
}

void RunOutputs::take(std::vector<PlannedTarget>& chunk) {
    if (!sorties_) {
        emit(chunk);
        return;
    }
    std::vector<PlannedTarget> ready = sorties_->take(chunk);
    takeSorties();
    emit(ready);
    sayNotices();
}

void RunOutputs::keepClearOf(const ObstacleStage& obstacles) {
    if (sorties_) sorties_->checkObstacles(obstacles);
    if (picture_ == nullptr) return;
    // Each run of connected spans of a conductor is one line.
    const Obstacles& o = obstacles.obstacleCheck().model().obstacles();
    std::vector<OverviewShape> lines;
    for (const ConductorSpan& span : o.spans) {
        const bool continues = !lines.empty() && lines.back().name == span.conductor &&
                               lines.back().lonLat.back() ==
                                   std::make_pair(span.a.longitude, span.a.latitude);
        if (!continues)
            lines.push_back({span.conductor, {{span.a.longitude, span.a.latitude}}});
        lines.back().lonLat.emplace_back(span.b.longitude, span.b.latitude);
    }
    std::vector<OverviewShape> zones;
    for (const NoFlyZone& zone : o.zones) {
        zones.push_back({zone.name, {}});
        for (const ZoneVertex& v : zone.ring) zones.back().lonLat.emplace_back(v.longitude, v.latitude);
    }
    picture_->addObstacles(std::move(lines), std::move(zones));
}

std::string RunOutputs::summary() const {
    return report_.totals().summary() + (sorties_ ? "; " + sorties_->summary() : "");
}

void RunOutputs::finish() {
    if (sorties_) {
        std::vector<PlannedTarget> ready = sorties_->finish();
        takeSorties();
        emit(ready);
        sayNotices();
    }
    for (const std::unique_ptr<Sink>& sink : sinks_) sink->finish();
    report_.sayRepeatedLines();
    // Outputs without a route would only empty the old ones; their temporaries go with the
    // sinks.
    if (routed_ == 0) return;
    for (MissionOutput* missions : missions_) missions->findEarlierMissions();
    commitTogether(commitSources());
    replaced_ = true;
    // An earlier run's missions that this run did not replace go once its own are in place.
    for (MissionOutput* missions : missions_)
        for (const std::string& line : missions->removeEarlierMissions())
            report_.say("kestrava-plan: " + line);
    // Patterns of the same firmware would say the same line.
    std::set<std::string> notices;
    for (const MissionOutput* missions : missions_)
        if (!missions->notice().empty() && notices.insert(missions->notice()).second)
            report_.say("kestrava-plan: " + missions->notice());
}

void RunOutputs::checkTargetCount(long long targets) const {
    for (const MissionOutput* missions : missions_) missions->checkTargetCount(targets);
}

// What an earlier run that was stopped left beside the outputs.
void RunOutputs::reportLeftovers() {
    std::vector<OutputPlace> places;
    for (const CommitSource* source : commitSources())
        if (source != nullptr) places.push_back(source->place());
    for (const std::string& line : recoverLeftovers(places)) report_.say("kestrava-plan: " + line);
}

std::vector<CommitSource*> RunOutputs::commitSources() {
    std::vector<CommitSource*> sources;
    for (const std::unique_ptr<Sink>& sink : sinks_) sources.push_back(sink->commitSource());
    return sources;
}

// Every sink and every output line about targets in the order given; a failed sortie's line
// where its first target stands.
void RunOutputs::emit(std::vector<PlannedTarget>& chunk) {
    if (sorties_) sorties_->markFailedTargets(chunk);
    for (const std::unique_ptr<Sink>& sink : sinks_) sink->take(chunk);
    // A failed target's mission file from an earlier run is worth a word; with sorties the
    // files are the sorties', not the targets'.
    EarlierMission earlier;
    if (!missions_.empty() && !sorties_)
        earlier = [this](const std::string& id) {
            for (MissionOutput* missions : missions_)
                if (std::string earlier = missions->leftFromEarlierRun(id); !earlier.empty())
                    return earlier;
            return std::string();
        };
    std::set<std::size_t> sortiesSaid;  // a sortie's targets are released together
    for (const PlannedTarget& target : chunk) {
        if (target.sortie.saidForTheSortie && sortiesSaid.insert(target.sortie.number).second)
            report_.say(target.sortie.failure.empty() ? target.terrain.failure
                                                      : target.sortie.failure);
        report_.report(target, earlier);
        if (target.succeeded()) ++routed_;
    }
}

// The decided sorties in order: their lines, pictures and missions; one that cannot be flown
// is said where its first target stands.
void RunOutputs::takeSorties() {
    std::vector<DecidedSortie> decided = sorties_->decided();
    for (DecidedSortie& ready : decided) {
        PlannedSortie& sortie = ready.sortie;
        std::string failure = ready.failure;
        for (std::size_t i = 0; i < missions_.size() && failure.empty(); ++i) {
            failure = missions_[i]->stageSortie(sortie, ready.missions.at(i));
            if (!failure.empty()) sortie.status = "mission";
        }
        sortie.reason = failure;
        for (const std::string& note : ready.notes) report_.say(note);
        routes_->writeSortie(sortie);
        if (picture_ != nullptr) picture_->addSortie(sortie);
        if (sorties_->settle(ready, failure).empty()) {
            sayZoom(sortie);
            continue;
        }
        report_.markFailed();
    }
}

// A PX4 mission carries no zoom: the camera is set by hand before each sortie.
void RunOutputs::sayZoom(const PlannedSortie& sortie) {
    if (missions_.empty() || !px4_ || !std::isfinite(sortie.focalLength)) return;
    char millimetres[32];
    std::snprintf(millimetres, sizeof millimetres, "%.15g", sortie.focalLength);
    report_.say(sortieLabel(sortie) + ": set the camera to " + millimetres + " mm");
}

void RunOutputs::sayNotices() {
    for (const std::string& notice : sorties_->takeNotices())
        report_.say("kestrava-plan: " + notice);
}

}  // namespace tq::cpl::msn
