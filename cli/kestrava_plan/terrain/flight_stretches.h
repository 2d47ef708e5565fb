#pragma once

// The parts of a flight around its routes that the terrain check profiles besides the routes
// themselves: the way from the take-off to the first route, the transits between routes and
// the return, each named as messages name it.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// A stretch of a flight outside its routes, flown from its first position to its last.
struct FlightStretch {
    /// How messages name it: "take-off", "transit to target 42", "transit from target 41 to
    /// target 42", "return", "landing" (or "the way to target 42" where nothing leads there).
    std::string name;
    std::size_t leg = 0;  ///< the leg it belongs to (an index into Flight::legs)
    std::vector<FlightPosition> path;  ///< at least two positions
};

/// Whether the climb from the ground at the launch and the descent to it belong to the
/// take-off and the landing: the terrain check leaves them out (they touch the ground by
/// design), the obstacle check keeps them (a launch under a wire or beside a tower is a hazard).
enum class GroundEnds { Left, Kept };

/// The stretches of `flight` outside its routes, in the order flown. Every leg goes on from
/// where the leg before it ends. A take-off starts above the launch (the climb from the ground
/// is not a stretch) and a landing ends above it (the touchdown neither), unless `ground` keeps
/// them: then the take-off starts at the launch and the landing ends there. A route leg is not a
/// stretch, but the way from the end of the leg before it to its first waypoint, where they
/// differ, is part of the stretch before it (the take-off of a one-target flight flies from
/// above the launch to the route's start). What is left with fewer than two positions is no
/// stretch: its one position is where the next part of the flight starts.
std::vector<FlightStretch> flightStretches(const Flight& flight,
                                           GroundEnds ground = GroundEnds::Left);

}  // namespace tq::cpl::msn
