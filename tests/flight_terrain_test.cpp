// The terrain of a whole flight: which stretches around the route are profiled and how they
// are named, and the failures they give over a small raster made here: flat ground at 450 m
// with a ridge 1000 m high from 8.600 E to 8.604 E south of 47.423 N, a launch west of it at
// 8.595 E, 47.42 N, and a route at 600 m east of it along 8.61 E.

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/terrain/flight_stretches.h"
#include "cli/kestrava_plan/terrain/terrain_check.h"
#include "tests/temp_dir.h"

namespace tq::cpl::msn {
namespace {

using testing::TempDir;

constexpr double kWest = 8.59;
constexpr double kNorth = 47.44;
constexpr double kStep = 0.0002;

// 200 x 200 pixels of 0.0002 degrees from (kWest, kNorth), heights from `height` at each
// pixel's centre.
std::string writeDem(const std::string& path, const std::function<double(double, double)>& height) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 200, 200, 1, GDT_Float32, nullptr));
    double transform[6] = {kWest, kStep, 0.0, kNorth, 0.0, -kStep};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    dataset->SetSpatialRef(&wgs84);
    std::vector<float> heights;
    for (int row = 0; row < 200; ++row)
        for (int column = 0; column < 200; ++column)
            heights.push_back(static_cast<float>(
                height(kWest + (column + 0.5) * kStep, kNorth - (row + 0.5) * kStep)));
    EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 200, 200, heights.data(), 200,
                                                 200, GDT_Float32, 0, 0, nullptr),
              CE_None);
    return path;
}

double ridged(double lon, double lat) {
    return lon > 8.600 && lon < 8.604 && lat < 47.423 ? 1000.0 : 450.0;
}

FlightPosition at(double lon, double lat, double altitude) { return {lat, lon, altitude}; }

FlightLeg leg(LegKind kind, std::vector<FlightPosition> points,
              std::size_t target = FlightLeg::kNoTarget) {
    FlightLeg made;
    made.kind = kind;
    made.speed = 10.0;
    made.target = target;
    for (const FlightPosition& p : points) made.waypoints.push_back({p, 0.0, 0.0, false, {}});
    return made;
}

const FlightPosition kLaunch = at(8.595, 47.42, 450.0);

FlightTarget targetCalled(const char* id) {
    FlightTarget target;
    target.id = id;
    return target;
}

// A one-target flight as the flight builder makes it: up above the launch, the route (its
// first leg starting from above the launch), back above the launch, down.
Flight oneTargetFlight(const std::vector<FlightPosition>& route) {
    Flight flight;
    flight.launch = kLaunch;
    flight.targets.push_back(targetCalled("41"));
    const double routeAltitude = route.front().altitude;
    flight.legs = {leg(LegKind::Takeoff, {at(8.595, 47.42, routeAltitude)}),
                   leg(LegKind::Route, route, 0),
                   leg(LegKind::Return, {at(8.595, 47.42, routeAltitude)}),
                   leg(LegKind::Landing, {kLaunch})};
    return flight;
}

bool samePlace(const FlightPosition& a, const FlightPosition& b) {
    return a.latitude == b.latitude && a.longitude == b.longitude && a.altitude == b.altitude;
}

TEST(FlightStretches, AOneTargetFlightHasItsWayOutAndItsWayBack) {
    const FlightPosition start = at(8.61, 47.42, 600.0);
    const FlightPosition end = at(8.61, 47.435, 600.0);
    const std::vector<FlightStretch> stretches = flightStretches(oneTargetFlight({start, end}));
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[0].name, "take-off");
    EXPECT_EQ(stretches[0].leg, 0u);
    ASSERT_EQ(stretches[0].path.size(), 2u);
    EXPECT_TRUE(samePlace(stretches[0].path[0], at(8.595, 47.42, 600.0)));  // not the ground
    EXPECT_TRUE(samePlace(stretches[0].path[1], start));
    EXPECT_EQ(stretches[1].name, "return");
    EXPECT_EQ(stretches[1].leg, 2u);
    ASSERT_EQ(stretches[1].path.size(), 2u);
    EXPECT_TRUE(samePlace(stretches[1].path[0], end));
    EXPECT_TRUE(samePlace(stretches[1].path[1], at(8.595, 47.42, 600.0)));  // not the ground
}

TEST(FlightStretches, ARouteStartingAboveTheLaunchNeedsNoWayOut) {
    const std::vector<FlightStretch> stretches =
        flightStretches(oneTargetFlight({at(8.595, 47.42, 600.0), at(8.61, 47.42, 600.0)}));
    ASSERT_EQ(stretches.size(), 1u);
    EXPECT_EQ(stretches[0].name, "return");
}

// Two targets in one flight, each reached by a transit; the landing descends while moving.
TEST(FlightStretches, TransitsAreNamedByTheTargetsTheyJoin) {
    Flight flight;
    flight.launch = kLaunch;
    flight.targets = {targetCalled("41"), targetCalled("42")};
    const FlightPosition top = at(8.595, 47.42, 700.0);
    flight.legs = {leg(LegKind::Takeoff, {top}),
                   leg(LegKind::Transit, {at(8.61, 47.42, 700.0)}, 0),
                   leg(LegKind::Route, {at(8.61, 47.42, 700.0), at(8.61, 47.43, 700.0)}, 0),
                   leg(LegKind::Transit, {at(8.62, 47.43, 700.0)}, 1),
                   leg(LegKind::Route, {at(8.62, 47.43, 700.0), at(8.62, 47.42, 700.0)}, 1),
                   leg(LegKind::Return, {at(8.597, 47.42, 700.0)}),
                   leg(LegKind::Landing, {at(8.595, 47.42, 500.0), kLaunch})};
    const std::vector<FlightStretch> stretches = flightStretches(flight);
    std::vector<std::string> names;
    for (const FlightStretch& s : stretches) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"transit to target 41",
                                               "transit from target 41 to target 42", "return",
                                               "landing"}));
    EXPECT_TRUE(samePlace(stretches[0].path.front(), top));
    EXPECT_EQ(stretches[3].path.size(), 2u) << "from the return's end, without the touchdown";
}

struct FailureCase {
    const char* name;
    std::vector<FlightPosition> route;
    bool withFlight;
    const char* failure;  // a regular expression
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FlightTerrain : public ::testing::TestWithParam<FailureCase> {
protected:
    static void SetUpTestSuite() {
        dem_ = new TempDir("flight_terrain");
        writeDem(dem_->path("ridge.tif"), ridged);
    }
    static void TearDownTestSuite() {
        delete dem_;
        dem_ = nullptr;
    }
    static TempDir* dem_;
};

TempDir* FlightTerrain::dem_ = nullptr;

PlannedTarget plannedWith(const std::vector<FlightPosition>& route, bool withFlight) {
    PlannedTarget planned;
    planned.id = "41";
    Route path = planned.plan.path();
    for (const FlightPosition& p : route)
        path.append(Waypoint(Coordinate{p.longitude, p.latitude, p.altitude, kDefaultMeasure}));
    if (withFlight) planned.flight = oneTargetFlight(route);
    return planned;
}

// The ridge's crest is 400 m above the flight: the least clearance is -400 m somewhere on it.
const char* const kOverTheRidge = "terrain clearance -400\\.0 m at 8\\.60[0-4]\\d*, 47\\.42\\d*, "
                                  "below 30 m";

TEST_P(FlightTerrain, NamesTheStretchThatFails) {
    const FailureCase& c = GetParam();
    const TerrainModel model(dem_->path("ridge.tif"), HeightReference::SeaLevel,
                             HeightReference::SeaLevel);
    const TerrainCheck check(model, 30.0, false);
    PlannedTarget planned = plannedWith(c.route, c.withFlight);
    check.check(planned);
    EXPECT_TRUE(std::regex_match(planned.terrain.failure, std::regex(c.failure)))
        << planned.terrain.failure;
    ASSERT_TRUE(planned.terrain.profile);
    EXPECT_EQ(planned.terrain.profile->points.size(), c.route.size()) << "the route's own profile";
}

const std::string kTakeOff = std::string("take-off: ") + kOverTheRidge;
const std::string kReturn = std::string("return: ") + kOverTheRidge;

INSTANTIATE_TEST_SUITE_P(
    Terrain, FlightTerrain,
    ::testing::Values(
        // Out along 47.42 N through the ridge, back from 47.435 N north of it.
        FailureCase{"take-off", {at(8.61, 47.42, 600.0), at(8.61, 47.435, 600.0)}, true,
                    kTakeOff.c_str()},
        FailureCase{"return", {at(8.61, 47.435, 600.0), at(8.61, 47.42, 600.0)}, true,
                    kReturn.c_str()},
        FailureCase{"without a flight only the route",
                    {at(8.61, 47.42, 600.0), at(8.61, 47.435, 600.0)}, false, ""},
        // A route down to 470 m: 20 m over the ground, between the take-off and the return.
        FailureCase{"every part in the order flown",
                    {at(8.61, 47.42, 470.0), at(8.61, 47.435, 470.0)}, true,
                    "take-off: terrain clearance -530\\.0 m at [^;]*; terrain clearance 20\\.0 m "
                    "at 8\\.610000, 47\\.42\\d*, 0 m along the route, below 30 m; return: "
                    "terrain clearance 20\\.0 m at [^;]*, below 30 m"}));

// With ellipsoid heights the flight (above mean sea level) is converted back: over ground at
// 500 m above the ellipsoid, 40 m up is 540 m above the ellipsoid, 540 - N above sea level.
TEST(FlightTerrainHeights, FlightsAboveSeaLevelMeetEllipsoidHeights) {
    const TempDir dir("flight_terrain_ellipsoid");
    const std::string dem = writeDem(dir.path("plane.tif"), [](double, double) { return 500.0; });
    const TerrainModel model(dem, HeightReference::Ellipsoid, HeightReference::Ellipsoid);
    const TerrainCheck check(model, 30.0, false, HeightReference::Ellipsoid);
    const Egm96Geoid geoid;
    const FlightPosition start = at(8.61, 47.42, 540.0);
    const FlightPosition end = at(8.61, 47.435, 540.0);
    PlannedTarget planned = plannedWith({start, end}, false);
    Flight flight = oneTargetFlight({start, end});
    auto toSeaLevel = [&geoid](FlightPosition& p) {
        p.altitude = geoid.seaLevelHeight(p.longitude, p.latitude, p.altitude);
    };
    for (FlightLeg& flown : flight.legs)
        for (FlightWaypoint& waypoint : flown.waypoints) toSeaLevel(waypoint.position);
    toSeaLevel(flight.launch);
    planned.flight = flight;
    check.check(planned);
    EXPECT_EQ(planned.terrain.failure, "");
}

}  // namespace
}  // namespace tq::cpl::msn
