#pragma once

#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// The flight of one sortie, chained from its targets' own flights (in the order flown):
/// - a Takeoff leg straight up from `launch` to the first route's first altitude (or the
///   launch's altitude, when that is higher);
/// - for each target a Transit leg at `transitSpeed` (the previous route's Return actions, such
///   as clearing the region of interest, as it begins): climbing above the previous route's end
///   when the next route starts higher, then to above the route's start at the higher of the
///   two altitudes; then the target's Route leg with its actions exactly as in its own flight;
/// - a Return leg (the last route's Return actions) to above the launch at the last route's
///   last altitude, and a Landing leg down to the launch.
/// The targets' climb and descent rates are the first flight's. Each flight must hold a Route
/// leg; throws std::invalid_argument otherwise or for no flights.
Flight sortieFlight(const FlightPosition& launch, const std::vector<const Flight*>& flights,
                    double transitSpeed);

}  // namespace tq::cpl::msn
