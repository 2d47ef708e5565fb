#pragma once

// Splits an ordered line of targets into sorties, each one battery's flight: the fewest
// sorties, and among those the least total flight time, with each sortie's launch site chosen
// for it. A shortest path over the ordered targets: the state after target k is the best way to
// fly the first k targets, and a sortie is an edge from state i - 1 to state j. A sortie cannot
// hold more targets than one battery flies, so every state looks back over a short window only.
//
// Targets are added one at a time; the sorties come out as soon as no later target can change
// them (or when too many wait), so a caller can stream a long line and hold only the undecided
// targets.

#include <cstddef>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/sorties/leg_raise.h"
#include "cli/kestrava_plan/sorties/site_grid.h"
#include "cli/kestrava_plan/sorties/straight_legs.h"

namespace tq::cpl::msn {

/// What the split needs to know of one target's route.
struct SortieTarget {
    FlightPosition start;   ///< the route's first point
    FlightPosition end;     ///< the route's last point
    /// Where a sortie that begins with this target launches when the run has no launch sites:
    /// the launch of the target's own flight (its anchor at its datum elevation, or home).
    FlightPosition ownLaunch;
    /// Seconds along the route itself from its first point to its last, by the time model:
    /// its corners and changes of altitude included.
    double routeSeconds = 0.0;
    /// The route's horizontal speed, metres per second: a sortie transits at the lowest of its
    /// targets' speeds unless the settings fix the transit speed.
    double speed = 0.0;
    /// Mission items that the target adds to a sortie's mission: its transit and its route.
    std::size_t items = 0;
    /// Targets of different lines never share a sortie; a line is a run of equal keys.
    std::size_t line = 0;
    /// The camera's focal length for the route, millimetres; NaN for none. With
    /// SortieSettings::oneFocalLength a sortie holds one focal length.
    double focalLength = std::numeric_limits<double>::quiet_NaN();
};

/// How sorties are made.
struct SortieSettings {
    double budget = 0.0;  ///< seconds of flight a sortie may take: endurance × (1 − reserve)
    std::size_t maxItems = 700;   ///< the most items a sortie's mission may have
    std::size_t sortieItems = 0;  ///< items every mission has besides its targets' items
    double maxTransit = 5000.0;   ///< metres: a launch site farther from a route is not used
    /// The transit speed in metres per second; unset for each sortie's lowest route speed.
    std::optional<double> transitSpeed;
    double climbRate = 3.0;    ///< metres per second upwards
    double descentRate = 2.0;  ///< metres per second downwards
    /// The autopilot's limits that time the transits (its climb and descent rates are the ones
    /// above): each transit is a straight leg from rest to rest.
    TimeModel model;
    /// What the legs between the routes are raised over (the terrain, say): each leg is priced
    /// as raiseLegs() will fly it. Empty for legs flown as they are.
    std::vector<LegCruise> obstacles;
    /// The way each leg takes before it is raised over `obstacles` (around the no-fly zones,
    /// over the conductors): each leg is priced along it, its corners at the time model's
    /// corners. Unset for straight legs.
    LegDetour detour;
    /// What the climb straight up from a launch and the landing straight down to it pass too
    /// close to: the launch is not used for a way whose climb or landing it blocks. Unset
    /// where nothing is checked.
    LaunchColumn launchColumn;
    /// The targets' own launch is --home: messages name it "home".
    bool fromHome = false;
    /// A sortie holds targets of one focal length only (its camera is set by hand once a
    /// flight): a change of focal length ends a sortie. Targets without one join any sortie.
    bool oneFocalLength = false;
    /// The launch sites to choose from; empty to launch each sortie from its first target's
    /// anchor.
    std::vector<FlightPosition> sites;
    /// The most targets left undecided: beyond them the best split so far is decided up to the
    /// last target's window, which holds the targets waiting in memory to so many. On a line
    /// of nearly equal routes the fewest sorties of a stretch can depend on every target after
    /// it, so the split is exact for stretches of this many targets.
    std::size_t horizon = 1024;
};

/// One battery's flight over consecutive targets.
struct Sortie {
    /// Marks a sortie that launches from no launch site: from its first target's own launch
    /// (its anchor, or home with --home).
    static constexpr std::size_t kNoSite = std::numeric_limits<std::size_t>::max();

    std::vector<std::size_t> targets;  ///< the targets' indices, in the order they were added
    std::size_t site = kNoSite;        ///< the index into SortieSettings::sites, or kNoSite
    double seconds = 0.0;              ///< flight time from take-off to landing
    double transitSpeed = 0.0;         ///< metres per second between the routes
    std::size_t items = 0;             ///< items of its mission
};

/// A target that no sortie can fly, even alone.
struct SortieMisfit {
    std::size_t target = 0;  ///< its index, in the order added
    std::string reason;      ///< "needs 31 min 10 s of flight, a battery allows 24 min 0 s"
};

/// A launch site within reach of a target's route: metres and vertical seconds from the site to
/// the route's start and from the route's end back to the site (NaN metres where out of reach,
/// or where the site is not below that end of the route: a flight from it would descend to its
/// first route or climb to land), and the horizontal seconds of both at the target's own
/// transit speed (the split times the return again where the autopilot flies it at a speed of
/// its own).
struct SiteReach {
    std::size_t site;  ///< an index into SortieSettings::sites, or Sortie::kNoSite
    double outMetres;
    double outVertical;
    double backMetres;
    double backVertical;
    double speed;        ///< the speed of outSeconds and backSeconds, metres per second
    double outSeconds;   ///< NaN where out of reach
    double backSeconds;  ///< NaN where out of reach
    /// The site is near enough to an end of the route but not below it there.
    bool above = false;
    /// The ways out and back where they are not straight (around a no-fly zone): their ends
    /// and corners, horizontally; empty for straight ones.
    std::vector<FlightPosition> outWay;
    std::vector<FlightPosition> backWay;
    /// What the climb or the landing at the site passes too close to, where that makes a way
    /// unusable; empty where nothing does.
    std::string blocked;
};

/// The split of one run's targets into sorties, fed target by target in flying order.
class SortieSplit {
public:
    /// Throws std::invalid_argument for settings that cannot make a sortie (a budget, speed or
    /// rate that is not a positive number).
    explicit SortieSplit(SortieSettings settings);
    SortieSplit(const SortieSplit&) = delete;
    SortieSplit& operator=(const SortieSplit&) = delete;

    /// Adds the next target (its index is the number of targets added before it). Returns why
    /// it cannot be flown when even its own sortie does not fit; it is then left out and the
    /// targets around it are split without it.
    std::optional<SortieMisfit> add(const SortieTarget& target);
    /// The same, with the target's reach() measured already (on another thread, say).
    std::optional<SortieMisfit> add(const SortieTarget& target, std::vector<SiteReach> reach);
    /// The launch sites within reach of `target`'s route, sorted by site. Safe to call from
    /// several threads at once.
    std::vector<SiteReach> reach(const SortieTarget& target) const;
    /// The sorties that later targets can no longer change, in order; each is returned once.
    std::vector<Sortie> takeDecided();
    /// The remaining sorties, after the last target.
    std::vector<Sortie> finish();

private:
    // A target kept for the split, with the running sums that price a window of them.
    struct Kept {
        SortieTarget target;
        std::size_t index;                 // the index it was added with
        std::vector<SiteReach> reach;          // sorted by site
        double routeSum = 0.0;             // route seconds of every kept target up to this one
        double transitMetres = 0.0;        // metres of the transit into it from the one before
        // That transit's way where it is not straight, and its horizontal seconds by speed.
        std::vector<FlightPosition> transitWay;
        mutable std::vector<std::pair<double, double>> transitWaySeconds;
        double transitVerticalSum = 0.0;   // vertical seconds of the transits up to this one
        std::size_t itemSum = 0;
        // The best way to fly every kept target up to this one.
        std::size_t sorties = 0;
        double seconds = 0.0;
        std::size_t first = 0;  // the first kept target of the last sortie (a kept position)
        std::size_t site = Sortie::kNoSite;
        double transitSpeed = 0.0;
        double sortieSeconds = 0.0;
    };
    // A priced sortie over kept targets [first, last].
    struct Priced {
        double seconds;
        std::size_t site;
    };

    std::optional<Priced> price(std::size_t first, std::size_t last, const StraightLegs& legs,
                                double inner, double bound) const;
    std::optional<Priced> priceOwnAnchor(std::size_t first, std::size_t last,
                                         const StraightLegs& legs, double inner,
                                         double bound) const;
    const StraightLegs& legsAt(double speed);
    double fixedSeconds(std::size_t first, std::size_t last) const;
    std::string misfitWithoutLaunch(const std::vector<SiteReach>& reach) const;
    bool movesLegs() const { return !settings_.obstacles.empty() || settings_.detour; }
    LegWay wayOver(const FlightPosition& from, const FlightPosition& to, double departure,
                   double level) const;
    double outVertical(const FlightPosition& launch, const FlightPosition& start,
                       const LegWay& way) const;
    double returnVertical(const FlightPosition& end, const FlightPosition& launch,
                          const LegWay& way) const;
    double wayLegSeconds(const std::vector<FlightPosition>& way, double metres,
                         const StraightLegs& legs) const;
    double outSeconds(const SiteReach& reach, const StraightLegs& legs) const;
    double backSeconds(const SiteReach& reach, const StraightLegs& legs) const;
    double returnWaySeconds(const std::vector<FlightPosition>& way, double metres,
                            const StraightLegs& legs) const;
    double transitSeconds(const Kept& into, const StraightLegs& legs) const;
    double transitsAt(std::size_t first, std::size_t last, const StraightLegs& legs) const;
    void push(const SortieTarget& target, std::size_t index, std::vector<SiteReach> reach);
    void solveState(std::size_t last);
    std::vector<Sortie> forceDecision();
    std::size_t decidedState() const;
    std::vector<Sortie> emitUpTo(std::size_t state);
    const Kept& kept(std::size_t position) const { return kept_[position - base_]; }
    Kept& kept(std::size_t position) { return kept_[position - base_]; }

    SortieSettings settings_;
    SiteGrid siteGrid_;
    std::map<double, StraightLegs> legsBySpeed_;  // the few speeds that sorties transit at
    // The return's legs where the autopilot flies it at a speed of its own (model.returnSpeed).
    std::optional<StraightLegs> returnLegs_;
    // Kept targets from position base_ on; position 0 is the state before any target (a
    // sentinel entry), so the kept target at position p is the p-th kept one.
    std::deque<Kept> kept_;
    std::size_t base_ = 0;
    std::size_t next_ = 0;     // positions so far (the sentinel included)
    std::size_t emitted_ = 0;  // the state up to which sorties were returned
    // The earliest first target of a sortie that may still end at a later target.
    std::size_t windowStart_ = 1;
    // Undecided states at the last look for decided sorties that found none: looking again
    // waits until there are twice as many, so that the looks cost O(1) a target.
    std::size_t undecidedAtLastLook_ = 0;
    std::size_t added_ = 0;
};

}  // namespace tq::cpl::msn
