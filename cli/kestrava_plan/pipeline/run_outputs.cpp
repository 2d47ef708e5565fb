#include "cli/kestrava_plan/pipeline/run_outputs.h"

#include "cli/kestrava_plan/commit/leftovers.h"
#include "cli/kestrava_plan/pipeline/stage_settings.h"

namespace tq::cpl::msn {
namespace {


}  // namespace

RunOutputs::RunOutputs(const Options& options, const PathGuard& guard, GDALDriver& driver,
                       ProgressBar& progress, unsigned threads)
    : report_(options.verbose, progress) {
    if (options.sorties.endurance)
        sorties_.emplace(sortieStageSettings(options), sortieRunSettings(options, threads));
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

void RunOutputs::checkSortiesAgainst(const TerrainModel& terrain, double minClearance) {
    if (sorties_) sorties_->checkAgainst(terrain, minClearance);
}

std::string RunOutputs::summary() const {
    return report_.totals().summary() + (sorties_ ? "; " + sorties_->summary() : "");
}

void RunOutputs::finish() {
    if (sorties_) {
        std::vector<PlannedTarget> ready = sorties_->finish();
        takeSorties();
        emit(ready);
    }
    for (const std::unique_ptr<Sink>& sink : sinks_) sink->finish();
    commitTogether(commitSources());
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
    for (const PlannedTarget& target : chunk) report_.report(target, earlier);
}

// The decided sorties in order: their lines, pictures and missions, and a line for each one
// that cannot be flown.
void RunOutputs::takeSorties() {
    for (const DecidedSortie& decided : sorties_->decided()) {
        std::string failure = decided.failure;
        routes_->writeSortie(decided.sortie);
        if (picture_ != nullptr) picture_->addSortie(decided.sortie);
        if (failure.empty() && missions_ != nullptr)
            failure = missions_->stageSortie(decided.sortie, decided.mission);
        for (const std::string& note : decided.notes) report_.say(note);
        const std::string line = sorties_->settle(decided, failure);
        if (line.empty()) continue;
        report_.say(line);
        report_.markFailed();
    }
}

}  // namespace tq::cpl::msn
