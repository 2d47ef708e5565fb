#include "cli/kestrava_plan/sorties/sortie_run.h"

#include <algorithm>
#include <future>
#include <stdexcept>
#include <utility>

#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/sorties/leg_raise.h"
#include "cli/kestrava_plan/sorties/sortie_terrain.h"

namespace tq::cpl::msn {

SortieRun::SortieRun(SortieStageSettings stage, SortieRunSettings settings)
    : stage_(stage), settings_(settings), obstacles_(stage.split.obstacles) {}

void SortieRun::checkAgainst(const TerrainModel& terrain, double minClearance) {
    terrain_ = &terrain;
    minClearance_ = minClearance;
}

DecidedSortie SortieRun::prepare(PlannedSortie sortie) const {
    // Raised first, as the split priced it, so that its time is the raised flight's; cleared
    // of the obstacles before, and checked against them again where it was raised.
    std::string obstacleFailure;
    std::vector<std::string> notes;
    if (obstacleStage_ != nullptr) {
        std::vector<std::size_t> before;
        for (const FlightTarget& t : sortie.flight.targets) before.push_back(t.notes.size());
        obstacleFailure = clearFlightLegs(obstacleStage_->obstacleCheck().model(), sortie.flight,
                                          &obstacleStage_->detours())
                              .failure;
        for (std::size_t i = 0; i < sortie.flight.targets.size(); ++i)
            for (std::size_t k = before[i]; k < sortie.flight.targets[i].notes.size(); ++k)
                notes.push_back(sortieLabel(sortie) + ": " + sortie.flight.targets[i].notes[k].line);
    }
    const std::size_t raised = raiseLegs(obstacles_, sortie.flight);
    if (obstacleStage_ != nullptr && raised > 0)
        obstacleFailure = flightLegFailure(obstacleStage_->obstacleCheck().model(), sortie.flight);
    measureSortie(sortie);
    if (stopSeconds_) sortie.duration += stopSeconds_(sortie.flight);
    if (obstacleStage_ != nullptr) {
        const std::optional<Encounter> nearest =
            obstacleStage_->obstacleCheck().nearestOf(sortie.flight);
        if (nearest) sortie.conductorClearance = nearest->distance;
        obstacleStage_->countNearest(nearest, sortieLabel(sortie));
    }
    DecidedSortie outcome;
    outcome.notes = std::move(notes);
    // The first failure found stands, with its status.
    const auto fail = [&sortie, &outcome](const char* status, std::string reason) {
        if (!outcome.failure.empty() || reason.empty()) return;
        sortie.status = status;
        outcome.failure = std::move(reason);
    };
    std::string overBudget = sortieFailure(sortie);
    if (!overBudget.empty() && raised > 0)
        overBudget = "raised over the terrain, it " + overBudget;
    fail("budget", std::move(overBudget));
    fail("conductor", std::move(obstacleFailure));
    std::optional<FlightMission> mission;
    try {
        mission = buildMission(sortie.flight, settings_.firmware);
        if (obstacleStage_ != nullptr && obstacleStage_->obstacleCheck().drawsFences())
            mission->fence = obstacleStage_->obstacleCheck().fenceOf(sortie.flight);
        sortie.missionItems = mission->items.size();
    } catch (const std::runtime_error& error) {
        fail("mission", error.what());
    }
    if (outcome.failure.empty() && terrain_ != nullptr)
        fail("terrain", sortieTerrainFailure(*terrain_, sortie.flight, minClearance_));
    if (sortie.items() > settings_.maxMissionItems)
        fail("mission", "its mission has " + std::to_string(sortie.items()) +
                            " items, more than --max-mission-items " +
                            std::to_string(settings_.maxMissionItems));
    if (outcome.failure.empty() && missionBytes_) {
        try {
            outcome.missions = missionBytes_(sortie, *mission);
        } catch (const std::runtime_error& error) {
            fail("mission", error.what());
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
    totals_.add(decided.sortie);
    if (failure.empty()) return "";
    std::string line = sortieLabel(decided.sortie) + ": " + failure;
    failed_[decided.sortie.number] = {line, decided.sortie.status == "terrain"};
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
