#pragma once

// The pipeline's sortie stage: planned targets come in, in input order, chunk by chunk; each
// one's route summary goes to the split, and the targets wait until the sortie they fly in is
// decided. They come out again in input order, each with its sortie's number, and with the
// decided sorties' flights.

#include <cstddef>
#include <deque>
#include <limits>
#include <map>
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
    /// Seconds, by the time model, with the stops of its DJI wayline when it is written as one.
    double duration = 0.0;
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
    /// The camera's focal length of its targets' routes, millimetres, when they share one
    /// (always, for a firmware that sets it once a flight); NaN otherwise.
    double focalLength = std::numeric_limits<double>::quiet_NaN();
    /// "ok" for a sortie that is flown; else why not: "budget" (its time above the budget, or
    /// unknown), "terrain" (a leg too close to the terrain) or "mission" (its mission cannot be
    /// made or written).
    std::string status = "ok";
    std::string reason;  ///< why it is not flown, "" when it is
};

/// Sets `sortie`'s duration (by the time model) and length from its flight. Safe to call from
/// several threads at once for different sorties.
void measureSortie(PlannedSortie& sortie);

/// How the stage makes sorties.
struct SortieStageSettings {
    SortieSettings split;          ///< the split's settings (budget, sites, speeds, limits)
    bool fromHome = false;         ///< every sortie launches from --home
    /// The launch sites' names, by index into split.sites ("" for a site without one): a
    /// sortie's "launch", or "site N" (counted from 1) for a site without a name.
    std::vector<std::string> siteNames;
    std::optional<double> maxSpeed;  ///< --max-speed, caps the transit speed
    /// --line-field: a line is every target with the same value, lines flown in the order of
    /// their first targets; empty for one line.
    std::string lineField;
    /// --order-field: each line's targets are flown (and reported) in the order of this
    /// field, numbers by value; empty for input order.
    std::string orderField;
};

class SortieStage {
public:
    explicit SortieStage(SortieStageSettings settings);

    /// Sets `target`'s sortie summary from its flight; a target with a route but no flight
    /// gets the flight's failure as its sortie failure and is left out of the split, as is one
    /// that failed the terrain check or whose mission cannot be made (run the sinks' prepare
    /// first). On a planning thread; safe on several at once.
    void summarize(PlannedTarget& target) const;

    /// Takes a planned chunk, in input order; returns the targets whose sortie is decided (and
    /// the failed ones before them), in flying order: input order, or with a line or order
    /// field line after line, each in its order (every target then waits for the input's end,
    /// as a line's next target may come last).
    std::vector<PlannedTarget> take(std::vector<PlannedTarget>& chunk);
    /// After the last chunk: every target still waiting.
    std::vector<PlannedTarget> finish();
    /// Lines for the user about the order flown since the last call ("target 12 and target 13
    /// of line B86 are 7.3 km apart: is the input in flying order? see --order-field").
    std::vector<std::string> takeNotices();
    /// The launch: its name, or "site N" counted from 1.
    std::string siteName(std::size_t site) const;

    /// The sorties decided since the last call, in order; measureSortie() gives their duration
    /// and length.
    std::vector<PlannedSortie> takeSorties();

private:
    void decide(std::vector<Sortie> sorties);
    PlannedSortie planSortie(const Sortie& sortie);
    PlannedTarget& waitingTarget(std::size_t index);
    std::vector<PlannedTarget> release(bool all);
    void feed(PlannedTarget target, std::size_t line, const std::string& lineName);
    void feedLines();
    void noticeGap(const PlannedTarget& target, std::size_t line, const std::string& lineName);
    void noticeFarSites();
    std::string swappedHomeHint(const SortieTarget& target) const;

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
    // With a line or order field, every target until the input ends, by line: the lines in
    // the order of their first targets, and each line's index by its value.
    std::vector<std::vector<PlannedTarget>> lines_;
    std::map<std::string, std::size_t> lineIndex_;
    // The route's end of the last target fed to the split, its line and its label: for the
    // notice of targets far apart.
    std::optional<FlightPosition> lastEnd_;
    std::size_t lastLine_ = 0;
    std::string lastLabel_;
    std::size_t noticedLine_ = static_cast<std::size_t>(-1);  // the last line with a notice
    std::vector<bool> siteNear_;  // by site: within --max-transit of a route
    std::vector<std::string> notices_;
};

}  // namespace tq::cpl::msn
