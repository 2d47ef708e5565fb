// The terrain under a route, against rasters made here whose heights are worked out by hand:
// planes (exact under bilinear interpolation), a ridge and a hill that only sampling along the
// legs finds, nodata and the raster's edge, heights converted by the EGM96 geoid (the
// publisher's test value), and DEM files that cannot be used.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/terrain/terrain_failure.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"
#include "cli/kestrava_plan/terrain/terrain_profile.h"
#include "tests/temp_dir.h"

namespace tq::cpl::msn {
namespace {

using testing::TempDir;

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

// ---- Rasters ----

// A raster to write: its reference system ("" for none), geotransform, size and heights.
struct Grid {
    std::string crs;
    double geoTransform[6];
    int columns;
    int rows;
    std::function<double(int column, int row)> height;
    std::optional<double> nodata;
};

std::string writeGrid(const std::string& path, const Grid& grid) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr dataset(
        driver->Create(path.c_str(), grid.columns, grid.rows, 1, GDT_Float64, nullptr));
    double geoTransform[6];
    std::copy(grid.geoTransform, grid.geoTransform + 6, geoTransform);
    dataset->SetGeoTransform(geoTransform);
    if (!grid.crs.empty()) {
        OGRSpatialReference crs;
        crs.SetFromUserInput(grid.crs.c_str());
        dataset->SetSpatialRef(&crs);
    }
    GDALRasterBand* band = dataset->GetRasterBand(1);
    if (grid.nodata) band->SetNoDataValue(*grid.nodata);
    std::vector<double> values;
    for (int row = 0; row < grid.rows; ++row)
        for (int column = 0; column < grid.columns; ++column)
            values.push_back(grid.height(column, row));
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, grid.columns, grid.rows, values.data(), grid.columns,
                             grid.rows, GDT_Float64, 0, 0, nullptr),
              CE_None);
    return path;
}

// A WGS84 longitude-latitude grid of 0.0005-degree pixels (about 37.6 m east-west and 55.6 m
// north-south here) with its top-left corner at 8.45 E, 47.55 N.
constexpr double kWest = 8.45;
constexpr double kNorth = 47.55;
constexpr double kStep = 0.0005;
constexpr double kEastWestPixel = 37.6;  // metres, rounded down

Grid lonLatGrid(std::function<double(int, int)> height, std::optional<double> nodata = {}) {
    return {"EPSG:4326", {kWest, kStep, 0.0, kNorth, 0.0, -kStep}, 200, 200, std::move(height),
            nodata};
}

// The longitude of the grid's column position `column` (pixel centres at half-integers) and
// the latitude of its row position.
double lonAt(double column) { return kWest + column * kStep; }
double latAt(double row) { return kNorth - row * kStep; }

Coordinate at(double column, double row, double altitude) {
    return {lonAt(column), latAt(row), altitude};
}

double metresBetween(double lon1, double lat1, double lon2, double lat2) {
    double s = 0.0;
    earth().Inverse(lat1, lon1, lat2, lon2, s);
    return s;
}

// ---- Planes: every height worked out at the route's own points ----

struct UtmPosition {
    double easting = 0.0;
    double northing = 0.0;
};

UtmPosition utm32(double lon, double lat) {
    int zone = 0;
    bool north = true;
    UtmPosition p;
    GeographicLib::UTMUPS::Forward(lat, lon, zone, north, p.easting, p.northing, 32);
    return p;
}

// UTM zone 32N, 30 m pixels, with its top-left corner at (455000, 5268000): the route below
// lies inside it.
constexpr double kUtmWest = 455000.0;
constexpr double kUtmNorth = 5268000.0;

double utmPlane(double easting) { return 100.0 + 0.01 * (easting - kUtmWest); }

struct PlaneCase {
    const char* name;
    Grid grid;
    std::function<double(double lon, double lat)> expectedHeight;
    double halfLargestPixel;  ///< metres: no two samples are further apart
};

void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

const PlaneCase kPlanes[] = {
    {"flat in longitude and latitude", lonLatGrid([](int, int) { return 250.0; }),
     [](double, double) { return 250.0; }, 0.5 * 55.6},
    {"sloping east in UTM",
     {"EPSG:32632",
      {kUtmWest, 30.0, 0.0, kUtmNorth, 0.0, -30.0},
      400,
      400,
      [](int column, int) { return utmPlane(kUtmWest + (column + 0.5) * 30.0); },
      {}},
     [](double lon, double lat) { return utmPlane(utm32(lon, lat).easting); }, 15.0},
};

class PlaneTerrain : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(PlaneTerrain, ClearanceIsAltitudeLessThePlaneEverywhere) {
    const TempDir dir("kestrava-terrain");
    const PlaneCase& c = GetParam();
    const TerrainModel terrain(writeGrid(dir.path("plane.tif"), c.grid), HeightReference::SeaLevel,
                               HeightReference::SeaLevel);
    // Short legs, so that easting changes monotonically along each and the extremes lie at
    // route points.
    const std::vector<Coordinate> route = {
        {8.46, 47.53, 400.0}, {8.50, 47.53, 400.0}, {8.50, 47.52, 420.0}, {8.47, 47.51, 420.0}};
    const TerrainProfile profile = profileRoute(terrain, route, {true, 100000});
    ASSERT_EQ(profile.points.size(), route.size());
    double least = INFINITY;
    for (std::size_t i = 0; i < route.size(); ++i) {
        const double ground = c.expectedHeight(route[i].longitude, route[i].latitude);
        ASSERT_TRUE(profile.points[i].clearance) << i;
        EXPECT_NEAR(*profile.points[i].terrainHeight, ground, 1e-6) << i;
        EXPECT_NEAR(*profile.points[i].clearance, route[i].altitude - ground, 1e-6) << i;
        least = std::min(least, route[i].altitude - ground);
    }
    ASSERT_TRUE(profile.least);
    EXPECT_NEAR(profile.least->clearance, least, 1e-6);
    EXPECT_EQ(profile.unknownLength, 0.0);
    EXPECT_FALSE(profile.firstUnknown);
    EXPECT_EQ(terrainFailure(profile, least - 1.0), "");
    ASSERT_EQ(profile.samples.size(), profile.sampleCount);
    for (std::size_t i = 1; i < profile.samples.size(); ++i) {
        EXPECT_LE(profile.samples[i].distance - profile.samples[i - 1].distance,
                  c.halfLargestPixel);
        ASSERT_TRUE(profile.samples[i].terrainHeight);
    }
    EXPECT_NEAR(profile.samples.back().distance, profile.length, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Terrain, PlaneTerrain, ::testing::ValuesIn(kPlanes));

// ---- High ground between route points ----

// A ridge of 300 m in a 100 m plain, across a leg from column 80 to 119.9 along row 100.5
// at 350 m. Two columns wide, the interpolated ridge is flat at 300 m between their centres; one
// column wide, it peaks at its centre, and a step of at most half a pixel lands within a
// quarter pixel of the peak, no lower than 250 m.
struct RidgeCase {
    const char* name;
    int lastColumn;  ///< the ridge takes columns 100 to this
    double leastFrom, leastTo;    ///< the least clearance found, metres
    double placeFrom, placeTo;    ///< where, in columns
};

void PrintTo(const RidgeCase& c, std::ostream* os) { *os << c.name; }

const RidgeCase kRidges[] = {
    {"two pixels wide", 101, 50.0, 50.0, 100.5, 101.5},
    {"one pixel wide", 100, 50.0, 100.0, 100.25, 100.75},
};

class RidgeTerrain : public ::testing::TestWithParam<RidgeCase> {};

TEST_P(RidgeTerrain, IsFoundBetweenTwoRoutePoints) {
    const TempDir dir("kestrava-terrain");
    const RidgeCase& c = GetParam();
    const TerrainModel terrain(
        writeGrid(dir.path("ridge.tif"), lonLatGrid([&c](int column, int) {
                      return column >= 100 && column <= c.lastColumn ? 300.0 : 100.0;
                  })),
        HeightReference::SeaLevel, HeightReference::SeaLevel);
    const std::vector<Coordinate> route = {at(80.0, 100.5, 350.0), at(119.9, 100.5, 350.0)};
    for (const std::size_t maxSamples : {std::size_t{100000}, std::size_t{12}}) {
        SCOPED_TRACE(maxSamples);
        const TerrainProfile profile = profileRoute(terrain, route, {true, maxSamples});
        EXPECT_NEAR(*profile.points[0].clearance, 250.0, 1e-9);
        EXPECT_NEAR(*profile.points[1].clearance, 250.0, 1e-9);
        ASSERT_TRUE(profile.least);
        EXPECT_GE(profile.least->clearance, c.leastFrom - 1e-9);
        EXPECT_LE(profile.least->clearance, c.leastTo + 1e-9);
        EXPECT_GE(profile.least->place.longitude, lonAt(c.placeFrom) - 1e-12);
        EXPECT_LE(profile.least->place.longitude, lonAt(c.placeTo) + 1e-12);
        EXPECT_NEAR(profile.least->place.latitude, latAt(100.5), 1e-5);
        // (The geodesic bows north of the row a little: distances agree to millimetres.)
        EXPECT_NEAR(profile.least->place.distance,
                    metresBetween(route[0].longitude, route[0].latitude,
                                  profile.least->place.longitude, latAt(100.5)),
                    0.01);
        // Thinned or not, the drawing keeps the least clearance, in order of distance.
        EXPECT_LE(profile.samples.size(), maxSamples);
        EXPECT_TRUE(std::is_sorted(profile.samples.begin(), profile.samples.end(),
                                   [](const ProfileSample& a, const ProfileSample& b) {
                                       return a.distance < b.distance;
                                   }));
        EXPECT_TRUE(std::any_of(profile.samples.begin(), profile.samples.end(),
                                [&](const ProfileSample& s) {
                                    return s.distance == profile.least->place.distance &&
                                           s.terrainHeight &&
                                           s.altitude - *s.terrainHeight ==
                                               profile.least->clearance;
                                }));
    }
}

INSTANTIATE_TEST_SUITE_P(Terrain, RidgeTerrain, ::testing::ValuesIn(kRidges));

// One pixel of 400 m in a 100 m plain, right under the apex of a half-circle turn of 150 m
// radius between two stripes of 1000 m: the least clearance is there, 1000 m plus the turn's
// legs up to the apex along the route.
TEST(TerrainProfile, FindsAHillUnderATurn) {
    const TempDir dir("kestrava-terrain");
    const TerrainModel terrain(
        writeGrid(dir.path("hill.tif"),
                  lonLatGrid([](int column, int row) {
                      return column == 100 && row == 60 ? 400.0 : 100.0;
                  })),
        HeightReference::SeaLevel, HeightReference::SeaLevel);
    const Coordinate apex = at(100.5, 60.5, 450.0);
    double centreLat = 0.0, centreLon = 0.0;
    earth().Direct(apex.latitude, apex.longitude, 180.0, 150.0, centreLat, centreLon);
    std::vector<Coordinate> route(1);
    for (int azimuth = -90; azimuth <= 90; azimuth += 10) {
        Coordinate c{0.0, 0.0, 450.0};
        earth().Direct(centreLat, centreLon, azimuth, 150.0, c.latitude, c.longitude);
        route.push_back(azimuth == 0 ? apex : c);
    }
    earth().Direct(route[1].latitude, route[1].longitude, 180.0, 1000.0, route[0].latitude,
                   route[0].longitude);
    route[0].altitude = 450.0;
    Coordinate last{0.0, 0.0, 450.0};
    earth().Direct(route.back().latitude, route.back().longitude, 180.0, 1000.0, last.latitude,
                   last.longitude);
    route.push_back(last);

    const TerrainProfile profile = profileRoute(terrain, route);
    ASSERT_TRUE(profile.least);
    EXPECT_NEAR(profile.least->clearance, 50.0, 1e-9);
    double toApex = 0.0;
    for (std::size_t i = 0; i < 10; ++i)
        toApex += metresBetween(route[i].longitude, route[i].latitude, route[i + 1].longitude,
                                route[i + 1].latitude);
    EXPECT_NEAR(profile.least->place.distance, toApex, 1e-6);
    EXPECT_NEAR(profile.least->place.longitude, apex.longitude, 1e-12);
    EXPECT_NEAR(*profile.points[10].clearance, 50.0, 1e-9);
    EXPECT_NEAR(*profile.points.front().clearance, 350.0, 1e-9);
    EXPECT_EQ(terrainFailure(profile), "");
    EXPECT_EQ(terrainFailure(profile, 60.0),
              "terrain clearance 50.0 m at 8.500250, 47.519750, " +
                  std::to_string(std::lround(toApex)) + " m along the route, below 60 m");
}

// ---- Unknown terrain ----

// A 200 m plain with a nodata hole in columns 100 to 102 (rows 90 to 110), routes along row
// 100. A position needs the pixels of its 2x2 neighbourhood: a hole's unknown stretch reaches
// from the centre of the column before it to the centre of the column after it, and the
// raster's edge begins at its outermost pixel centres.
struct UnknownCase {
    const char* name;
    double fromColumn, toColumn;  ///< the route's ends, along row 100.5
    double unknownFrom, unknownTo;  ///< the first unknown stretch, in columns
    double unknownTotal;            ///< metres of unknown terrain, in columns
    std::size_t stretches;
    TerrainStatus cause;
    const char* causeText;
};

void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }

const UnknownCase kUnknown[] = {
    {"a nodata hole", 80.5, 120.5, 99.5, 103.5, 4.0, 1, TerrainStatus::NoData, "(over nodata)"},
    {"leaving the raster", 180.5, 220.5, 199.5, 220.5, 21.0, 1, TerrainStatus::OutsideRaster,
     "(outside the raster)"},
    {"outside the raster", 250.5, 290.5, 250.5, 290.5, 40.0, 1, TerrainStatus::OutsideRaster,
     "(outside the raster)"},
    {"a hole, then the edge", 90.5, 210.5, 99.5, 103.5, 4.0 + 11.0, 2, TerrainStatus::NoData,
     "in 2 stretches, the first from"},
};

class UnknownTerrain : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownTerrain, LengthAndStartOfTheUnknownStretch) {
    const TempDir dir("kestrava-terrain");
    const UnknownCase& c = GetParam();
    const TerrainModel terrain(
        writeGrid(dir.path("hole.tif"), lonLatGrid(
                                            [](int column, int row) {
                                                const bool hole = column >= 100 && column <= 102 &&
                                                                  row >= 90 && row <= 110;
                                                return hole ? -9999.0 : 200.0;
                                            },
                                            -9999.0)),
        HeightReference::SeaLevel, HeightReference::SeaLevel);
    const double lat = latAt(100.5);
    const std::vector<Coordinate> route = {at(c.fromColumn, 100.5, 300.0),
                                           at(c.toColumn, 100.5, 300.0)};
    const TerrainProfile profile = profileRoute(terrain, route, {true, 16});
    // A stretch's ends are found to within half a step, a quarter of a pixel (and a little for
    // the geodesic's bow).
    const double pixel = metresBetween(lonAt(0.0), lat, lonAt(1.0), lat);
    const double tolerance = 0.26 * pixel;
    EXPECT_NEAR(profile.unknownLength, c.unknownTotal * pixel, 2.0 * tolerance * c.stretches);
    EXPECT_EQ(profile.unknownStretches, c.stretches);
    ASSERT_TRUE(profile.firstUnknown);
    EXPECT_EQ(profile.firstUnknown->cause, c.cause);
    EXPECT_NEAR(profile.firstUnknown->place.distance,
                metresBetween(lonAt(c.fromColumn), lat, lonAt(c.unknownFrom), lat), tolerance);
    EXPECT_NEAR(profile.firstUnknown->place.longitude, lonAt(c.unknownFrom), 0.25 * kStep);
    EXPECT_NEAR(profile.firstUnknown->place.latitude, lat, 1e-5);
    EXPECT_NE(terrainFailure(profile).find(c.causeText), std::string::npos)
        << terrainFailure(profile);
    EXPECT_TRUE(std::any_of(profile.samples.begin(), profile.samples.end(),
                            [](const ProfileSample& s) { return !s.terrainHeight; }));
    // Known terrain beside the unknown keeps its clearance.
    if (profile.least) {
        EXPECT_NEAR(profile.least->clearance, 100.0, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Terrain, UnknownTerrain, ::testing::ValuesIn(kUnknown));

// ---- Height references ----

// The geoid's publisher gives N = -31.628 m at 269.779155 E, 38.628155 N.
constexpr double kGeoidLon = 269.7791550 - 360.0;
constexpr double kGeoidLat = 38.6281550;
constexpr double kGeoidN = -31.628;

struct ReferenceCase {
    const char* name;
    HeightReference dem;
    HeightReference route;
    double terrain;  ///< the 100 m of the raster in the route's reference
};

void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

const ReferenceCase kReferences[] = {
    {"ellipsoid DEM, sea-level route", HeightReference::Ellipsoid, HeightReference::SeaLevel,
     100.0 - kGeoidN},
    {"sea-level DEM, ellipsoid route", HeightReference::SeaLevel, HeightReference::Ellipsoid,
     100.0 + kGeoidN},
    {"both sea level", HeightReference::SeaLevel, HeightReference::SeaLevel, 100.0},
    {"both ellipsoid", HeightReference::Ellipsoid, HeightReference::Ellipsoid, 100.0},
};

class TerrainReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TerrainReference, HeightsAreInTheRoutesReference) {
    const TempDir dir("kestrava-terrain");
    const ReferenceCase& c = GetParam();
    const Grid grid{"EPSG:4326",
                    {kGeoidLon - 0.05, 0.001, 0.0, kGeoidLat + 0.05, 0.0, -0.001},
                    100,
                    100,
                    [](int, int) { return 100.0; },
                    {}};
    const TerrainModel terrain(writeGrid(dir.path("geoid.tif"), grid), c.dem, c.route);
    const TerrainProfile profile =
        profileRoute(terrain, {{kGeoidLon, kGeoidLat, 500.0},
                               {kGeoidLon + 0.001, kGeoidLat, 500.0}});
    ASSERT_TRUE(profile.points[0].terrainHeight);
    EXPECT_NEAR(*profile.points[0].terrainHeight, c.terrain, 0.1);
    EXPECT_NEAR(*profile.points[0].clearance, 500.0 - c.terrain, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Terrain, TerrainReference, ::testing::ValuesIn(kReferences));

// ---- Files that are no DEM ----

struct BadDemCase {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> write;
    const char* why;
};

void PrintTo(const BadDemCase& c, std::ostream* os) { *os << c.name; }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

Grid flatGrid(const char* crs) {
    return {crs, {8.0, 0.001, 0.0, 47.0, 0.0, -0.001}, 4, 4, [](int, int) { return 1.0; }, {}};
}

const BadDemCase kBadDems[] = {
    {"not a raster", "heights.tif", [](const std::string& p) { writeText(p, "1 2 3\n"); },
     "not a raster"},
    {"missing", "missing.tif", [](const std::string&) {}, "no such file"},
    {"no reference system", "plain.tif",
     [](const std::string& p) { writeGrid(p, flatGrid("")); }, "no coordinate reference system"},
    {"no way from WGS84", "site.vrt",
     [](const std::string& p) {
         writeGrid(p + ".tif", flatGrid("EPSG:4326"));
         writeText(p,
                   "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">"
                   "<SRS>LOCAL_CS[\"site grid\",LOCAL_DATUM[\"site\",0],UNIT[\"metre\",1],"
                   "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]</SRS>"
                   "<GeoTransform>0, 1, 0, 4, 0, -1</GeoTransform>"
                   "<VRTRasterBand dataType=\"Float64\" band=\"1\"><SimpleSource>"
                   "<SourceFilename relativeToVRT=\"1\">site.vrt.tif</SourceFilename>"
                   "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
     },
     "no transformation from WGS84"},
};

class BadDem : public ::testing::TestWithParam<BadDemCase> {};

TEST_P(BadDem, IsARunErrorNamingTheFile) {
    const TempDir dir("kestrava-terrain");
    const BadDemCase& c = GetParam();
    const std::string path = dir.path(c.file);
    c.write(path);
    try {
        TerrainModel terrain(path, HeightReference::SeaLevel, HeightReference::SeaLevel);
        FAIL() << "opened " << path;
    } catch (const RunError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Terrain, BadDem, ::testing::ValuesIn(kBadDems));

// ---- Threads ----

// Many threads profiling at once through one model get what one thread gets alone.
TEST(TerrainModel, ThreadsSamplingAtOnceAgreeWithOneThread) {
    const TempDir dir("kestrava-terrain");
    const TerrainModel terrain(
        writeGrid(dir.path("hills.tif"),
                  lonLatGrid(
                      [](int column, int row) {
                          return (column * 7 + row * 13) % 50 == 0 ? -9999.0
                                                                   : 100.0 + (column * row) % 37;
                      },
                      -9999.0)),
        HeightReference::Ellipsoid, HeightReference::SeaLevel);
    std::vector<Coordinate> route;
    for (int i = 0; i < 40; ++i) route.push_back(at(5.0 + 4.7 * i, 5.0 + (i % 2) * 180.0, 300.0));
    const TerrainProfile alone = profileRoute(terrain, route);
    std::vector<TerrainProfile> results(8 * 4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < 4; ++k) results[t * 4 + k] = profileRoute(terrain, route);
        });
    for (std::thread& thread : threads) thread.join();
    for (const TerrainProfile& p : results) {
        ASSERT_TRUE(p.least);
        EXPECT_EQ(p.least->clearance, alone.least->clearance);
        EXPECT_EQ(p.least->place.distance, alone.least->place.distance);
        EXPECT_EQ(p.unknownLength, alone.unknownLength);
        EXPECT_EQ(p.sampleCount, alone.sampleCount);
    }
    EXPECT_GT(alone.unknownStretches, 1u);
}

// ---- Failure texts ----

struct FailureCase {
    const char* name;
    TerrainProfile profile;
    double minClearance;
    std::string text;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

TerrainProfile withLeast(double clearance) {
    TerrainProfile p;
    p.least = LeastClearance{clearance, {-90.2208449, 38.62815504, 480.4}};
    return p;
}

TerrainProfile withUnknown(TerrainStatus cause, std::size_t stretches) {
    TerrainProfile p = withLeast(100.0);
    p.unknownLength = 119.6;
    p.unknownStretches = stretches;
    p.firstUnknown = UnknownStart{{8.5, 47.25, 479.5}, cause};
    return p;
}

const FailureCase kFailures[] = {
    {"clear enough", withLeast(30.0), 30.0, ""},
    {"too low", withLeast(12.34), 30.0,
     "terrain clearance 12.3 m at -90.220845, 38.628155, 480 m along the route, below 30 m"},
    {"below the terrain", withLeast(-5.06), 25.5,
     "terrain clearance -5.1 m at -90.220845, 38.628155, 480 m along the route, below 25.5 m"},
    {"over nodata", withUnknown(TerrainStatus::NoData, 1), 30.0,
     "terrain unknown for 120 m of the route from 8.500000, 47.250000, 480 m along the route "
     "(over nodata)"},
    {"outside in stretches", withUnknown(TerrainStatus::OutsideRaster, 3), 30.0,
     "terrain unknown for 120 m of the route in 3 stretches, the first from 8.500000, "
     "47.250000, 480 m along the route (outside the raster)"},
    {"both", withUnknown(TerrainStatus::NoData, 1), 150.0,
     "terrain clearance 100.0 m at -90.220845, 38.628155, 480 m along the route, below 150 m; "
     "terrain unknown for 120 m of the route from 8.500000, 47.250000, 480 m along the route "
     "(over nodata)"},
    {"no terrain at all", TerrainProfile{}, 30.0, ""},
};

class TerrainFailureText : public ::testing::TestWithParam<FailureCase> {};

TEST_P(TerrainFailureText, SaysWhereAndHowMuch) {
    EXPECT_EQ(terrainFailure(GetParam().profile, GetParam().minClearance), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Terrain, TerrainFailureText, ::testing::ValuesIn(kFailures));

}  // namespace
}  // namespace tq::cpl::msn
