#pragma once

// Small pieces of flights for tests that build them by hand.

#include <utility>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn::testing {

/// An action of `kind` with `value` (its number: a focal length, a photograph gap, ...).
inline FlightAction action(FlightAction::Kind kind, double value = 0.0) {
    FlightAction made;
    made.kind = kind;
    made.value = value;
    return made;
}

/// A waypoint at `position` with `actions` done there.
inline FlightWaypoint waypoint(const FlightPosition& position,
                               std::vector<FlightAction> actions = {}) {
    FlightWaypoint made;
    made.position = position;
    made.actions = std::move(actions);
    return made;
}

}  // namespace tq::cpl::msn::testing
