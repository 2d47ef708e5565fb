#include "cli/kestrava_plan/pipeline/run_outputs.h"

#include <cmath>
#include <cstdio>

#include "cli/kestrava_plan/commit/leftovers.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/pipeline/stage_settings.h"
#include "cli/kestrava_plan/sorties/sortie_terrain.h"

namespace tq::cpl::msn {
namespace {


}  // namespace

RunOutputs::RunOutputs(const Options& options, const PathGuard& guard, GDALDriver& driver,
                       ProgressBar& progress, unsigned threads, const TerrainModel* sortieTerrain,
                       const ObstacleStage* obstacles)
    : report_(options.verbose, progress), px4_(options.firmware == "px4") {
    if (options.sorties.endurance) {
        SortieStageSettings stage = sortieStageSettings(options, sortieTerrain);
        if (sortieTerrain != nullptr)
            stage.split.obstacles.push_back(terrainCruise(*sortieTerrain, options.minClearance));
        if (obstacles != nullptr) {
            const ObstacleModel& model = obstacles->obstacleCheck().model();
            stage.split.obstacles.push_back(
                [&model](const FlightPosition& from, const FlightPosition& to, double level) {
                    return structureCruise(model, from, to, level);
                });
        }
        sorties_.emplace(std::move(stage), sortieRunSettings(options, threads));
        if (sortieTerrain != nullptr) sorties_->checkAgainst(*sortieTerrain, options.minClearance);
    }
    if (!options.mission.empty()) {
        auto missions = std::make_unique<MissionOutput>(missionSettings(options), guard);
        missions_ = missions.get();
        sinks_.push_back(std::move(missions));
        if (sorties_)
            sorties_->writeMissionsWith(
                [missions = missions_](const PlannedSortie& sortie, const FlightMission& mission) {
                    return missions->sortieMissionBytes(sortie, mission);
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
    // Outputs without a route would only empty the old ones; their temporaries go with the
    // sinks.
    if (routed_ == 0) return;
    if (missions_ != nullptr) missions_->findEarlierMissions();
    commitTogether(commitSources());
    replaced_ = true;
    // An earlier run's missions that this run did not replace go once its own are in place.
    if (missions_ != nullptr)
        for (const std::string& line : missions_->removeEarlierMissions())
            report_.say("kestrava-plan: " + line);
    if (missions_ != nullptr && !missions_->notice().empty())
        report_.say("kestrava-plan: " + missions_->notice());
}

void RunOutputs::checkTargetCount(long long targets) const {
    if (missions_ != nullptr) missions_->checkTargetCount(targets);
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

// Every sink and every output line about targets in the order given.
void RunOutputs::emit(std::vector<PlannedTarget>& chunk) {
    if (sorties_) sorties_->markFailedTargets(chunk);
    for (const std::unique_ptr<Sink>& sink : sinks_) sink->take(chunk);
    // A failed target's mission file from an earlier run is worth a word; with sorties the
    // files are the sorties', not the targets'.
    EarlierMission earlier;
    if (missions_ != nullptr && !sorties_)
        earlier = [this](const std::string& id) { return missions_->leftFromEarlierRun(id); };
    for (const PlannedTarget& target : chunk) {
        report_.report(target, earlier);
        if (target.succeeded()) ++routed_;
    }
}

// The decided sorties in order: their lines, pictures and missions, and a line for each one
// that cannot be flown.
void RunOutputs::takeSorties() {
    std::vector<DecidedSortie> decided = sorties_->decided();
    for (DecidedSortie& ready : decided) {
        PlannedSortie& sortie = ready.sortie;
        std::string failure = ready.failure;
        if (failure.empty() && missions_ != nullptr) {
            failure = missions_->stageSortie(sortie, ready.mission);
            if (!failure.empty()) sortie.status = "mission";
        }
        sortie.reason = failure;
        for (const std::string& note : ready.notes) report_.say(note);
        routes_->writeSortie(sortie);
        if (picture_ != nullptr) picture_->addSortie(sortie);
        const std::string line = sorties_->settle(ready, failure);
        if (line.empty()) {
            sayZoom(sortie);
            continue;
        }
        report_.say(line);
        report_.markFailed();
    }
}

// A PX4 mission carries no zoom: the camera is set by hand before each sortie.
void RunOutputs::sayZoom(const PlannedSortie& sortie) {
    if (missions_ == nullptr || !px4_ || !std::isfinite(sortie.focalLength)) return;
    char millimetres[32];
    std::snprintf(millimetres, sizeof millimetres, "%.15g", sortie.focalLength);
    report_.say(sortieLabel(sortie) + ": set the camera to " + millimetres + " mm");
}

void RunOutputs::sayNotices() {
    for (const std::string& notice : sorties_->takeNotices())
        report_.say("kestrava-plan: " + notice);
}

}  // namespace tq::cpl::msn
