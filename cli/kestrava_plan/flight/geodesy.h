#pragma once

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// Metres between two positions along the geodesic on the WGS84 ellipsoid (altitudes left out).
double metresBetween(const FlightPosition& from, const FlightPosition& to);

/// The geodesic's azimuth at `from` towards `to`: degrees clockwise from north within
/// [-180, 180]; 0 between coinciding points.
double azimuthBetween(const FlightPosition& from, const FlightPosition& to);

/// The same direction as a bearing: degrees clockwise from north within [0, 360); 0 between
/// coinciding points.
double bearingBetween(const FlightPosition& from, const FlightPosition& to);

}  // namespace tq::cpl::msn
