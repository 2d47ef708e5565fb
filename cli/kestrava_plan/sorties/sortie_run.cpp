#include "cli/kestrava_plan/sorties/sortie_run.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <utility>

#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/sorties/sortie_terrain.h"

namespace tq::cpl::msn {

SortieRun::SortieRun(SortieStageSettings stage, SortieRunSettings settings)
    : stage_(std::move(stage)), settings_(settings) {}

void SortieRun::checkAgainst(const TerrainModel& terrain, double minClearance) {
    terrain_ = &terrain;
    minClearance_ = minClearance;
}

DecidedSortie SortieRun::prepare(PlannedSortie sortie) const {
    // Raised first, so that its time is the raised flight's: over or around the obstacles,
    // then over the terrain (which only ever climbs).
    std::string obstacleFailure;
    std::vector<std::string> notes;
    if (obstacles_ != nullptr) {
        std::vector<std::size_t> before;
        for (const FlightTarget& t : sortie.flight.targets) before.push_back(t.notes.size());
        obstacleFailure = clearFlightLegs(obstacles_->obstacleCheck().model(), sortie.flight).failure;
        for (std::size_t i = 0; i < sortie.flight.targets.size(); ++i)
            for (std::size_t n = before[i]; n < sortie.flight.targets[i].notes.size(); ++n)
                notes.push_back("sortie " + std::to_string(sortie.number) + ": " +
                                sortie.flight.targets[i].notes[n]);
    }
    const std::size_t raised =
        terrain_ != nullptr ? raiseOverTerrain(*terrain_, sortie.flight, minClearance_) : 0;
    if (obstacles_ != nullptr && raised > 0)
        obstacleFailure = flightLegFailure(obstacles_->obstacleCheck().model(), sortie.flight);
    measureSortie(sortie);
    if (obstacles_ != nullptr) {
        const std::optional<Encounter> nearest = obstacles_->obstacleCheck().nearestOf(sortie.flight);
        if (nearest) sortie.conductorClearance = nearest->distance;
        obstacles_->countNearest(nearest, "sortie " + std::to_string(sortie.number));
    }
    DecidedSortie outcome;
    outcome.notes = std::move(notes);
    outcome.failure = sortieFailure(sortie);
    if (!outcome.failure.empty() && raised > 0)
        outcome.failure = "raised over the terrain, it " + outcome.failure;
    std::optional<FlightMission> mission;
    if (outcome.failure.empty()) outcome.failure = obstacleFailure;
    try {
        mission = buildMission(sortie.flight, settings_.firmware);
        if (obstacles_ != nullptr && obstacles_->obstacleCheck().drawsFences())
            mission->fence = obstacles_->obstacleCheck().fenceOf(sortie.flight);
        sortie.missionItems = mission->items.size();
    } catch (const std::runtime_error& error) {
        if (outcome.failure.empty()) outcome.failure = error.what();
    }
    if (outcome.failure.empty() && terrain_ != nullptr) {
        outcome.failure = sortieTerrainFailure(*terrain_, sortie.flight, minClearance_);
        outcome.terrain = !outcome.failure.empty();
    }
    if (outcome.failure.empty() && sortie.items() > settings_.maxMissionItems)
        outcome.failure = "its mission has " + std::to_string(sortie.items()) +
                          " items, more than --max-mission-items " +
                          std::to_string(settings_.maxMissionItems);
    if (outcome.failure.empty() && missionBytes_) {
        try {
            outcome.mission = missionBytes_(sortie, *mission);
        } catch (const std::runtime_error& error) {
            outcome.failure = error.what();
        }
    }
    outcome.sortie = std::move(sortie);
    return outcome;
}

std::vector<DecidedSortie> SortieRun::decided() {
    std::vector<PlannedSortie> sorties = stage_.takeSorties();
    std::vector<DecidedSortie> outcomes(sorties.size());
    const std::size_t parts = std::min<std::size_t>(settings_.threads, sorties.size());
    std::vector<std::future<void>> working;
    for (std::size_t part = 0; part < parts; ++part)
        working.push_back(std::async(std::launch::async, [&, part] {
            for (std::size_t i = part; i < sorties.size(); i += parts)
                outcomes[i] = prepare(std::move(sorties[i]));
        }));
    for (std::future<void>& done : working) done.get();
    return outcomes;
}

std::string SortieRun::settle(const DecidedSortie& decided, const std::string& failure) {
    totals_.add(decided.sortie, !failure.empty());
    if (failure.empty()) return "";
    std::string line = "sortie " + std::to_string(decided.sortie.number) + ": " + failure;
    failed_[decided.sortie.number] = {line, decided.terrain};
    return line;
}

void SortieRun::markFailedTargets(std::vector<PlannedTarget>& chunk) {
    if (failed_.empty()) return;
    for (PlannedTarget& target : chunk) {
        const auto failed = failed_.find(target.sortie.number);
        if (target.sortie.number == 0 || failed == failed_.end()) continue;
        (failed->second.terrain ? target.terrain.failure : target.sortie.failure) =
            failed->second.line;
        target.sortie.saidForTheSortie = true;
    }
    // A sortie's targets are released together, after their sortie.
    failed_.clear();
}

}  // namespace tq::cpl::msn
