#pragma once

// The pipeline's sortie stage: planned targets come in, in input order, chunk by chunk; each
// one's route summary goes to the split, and the targets wait until the sortie they fly in is
// decided. They come out again in input order, each with its sortie's number, and with the
// decided sorties' flights.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/sorties/sortie_split.h"

namespace tq::cpl::msn {

/// What a target brings to the split, made on its planning thread.
struct SortieSummary {
    SortieTarget target;
    std::vector<SiteReach> reach;
};

/// A decided sortie with its flight.
struct PlannedSortie {
    std::size_t number = 0;           ///< 1, 2, ... in flying order
    std::vector<std::string> ids;     ///< its targets' ids, in the order flown
    std::string launch;               ///< the launch: "home", "site N" or "target ID"
    Flight flight;                    ///< from take-off to landing
    double length = 0.0;              ///< metres flown horizontally
    double duration = 0.0;            ///< seconds, by the time model
    double budget = 0.0;              ///< seconds a battery allows
    /// The split's bound on the items of the sortie's mission.
    std::size_t itemBound = 0;
    /// The items of the sortie's mission once it is built; none before, or when it cannot be.
    std::optional<std::size_t> missionItems;
    /// Metres from its flight to the nearest conductor or tower, when checked; none beyond
    /// reach.
    std::optional<double> conductorClearance;

    /// The mission's items when it is built, else the split's bound on them.
    std::size_t items() const { return missionItems.value_or(itemBound); }
};

/// Sets `sortie`'s duration (by the time model) and length from its flight. Safe to call from
/// several threads at once for different sorties.
void measureSortie(PlannedSortie& sortie);

/// How the stage makes sorties.
struct SortieStageSettings {
    SortieSettings split;          ///< the split's settings (budget, sites, speeds, limits)
    bool fromHome = false;         ///< every sortie launches from --home
    std::optional<double> maxSpeed;  ///< --max-speed, caps the transit speed
    std::string lineField;         ///< --line-field; empty for one line
    /// --order-field: each line's targets are flown (and reported) in the order of this
    /// field, numbers by value; empty for input order.
    std::string orderField;
};

class SortieStage {
public:
    explicit SortieStage(SortieStageSettings settings);

    /// Sets `target`'s sortie summary from its flight; a target with a route but no flight
    /// gets the flight's failure as its sortie failure and is left out of the split. On a
    /// planning thread; safe on several at once.
    void summarize(PlannedTarget& target) const;

    /// Takes a planned chunk, in input order; returns the targets whose sortie is decided (and
    /// the failed ones before them), in flying order: input order, or with an order field the
    /// order of each line (a line waits whole until it ends).
    std::vector<PlannedTarget> take(std::vector<PlannedTarget>& chunk);
    /// After the last chunk: every target still waiting.
    std::vector<PlannedTarget> finish();

    /// The sorties decided since the last call, in order; measureSortie() gives their duration
    /// and length.
    std::vector<PlannedSortie> takeSorties();

private:
    void decide(std::vector<Sortie> sorties);
    PlannedSortie planSortie(const Sortie& sortie);
    PlannedTarget& waitingTarget(std::size_t index);
    std::vector<PlannedTarget> release(bool all);
    std::size_t lineOf(const PlannedTarget& target);
    void feed(PlannedTarget target);
    void feedOrdered();

    SortieStageSettings settings_;
    SortieSplit split_;
    // Targets not yet released, with their index in the split (kNotSplit for none).
    static constexpr std::size_t kNotSplit = static_cast<std::size_t>(-1);
    std::deque<PlannedTarget> waiting_;
    std::deque<std::size_t> waitingIndex_;
    std::size_t pushed_ = 0;    // targets taken so far
    std::size_t released_ = 0;  // targets given back so far
    // The position among the targets taken of each target given to the split, from split
    // index splitBase_ on.
    std::deque<std::size_t> splitAt_;
    std::size_t splitBase_ = 0;
    std::size_t decidedUpTo_ = 0;  // split indices below this are in decided sorties
    std::size_t numbered_ = 0;
    std::vector<PlannedSortie> sorties_;
    std::vector<PlannedTarget> ordering_;  // the current line's targets, with --order-field
    std::string orderingLine_;
    std::string lastLine_;
    std::size_t line_ = 0;
};

}  // namespace tq::cpl::msn
