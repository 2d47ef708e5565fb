#pragma once

#include <cstddef>
#include <string>

#include "cli/kestrava_plan/flight/flight.h"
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
LegClearing clearFlightLegs(const ObstacleModel& model, Flight& flight);

/// The first part of `flight` outside its routes that comes closer to an obstacle than its
/// clearance, said as LegClearing::failure says it; "" when every part keeps clear.
std::string flightLegFailure(const ObstacleModel& model, const Flight& flight);

/// The least altitude, from `level` up, at which a straight level leg from `from` to `to`
/// clears the conductors and towers by their clearances (`level` itself where it does).
double structureCruise(const ObstacleModel& model, const FlightPosition& from,
                       const FlightPosition& to, double level);

/// The path of a route leg, as flown from its first waypoint.
std::vector<FlightPosition> routePath(const FlightLeg& leg);

}  // namespace tq::cpl::msn
