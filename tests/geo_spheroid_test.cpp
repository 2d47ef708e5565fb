// The geodesic calculator against published WGS84 figures.
#include <cmath>

#include <gtest/gtest.h>

#include "host/geo_spheroid.h"

namespace tq::cpl::msn {
namespace {

// WGS84: one degree of longitude on the equator is a * pi / 180; the quarter meridian is
// 10 001 965.729 m.
constexpr double kEquatorDegree = 6378137.0 * M_PI / 180.0;
constexpr double kQuarterMeridian = 10001965.729;

TEST(GeoSpheroid, PublishedDistancesAndBearings) {
    const GeoSpheroid geo;
    const Coordinate origin{0.0, 0.0, 25.0, 3.0};
    const Coordinate east{1.0, 0.0, 0.0, 0.0};
    const Coordinate pole{0.0, 90.0, 0.0, 0.0};

    EXPECT_NEAR(geo.getDistance(origin, east), kEquatorDegree, 1e-6);
    EXPECT_NEAR(geo.getDistance(origin, pole), kQuarterMeridian, 1e-3);
    EXPECT_NEAR(geo.getBearing(origin, east), 90.0, 1e-12);
    EXPECT_NEAR(geo.getBearing(origin, pole), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(geo.getBearing(pole, origin)), 180.0, 1e-9);
}

TEST(GeoSpheroid, DestinationGoesBothWaysAndKeepsAltitudeAndMeasure) {
    const GeoSpheroid geo;
    const Coordinate origin{0.0, 0.0, 25.0, 3.0};
    const Coordinate ahead = geo.getDestination(origin, kEquatorDegree, 90.0, 0.0);
    EXPECT_NEAR(ahead.longitude, 1.0, 1e-12);
    EXPECT_NEAR(ahead.latitude, 0.0, 1e-12);
    EXPECT_EQ(ahead.altitude, 25.0);
    EXPECT_EQ(ahead.measure, 3.0);

    const Coordinate behind = geo.getDestination(origin, -kEquatorDegree, 90.0, 0.0);
    EXPECT_NEAR(behind.longitude, -1.0, 1e-12);

    const Coordinate raised = geo.getDestination(origin, 10.0, 0.0, 4.5);
    EXPECT_EQ(raised.altitude, 29.5);

    // Crossing the antimeridian gives a longitude in [-180, 180].
    const Coordinate across =
        geo.getDestination(Coordinate{179.5, 0.0, 0.0, 0.0}, kEquatorDegree, 90.0, 0.0);
    EXPECT_NEAR(across.longitude, -179.5, 1e-9);
}

}  // namespace
}  // namespace tq::cpl::msn
