#pragma once

// Purely vertical moves within a flight: a climb straight up where a transit is raised or leads
// to a higher route, a descent straight down onto a route's start. An autopilot blends every
// waypoint into the next leg when it can, so it would start a climb before the point below and
// leave the point above before the climb is done: a photograph at a stripe's end taken metres
// high, a transit that heads for the terrain still climbing. The missions therefore hold at
// both ends of such a move, and the time model counts the stops.

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// Seconds that a mission holds at each end of a purely vertical move (the shortest hold both
/// autopilots keep: ArduPilot stores whole seconds).
constexpr double kVerticalStopSeconds = 1.0;

/// Metres of altitude that make a move straight up or down a move at all.
constexpr double kLeastVerticalMove = 0.5;

/// True when flying from `a` to `b` is a purely vertical move: less than 10 cm apart
/// horizontally and at least 50 cm apart in altitude.
bool isVerticalMove(const FlightPosition& a, const FlightPosition& b);

}  // namespace tq::cpl::msn
