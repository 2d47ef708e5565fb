#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/obstacles/detour_memo.h"
#include "cli/kestrava_plan/obstacles/obstacle_model.h"

namespace tq::cpl::msn {

/// Obstacles farther than this from a path, metres, are not measured: a path's clearance is
/// "more than this" then.
constexpr double kObstacleReach = 100.0;

/// What clearing a flight's legs did.
struct LegClearing {
    std::size_t raised = 0;    ///< legs raised over a conductor or tower
    std::size_t detoured = 0;  ///< legs taken around or over a no-fly zone
    /// The first part of the flight outside its routes still too close to an obstacle, said as
    /// "transit from target 41 to target 42: 6.2 m from conductor ... below 12.6 m, raised to
    /// 540 m"; "" when every part is clear.
    std::string failure;
};

/// Clears the parts of `flight` that may move (take-off, transits, return) of the obstacles:
/// - a leg that comes closer to a conductor or tower than its clearance is flown level at the
///   least altitude that clears them (climbing first where it starts; the route after it
///   descends to its start, as over the terrain);
/// - a leg that enters a no-fly zone (or comes within its clearance) goes around it, on the
///   shortest path around the outlines of every zone in the way kept at their clearances, at
///   the leg's altitude, or over the zones' ceilings where that is shorter (around those still
///   in the way up there).
/// One-target flights get a transit leg from the take-off to the route where that way must move.
/// Each part is then checked again, routes excepted (they do not move: see routeEncounter).
/// Zone detours are taken from, and kept in, `memo` where one is given.
LegClearing clearFlightLegs(const ObstacleModel& model, Flight& flight,
                            DetourMemo* memo = nullptr);

/// The way clearFlightLegs() flies a movable leg.
struct ClearedWay {
    std::vector<FlightPosition> corners;  ///< at `cruise`, both ends excluded
    double cruise = 0.0;                  ///< metres, flown level from above the leg's start
    bool detoured = false;                ///< moved for a no-fly zone (around or over it)
    Encounter moved;                      ///< the encounter that made it move
};

/// The way clearFlightLegs() flies a transit or return whose positions are `path` (where the
/// aircraft is before the leg, then the leg's waypoints; the last is its destination, at the
/// altitude it flies level): from above `path`'s first position, level at the least altitude
/// that clears the conductors and towers, around the no-fly zones in its way or over their
/// ceilings. None where the leg keeps clear as it is, or where no way does (its check says
/// why). Zone detours are taken from, and kept in, `memo` where one is given.
std::optional<ClearedWay> clearedWay(const ObstacleModel& model,
                                     const std::vector<FlightPosition>& path,
                                     DetourMemo* memo = nullptr);

/// The first part of `flight` outside its routes that comes closer to an obstacle than its
/// clearance, said as LegClearing::failure says it; "" when every part keeps clear.
std::string flightLegFailure(const ObstacleModel& model, const Flight& flight);

/// The path of a route leg, as flown from its first waypoint.
std::vector<FlightPosition> routePath(const FlightLeg& leg);

}  // namespace tq::cpl::msn
