#pragma once

// Legs between a sortie's routes that fly higher or farther than planned to clear the
// obstacles. The conductors and the no-fly zones answer one question for a leg: which way does
// it take (how high it cruises, and its corners around the zones); the terrain answers how high
// each straight stretch of that way must cruise. The split prices every leg at the answers and
// the sortie's flight is moved and raised by the same answers, so what the split priced is what
// is flown.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/flight/time_model.h"

namespace tq::cpl::msn {

/// The altitude in metres at which a straight level leg from `from` to `to` must cruise to be
/// clear of one obstacle, when it would otherwise fly at `level` metres: `level` itself (or
/// less) where it is clear or the obstacle cannot tell. Called from several threads at once.
using LegCruise = std::function<double(const FlightPosition& from, const FlightPosition& to,
                                       double level)>;

/// The way a leg between two routes is flown: level at `cruise` metres through `corners` (both
/// ends excluded; none for the straight way).
struct LegWay {
    double cruise = 0.0;
    std::vector<FlightPosition> corners;
};

/// The way a leg from `from` (at the altitude where it starts) to `to` (at `level`, the
/// altitude it would fly at) takes clear of the obstacles that raise it or move it sideways:
/// `level` and no corners where it is clear. The answer the sortie's flight is moved by
/// before it is raised over the LegCruise obstacles. Called from several threads at once.
using LegDetour = std::function<LegWay(const FlightPosition& from, const FlightPosition& to,
                                       double level)>;

/// What comes too close to the column straight up from `launch` (on the ground) to `top`
/// metres, flown by a take-off and by a landing there: its words ("2.0 m from tower 3 of
/// \"L7\" at ...") or "" where nothing does. Called from several threads at once.
using LaunchColumn = std::function<std::string(const FlightPosition& launch, double top)>;

/// The highest of `level` and every obstacle's cruise altitude for the leg.
double cruiseAltitude(const std::vector<LegCruise>& obstacles, const FlightPosition& from,
                      const FlightPosition& to, double level);

/// The altitude at which `way` from `from` to `to` cruises once raised over `obstacles`: the
/// highest of its cruise and every obstacle's cruise altitude for each of its straight
/// stretches, flown at the way's cruise.
double cruiseAlong(const std::vector<LegCruise>& obstacles, const FlightPosition& from,
                   const FlightPosition& to, const LegWay& way);

/// Seconds of climbing and descending for a leg from altitude `from` to altitude `to` that
/// cruises at `cruise` on the way (straight up to the highest of the three first, straight down
/// to `to` after), each move as `model` flies a move straight up or down (stopVerticalSeconds).
double raisedVerticalSeconds(double from, double to, double cruise, const TimeModel& model);

/// Raises each transit and the return of a sortie's flight, flown level at its destination's
/// altitude (through the corners it has, such as a zone detour's), to cruiseAlong() its way:
/// the whole leg then climbs above where it starts (the take-off climbs higher, for the first
/// transit), cruises level, and the route after it descends to its start (the landing, after
/// the return). Returns the number of legs raised.
std::size_t raiseLegs(const std::vector<LegCruise>& obstacles, Flight& flight);

}  // namespace tq::cpl::msn
