#pragma once

#include <optional>
#include <vector>

class OGRGeometry;

namespace tq::cpl::msn {

/// A point in a local plane, metres east (x) and north (y) of its origin.
struct PlanePoint {
    double x = 0.0;
    double y = 0.0;
};

/// The corners of the shortest path in the plane from `from` to `to` that does not enter the
/// interior of `blocked` (a polygon or multipolygon, holes allowed; the path may run along its
/// boundary and bends only at its vertices). The corners exclude both ends: an empty list means
/// the straight way is clear. None when either end lies inside `blocked` or no path exists.
std::optional<std::vector<PlanePoint>> shortestPathAround(const OGRGeometry& blocked,
                                                          const PlanePoint& from,
                                                          const PlanePoint& to);

}  // namespace tq::cpl::msn
