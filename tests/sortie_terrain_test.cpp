// A sortie's legs between its routes against the terrain: a hill under the take-off's top,
// under the transit between two routes, or under the return fails the sortie, naming the leg.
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

}  // namespace
}  // namespace tq::cpl::msn
