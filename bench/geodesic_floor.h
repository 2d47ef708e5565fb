#pragma once

// The least geodesic work a tower route needs, done with bare GeographicLib calls and plain
// arrays: the yardstick against which the planner's cost is measured.
//
// Per route: one inverse problem (the bearing from the tower to the anchor), two direct problems
// for the base line and two for the shift to the first stripe. Per stripe point after the first
// stripe: one direct problem. Per turn: one local tangent plane set up at the turn, the two
// stripe ends converted into it, and one conversion back to the ellipsoid per turn point.
// No entities, properties, turn geometry or allocation: everything else the planner does is
// overhead over this floor.
//
// The floor with shared lines is lower still: the stripe points that lie on one geodesic from a
// point of the first stripe take one position each on that geodesic, set up once, instead of a
// direct problem each (the same numbers, as a direct problem sets up that geodesic and takes
// that position on it).

#include <cstddef>
#include <vector>

#include "bench/tower_case.h"
#include "host/entity.h"

namespace tq::cpl::msn::bench {

class GeodesicFloor {
public:
    /// The floor of the route that the planner made for `layout`: the turn points are taken
    /// from `route` (turn geometry is not geodesic work), everything else from `layout`.
    /// With `sharedLines`, the later stripes' points are positions on the geodesics from the
    /// first stripe's points instead of direct problems.
    GeodesicFloor(const TowerLayout& layout, const std::vector<Waypoint>& route,
                  bool sharedLines = false);

    /// Does all the calls once, writing every point into the floor's own arrays.
    void run();

    /// The largest distance, in metres, between a stripe point of the last run() and the
    /// matching action point of `route`: near 0 when the floor computes the same stripes.
    double largestStripeMismatch(const std::vector<Waypoint>& route) const;

    /// Number of stripe points (action points of the route).
    std::size_t stripePointCount() const { return stripeLatLon_.size() / 2; }
    /// Number of turn points.
    std::size_t turnPointCount() const { return turnLatLon_.size() / 2; }

private:
    /// A turn's tangent-plane origin and its points in that plane (east, north; metres).
    struct Turn {
        std::size_t lastStripePoint = 0;  ///< the stripe point it leaves from, in flight order
        double originLatitude = 0.0;
        double originLongitude = 0.0;
        std::vector<double> eastNorth;
    };

    void computeStripes();
    void convertTurns();

    TowerLayout layout_;
    bool sharedLines_;
    std::vector<Turn> turns_;
    std::vector<double> stripeLatLon_;    ///< latitude, longitude of every stripe point, in flight order
    std::vector<double> turnLatLon_;      ///< latitude, longitude of every turn point
    std::vector<double> turnEndsPlane_;   ///< x, y of the two stripe ends of every turn
};

}  // namespace tq::cpl::msn::bench
