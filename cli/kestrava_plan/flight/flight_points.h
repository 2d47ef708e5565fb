#pragma once

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// `ground`'s latitude and longitude at `altitude` metres.
FlightPosition above(const FlightPosition& ground, double altitude);

/// A waypoint at `position` facing `heading` (degrees clockwise from north), with no actions.
FlightWaypoint waypointAt(const FlightPosition& position, double heading);

}  // namespace tq::cpl::msn
