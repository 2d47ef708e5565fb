#include "cli/kestrava_plan/obstacles/leg_clearing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <cpl_string.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/flight/geodesy.h"
#include "cli/kestrava_plan/obstacles/obstacle_failure.h"
#include "cli/kestrava_plan/obstacles/zone_detour.h"
#include "cli/kestrava_plan/terrain/flight_stretches.h"

namespace tq::cpl::msn {
namespace {

// Above the least altitude found clear, metres, so that rounding in the mission and the next
// check's own sampling still leave the clearance.
constexpr double kMargin = 0.5;
// Kept outside a zone beyond its clearance, metres, so that the next check's own sampling and
// the mission's rounding still leave the clearance.
constexpr double kZoneMargin = 1.0;
constexpr int kRaiseSteps = 40;
// The most levels a leg is tried at past the zones: its own and the few ceilings above it.
constexpr std::size_t kMostLevels = 5;

const ObstacleKinds kStructures{true, true, false};
const ObstacleKinds kZones{false, false, true};

bool tooClose(const PathClearance& clearance) {
    return clearance.worst && clearance.worst->tooClose();
}

double horizontalLength(const std::vector<FlightPosition>& path) {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) total += metresBetween(path[i], path[i + 1]);
    return total;
}

double climbing(const std::vector<FlightPosition>& path) {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        total += std::abs(path[i + 1].altitude - path[i].altitude);
    return total;
}

FlightPosition at(const FlightPosition& p, double altitude) {
    return {p.latitude, p.longitude, altitude};
}

// The way a movable leg is flown: straight up where it starts, then through `corners` to
// above its destination, level at `cruise`, and down to the destination's altitude only when
// the destination is where the leg ends (the route after it starts there).
struct Way {
    std::vector<FlightPosition> corners;
    double cruise = 0.0;
};

std::vector<FlightPosition> wayPath(const FlightPosition& from, const FlightPosition& to,
                                    const Way& way) {
    std::vector<FlightPosition> path = {from};
    if (way.cruise != from.altitude) path.push_back(at(from, way.cruise));
    for (const FlightPosition& corner : way.corners) path.push_back(at(corner, way.cruise));
    path.push_back(at(to, way.cruise));
    if (way.cruise != to.altitude) path.push_back(to);
    return path;
}

// The least altitude, from `cruise` up, at which the way clears the conductors and towers.
double clearedCruise(const ObstacleModel& model, const FlightPosition& from,
                     const FlightPosition& to, Way way) {
    for (int step = 0; step < kRaiseSteps; ++step) {
        std::vector<FlightPosition> level = {at(from, way.cruise)};
        for (const FlightPosition& c : way.corners) level.push_back(at(c, way.cruise));
        level.push_back(at(to, way.cruise));
        const PathClearance c = model.clearance(level, kObstacleReach, kStructures);
        if (!tooClose(c)) return way.cruise;
        way.cruise += c.worst->required - c.worst->distance + kMargin;
    }
    return way.cruise;
}

// Where a way may be level past the zones near the straight one: at `cruise`, and over each
// of their ceilings above it (kept as a zone's clearance is).
std::vector<double> zoneLevels(const ObstacleModel& model, const FlightPosition& from,
                               const FlightPosition& to, double cruise) {
    std::vector<double> levels = {cruise};
    const std::vector<FlightPosition> straight = {at(from, cruise), at(to, cruise)};
    for (const std::size_t z : model.zonesNear(straight, kObstacleReach)) {
        const NoFlyZone& zone = model.obstacles().zones[z];
        const double over = zone.ceiling + (zone.clearance + kZoneMargin);
        if (std::isfinite(over) && over > cruise) levels.push_back(over);
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    // Each level costs a search around the zones still in the way there: a layer of many zones
    // with ceilings of their own (buildings, say) would make that cost grow with their square.
    // The lowest few above the leg and the highest are kept: the cheapest climbs, and the one
    // over every zone that has a ceiling.
    if (levels.size() > kMostLevels) {
        levels.erase(levels.begin() + (kMostLevels - 1), levels.end() - 1);
    }
    return levels;
}

// Ways that keep out of the zones, at least as high as `current` flies: at each level, the
// shortest way around the zones still in the way there (straight where none is).
std::vector<Way> zoneWays(const ObstacleModel& model, const FlightPosition& from,
                          const FlightPosition& to, const Way& current) {
    std::vector<Way> ways;
    for (const double level : zoneLevels(model, from, to, current.cruise)) {
        std::optional<std::vector<FlightPosition>> around =
            aroundZones(model, from, to, kZoneMargin, level, kObstacleReach);
        // An end just outside a zone's clearance lies within the kept outline's extra margin:
        // around the outline at the clearance itself, the check after still decides.
        if (!around) around = aroundZones(model, from, to, 0.0, level, kObstacleReach);
        if (around) ways.push_back({*around, level});
    }
    return ways;
}

bool clearOfAll(const ObstacleModel& model, const std::vector<FlightPosition>& path) {
    return !tooClose(model.clearance(path, kObstacleReach));
}

// The zones' detour of a leg from `from` to `to` that flies at `cruise`: the shortest of the
// ways around them or over their ceilings that keeps clear of every obstacle; none where no
// way does.
std::optional<Way> zoneDetour(const ObstacleModel& model, const FlightPosition& from,
                              const FlightPosition& to, double cruise) {
    std::optional<Way> best;
    double bestLength = std::numeric_limits<double>::infinity();
    for (Way candidate : zoneWays(model, from, to, Way{{}, cruise})) {
        candidate.cruise = clearedCruise(model, from, to, candidate);
        const std::vector<FlightPosition> candidatePath = wayPath(from, to, candidate);
        if (!clearOfAll(model, candidatePath)) continue;
        const double length = horizontalLength(candidatePath) + climbing(candidatePath);
        if (length < bestLength) {
            bestLength = length;
            best = candidate;
        }
    }
    return best;
}

std::optional<Way> rememberedDetour(const ObstacleModel& model, const FlightPosition& from,
                                    const FlightPosition& to, double cruise, DetourMemo* memo) {
    if (memo != nullptr)
        if (const auto known = memo->find(from, to, cruise)) {
            if (!*known) return std::nullopt;
            return Way{(*known)->corners, (*known)->cruise};
        }
    const std::optional<Way> detour = zoneDetour(model, from, to, cruise);
    if (memo != nullptr)
        memo->remember(from, to, cruise,
                       detour ? std::optional<ZoneDetour>(ZoneDetour{detour->corners,
                                                                     detour->cruise})
                              : std::nullopt);
    return detour;
}

// Moves leg `leg` (a transit or the return) clear of the obstacles where it can; says what it
// did through `clearing`.
void clearLeg(const ObstacleModel& model, Flight& flight, std::size_t leg, LegClearing& clearing,
              DetourMemo* memo) {
    FlightLeg& flown = flight.legs[leg];
    const std::vector<FlightPosition> path = legPath(flight, leg);
    const std::optional<ClearedWay> cleared = clearedWay(model, path, memo);
    if (!cleared) return;
    const Way way{cleared->corners, cleared->cruise};
    const bool detoured = cleared->detoured;
    const FlightPosition from = path.front();
    double highest = from.altitude;
    for (const FlightPosition& p : path) highest = std::max(highest, p.altitude);
    std::vector<FlightWaypoint> waypoints;
    FlightLeg& previous = flight.legs[leg - 1];
    const FlightWaypoint destination = flown.waypoints.back();
    if (previous.kind == LegKind::Takeoff && !previous.waypoints.empty()) {
        previous.waypoints.back().position.altitude = way.cruise;
    } else if (way.cruise != from.altitude) {
        FlightWaypoint climb;
        climb.position = at(from, way.cruise);
        climb.heading = previous.waypoints.empty() ? destination.heading
                                                   : previous.waypoints.back().heading;
        waypoints.push_back(climb);
    }
    FlightPosition last = at(from, way.cruise);
    for (const FlightPosition& corner : way.corners) {
        FlightWaypoint w;
        w.position = at(corner, way.cruise);
        w.heading = bearingBetween(last, w.position);
        waypoints.push_back(w);
        last = w.position;
    }
    FlightWaypoint end = destination;
    end.position.altitude = way.cruise;
    waypoints.push_back(end);
    flown.waypoints = std::move(waypoints);
    if (detoured)
        ++clearing.detoured;
    else if (way.cruise > highest)
        ++clearing.raised;
    else
        return;
    const std::string obstacle = model.name(cleared->moved.kind, cleared->moved.index);
    std::string note =
        detoured && !way.corners.empty()
            ? "taken around " + obstacle + CPLString().Printf(" at %.0f m", way.cruise)
            : CPLString().Printf("raised to %.0f m over ", way.cruise) + obstacle;
    for (const FlightStretch& stretch : flightStretches(flight))
        if (stretch.leg == leg) note = stretch.name + ": " + note;
    const std::size_t target = flown.target < flight.targets.size() ? flown.target
                                                                     : flight.targets.size() - 1;
    if (!flight.targets.empty()) flight.targets[target].notes.push_back({note, ""});
}

// In a one-target flight the way from the take-off to the route is part of the route leg;
// where it must move it becomes a transit of its own.
void splitTakeoffWay(const ObstacleModel& model, Flight& flight) {
    for (std::size_t leg = 1; leg < flight.legs.size(); ++leg) {
        const FlightLeg& route = flight.legs[leg];
        if (route.kind != LegKind::Route || flight.legs[leg - 1].kind != LegKind::Takeoff ||
            route.waypoints.empty() || flight.legs[leg - 1].waypoints.empty())
            continue;
        const FlightPosition top = flight.legs[leg - 1].waypoints.back().position;
        const FlightPosition start = route.waypoints.front().position;
        if (top.latitude == start.latitude && top.longitude == start.longitude) continue;
        if (!tooClose(model.clearance({top, start}, kObstacleReach))) continue;
        FlightLeg transit;
        transit.kind = LegKind::Transit;
        transit.speed = route.speed;
        transit.target = route.target;
        FlightWaypoint w;
        w.position = start;
        w.heading = bearingBetween(top, start);
        transit.waypoints.push_back(w);
        flight.legs.insert(flight.legs.begin() + static_cast<std::ptrdiff_t>(leg), transit);
        return;
    }
}

}  // namespace

std::optional<ClearedWay> clearedWay(const ObstacleModel& model,
                                     const std::vector<FlightPosition>& path, DetourMemo* memo) {
    if (path.size() < 2) return std::nullopt;
    // The way is rebuilt from where the aircraft is before any climb of the leg's own.
    const FlightPosition& from = path.front();
    const FlightPosition& to = path.back();
    double highest = from.altitude;
    for (const FlightPosition& p : path) highest = std::max(highest, p.altitude);
    const PathClearance before = model.clearance(path, kObstacleReach);
    if (!tooClose(before)) return std::nullopt;
    ClearedWay cleared;
    cleared.moved = *before.worst;
    if (tooClose(model.clearance(path, kObstacleReach, kZones))) {
        const std::optional<Way> detour = rememberedDetour(model, from, to, highest, memo);
        if (!detour) return std::nullopt;  // the check after says why
        cleared.corners = detour->corners;
        cleared.cruise = detour->cruise;
        cleared.detoured = true;
    } else {
        cleared.cruise = clearedCruise(model, from, to, Way{{}, highest});
    }
    return cleared;
}

std::vector<FlightPosition> routePath(const FlightLeg& leg) {
    std::vector<FlightPosition> path;
    path.reserve(leg.waypoints.size());
    for (const FlightWaypoint& w : leg.waypoints) path.push_back(w.position);
    return path;
}

LegClearing clearFlightLegs(const ObstacleModel& model, Flight& flight, DetourMemo* memo) {
    LegClearing clearing;
    splitTakeoffWay(model, flight);
    for (std::size_t leg = 1; leg < flight.legs.size(); ++leg) {
        const LegKind kind = flight.legs[leg].kind;
        if ((kind == LegKind::Transit || kind == LegKind::Return) &&
            !flight.legs[leg].waypoints.empty())
            clearLeg(model, flight, leg, clearing, memo);
    }
    clearing.failure = flightLegFailure(model, flight);
    return clearing;
}

std::string flightLegFailure(const ObstacleModel& model, const Flight& flight) {
    for (const FlightStretch& stretch : flightStretches(flight, GroundEnds::Kept)) {
        const PathClearance c = model.clearance(stretch.path, kObstacleReach);
        if (!tooClose(c)) continue;
        std::string failure = stretch.name + ": " + encounterText(model, *c.worst);
        const LegKind kind = flight.legs[stretch.leg].kind;
        if (kind == LegKind::Transit || kind == LegKind::Return) {
            double highest = -std::numeric_limits<double>::infinity();
            for (const FlightPosition& p : stretch.path) highest = std::max(highest, p.altitude);
            failure += CPLString().Printf(", flown at up to %.0f m", highest);
        }
        return failure;
    }
    return {};
}

}  // namespace tq::cpl::msn
