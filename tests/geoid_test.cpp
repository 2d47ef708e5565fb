// Heights of the EGM96 geoid against the test values that the geoid's publisher gives with its
// interpolation program (geoid heights in metres, from the spherical-harmonic model).

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/geoid.h"

namespace tq::cpl::msn {
namespace {

struct PublishedHeight {
    double longitude;
    double latitude;
    double height;
};

// The published list gives east longitudes in [0, 360).
constexpr PublishedHeight kPublished[] = {
    {269.7791550 - 360.0, 38.6281550, -31.628}, {305.0211140 - 360.0, -14.6212170, -2.969},
    {102.4487290, 46.8743190, -43.575},         {133.8747120, -23.6174460, 15.871},
    {359.9995000 - 360.0, 38.6254730, 50.066},  {0.0023000, -0.4667440, 17.329},
};

// The 15' grid that PROJ interpolates agrees with the harmonic model to a few centimetres.
constexpr double kGridTolerance = 0.1;

TEST(Egm96Geoid, HeightsMatchThePublishedTestValues) {
    const Egm96Geoid geoid;
    for (const PublishedHeight& point : kPublished) {
        SCOPED_TRACE(testing::Message() << point.longitude << ", " << point.latitude);
        EXPECT_NEAR(geoid.height(point.longitude, point.latitude), point.height, kGridTolerance);
        // An ellipsoid height of N is mean sea level; the two conversions undo each other.
        EXPECT_NEAR(geoid.seaLevelHeight(point.longitude, point.latitude, point.height), 0.0,
                    kGridTolerance);
        EXPECT_DOUBLE_EQ(geoid.ellipsoidHeight(point.longitude, point.latitude,
                                               geoid.seaLevelHeight(point.longitude,
                                                                    point.latitude, 500.0)),
                         500.0);
    }
}

TEST(Egm96Geoid, NonFinitePositionsHaveNoHeight) {
    const Egm96Geoid geoid;
    EXPECT_THROW(geoid.height(NAN, 10.0), std::runtime_error);
    EXPECT_THROW(geoid.height(10.0, NAN), std::runtime_error);
}

}  // namespace
}  // namespace tq::cpl::msn
