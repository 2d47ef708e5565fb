#include "cli/kestrava_plan/sorties/sortie_terrain.h"

#include <vector>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/terrain/terrain_failure.h"
#include "cli/kestrava_plan/terrain/terrain_profile.h"

namespace tq::cpl::msn {
namespace {

std::string targetName(const Flight& flight, std::size_t target) {
    return target < flight.targets.size() ? "target " + flight.targets[target].id : "a target";
}

// The target whose route the leg before `leg` flew, or kNoTarget after the take-off.
std::size_t routeBefore(const Flight& flight, std::size_t leg) {
    for (std::size_t i = leg; i-- > 0;)
        if (flight.legs[i].kind == LegKind::Route) return flight.legs[i].target;
    return FlightLeg::kNoTarget;
}

std::string legName(const Flight& flight, std::size_t leg) {
    const FlightLeg& flown = flight.legs[leg];
    const std::size_t before = routeBefore(flight, leg);
    switch (flown.kind) {
        case LegKind::Takeoff: return "take-off";
        case LegKind::Transit:
            return "transit from " +
                   (before == FlightLeg::kNoTarget ? std::string("the launch")
                                                   : targetName(flight, before)) +
                   " to " + targetName(flight, flown.target);
        case LegKind::Return: return "return from " + targetName(flight, before);
        case LegKind::Route: return "route of " + targetName(flight, flown.target);
        case LegKind::Landing: return "landing";
    }
    return "leg";
}

// The positions a leg is checked along: the take-off at its top only, as it starts on the
// ground; the others from where the leg before ended.
std::vector<Coordinate> checkedPath(const Flight& flight, std::size_t leg) {
    std::vector<FlightPosition> path = legPath(flight, leg);
    if (flight.legs[leg].kind == LegKind::Takeoff && !path.empty()) path.erase(path.begin());
    std::vector<Coordinate> points;
    points.reserve(path.size());
    for (const FlightPosition& p : path)
        points.push_back(Coordinate{p.longitude, p.latitude, p.altitude});
    return points;
}

// Above the highest terrain sampled, so that the terrain between the samples (at most half a
// pixel apart) and the rounding of the check's own samples still leave the clearance.
constexpr double kSamplingMargin = 1.0;

// The altitude that a straight level leg from `from` to `to`, flown at `altitude`, needs over
// the terrain: `altitude` itself where it is clear enough or the terrain is unknown.
double clearedAltitude(const TerrainModel& terrain, const FlightPosition& from,
                       const FlightPosition& to, double altitude, double minClearance) {
    const std::vector<Coordinate> level = {{from.longitude, from.latitude, altitude},
                                           {to.longitude, to.latitude, altitude}};
    const TerrainProfile profile = profileRoute(terrain, level);
    if (!profile.least || profile.least->clearance >= minClearance) return altitude;
    return altitude - profile.least->clearance + minClearance + kSamplingMargin;
}

// The terrain check's words for a route, said of the leg instead.
std::string alongTheLeg(std::string reason) {
    for (const char* const word : {" along the route", " of the route"}) {
        const std::string route = word;
        const std::string leg = route.substr(0, route.size() - 5) + "leg";
        for (std::size_t at = reason.find(route); at != std::string::npos;
             at = reason.find(route, at + leg.size()))
            reason.replace(at, route.size(), leg);
    }
    return reason;
}

}  // namespace

std::string sortieTerrainFailure(const TerrainModel& terrain, const Flight& flight,
                                 double minClearance) {
    for (std::size_t leg = 0; leg < flight.legs.size(); ++leg) {
        const LegKind kind = flight.legs[leg].kind;
        if (kind == LegKind::Route || kind == LegKind::Landing) continue;
        const std::vector<Coordinate> path = checkedPath(flight, leg);
        if (path.empty()) continue;
        const std::string reason =
            terrainFailure(profileRoute(terrain, path), minClearance);
        if (!reason.empty()) return legName(flight, leg) + ": " + alongTheLeg(reason);
    }
    return {};
}

LegCruise terrainCruise(const TerrainModel& terrain, double minClearance) {
    return [&terrain, minClearance](const FlightPosition& from, const FlightPosition& to,
                                    double level) {
        return clearedAltitude(terrain, from, to, level, minClearance);
    };
}

std::size_t raiseOverTerrain(const TerrainModel& terrain, Flight& flight, double minClearance) {
    return raiseLegs({terrainCruise(terrain, minClearance)}, flight);
}

}  // namespace tq::cpl::msn
