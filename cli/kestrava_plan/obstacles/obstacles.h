#pragma once

// What a flight must keep clear of besides the ground: the conductors between towers, the
// towers themselves, and the no-fly zones. These are the obstacle model's inputs, in WGS84
// degrees and metres above mean sea level.

#include <limits>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// A point on the ground: WGS84 longitude and latitude, degrees.
struct ZoneVertex {
    double longitude = 0.0;
    double latitude = 0.0;
};

/// One span of a conductor: from one attachment point to the next.
struct ConductorSpan {
    std::string conductor;  ///< the conductor's name ("name", or "feature FID" without one)
    std::string span;       ///< its attachments' numbers along the conductor, from 1: "41-42"
    FlightPosition a;       ///< the first attachment point
    FlightPosition b;       ///< the second
    double sag = 0.0;       ///< metres below the chord at mid-span, >= 0
    double clearance = 0.0; ///< the least distance a flight keeps from it, metres
};

/// A tower: a vertical cylinder around a conductor's attachment point.
struct TowerCylinder {
    std::string name;         ///< "tower 41 of \"L7 phase 2\""
    double latitude = 0.0;    ///< the cylinder's axis
    double longitude = 0.0;
    double radius = 0.0;      ///< metres
    double bottom = 0.0;      ///< metres above mean sea level
    double top = 0.0;         ///< metres above mean sea level
    double clearance = 0.0;   ///< metres
};

/// A zone that no flight may enter: a polygon from its floor to its ceiling.
struct NoFlyZone {
    std::string name;                   ///< "name", or "feature FID" without one
    std::vector<ZoneVertex> ring;       ///< the boundary, at least 3 vertices, not closed
    /// Metres above mean sea level; -infinity for a zone from the ground up.
    double floor = -std::numeric_limits<double>::infinity();
    /// Metres above mean sea level; +infinity for a zone without a ceiling.
    double ceiling = std::numeric_limits<double>::infinity();
    double clearance = 0.0;             ///< the least distance a flight keeps outside it, metres
};

/// Everything a flight keeps clear of.
struct Obstacles {
    std::vector<ConductorSpan> spans;
    std::vector<TowerCylinder> towers;
    std::vector<NoFlyZone> zones;
};

}  // namespace tq::cpl::msn
