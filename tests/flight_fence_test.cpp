// The fence a flight's mission carries: one inclusion polygon that never cuts a leg buffered by
// the margin, within the vertex limit however the flight winds; one exclusion polygon per zone
// near the flight; and its encoding in the plan's fence section. Containment is checked with
// GEOS on the legs sampled every 5 m, in a tangent plane of the test's own.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <GeographicLib/LocalCartesian.hpp>
#include <cpl_json.h>
#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include "cli/kestrava_plan/obstacles/flight_fence.h"
#include "cli/kestrava_plan/sinks/mission/mission_formats.h"

namespace tq::cpl::msn {
namespace {

FlightWaypoint at(double latitude, double longitude) {
    FlightWaypoint w;
    w.position = {latitude, longitude, 50.0};
    return w;
}

// A launch, a take-off, and a route of `stripes` stripes 300 m long, 20 m apart, zig-zagging
// east of it, and the return.
Flight windingFlight(int stripes) {
    Flight f;
    f.launch = {47.0, 8.0, 400.0};
    FlightLeg takeoff;
    takeoff.kind = LegKind::Takeoff;
    takeoff.waypoints = {at(47.0, 8.0)};
    FlightLeg route;
    route.kind = LegKind::Route;
    const double metreLat = 1.0 / 111200.0, metreLon = 1.0 / 75850.0;
    for (int i = 0; i < stripes; ++i) {
        const double east = 200.0 + 20.0 * i;
        route.waypoints.push_back(at(47.0 + (i % 2 ? 300 : 0) * metreLat, 8.0 + east * metreLon));
        route.waypoints.push_back(at(47.0 + (i % 2 ? 0 : 300) * metreLat, 8.0 + east * metreLon));
    }
    FlightLeg back;
    back.kind = LegKind::Return;
    back.waypoints = {at(47.0, 8.0)};
    f.legs = {takeoff, route, back};
    return f;
}

struct Flat {
    GeographicLib::LocalCartesian plane{47.0, 8.0, 0.0};
    void add(OGRLineString& line, double latitude, double longitude) const {
        double x = 0, y = 0, z = 0;
        plane.Forward(latitude, longitude, 0.0, x, y, z);
        line.addPoint(x, y);
    }
};

OGRPolygon polygonOf(const FencePolygon& fence, const Flat& flat) {
    OGRLineString line;
    for (const FenceVertex& v : fence.vertices) flat.add(line, v.latitude, v.longitude);
    OGRLinearRing ring;
    for (int i = 0; i < line.getNumPoints(); ++i) ring.addPoint(line.getX(i), line.getY(i));
    ring.closeRings();
    OGRPolygon polygon;
    polygon.addRing(&ring);
    return polygon;
}

OGRLineString flatPath(const Flight& flight, const Flat& flat) {
    OGRLineString path;
    flat.add(path, flight.launch.latitude, flight.launch.longitude);
    for (const FlightLeg& leg : flight.legs)
        for (const FlightWaypoint& w : leg.waypoints)
            flat.add(path, w.position.latitude, w.position.longitude);
    return path;
}

// The least distance from the flight's path, sampled every 5 m, to the outside of `fence`;
// negative where a sample lies outside.
double leastInsideDistance(const Flight& flight, const FencePolygon& fence) {
    const Flat flat;
    const OGRPolygon polygon = polygonOf(fence, flat);
    OGRLineString path = flatPath(flight, flat);
    path.segmentize(5.0);
    const OGRLinearRing* ring = polygon.getExteriorRing();
    OGRLineString boundary;
    for (int i = 0; i < ring->getNumPoints(); ++i) boundary.addPoint(ring->getX(i), ring->getY(i));
    double least = INFINITY;
    for (int i = 0; i < path.getNumPoints(); ++i) {
        OGRPoint p(path.getX(i), path.getY(i));
        const double d = p.Distance(&boundary);
        least = std::min(least, p.Within(&polygon) ? d : -d);
    }
    return least;
}

// windingFlight() whose return flies back through the route's waypoints, each twice (a climb
// and a level point above one place), as a way taken around a zone out and back does: the
// legs' buffers meet in vertices a hair apart.
Flight retracedFlight(int stripes) {
    Flight f = windingFlight(stripes);
    FlightLeg& back = f.legs.back();
    back.waypoints.clear();
    const std::vector<FlightWaypoint>& route = f.legs[1].waypoints;
    for (auto w = route.rbegin(); w != route.rend(); ++w) {
        back.waypoints.push_back(*w);
        back.waypoints.push_back(*w);
    }
    back.waypoints.push_back(at(47.0, 8.0));
    return f;
}

struct FenceCase {
    const char* name;
    int stripes;
    double margin;
    std::size_t maxPoints;
    double areaRatio;  // at most this many times the buffered legs' own area
    bool retraced = false;  // retracedFlight() instead of windingFlight()
};

const FenceCase kFences[] = {
    {"ShortRouteDefaults", 2, 30.0, 60, 1.05},
    {"WindingRouteDefaults", 25, 30.0, 60, 1.1},
    {"WindingRouteFewPoints", 25, 30.0, 8, 1.5},
    {"WindingRouteFourPoints", 25, 30.0, 4, 2.5},
    {"WideMargin", 10, 120.0, 20, 1.1},
    {"RetracedShort", 2, 30.0, 60, 1.05, true},
    {"RetracedWinding", 25, 30.0, 60, 1.1, true},
};

class InclusionFence : public ::testing::TestWithParam<FenceCase> {};

TEST_P(InclusionFence, HoldsEveryLegWithItsMarginWithinTheVertexLimit) {
    const FenceCase& c = GetParam();
    const Flight flight = c.retraced ? retracedFlight(c.stripes) : windingFlight(c.stripes);
    FenceSettings settings;
    settings.margin = c.margin;
    settings.maxPoints = c.maxPoints;
    const std::vector<FencePolygon> fence = flightFence(flight, {}, settings);
    ASSERT_EQ(fence.size(), 1u);
    EXPECT_TRUE(fence[0].inclusion);
    EXPECT_GE(fence[0].vertices.size(), 3u);
    EXPECT_LE(fence[0].vertices.size(), c.maxPoints);
    // The buffer's arcs are drawn with chords: within half a percent of the margin.
    EXPECT_GE(leastInsideDistance(flight, fence[0]), 0.99 * c.margin);
    const Flat flat;
    const OGRPolygon polygon = polygonOf(fence[0], flat);
    EXPECT_TRUE(polygon.IsValid());
    // No edge of (nearly) no length: autopilots take such a polygon for a degenerate one.
    const OGRLinearRing* ring = polygon.getExteriorRing();
    for (int i = 0; i + 1 < ring->getNumPoints(); ++i)
        EXPECT_GE(std::hypot(ring->getX(i + 1) - ring->getX(i), ring->getY(i + 1) - ring->getY(i)),
                  0.05)
            << "edge " << i;
    const std::unique_ptr<OGRGeometry> legs(flatPath(flight, flat).Buffer(c.margin, 16));
    EXPECT_LE(polygon.get_Area(), c.areaRatio * legs->toPolygon()->get_Area());
}

INSTANTIATE_TEST_SUITE_P(Fence, InclusionFence, ::testing::ValuesIn(kFences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExclusionFence, ZonesNearTheFlightAreFencedOutAndFarOnesLeftOut) {
    const Flight flight = windingFlight(4);
    const auto square = [](const char* name, double latitude, double longitude) {
        NoFlyZone zone;
        zone.name = name;
        zone.ring = {{longitude, latitude}, {longitude + 0.003, latitude},
                     {longitude + 0.003, latitude + 0.002}, {longitude, latitude + 0.002}};
        return zone;
    };
    // 1.1 km north of the route, and 5.5 km north.
    const std::vector<NoFlyZone> zones = {square("near", 47.0127, 8.002),
                                          square("far", 47.05, 8.002)};
    const std::vector<FencePolygon> fence = flightFence(flight, zones, {});
    ASSERT_EQ(fence.size(), 2u);
    EXPECT_FALSE(fence[1].inclusion);
    ASSERT_EQ(fence[1].vertices.size(), 4u);
    EXPECT_NEAR(fence[1].vertices[0].latitude, 47.0127, 1e-9);
    EXPECT_NEAR(fence[1].vertices[2].longitude, 8.005, 1e-9);
}

TEST(ExclusionFence, AZoneOfTooManyVerticesIsFencedByAShapeContainingIt) {
    NoFlyZone circle;
    circle.name = "round";
    for (int i = 0; i < 200; ++i)
        circle.ring.push_back({8.004 + 0.002 * std::cos(i * M_PI / 100),
                               47.01 + 0.0015 * std::sin(i * M_PI / 100)});
    FenceSettings settings;
    settings.maxPoints = 24;
    const std::vector<FencePolygon> fence = flightFence(windingFlight(2), {circle}, settings);
    ASSERT_EQ(fence.size(), 2u);
    EXPECT_LE(fence[1].vertices.size(), 24u);
    const Flat flat;
    const OGRPolygon kept = polygonOf(fence[1], flat);
    OGRLineString line;
    for (const ZoneVertex& v : circle.ring) flat.add(line, v.latitude, v.longitude);
    for (int i = 0; i < line.getNumPoints(); ++i) {
        OGRPoint p(line.getX(i), line.getY(i));
        EXPECT_TRUE(p.Within(&kept)) << i;
    }
}

TEST(PlanFence, PolygonsAreWrittenInTheFenceSectionAsLatitudeLongitude) {
    FlightMission mission;
    mission.home = {47.0, 8.0, 400.0};
    mission.fence = {{true, {{47.0, 8.0}, {47.001, 8.0}, {47.001, 8.002}}},
                     {false, {{47.0005, 8.0005}, {47.0006, 8.0005}, {47.0006, 8.0007}}}};
    CPLJSONDocument document;
    ASSERT_TRUE(document.LoadMemory(planText(mission)));
    const CPLJSONObject fence = document.GetRoot().GetObj("geoFence");
    EXPECT_EQ(fence.GetInteger("version"), 2);
    EXPECT_EQ(fence.GetArray("circles").Size(), 0);
    const CPLJSONArray polygons = fence.GetArray("polygons");
    ASSERT_EQ(polygons.Size(), 2);
    for (int i = 0; i < 2; ++i) {
        const CPLJSONObject polygon = polygons[i];
        EXPECT_EQ(polygon.GetBool("inclusion"), mission.fence[i].inclusion);
        EXPECT_EQ(polygon.GetInteger("version"), 1);
        const CPLJSONArray vertices = polygon.GetArray("polygon");
        ASSERT_EQ(vertices.Size(), 3);
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(vertices[v].ToArray()[0].ToDouble(), mission.fence[i].vertices[v].latitude);
            EXPECT_EQ(vertices[v].ToArray()[1].ToDouble(), mission.fence[i].vertices[v].longitude);
        }
    }
    FlightMission none;
    CPLJSONDocument empty;
    ASSERT_TRUE(empty.LoadMemory(planText(none)));
    EXPECT_EQ(empty.GetRoot().GetObj("geoFence").GetArray("polygons").Size(), 0);
}

}  // namespace
}  // namespace tq::cpl::msn
