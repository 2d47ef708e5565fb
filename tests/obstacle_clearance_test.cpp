// How close a leg comes to a conductor's catenary envelope, a tower's cylinder and a no-fly
// zone's prism, against references computed here: the envelope as catenaries with sags from 0
// to the span's, each 0.25 m apart, sampled every 0.25 m along the span's geodesic, against the
// leg sampled every 0.25 m along its geodesic; towers and zones by hand-worked geometry.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/obstacles/obstacle_model.h"

namespace tq::cpl::msn {
namespace {

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

struct Point3 {
    double x, y, z;
};

Point3 centred(double latitude, double longitude, double height) {
    Point3 p{};
    GeographicLib::Geocentric::WGS84().Forward(latitude, longitude, height, p.x, p.y, p.z);
    return p;
}

// The height of the catenary through (0, zA) and (L, zB) that sags `sag` below the chord at
// mid-span, at x: its parameter found by bisection on the sag, which falls as it grows.
class ReferenceCatenary {
public:
    ReferenceCatenary(double length, double zA, double zB, double sag)
        : length_(length), zA_(zA), zB_(zB), sag_(sag) {
        if (sag <= 0.0) return;
        double lo = 1e-2, hi = 1e9;
        for (int i = 0; i < 300; ++i) {
            const double c = std::sqrt(lo * hi);
            (sagOf(c) > sag ? lo : hi) = c;
        }
        c_ = std::sqrt(lo * hi);
    }
    double height(double x) const {
        if (sag_ <= 0.0) return zA_ + (zB_ - zA_) * x / length_;
        return heightWith(c_, x);
    }

private:
    double heightWith(double c, double x) const {
        const double h = zB_ - zA_;
        const double x0 =
            length_ / 2 - c * std::asinh(h / (2 * c * std::sinh(length_ / (2 * c))));
        return zA_ + c * (std::cosh((x - x0) / c) - std::cosh(x0 / c));
    }
    double sagOf(double c) const { return (zA_ + zB_) / 2 - heightWith(c, length_ / 2); }

    double length_, zA_, zB_, sag_, c_ = 0.0;
};

struct SpanCase {
    const char* name;
    double latitude, longitude;  // attachment A
    double azimuth;              // from A to B, degrees
    double length;               // metres along the geodesic
    double zA, zB;               // attachment altitudes
    double sagRatio;             // of the length
    // The leg: through the point `crossAt` of the span's length from A, offset `offset` metres
    // to the right of the span, on azimuth azimuth + `turn`, `legLength` long, its middle there.
    double crossAt, offset, turn, legLength;
    double startAltitude, endAltitude;
    bool uniqueNearest;  // the nearest point of the leg is a point, not a stretch
};

// A 300 m span; sag of 8 % is 24 m. Its chord at mid-span is at 50 m on the level span.
const SpanCase kSpans[] = {
    {"LevelTautAcrossAbove", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.0, 0.5, 0.0, 90.0, 60.0,
     51.5, 51.5, true},
    {"LevelSaggingJustAboveTheTop", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.08, 0.5, 0.0, 90.0,
     60.0, 50.5, 50.5, true},
    {"LevelSaggingJustBelowTheTop", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.08, 0.5, 0.0, 90.0,
     60.0, 49.5, 49.5, false},
    {"LevelSaggingUnderTheEnvelope", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.08, 0.5, 0.0, 90.0,
     60.0, 24.5, 24.5, true},
    {"LevelSaggingObliqueClimbing", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.08, 0.3, 0.0, 50.0,
     80.0, 20.0, 70.0, false},
    {"InclinedTautAcross", -33.0, 151.0, 120.0, 300.0, 30.0, 80.0, 0.0, 0.25, 0.0, 90.0, 60.0,
     45.0, 45.0, true},
    {"InclinedSaggingJustAbove", -33.0, 151.0, 120.0, 300.0, 30.0, 80.0, 0.08, 0.5, 0.0, 90.0,
     60.0, 56.0, 56.0, true},
    {"InclinedSaggingBelowTheLowEnd", -33.0, 151.0, 120.0, 300.0, 30.0, 80.0, 0.08, 0.1, 0.0,
     90.0, 60.0, 15.0, 15.0, true},
    {"AlongTheSpanBeside", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.08, 0.5, 8.0, 0.0, 280.0,
     40.0, 40.0, false},
    {"AlongTheSpanAbove", 47.0, 8.0, 30.0, 300.0, 50.0, 50.0, 0.08, 0.5, 0.0, 0.0, 280.0, 53.0,
     53.0, false},
    {"AcrossTheAntimeridian", 10.0, 179.999, 90.0, 300.0, 60.0, 60.0, 0.04, 0.5, 0.0, 60.0,
     80.0, 61.0, 61.0, true},
    {"AlongTheSpanAcrossTheAntimeridian", 10.0, 179.999, 90.0, 300.0, 60.0, 60.0, 0.04, 0.5,
     3.0, 0.0, 200.0, 59.0, 57.0, false},
};

struct Reference {
    double distance = std::numeric_limits<double>::infinity();
    double along = 0.0;
};

// The dense reference: every pair of a leg sample and an envelope sample.
Reference denseReference(const SpanCase& c, const std::vector<FlightPosition>& leg) {
    constexpr double kStep = 0.25;
    const GeographicLib::GeodesicLine span =
        earth().DirectLine(c.latitude, c.longitude, c.azimuth, c.length);
    const double sag = c.sagRatio * c.length;
    std::vector<Point3> envelope;
    for (double s = 0.0; s <= sag + 1e-9; s += kStep) {
        const ReferenceCatenary curve(c.length, c.zA, c.zB, s);
        for (double x = 0.0; x <= c.length + 1e-9; x += kStep) {
            double latitude = 0.0, longitude = 0.0;
            span.Position(x, latitude, longitude);
            envelope.push_back(centred(latitude, longitude, curve.height(x)));
        }
        if (sag <= 0.0) break;
    }
    const GeographicLib::GeodesicLine line = earth().InverseLine(
        leg[0].latitude, leg[0].longitude, leg[1].latitude, leg[1].longitude);
    Reference best;
    for (double along = 0.0; along <= line.Distance() + 1e-9; along += kStep) {
        double latitude = 0.0, longitude = 0.0;
        line.Position(along, latitude, longitude);
        const double altitude =
            leg[0].altitude + (leg[1].altitude - leg[0].altitude) * along / line.Distance();
        const Point3 p = centred(latitude, longitude, altitude);
        for (const Point3& q : envelope) {
            const double d2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) +
                              (p.z - q.z) * (p.z - q.z);
            if (d2 < best.distance * best.distance) best = {std::sqrt(d2), along};
        }
    }
    return best;
}

class SpanClearance : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanClearance, IsWithinATenthOfTheDenseReference) {
    const SpanCase& c = GetParam();
    ConductorSpan span;
    span.conductor = "L7";
    span.span = "41-42";
    span.a = {c.latitude, c.longitude, c.zA};
    double bLatitude = 0.0, bLongitude = 0.0;
    earth().Direct(c.latitude, c.longitude, c.azimuth, c.length, bLatitude, bLongitude);
    span.b = {bLatitude, bLongitude, c.zB};
    span.sag = c.sagRatio * c.length;
    span.clearance = 10.0;

    double crossLatitude = 0.0, crossLongitude = 0.0, azimuthThere = 0.0;
    const GeographicLib::GeodesicLine line =
        earth().DirectLine(c.latitude, c.longitude, c.azimuth, c.length);
    line.Position(c.crossAt * c.length, crossLatitude, crossLongitude, azimuthThere);
    earth().Direct(crossLatitude, crossLongitude, azimuthThere + 90.0, c.offset, crossLatitude,
                   crossLongitude, azimuthThere);
    const double legAzimuth = azimuthThere - 90.0 + c.turn;
    std::vector<FlightPosition> leg(2);
    earth().Direct(crossLatitude, crossLongitude, legAzimuth + 180.0, c.legLength / 2,
                   leg[0].latitude, leg[0].longitude);
    earth().Direct(crossLatitude, crossLongitude, legAzimuth, c.legLength / 2, leg[1].latitude,
                   leg[1].longitude);
    leg[0].altitude = c.startAltitude;
    leg[1].altitude = c.endAltitude;

    Obstacles obstacles;
    obstacles.spans.push_back(span);
    const ObstacleModel model(obstacles);
    const PathClearance clearance = model.clearance(leg, 100.0);
    const Reference reference = denseReference(c, leg);
    ASSERT_TRUE(clearance.nearest) << "reference " << reference.distance;
    EXPECT_NEAR(clearance.nearest->distance, reference.distance, 0.1);
    EXPECT_LE(clearance.nearest->distance, reference.distance + 0.01);
    if (c.uniqueNearest) {
        EXPECT_NEAR(clearance.nearest->along, reference.along, 1.0);
    }
    EXPECT_EQ(clearance.nearest->kind, ObstacleKind::Conductor);
    EXPECT_EQ(model.name(ObstacleKind::Conductor, 0), "conductor \"L7\" (span 41-42)");
    EXPECT_EQ(clearance.worst->tooClose(), reference.distance < 10.0);
}

INSTANTIATE_TEST_SUITE_P(Obstacles, SpanClearance, ::testing::ValuesIn(kSpans),
                         [](const auto& info) { return std::string(info.param.name); });

struct TowerCase {
    const char* name;
    double offset;     // metres east of the axis where the leg, running north, passes closest
    double altitude;   // the leg's, level
    double expected;   // metres, by hand
};

// A cylinder of radius 6 m from 100 m to 160 m.
const TowerCase kTowers[] = {
    {"GrazedAtMidHeight", 6.3, 130.0, 0.3},
    {"GrazedAtItsFoot", 6.2, 100.0, 0.2},
    {"OverTheTop", 0.0, 162.0, 2.0},
    {"PastTheTopEdge", 9.0, 164.0, 5.0},   // 3 m out, 4 m up
    {"UnderTheBottomEdge", 10.0, 97.0, 5.0},  // 4 m out, 3 m down
    {"Through", 2.0, 120.0, 0.0},
};

class TowerClearance : public ::testing::TestWithParam<TowerCase> {};

TEST_P(TowerClearance, IsTheHandWorkedDistance) {
    const TowerCase& c = GetParam();
    Obstacles obstacles;
    obstacles.towers.push_back({"tower 41 of \"L7\"", 46.5, 7.5, 6.0, 100.0, 160.0, 10.0});
    const ObstacleModel model(obstacles);
    double latitude = 0.0, longitude = 0.0;
    earth().Direct(46.5, 7.5, 90.0, c.offset, latitude, longitude);
    std::vector<FlightPosition> leg(2);
    earth().Direct(latitude, longitude, 180.0, 80.0, leg[0].latitude, leg[0].longitude);
    earth().Direct(latitude, longitude, 0.0, 120.0, leg[1].latitude, leg[1].longitude);
    leg[0].altitude = leg[1].altitude = c.altitude;
    const PathClearance clearance = model.clearance(leg, 50.0);
    ASSERT_TRUE(clearance.nearest);
    EXPECT_NEAR(clearance.nearest->distance, c.expected, 0.02);
    // Where the leg passes over or through the cylinder, every point above its disc is nearest.
    const double stretch = c.offset < 6.0 ? std::sqrt(36.0 - c.offset * c.offset) : 0.0;
    EXPECT_NEAR(clearance.nearest->along, 80.0, stretch + 0.5);
    EXPECT_EQ(model.name(ObstacleKind::Tower, 0), "tower 41 of \"L7\"");
}

INSTANTIATE_TEST_SUITE_P(Obstacles, TowerClearance, ::testing::ValuesIn(kTowers),
                         [](const auto& info) { return std::string(info.param.name); });

struct ZoneCase {
    const char* name;
    double east;       // metres east of the square's centre that the leg, running north, is
    double start;      // its altitudes at the south and north ends
    double end;
    double expected;   // metres, by hand
};

// A square 200 m on a side around (0.5, 20.0), from 50 m to 120 m above mean sea level; the
// legs run north from 300 m south of its centre to 300 m north.
const ZoneCase kZones[] = {
    {"Beside", 120.0, 80.0, 80.0, 20.0},
    {"Over", 0.0, 130.0, 130.0, 10.0},
    {"UnderItsFloor", 50.0, 44.0, 44.0, 6.0},
    {"PastTheUpperEdge", 106.0, 128.0, 128.0, 10.0},  // 6 m out, 8 m up
    {"Through", 0.0, 80.0, 80.0, 0.0},
    {"ClimbingIntoIt", 0.0, 20.0, 140.0, 0.0},
};

class ZoneClearance : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneClearance, IsTheHandWorkedDistance) {
    const ZoneCase& c = GetParam();
    NoFlyZone zone;
    zone.name = "Airfield";
    zone.floor = 50.0;
    zone.ceiling = 120.0;
    for (const auto& [east, north] : {std::pair{-100.0, -100.0}, std::pair{100.0, -100.0},
                                      std::pair{100.0, 100.0}, std::pair{-100.0, 100.0}}) {
        double latitude = 0.0, longitude = 0.0;
        earth().Direct(0.5, 20.0, 90.0, east, latitude, longitude);
        earth().Direct(latitude, longitude, 0.0, north, latitude, longitude);
        zone.ring.push_back({longitude, latitude});
    }
    Obstacles obstacles;
    obstacles.zones.push_back(zone);
    const ObstacleModel model(obstacles);
    double latitude = 0.0, longitude = 0.0;
    earth().Direct(0.5, 20.0, 90.0, c.east, latitude, longitude);
    std::vector<FlightPosition> leg(2);
    earth().Direct(latitude, longitude, 180.0, 300.0, leg[0].latitude, leg[0].longitude);
    earth().Direct(latitude, longitude, 0.0, 300.0, leg[1].latitude, leg[1].longitude);
    leg[0].altitude = c.start;
    leg[1].altitude = c.end;
    const PathClearance clearance = model.clearance(leg, 50.0);
    ASSERT_TRUE(clearance.nearest);
    EXPECT_NEAR(clearance.nearest->distance, c.expected, 0.05);
    EXPECT_EQ(model.name(ObstacleKind::Zone, 0), "no-fly zone \"Airfield\"");
}

INSTANTIATE_TEST_SUITE_P(Obstacles, ZoneClearance, ::testing::ValuesIn(kZones),
                         [](const auto& info) { return std::string(info.param.name); });

// Beside a level span of 300 m sagging 24 m at its middle: its envelope's heights, within the
// reach of its plane and between its towers only.
TEST(ConductorHeights, AreTheEnvelopesBesideAPointWithinReach) {
    Obstacles obstacles;
    ConductorSpan span;
    span.conductor = "L7";
    span.span = "1-2";
    span.a = {47.0, 8.0, 50.0};
    earth().Direct(47.0, 8.0, 0.0, 300.0, span.b.latitude, span.b.longitude);
    span.b.altitude = 50.0;
    span.sag = 24.0;
    obstacles.spans.push_back(span);
    const ObstacleModel model(obstacles);
    const auto at = [&](double along, double east) {
        FlightPosition p;
        earth().Direct(47.0, 8.0, 0.0, along, p.latitude, p.longitude);
        earth().Direct(p.latitude, p.longitude, 90.0, east, p.latitude, p.longitude);
        p.altitude = 120.0;
        return p;
    };
    const auto middle = model.conductorHeights(at(150.0, 30.0), 50.0);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->first, 50.0 - 24.0, 0.01);
    EXPECT_NEAR(middle->second, 50.0, 0.01);
    EXPECT_FALSE(model.conductorHeights(at(150.0, 60.0), 50.0));   // beyond the reach
    EXPECT_FALSE(model.conductorHeights(at(320.0, 10.0), 50.0));   // past the tower
}

// Among many spans the index finds the one the leg passes; one farther than the reach is not
// measured at all; and the worst encounter is the one short of its own clearance, not the
// nearest.
TEST(ObstacleIndex, FindsTheSpanPassedAmongManyAndHonoursEachClearance) {
    Obstacles obstacles;
    for (int i = 0; i < 2000; ++i) {
        ConductorSpan span;
        span.conductor = "far " + std::to_string(i);
        span.span = "1-2";
        span.a = {40.0 + 0.01 * (i / 50), -3.0 + 0.01 * (i % 50), 40.0};
        span.b = {span.a.latitude + 0.002, span.a.longitude, 40.0};
        span.clearance = 5.0;
        obstacles.spans.push_back(span);
    }
    // Two spans running north at 40.2055 N, -2.8 E: a 20 kV one 6 m east of the leg (needs 5 m)
    // and a 400 kV one 9 m west of it (needs 12.6 m).
    const auto near = [&](const char* name, double east, double clearance) {
        ConductorSpan span;
        span.conductor = name;
        span.span = "3-4";
        double latitude = 0.0, longitude = 0.0;
        earth().Direct(40.2055, -2.8, 90.0, east, latitude, longitude);
        span.a = {latitude, longitude, 60.0};
        span.b = {latitude + 0.002, longitude, 60.0};
        span.clearance = clearance;
        obstacles.spans.push_back(span);
    };
    near("20 kV", 6.0, 5.0);
    near("400 kV", -9.0, 12.6);
    const ObstacleModel model(obstacles);
    const std::vector<FlightPosition> leg = {{40.2055, -2.8, 60.0}, {40.2075, -2.8, 60.0}};
    const PathClearance clearance = model.clearance(leg, 30.0);
    ASSERT_TRUE(clearance.nearest && clearance.worst);
    EXPECT_EQ(obstacles.spans[clearance.nearest->index].conductor, "20 kV");
    EXPECT_NEAR(clearance.nearest->distance, 6.0, 0.05);
    EXPECT_EQ(obstacles.spans[clearance.worst->index].conductor, "400 kV");
    EXPECT_NEAR(clearance.worst->distance, 9.0, 0.05);
    EXPECT_TRUE(clearance.worst->tooClose());

    const std::vector<FlightPosition> away = {{40.2055, -2.7, 60.0}, {40.2075, -2.7, 60.0}};
    const PathClearance none = model.clearance(away, 30.0);
    EXPECT_FALSE(none.nearest);
    EXPECT_FALSE(none.worst);
}

}  // namespace
}  // namespace tq::cpl::msn
