#pragma once

// Where a route's photographs are taken: a photograph at every action point and evenly along
// every stripe between them, none on the legs that join the stripes.

#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// Metres within which a waypoint whose action must happen at the point itself (a stripe's
/// ends, a lone action point) counts as reached: close enough for a photograph within a few
/// metres of the point, wide enough that the aircraft never has to turn back for it.
constexpr double kPhotoAcceptanceRadius = 2.0;

/// The number of equal intervals, each at most `gap` metres, that a stripe of `length` metres
/// is cut into: ceil(length / gap), at least 1. A length at most 1 cm over a whole number of
/// gaps counts as that number (its intervals are then up to 1 cm / n longer than the gap).
/// `gap` is above 0.
int photoIntervals(double length, double gap);

/// Adds the photographs of a route to its waypoints (in flying order, their positions and
/// actionPoint set):
/// - with `stripes` (a tower route), consecutive action points pair up into stripes, first
///   with second, third with fourth, also where stripes join without a turn between them. A
///   stripe of length L gets photoIntervals(L, gap) = n intervals: for n = 1 a Photo at each
///   end; else PhotoEvery((L + 1 m) / n) at its start, and a Photo then StopPhotos at its end,
///   so the camera never runs on past it. The metre puts the n-th triggered photograph beyond
///   the end, so that the end gets the one explicit photograph however closely the autopilot
///   reaches it; the last interval is up to a metre shorter than the others. An action point
///   left without a partner is lone.
/// - without `stripes`, every action point is lone.
/// A lone action point gets one Photo. Every waypoint with a photograph action gets the
/// acceptance radius kPhotoAcceptanceRadius.
void addPhotographs(std::vector<FlightWaypoint>& waypoints, double gap, bool stripes);

}  // namespace tq::cpl::msn
