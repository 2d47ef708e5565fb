#pragma once

#include "host/coordinate.h"
#include "host/export.h"

namespace tq::cpl::msn {

/// Geodesic calculations on the WGS84 ellipsoid (exact to round-off, any distance, any place).
/// Distances in metres, bearings in degrees clockwise from north.
class KESTRAVA_HOST_API GeoSpheroid {
public:
    /// Initial azimuth of the geodesic from `from` to `to`, in degrees in [-180, 180].
    /// NaN when an input is not finite; 0 or 180 along a meridian, and any value for equal points.
    double getBearing(const Coordinate& from, const Coordinate& to) const;

    /// The point reached from `start` after `distance` metres along the geodesic that leaves it at
    /// `bearing` degrees; a negative distance goes the opposite way. The result keeps the start's
    /// fourth value; its altitude is the start's altitude plus `altitudeChange` metres (0.0 keeps
    /// the start's altitude).
    Coordinate getDestination(const Coordinate& start, double distance, double bearing,
                              double altitudeChange) const;

    /// Geodesic distance between two points, in metres (altitudes ignored).
    double getDistance(const Coordinate& from, const Coordinate& to) const;
};

}  // namespace tq::cpl::msn
