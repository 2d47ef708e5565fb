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

// The horizontal positions of `way` from `from` to `to` where it is not straight; empty for
// the straight way.
std::vector<FlightPosition> horizontalWay(const FlightPosition& from, const FlightPosition& to,
                                          const LegWay& way) {
    if (way.corners.empty()) return {};
    std::vector<FlightPosition> positions = {from};
    positions.insert(positions.end(), way.corners.begin(), way.corners.end());
    positions.push_back(to);
    for (FlightPosition& p : positions) p.altitude = way.cruise;
    return positions;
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
    const auto timed = [&](double metres, const std::vector<FlightPosition>& way) {
        return legs && !std::isnan(metres) ? wayLegSeconds(way, metres, *legs) : kNaN;
    };
    // The take-off climbs to the higher of the launch and the route's start, and the first
    // transit flies level at that height.
    const auto wayOut = [this](const FlightPosition& launch, const FlightPosition& start) {
        const double level = std::max(launch.altitude, start.altitude);
        return wayOver(launch, start, level, level);
    };
    const auto wayBack = [this](const FlightPosition& end, const FlightPosition& launch) {
        return wayOver(end, launch, end.altitude, end.altitude);
    };
    // A launch is used for a route's end that lies above it only.
    const auto usable = [&](double metres, const FlightPosition& launch,
                            const FlightPosition& end, bool& above) {
        if (!(metres <= limit)) return false;
        if (launch.altitude < end.altitude) return true;
        above = true;
        return false;
    };
    // The site's reach, its ways out and back asked for where they are usable.
    const auto reachOf = [&](std::size_t site, const FlightPosition& launch, double out,
                             double back, bool outUsable, bool backUsable, bool always,
                             bool above) {
        SiteReach r{site, kNaN, kNaN, kNaN, kNaN, speed, kNaN, kNaN, above, {}, {}, {}};
        if (outUsable) r.outMetres = out;
        if (backUsable) r.backMetres = back;
        // A take-off or landing straight through an obstacle cannot be moved: the launch is
        // not used for that way. The column is asked up to the way's own top; the landing of a
        // sortie that ends at another target descends from about the same height.
        const auto columnBlocked = [&](double top) {
            if (!settings_.launchColumn) return false;
            std::string blocked = settings_.launchColumn(launch, top);
            if (blocked.empty()) return false;
            r.blocked = std::move(blocked);
            return true;
        };
        if (outUsable || always) {
            const LegWay way = wayOut(launch, target.start);
            r.outVertical = outVertical(launch, target.start, way);
            if (outUsable &&
                columnBlocked(std::max({launch.altitude, target.start.altitude, way.cruise})))
                r.outMetres = kNaN;
            else if (outUsable)
                r.outWay = horizontalWay(launch, target.start, way);
        }
        if (backUsable || always) {
            const LegWay way = wayBack(target.end, launch);
            r.backVertical = returnVertical(target.end, launch, way);
            if (backUsable && columnBlocked(std::max(target.end.altitude, way.cruise)))
                r.backMetres = kNaN;
            else if (backUsable)
                r.backWay = horizontalWay(target.end, launch, way);
        }
        r.outSeconds = timed(r.outMetres, r.outWay);
        r.backSeconds = timed(r.backMetres, r.backWay);
        return r;
    };
    if (settings_.sites.empty()) {
        const double out = metresBetween(target.ownLaunch, target.start);
        const double back = metresBetween(target.end, target.ownLaunch);
        bool above = false;
        const bool outUsable = usable(out, target.ownLaunch, target.start, above);
        const bool backUsable = usable(back, target.ownLaunch, target.end, above);
        reach.push_back(reachOf(Sortie::kNoSite, target.ownLaunch, out, back, outUsable,
                                backUsable, true, above));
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
        reach.push_back(
            reachOf(index, site, out, back, outUsable, backUsable, false, above));
    }
    return reach;
}

const StraightLegs& SortieSplit::legsAt(double speed) {
    auto known = legsBySpeed_.find(speed);
    if (known == legsBySpeed_.end())
        known = legsBySpeed_.emplace(speed, StraightLegs(speed, settings_.model)).first;
    return known->second;
}


// Seconds of the sortie over kept targets [first, last] that do not depend on its speed: the
// routes and the changes of altitude between them.
double SortieSplit::fixedSeconds(std::size_t first, std::size_t last) const {
    const Kept& to = kept(last);
    return (to.routeSum - kept(first - 1).routeSum) +
           (to.transitVerticalSum - kept(first).transitVerticalSum);
}

// The way a leg from `from` to `to`, leaving at `departure` metres and flying level at
// `level`, takes once the obstacles moved and raised it: as clearing and raiseLegs() fly it,
// asking the same questions.
LegWay SortieSplit::wayOver(const FlightPosition& from, const FlightPosition& to,
                            double departure, double level) const {
    if (!movesLegs()) return {level, {}};
    const FlightPosition start{from.latitude, from.longitude, departure};
    const FlightPosition end{to.latitude, to.longitude, level};
    LegWay way{level, {}};
    if (settings_.detour) way = settings_.detour(start, end, level);
    // A straight way takes the highest answer asked at `level` (the same as at its own cruise,
    // which is at least `level`); one with corners is raised along each of its stretches.
    way.cruise = way.corners.empty()
                     ? std::max(way.cruise, cruiseAltitude(settings_.obstacles, start, end, level))
                     : cruiseAlong(settings_.obstacles, start, end, way);
    return way;
}

// The take-off to the top of the way out (at least the higher of the launch and the route's
// start) and the descent from there to the route's start.
double SortieSplit::outVertical(const FlightPosition& launch, const FlightPosition& start,
                                const LegWay& way) const {
    const double top = std::max({launch.altitude, start.altitude, way.cruise});
    return takeoffSeconds(launch.altitude, top, settings_.model) +
           stopVerticalSeconds(top, start.altitude, settings_.model);
}

// The return flies level at the last route's end altitude (raised where an obstacle needs it)
// to above the launch, then lands.
double SortieSplit::returnVertical(const FlightPosition& end, const FlightPosition& launch,
                                   const LegWay& way) const {
    const double top = std::max(end.altitude, way.cruise);
    return stopVerticalSeconds(end.altitude, top, settings_.model) +
           landingSeconds(top, launch.altitude, settings_.model);
}

// Horizontal seconds of a leg of `metres` straight, or along `way` where it is not straight,
// from rest to rest at the legs' speed.
double SortieSplit::wayLegSeconds(const std::vector<FlightPosition>& way, double metres,
                                  const StraightLegs& legs) const {
    return way.empty() ? legs.seconds(metres)
                       : horizontalDuration(way, legs.speed(), settings_.model);
}

double SortieSplit::outSeconds(const SiteReach& reach, const StraightLegs& legs) const {
    return legs.speed() == reach.speed ? reach.outSeconds
                                       : wayLegSeconds(reach.outWay, reach.outMetres, legs);
}

double SortieSplit::backSeconds(const SiteReach& reach, const StraightLegs& legs) const {
    if (!returnLegs_ && legs.speed() == reach.speed) return reach.backSeconds;
    return returnWaySeconds(reach.backWay, reach.backMetres, legs);
}

// Horizontal seconds of a return of `metres` straight, or along `way`: where the autopilot
// flies its return to launch at a speed of its own (model.returnSpeed), the last stretch, to
// above the launch, at that speed and the corners before it at the transits' speed, as the
// flight is timed.
double SortieSplit::returnWaySeconds(const std::vector<FlightPosition>& way, double metres,
                                     const StraightLegs& legs) const {
    if (!returnLegs_) return wayLegSeconds(way, metres, legs);
    if (way.empty()) return returnLegs_->seconds(metres);
    return returnHorizontalSeconds(way, legs.speed(), settings_.model);
}

// Horizontal seconds of the transit into kept target `into`; a way with corners is timed once
// for each speed.
double SortieSplit::transitSeconds(const Kept& into, const StraightLegs& legs) const {
    if (into.transitWay.empty()) return legs.seconds(into.transitMetres);
    for (const auto& [speed, seconds] : into.transitWaySeconds)
        if (speed == legs.speed()) return seconds;
    const double seconds = horizontalDuration(into.transitWay, legs.speed(), settings_.model);
    into.transitWaySeconds.emplace_back(legs.speed(), seconds);
    return seconds;
}

// Horizontal seconds of the transits between kept targets [first, last].
double SortieSplit::transitsAt(std::size_t first, std::size_t last,
                               const StraightLegs& legs) const {
    double seconds = 0.0;
    for (std::size_t p = first + 1; p <= last; ++p) seconds += transitSeconds(kept(p), legs);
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
    std::vector<FlightPosition> backWay;
    if (first != last) {
        const LegWay way = wayOver(end.end, launch, end.end.altitude, end.end.altitude);
        // The landing comes down from this sortie's own return, which may be higher than the
        // first target's own.
        if (settings_.launchColumn &&
            !settings_.launchColumn(launch, std::max(end.end.altitude, way.cruise)).empty())
            return std::nullopt;
        backVertical = returnVertical(end.end, launch, way);
        backWay = horizontalWay(end.end, launch, way);
    }
    const double seconds =
        outAndInner + backVertical +
        (first == last ? backSeconds(own, legs) : returnWaySeconds(backWay, back, legs));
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
        const double seconds = outSeconds(out, legs) + backSeconds(*back, legs) +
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
        if (walled) {
            entry.transitVerticalSum +=
                stopVerticalSeconds(end.altitude, target.start.altitude, settings_.model);
        } else {
            const LegWay way = wayOver(end, target.start, end.altitude, level);
            entry.transitVerticalSum += raisedVerticalSeconds(end.altitude, target.start.altitude,
                                                              way.cruise, settings_.model);
            entry.transitWay = horizontalWay(end, target.start, way);
        }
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
            transits += transitSeconds(kept(first + 1), *legs);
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
    for (const SiteReach& site : reach)
        if (site.site == Sortie::kNoSite && !site.blocked.empty())
            return "the take-off or landing at " + own + " passes " + site.blocked;
    std::string above;
    std::size_t named = 0;
    std::string blocked;
    for (const SiteReach& site : reach)
        if (blocked.empty() && !site.blocked.empty())
            blocked = "; the take-off or landing at site " + std::to_string(site.site + 1) +
                      " passes " + site.blocked;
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
    if (above.empty()) return "no launch site" + within + " of both ends of its route" + blocked;
    return "no launch site" + within + " of both ends of its route is below them (" + above +
           " would descend to its route or climb to land)" + blocked;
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
