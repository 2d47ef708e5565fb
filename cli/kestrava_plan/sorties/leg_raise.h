#pragma once

// Legs between a sortie's routes that fly higher than planned to clear what lies under them.
// Each obstacle (the terrain, the conductors) answers one question for a straight level leg:
// how high must it cruise. The split prices every leg at the answer and the sortie's flight is
// raised by the same answer, so what the split priced is what is flown.

#include <cstddef>
#include <functional>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// The altitude in metres at which a straight level leg from `from` to `to` must cruise to be
/// clear of one obstacle, when it would otherwise fly at `level` metres: `level` itself (or
/// less) where it is clear or the obstacle cannot tell. Called from several threads at once.
using LegCruise = std::function<double(const FlightPosition& from, const FlightPosition& to,
                                       double level)>;

/// The highest of `level` and every obstacle's cruise altitude for the leg.
double cruiseAltitude(const std::vector<LegCruise>& obstacles, const FlightPosition& from,
                      const FlightPosition& to, double level);

/// Seconds of climbing and descending for a leg from altitude `from` to altitude `to` that
/// cruises at `cruise` on the way (climbing to the highest of the three first, descending to
/// `to` after), at `climbRate` and `descentRate` metres per second.
double raisedVerticalSeconds(double from, double to, double cruise, double climbRate,
                             double descentRate);

/// Raises each transit and the return of a sortie's flight, flown level at its destination's
/// altitude, to cruiseAltitude() of the straight leg: the whole leg then climbs above where it
/// starts (the take-off climbs higher, for the first transit), cruises level, and the route
/// after it descends to its start (the landing, after the return). Returns the number of legs
/// raised.
std::size_t raiseLegs(const std::vector<LegCruise>& obstacles, Flight& flight);

}  // namespace tq::cpl::msn
