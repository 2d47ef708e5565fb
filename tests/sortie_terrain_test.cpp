// A sortie's legs between its routes against the terrain: a hill under the take-off's top,
// under the transit between two routes, or under the return fails the sortie, naming the leg;
// raised over the hill, the leg clears it and the flight's time counts the extra climb.
//
// Two routes on the equator (A from 0.01 to 0.02 degrees east at 100 m, B from 0.03 to 0.04
// at 150 m), the launch 0.01 degree north of the equator at 0 m east: the transit to A and the
// return cross the ground between the equator and the launch, away from the routes, and the
// transit from A to B runs along the equator. Flat ground at 0 m, a round hill of 110 m radius
// where each case puts it.

#include <cmath>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/sorties/sortie_flight.h"
#include "cli/kestrava_plan/sorties/sortie_terrain.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"
#include "tests/temp_dir.h"

namespace tq::cpl::msn {
namespace {

constexpr double kPixel = 0.0002;  // degrees, about 22 m
constexpr double kWest = -0.005;
constexpr double kNorth = 0.015;

struct Hill {
    double latitude;
    double longitude;
    double height;  // metres; 0 for none
};

std::string writeDem(const std::string& path, const Hill& hill) {
    GDALAllRegister();
    const int columns = 250;
    const int rows = 100;
    GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.c_str(), columns, rows, 1, GDT_Float64, nullptr));
    double geoTransform[6] = {kWest, kPixel, 0.0, kNorth, 0.0, -kPixel};
    dataset->SetGeoTransform(geoTransform);
    OGRSpatialReference crs;
    crs.importFromEPSG(4326);
    dataset->SetSpatialRef(&crs);
    std::vector<double> heights;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const double lat = kNorth - (row + 0.5) * kPixel;
            const double lon = kWest + (column + 0.5) * kPixel;
            const bool onHill = std::hypot(lat - hill.latitude, lon - hill.longitude) < 0.001;
            heights.push_back(onHill ? hill.height : 0.0);
        }
    EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, rows, heights.data(),
                                                  columns, rows, GDT_Float64, 0, 0, nullptr),
              CE_None);
    return path;
}

Flight routeFlight(const char* id, double fromLon, double toLon, double altitude) {
    Flight flight;
    FlightTarget target;
    target.id = id;
    flight.targets.push_back(target);
    FlightLeg route;
    route.kind = LegKind::Route;
    route.speed = 10.0;
    route.target = 0;
    for (double lon : {fromLon, toLon}) {
        FlightWaypoint waypoint;
        waypoint.position = {0.0, lon, altitude};
        route.waypoints.push_back(waypoint);
    }
    flight.legs.push_back(route);
    return flight;
}

struct TerrainCase {
    const char* name;
    Hill hill;
    const char* failure;  // how the failure begins; "" for none
};

void PrintTo(const TerrainCase& c, std::ostream* os) { *os << c.name; }

class SortieTerrain : public ::testing::TestWithParam<TerrainCase> {};

TEST_P(SortieTerrain, NamesTheLegTooCloseToTheTerrain) {
    const TerrainCase& c = GetParam();
    testing::TempDir dir;
    const TerrainModel terrain(writeDem(dir.path("dem.tif"), c.hill), HeightReference::SeaLevel,
                               HeightReference::SeaLevel);
    const Flight a = routeFlight("A", 0.01, 0.02, 100.0);
    const Flight b = routeFlight("B", 0.03, 0.04, 150.0);
    const Flight sortie = sortieFlight({0.01, 0.0, 0.0}, {&a, &b}, 12.0);
    const std::string failure = sortieTerrainFailure(terrain, sortie, 30.0);
    if (std::string(c.failure).empty()) {
        EXPECT_EQ(failure, "");
    } else {
        EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
        EXPECT_NE(failure.find("along the leg, below 30 m"), std::string::npos) << failure;
    }
}

// The take-off's top is 100 m above the launch; the transit from A to B flies at 150 m; the
// return at B's 150 m. Each hill leaves 10 m or 20 m of clearance where it stands.
INSTANTIATE_TEST_SUITE_P(
    Hills, SortieTerrain,
    ::testing::Values(
        TerrainCase{"FlatGround", {0.0, 0.0, 0.0}, ""},
        TerrainCase{"UnderTheTakeoff", {0.01, 0.0, 90.0}, "take-off: terrain clearance 10.0 m"},
        TerrainCase{"BetweenTheRoutes",
                    {0.0, 0.025, 130.0},
                    "transit from target A to target B: terrain clearance 20.0 m"},
        // The return from (0, 0.04) to (0.01, 0) crosses 0.024 east at 0.004 north.
        TerrainCase{"UnderTheReturn",
                    {0.004, 0.024, 130.0},
                    "return from target B: terrain clearance 20.0 m"}),
    [](const ::testing::TestParamInfo<TerrainCase>& info) { return info.param.name; });

struct RaiseCase {
    const char* name;
    Hill hill;
    // The leg raised, an index into the sortie's legs: take-off 0, transit to A 1, route A 2,
    // transit from A to B 3, route B 4, return 5, landing 6.
    std::size_t leg;
    double cruise;  // its altitude once raised: the hill, 30 m of clearance and 1 m of margin
    // Seconds of climb and descent the raising adds (climbing at 3 m/s, descending at 2 m/s).
    double extra;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

class RaisedOverTerrain : public ::testing::TestWithParam<RaiseCase> {};

TEST_P(RaisedOverTerrain, ClearsTheHillAndCountsTheClimb) {
    const RaiseCase& c = GetParam();
    testing::TempDir dir;
    const TerrainModel terrain(writeDem(dir.path("dem.tif"), c.hill), HeightReference::SeaLevel,
                               HeightReference::SeaLevel);
    const Flight a = routeFlight("A", 0.01, 0.02, 100.0);
    const Flight b = routeFlight("B", 0.03, 0.04, 150.0);
    const Flight straight = sortieFlight({0.01, 0.0, 0.0}, {&a, &b}, 12.0);
    Flight raised = straight;
    ASSERT_EQ(raiseOverTerrain(terrain, raised, 30.0), 1u);
    EXPECT_EQ(sortieTerrainFailure(terrain, raised, 30.0), "");
    ASSERT_EQ(raised.legs.size(), straight.legs.size());
    EXPECT_NEAR(raised.legs[c.leg].waypoints.back().position.altitude, c.cruise, 1e-6);
    EXPECT_NEAR(flightDuration(raised) - flightDuration(straight), c.extra, 0.05);
}

// The take-off rises to the first transit's 121 m instead of 100 m: 21 m more up, and a new
// descent of 21 m straight down into route A. Between the routes, 161 m instead of 150 m:
// 11 m more up after A, and a new descent of 11 m straight down into B. The return, 161 m
// instead of B's 150 m: a new climb of 11 m straight up, 11 m more landing. A new move
// straight up or down is held 1 s at each end and speeds up and slows down at 1 m/s², which
// costs its rate / 1 m/s² more.
INSTANTIATE_TEST_SUITE_P(
    Hills, RaisedOverTerrain,
    ::testing::Values(
        RaiseCase{"UnderTheTakeoff", {0.01, 0.0, 90.0}, 0, 121.0,
                  21.0 / 3.0 + (21.0 / 2.0 + 2.0 + 2.0)},
        RaiseCase{"BetweenTheRoutes", {0.0, 0.025, 130.0}, 3, 161.0,
                  11.0 / 3.0 + (11.0 / 2.0 + 2.0 + 2.0)},
        RaiseCase{"UnderTheReturn", {0.004, 0.024, 130.0}, 5, 161.0,
                  (11.0 / 3.0 + 3.0 + 2.0) + 11.0 / 2.0}),
    [](const ::testing::TestParamInfo<RaiseCase>& info) { return info.param.name; });

TEST(RaisedOverTerrain, LeavesClearLegsAndUnknownTerrainAlone) {
    testing::TempDir dir;
    const TerrainModel terrain(writeDem(dir.path("dem.tif"), {0.0, 0.0, 0.0}),
                               HeightReference::SeaLevel, HeightReference::SeaLevel);
    const Flight a = routeFlight("A", 0.01, 0.02, 100.0);
    // B lies east of the raster's edge at 0.045 degrees: the transit to it runs off the DEM.
    const Flight b = routeFlight("B", 0.05, 0.06, 150.0);
    Flight flight = sortieFlight({0.01, 0.0, 0.0}, {&a, &b}, 12.0);
    EXPECT_EQ(raiseOverTerrain(terrain, flight, 30.0), 0u);
    const std::string failure = sortieTerrainFailure(terrain, flight, 30.0);
    EXPECT_EQ(failure.rfind("transit from target A to target B: terrain unknown", 0), 0u)
        << failure;
    EXPECT_NE(failure.find(" of the leg from "), std::string::npos) << failure;
}

}  // namespace
}  // namespace tq::cpl::msn
