#include "cli/kestrava_plan/sorties/sortie_split.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <stdexcept>

#include "cli/kestrava_plan/duration_text.h"
#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/flight/geodesy.h"

namespace tq::cpl::msn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A distance no longer than the geodesic's: the great circle on a sphere of the ellipsoid's
// smallest radius of curvature (the meridian's at the equator), cheaper than the geodesic.
double metresAtLeast(const FlightPosition& from, const FlightPosition& to) {
    constexpr double kSmallestRadius = 6335439.0;
    constexpr double kRadians = 3.14159265358979323846 / 180.0;
    const double halfLat = std::sin((to.latitude - from.latitude) * kRadians / 2.0);
    const double halfLon = std::sin((to.longitude - from.longitude) * kRadians / 2.0);
    const double h = halfLat * halfLat + std::cos(from.latitude * kRadians) *
                                             std::cos(to.latitude * kRadians) * halfLon * halfLon;
    return 2.0 * kSmallestRadius * std::asin(std::min(1.0, std::sqrt(h))) * (1.0 - 1e-9);
}

double outSeconds(const SiteReach& reach, const StraightLegs& legs) {
    return legs.speed() == reach.speed ? reach.outSeconds : legs.seconds(reach.outMetres);
}

double backSeconds(const SiteReach& reach, const StraightLegs& legs) {
    return legs.speed() == reach.speed ? reach.backSeconds : legs.seconds(reach.backMetres);
}

bool positiveFinite(double value) { return std::isfinite(value) && value > 0.0; }

void requirePositive(double value, const char* what) {
    if (!positiveFinite(value))
        throw std::invalid_argument(std::string(what) + " must be a positive number");
}

}  // namespace

SortieSplit::SortieSplit(SortieSettings settings)
    : settings_(std::move(settings)), siteGrid_(settings_.sites, settings_.maxTransit) {
    settings_.model.climbRate = settings_.climbRate;
    settings_.model.descentRate = settings_.descentRate;
    requirePositive(settings_.budget, "the flight time of a sortie");
    requirePositive(settings_.climbRate, "the climb rate");
    requirePositive(settings_.descentRate, "the descent rate");
    if (settings_.transitSpeed) requirePositive(*settings_.transitSpeed, "the transit speed");
    if (positiveFinite(settings_.model.returnSpeed))
        returnLegs_.emplace(settings_.model.returnSpeed, settings_.model);
    kept_.push_back(Kept{});  // the state before any target
    next_ = 1;
}

std::vector<SiteReach> SortieSplit::reach(const SortieTarget& target) const {
    std::vector<SiteReach> reach;
    const double limit = settings_.maxTransit;
    // Most sorties transit at this speed: the seconds at it are measured here, on the caller's
    // thread, and the split reuses them.
    const double speed = settings_.transitSpeed ? *settings_.transitSpeed : target.speed;
    const std::optional<StraightLegs> legs =
        positiveFinite(speed) ? std::optional<StraightLegs>(std::in_place, speed, settings_.model)
                              : std::nullopt;
    const auto timed = [&legs](double metres) {
        return legs && !std::isnan(metres) ? legs->seconds(metres) : kNaN;
    };
    // The take-off climbs to the higher of the launch and the route's start, and the first
    // transit flies level at that height.
    const auto outVertical = [this](const FlightPosition& launch, const FlightPosition& start) {
        const double level = std::max(launch.altitude, start.altitude);
        const double top = std::max(level, cruiseOver(launch, start, level, level));
        return takeoffSeconds(launch.altitude, top, settings_.model) +
               stopVerticalSeconds(top, start.altitude, settings_.model);
    };
    // A launch is used for a route's end that lies above it only.
    const auto usable = [&](double metres, const FlightPosition& launch,
                            const FlightPosition& end, bool& above) {
        if (!(metres <= limit)) return false;
        if (launch.altitude < end.altitude) return true;
        above = true;
        return false;
    };
    if (settings_.sites.empty()) {
        const double out = metresBetween(target.ownLaunch, target.start);
        const double back = metresBetween(target.end, target.ownLaunch);
        bool above = false;
        const bool outUsable = usable(out, target.ownLaunch, target.start, above);
        const bool backUsable = usable(back, target.ownLaunch, target.end, above);
        reach.push_back({Sortie::kNoSite, outUsable ? out : kNaN,
                         outVertical(target.ownLaunch, target.start), backUsable ? back : kNaN,
                         returnVertical(target.end, target.ownLaunch), speed, kNaN, kNaN, above});
        reach.back().outSeconds = timed(reach.back().outMetres);
        reach.back().backSeconds = timed(reach.back().backMetres);
        return reach;
    }
    for (const std::size_t index : siteGrid_.near(target.start, target.end)) {
        const FlightPosition& site = settings_.sites[index];
        const bool outNear = metresAtLeast(site, target.start) <= limit;
        const bool backNear = metresAtLeast(target.end, site) <= limit;
        if (!outNear && !backNear) continue;
        const double out = outNear ? metresBetween(site, target.start) : kNaN;
        const double back = backNear ? metresBetween(target.end, site) : kNaN;
        if (!(out <= limit) && !(back <= limit)) continue;
        bool above = false;
        const bool outUsable = usable(out, site, target.start, above);
        const bool backUsable = usable(back, site, target.end, above);
        reach.push_back({index, outUsable ? out : kNaN,
                         outUsable ? outVertical(site, target.start) : kNaN,
                         backUsable ? back : kNaN,
                         backUsable ? returnVertical(target.end, site) : kNaN, speed, kNaN, kNaN,
                         above});
        reach.back().outSeconds = timed(reach.back().outMetres);
        reach.back().backSeconds = timed(reach.back().backMetres);
    }
    return reach;
}

const StraightLegs& SortieSplit::legsAt(double speed) {
    auto known = legsBySpeed_.find(speed);
    if (known == legsBySpeed_.end())
        known = legsBySpeed_.emplace(speed, StraightLegs(speed, settings_.model)).first;
    return known->second;
}

// The legs the return is flown on: the transits' own, or the autopilot's return speed's.
const StraightLegs& SortieSplit::backLegs(const StraightLegs& transit) const {
    return returnLegs_ ? *returnLegs_ : transit;
}

// Seconds of the sortie over kept targets [first, last] that do not depend on its speed: the
// routes and the changes of altitude between them.
double SortieSplit::fixedSeconds(std::size_t first, std::size_t last) const {
    const Kept& to = kept(last);
    return (to.routeSum - kept(first - 1).routeSum) +
           (to.transitVerticalSum - kept(first).transitVerticalSum);
}

// The altitude at which a leg from `from` to `to`, leaving at `departure` metres and flying
// level at `level`, cruises once the obstacles raised it: as raiseLegs() flies it, asking the
// obstacles the same question.
double SortieSplit::cruiseOver(const FlightPosition& from, const FlightPosition& to,
                               double departure, double level) const {
    return settings_.obstacles.empty()
               ? level
               : cruiseAltitude(settings_.obstacles, {from.latitude, from.longitude, departure},
                                {to.latitude, to.longitude, level}, level);
}

// Vertical seconds from `from` to `to` (at their own altitudes) by a transit that leaves at
// `departure` metres and flies level at `level` unless an obstacle raises it: its moves
// straight up and down, each held at both ends as the missions fly them.
double SortieSplit::legVertical(const FlightPosition& from, const FlightPosition& to,
                                double departure, double level) const {
    return raisedVerticalSeconds(from.altitude, to.altitude,
                                 cruiseOver(from, to, departure, level), settings_.model);
}

// The return flies level at the last route's end altitude (raised where an obstacle needs it)
// to above the launch, then lands.
double SortieSplit::returnVertical(const FlightPosition& end, const FlightPosition& launch) const {
    const double top = std::max(end.altitude, cruiseOver(end, launch, end.altitude, end.altitude));
    return stopVerticalSeconds(end.altitude, top, settings_.model) +
           landingSeconds(top, launch.altitude, settings_.model);
}

// Horizontal seconds of the transits between kept targets [first, last].
double SortieSplit::transitsAt(std::size_t first, std::size_t last,
                               const StraightLegs& legs) const {
    double seconds = 0.0;
    for (std::size_t p = first + 1; p <= last; ++p) seconds += legs.seconds(kept(p).transitMetres);
    return seconds;
}

std::optional<SortieSplit::Priced> SortieSplit::priceOwnAnchor(std::size_t first,
                                                               std::size_t last,
                                                               const StraightLegs& legs,
                                                               double inner,
                                                               double bound) const {
    const Kept& from = kept(first);
    const SiteReach& own = from.reach.front();
    if (std::isnan(own.outMetres)) return std::nullopt;
    const SortieTarget& end = kept(last).target;
    const FlightPosition& launch = from.target.ownLaunch;
    // The return unraised first: a bound that spares the obstacles' question for most sorties
    // that do not fit anyway.
    double backVertical = first == last
                              ? own.backVertical
                              : landingSeconds(end.end.altitude, launch.altitude, settings_.model);
    const double outAndInner = outSeconds(own, legs) + own.outVertical + inner;
    if (outAndInner + backVertical > bound) return std::nullopt;
    const double back = first == last ? own.backMetres : metresBetween(end.end, launch);
    if (!(back <= settings_.maxTransit) || !(launch.altitude < end.end.altitude))
        return std::nullopt;
    if (first != last && !settings_.obstacles.empty())
        backVertical = returnVertical(end.end, launch);
    const double seconds = outAndInner + backVertical +
                           (first == last ? backSeconds(own, backLegs(legs)) : backLegs(legs).seconds(back));
    if (seconds > bound) return std::nullopt;
    return Priced{seconds, Sortie::kNoSite};
}

// The quickest launch for the sortie over kept targets [first, last], `inner` seconds from
// its first route's start to its last route's end, when it is within `bound` seconds.
std::optional<SortieSplit::Priced> SortieSplit::price(std::size_t first, std::size_t last,
                                                      const StraightLegs& legs, double inner,
                                                      double bound) const {
    if (inner > bound) return std::nullopt;
    if (settings_.sites.empty()) return priceOwnAnchor(first, last, legs, inner, bound);
    const std::vector<SiteReach>& outs = kept(first).reach;
    const std::vector<SiteReach>& backs = kept(last).reach;
    std::optional<Priced> best;
    auto back = backs.begin();
    for (const SiteReach& out : outs) {
        if (std::isnan(out.outMetres)) continue;
        while (back != backs.end() && back->site < out.site) ++back;
        if (back == backs.end()) break;
        if (back->site != out.site || std::isnan(back->backMetres)) continue;
        const double seconds = outSeconds(out, legs) + backSeconds(*back, backLegs(legs)) +
                               out.outVertical + back->backVertical + inner;
        if (seconds <= bound && (!best || seconds < best->seconds))
            best = Priced{seconds, out.site};
    }
    return best;
}

void SortieSplit::push(const SortieTarget& target, std::size_t index,
                       std::vector<SiteReach> reach) {
    const Kept& previous = kept(next_ - 1);
    Kept entry;
    entry.target = target;
    entry.index = index;
    entry.reach = std::move(reach);
    entry.routeSum = previous.routeSum + target.routeSeconds;
    entry.itemSum = previous.itemSum + target.items;
    entry.transitVerticalSum = previous.transitVerticalSum;
    if (next_ > 1) {
        const FlightPosition& end = previous.target.end;
        entry.transitMetres = metresBetween(end, target.start);
        // A transit that no sortie can fly (into another line, or to another focal length) is
        // not worth raising.
        const double level = std::max(end.altitude, target.start.altitude);
        const double focal = previous.target.focalLength;
        const bool walled = previous.target.line != target.line ||
                            (settings_.oneFocalLength && std::isfinite(focal) &&
                             std::isfinite(target.focalLength) && focal != target.focalLength);
        entry.transitVerticalSum +=
            !walled ? legVertical(end, target.start, end.altitude, level)
                     : stopVerticalSeconds(end.altitude, target.start.altitude, settings_.model);
    }
    kept_.push_back(std::move(entry));
    ++next_;
}

// The best way to fly every kept target up to `last`: the best state before some first
// target, and one sortie from there to `last`.
void SortieSplit::solveState(std::size_t last) {
    Kept& state = kept(last);
    const std::size_t line = state.target.line;
    const StraightLegs* legs = nullptr;
    double transits = 0.0;  // horizontal seconds of the transits between first and last
    bool found = false;
    windowStart_ = last;
    double focalLength = state.target.focalLength;  // the sortie's, NaN while none is known
    for (std::size_t first = last; first > base_; --first) {
        const Kept& from = kept(first);
        if (from.target.line != line) break;
        // The window ends where no launch can reach both ends of the sortie (one launch takes
        // it out to the first route and back from the last), and after `horizon` targets, so
        // that a budget and an item limit that never bind still leave it short.
        if (last - first >= settings_.horizon ||
            metresAtLeast(from.target.start, state.target.end) > 2.0 * settings_.maxTransit)
            break;
        if (settings_.oneFocalLength && std::isfinite(from.target.focalLength)) {
            if (std::isfinite(focalLength) && from.target.focalLength != focalLength) break;
            focalLength = from.target.focalLength;
        }
        const Kept& before = kept(first - 1);
        if (state.itemSum - before.itemSum + settings_.sortieItems > settings_.maxItems) break;
        const double speed = settings_.transitSpeed ? *settings_.transitSpeed
                             : legs ? std::min(legs->speed(), from.target.speed)
                                    : from.target.speed;
        if (!legs || speed != legs->speed()) {
            legs = &legsAt(speed);
            transits = transitsAt(first, last, *legs);
        } else {
            transits += legs->seconds(kept(first + 1).transitMetres);
        }
        const double inner = fixedSeconds(first, last) + transits;
        if (inner > settings_.budget) break;
        windowStart_ = first;
        const std::size_t sorties = before.sorties + 1;
        if (found && sorties > state.sorties) continue;
        double bound = settings_.budget;
        if (found && sorties == state.sorties)
            bound = std::min(bound, state.seconds - before.seconds);
        const std::optional<Priced> priced = price(first, last, *legs, inner, bound);
        if (!priced) continue;
        const double seconds = before.seconds + priced->seconds;
        if (found && sorties == state.sorties && seconds >= state.seconds) continue;
        found = true;
        state.sorties = sorties;
        state.seconds = seconds;
        state.first = first;
        state.site = priced->site;
        state.transitSpeed = speed;
        state.sortieSeconds = priced->seconds;
    }
    if (!found) throw std::logic_error("a target that fits alone found no sortie");
}

std::optional<SortieMisfit> SortieSplit::add(const SortieTarget& target) {
    return add(target, reach(target));
}

std::optional<SortieMisfit> SortieSplit::add(const SortieTarget& target,
                                             std::vector<SiteReach> reach) {
    const std::size_t index = added_++;
    const std::size_t items = target.items + settings_.sortieItems;
    if (items > settings_.maxItems)
        return SortieMisfit{index, "its mission needs " + std::to_string(items) +
                                       " items, at most " +
                                       std::to_string(settings_.maxItems) + " are allowed"};
    if (!std::isfinite(target.routeSeconds) || target.routeSeconds < 0.0)
        return SortieMisfit{index, "its flight time is unknown"};
    if (!positiveFinite(target.speed) && !settings_.transitSpeed)
        return SortieMisfit{index, "its speed is not a positive number"};
    push(target, index, std::move(reach));
    const std::size_t last = next_ - 1;
    const StraightLegs& legs =
        legsAt(settings_.transitSpeed ? *settings_.transitSpeed : target.speed);
    const std::optional<Priced> alone = price(last, last, legs, target.routeSeconds,
                                              std::numeric_limits<double>::infinity());
    std::optional<SortieMisfit> misfit;
    if (!alone)
        misfit = SortieMisfit{index, misfitWithoutLaunch(kept(last).reach)};
    else if (!(alone->seconds <= settings_.budget))
        misfit = SortieMisfit{index, "needs " + durationText(alone->seconds) +
                                         " of flight, a battery allows " +
                                         durationText(settings_.budget)};
    if (misfit) {
        kept_.pop_back();
        --next_;
        return misfit;
    }
    solveState(next_ - 1);
    return std::nullopt;
}

// Why no launch serves a target alone: none near both ends of its route, or the near ones
// not below it.
std::string SortieSplit::misfitWithoutLaunch(const std::vector<SiteReach>& reach) const {
    const std::string within =
        " within " + std::to_string(std::llround(settings_.maxTransit)) + " m";
    const std::string own = settings_.fromHome ? "home" : "its launch";
    std::string above;
    std::size_t named = 0;
    for (const SiteReach& site : reach) {
        if (!site.above) continue;
        if (site.site == Sortie::kNoSite)
            return own + " is not below its route: the flight would descend to its route or "
                         "climb to land";
        if (named++ == 3) {
            above += ", ...";
            break;
        }
        above += (above.empty() ? "" : ", ") + std::string("site ") + std::to_string(site.site + 1);
    }
    if (above.empty() && settings_.sites.empty())
        return own + " is not" + within + " of both ends of its route";
    if (above.empty()) return "no launch site" + within + " of both ends of its route";
    return "no launch site" + within + " of both ends of its route is below them (" + above +
           " would descend to its route or climb to land)";
}

// The latest state that every state a later sortie can start from descends from: the later
// targets cannot change the sorties up to it.
std::size_t SortieSplit::decidedState() const {
    const std::size_t last = next_ - 1;
    if (last == 0) return 0;
    std::priority_queue<std::size_t> frontier;
    for (std::size_t state = windowStart_ - 1; state <= last; ++state) frontier.push(state);
    while (true) {
        const std::size_t top = frontier.top();
        frontier.pop();
        while (!frontier.empty() && frontier.top() == top) frontier.pop();
        if (frontier.empty() || top <= emitted_) return std::max(top, emitted_);
        frontier.push(kept(top).first - 1);
    }
}

std::vector<Sortie> SortieSplit::emitUpTo(std::size_t state) {
    std::vector<Sortie> sorties;
    for (std::size_t s = state; s > emitted_;) {
        const Kept& end = kept(s);
        Sortie sortie;
        for (std::size_t p = end.first; p <= s; ++p) sortie.targets.push_back(kept(p).index);
        sortie.site = end.site;
        sortie.seconds = end.sortieSeconds;
        sortie.transitSpeed = end.transitSpeed;
        sortie.items = end.itemSum - kept(end.first - 1).itemSum + settings_.sortieItems;
        sorties.push_back(std::move(sortie));
        s = end.first - 1;
    }
    std::reverse(sorties.begin(), sorties.end());
    emitted_ = state;
    // Nothing before the decided state is read again.
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(state - base_));
    base_ = state;
    return sorties;
}

// Decides the sorties of the best way so far up to half the horizon before the last target,
// and solves the states after them again from there: a decision forced at most once every half
// horizon of targets, each re-solving half a horizon of states.
std::vector<Sortie> SortieSplit::forceDecision() {
    const std::size_t last = next_ - 1;
    const std::size_t keep = std::max<std::size_t>(1, settings_.horizon / 2);
    std::size_t state = last;
    while (state > emitted_ && state + keep > last) state = kept(state).first - 1;
    // A last sortie longer than that: the best way up to a state before it is decided.
    if (state == emitted_ && last > emitted_ + keep) state = last - keep;
    std::vector<Sortie> sorties = emitUpTo(state);
    for (std::size_t p = state + 1; p <= last; ++p) solveState(p);
    undecidedAtLastLook_ = 0;
    return sorties;
}

std::vector<Sortie> SortieSplit::takeDecided() {
    const std::size_t undecided = next_ - 1 - emitted_;
    if (undecided > settings_.horizon) {
        std::vector<Sortie> decided = emitUpTo(decidedState());
        if (!decided.empty()) return decided;
        return forceDecision();
    }
    if (undecided < 2 * undecidedAtLastLook_) return {};
    const std::size_t decided = decidedState();
    undecidedAtLastLook_ = decided == emitted_ ? undecided : 0;
    return emitUpTo(decided);
}

std::vector<Sortie> SortieSplit::finish() { return emitUpTo(next_ - 1); }

}  // namespace tq::cpl::msn
