// The host's checks of a target's settings before planning: one table of values the planner
// must not be given, with the line each gives, beside values that must pass.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <cpl_string.h>
#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include "cli/kestrava_plan/checks/home_distance.h"
#include "cli/kestrava_plan/checks/target_checks.h"
#include "program_run.h"

namespace tq::cpl::msn {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

constexpr double kAnchorLon = 8.501, kAnchorLat = 47.251;

// A tower target that passes every check, with `name` set to `value`.
Target towerTarget(const char* name, const Property& value) {
    Target target;
    target.shape() = Geometry(GeometryType::PointZM, {Coordinate{kAnchorLon, kAnchorLat, 0.0,
                                                                 kDefaultMeasure}});
    PropertyMap& properties = target.properties();
    properties["k310SearchType"] = 3;
    properties["relativeHeight"] = 100.0;
    properties["datumElevation"] = 450.0;
    properties["stripeCount"] = 3;
    properties["uavSpeed"] = 12.0;
    properties["eulerMax"] = 50.0;
    properties["ironTowerLocation"] = std::vector<double>{8.5, 47.25, 30.0};
    if (name != nullptr) properties[name] = value;
    return target;
}

double metresFromAnchor(double lon, double lat) {
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(lat, lon, kAnchorLat, kAnchorLon, metres);
    return metres;
}

struct CheckCase {
    const char* name;
    const char* property;
    Property value;
    std::string expected;  ///< "" when the target passes
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class SettingCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SettingCheck, RefusesWhatThePlannerCannotFlyAndNamesIt) {
    const CheckCase& c = GetParam();
    const std::optional<std::string> problem =
        checkTarget(towerTarget(c.property, c.value), CheckLimits{});
    if (c.expected.empty())
        EXPECT_FALSE(problem) << *problem;
    else
        EXPECT_EQ(problem.value_or("(passed)"), c.expected);
}

const std::string kSwappedDistance =
    CPLString().Printf("%.0f", metresFromAnchor(47.25, 8.5));
// A tower 6 km east of the anchor: too far, and swapping its numbers would not bring it near.
const double kFarTowerLon = 8.501 + 6000.0 / (111320.0 * std::cos(47.251 * M_PI / 180.0));
const std::string kFarDistance =
    CPLString().Printf("%.0f", metresFromAnchor(kFarTowerLon, 47.251));

INSTANTIATE_TEST_SUITE_P(
    Target, SettingCheck,
    ::testing::Values(
        CheckCase{"AllSet", nullptr, Property(), ""},
        CheckCase{"HeightBelowTheDatum", "relativeHeight", Property(-50),
                  "relativeHeight: -50 must be positive and at most 100000 (metres above the datum)"},
        CheckCase{"HeightZero", "relativeHeight", Property(0.0),
                  "relativeHeight: 0 must be positive and at most 100000 (metres above the datum)"},
        CheckCase{"HeightAsNumberText", "relativeHeight", Property(CPLString("120")), ""},
        CheckCase{"HeightNotFinite", "relativeHeight", Property(HUGE_VAL),
                  "relativeHeight: inf must be positive and at most 100000 (metres above the datum)"},
        CheckCase{"HeightOfASatellite", "relativeHeight", Property(250000.0),
                  "relativeHeight: 250000 must be positive and at most 100000 (metres above the "
                  "datum)"},
        CheckCase{"DatumAtTheLargestDouble", "datumElevation", Property(1.7976931348623157e308),
                  "datumElevation: 1.79769313486232e+308 must be within [-11000, 9000] (metres, "
                  "on the Earth's surface)"},
        CheckCase{"DatumAtTheDeadSea", "datumElevation", Property(-430), ""},
        CheckCase{"SpeedZero", "uavSpeed", Property(0),
                  "uavSpeed: 0 must be positive and finite (metres per second)"},
        CheckCase{"SpeedNegative", "uavSpeed", Property(-5),
                  "uavSpeed: -5 must be positive and finite (metres per second)"},
        CheckCase{"SpeedAsWord", "uavSpeed", Property(CPLString("fast")),
                  "uavSpeed: \"fast\" is not a number"},
        CheckCase{"GimbalBeyondTheVertical", "eulerMax", Property(95.0),
                  "eulerMax: 95 must be within [0, 90] degrees"},
        CheckCase{"GimbalAtItsLimits", "eulerMax", Property(90), ""},
        CheckCase{"FractionOfAStripe", "stripeCount", Property(2.7),
                  "stripeCount: 2.7 must be a whole number"},
        CheckCase{"FractionalSearchType", "k310SearchType", Property(3.5),
                  "k310SearchType: 3.5 must be a whole number"},
        CheckCase{"ListForANumber", "featureSize", Property(std::vector<double>{1, 2}),
                  "featureSize: [1,2] is not a number"},
        CheckCase{"NegativeStareTime", "stareTime", Property(-1.0),
                  "stareTime: -1 must be finite and at least 0 (seconds)"},
        CheckCase{"TowerWithLatitudeAndLongitudeSwapped", "ironTowerLocation",
                  Property(std::vector<double>{47.25, 8.5}),
                  "ironTowerLocation: " + kSwappedDistance +
                      " m from the anchor, more than 5000 m (longitude and latitude swapped?)"},
        CheckCase{"TowerFarButNotSwapped", "ironTowerLocation",
                  Property(std::vector<double>{kFarTowerLon, 47.251}),
                  "ironTowerLocation: " + kFarDistance + " m from the anchor, more than 5000 m"},
        CheckCase{"NoPixelsToImageOver", "imagingPixel", Property(0),
                  "imagingPixel: 0 must be a whole number within [1, 640] (pixels of the "
                  "640-pixel reference image)"},
        CheckCase{"NegativePixels", "imagingPixel", Property(-24),
                  "imagingPixel: -24 must be a whole number within [1, 640] (pixels of the "
                  "640-pixel reference image)"},
        CheckCase{"PixelsOfTheReferenceImage", "imagingPixel", Property(640), ""},
        CheckCase{"TowerSearchWithoutTower", "ironTowerLocation", Property(),
                  "ironTowerLocation: missing"},
        CheckCase{"TowerSearchWithoutHeight", "relativeHeight", Property(),
                  "relativeHeight: missing"},
        CheckCase{"TowerSearchWithoutDatum", "datumElevation", Property(),
                  "datumElevation: missing"},
        CheckCase{"TowerSearchWithoutStripes", "stripeCount", Property(),
                  "stripeCount: missing"},
        CheckCase{"AreaSearchNeedsNoTower", "k310SearchType", Property(1), ""},
        CheckCase{"TowerInProjectedCoordinates", "ironTowerLocation",
                  Property(std::vector<double>{465000.0, 5233000.0}),
                  "ironTowerLocation: [465000,5233000] is not a WGS84 longitude and latitude in "
                  "degrees (it looks like projected coordinates)"},
        CheckCase{"TowerBeyondThePole", "ironTowerLocation",
                  Property(std::vector<double>{8.5, 97.25}),
                  "ironTowerLocation: [8.5,97.25] is not a WGS84 longitude and latitude "
                  "(longitude within [-180, 180], latitude within [-90, 90])"},
        CheckCase{"TowerAsText", "ironTowerLocation", Property(CPLString("north")),
                  "ironTowerLocation: \"north\" is not a list of numbers [longitude, latitude, "
                  "altitude]"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(SettingChecks, ShapeBeyondThePoleIsRefusedNamingTheVertex) {
    Target target = towerTarget(nullptr, Property());
    target.shape() = Geometry(GeometryType::LineStringZM,
                              {Coordinate{8.5, 47.25, 0.0, kDefaultMeasure},
                               Coordinate{8.5, -91.0, 0.0, kDefaultMeasure}});
    EXPECT_EQ(checkTarget(target, CheckLimits{}).value_or(""),
              "shape: vertex 2 (8.5, -91) is not a WGS84 longitude and latitude (latitude within "
              "[-90, 90])");
}

TEST(SettingChecks, TowerSearchFromALineIsRefused) {
    Target target = towerTarget(nullptr, Property());
    target.shape() = Geometry(GeometryType::LineStringZM,
                              {Coordinate{8.5, 47.25, 0.0, kDefaultMeasure},
                               Coordinate{8.51, 47.25, 0.0, kDefaultMeasure}});
    EXPECT_EQ(checkTarget(target, CheckLimits{}).value_or(""),
              "shape: a tower search (k310SearchType 3) plans from a point, its anchor, not "
              "from a line or an area");
}

// A KML file whose tower positions are array fields, which GDAL's KML readers leave out: the
// line says how to write it so that they are read.
TEST(SettingChecks, MissingTowerOfAKmlArrayFieldSaysHowToWriteIt) {
    Target target = towerTarget("ironTowerLocation", Property());
    EXPECT_EQ(checkTarget(target, CheckLimits{}, {"ironTowerLocation"}).value_or(""),
              "ironTowerLocation: missing (the KML file holds it as an array field, which "
              "GDAL's KML readers drop: write the KML with ogr2ogr -mapFieldType "
              "RealList=String)");
}

// The swap hint only where swapping helps: a tower 150 m away with a limit of 100 m is not
// swapped.
TEST(SettingChecks, SwapHintOnlyWhenSwappingBringsTheTowerNear) {
    const double lon = 8.501 + 150.0 / (111320.0 * std::cos(47.251 * M_PI / 180.0));
    const std::string metres = CPLString().Printf("%.0f", metresFromAnchor(lon, 47.251));
    EXPECT_EQ(checkTarget(towerTarget("ironTowerLocation", Property(std::vector<double>{
                                                               lon, 47.251})),
                          CheckLimits{100.0})
                  .value_or(""),
              "ironTowerLocation: " + metres + " m from the anchor, more than 100 m");
}

TEST(HomeDistance, AHomeFarFromEveryPointOfTheRouteIsRefused) {
    Route route;
    route.append(Waypoint(kAnchorLon, kAnchorLat, 500.0));
    route.append(Waypoint(kAnchorLon + 0.01, kAnchorLat, 500.0));
    // 97 km south of the anchor, and 4 km east of the route's second point.
    double southLat = 0.0, southLon = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(kAnchorLat, kAnchorLon, 180.0, 97000.0, southLat,
                                            southLon);
    EXPECT_EQ(homeDistanceProblem({southLon, southLat}, route).value_or(""),
              "no mission: --home is 97.0 km from the route, farther than 5 km");
    double eastLat = 0.0, eastLon = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(kAnchorLat, kAnchorLon + 0.01, 90.0, 4000.0, eastLat,
                                            eastLon);
    EXPECT_FALSE(homeDistanceProblem({eastLon, eastLat, 400.0}, route));
    EXPECT_FALSE(homeDistanceProblem({}, route)) << "no --home: each target's own anchor";
    // Latitude and longitude given the wrong way round: the same hint as a tower's.
    const std::string swapped =
        homeDistanceProblem({kAnchorLat, kAnchorLon + 0.01}, route).value_or("");
    const std::string hint = " km from the route, farther than 5 km (longitude and latitude "
                             "swapped?)";
    EXPECT_EQ(swapped.rfind("no mission: --home is ", 0), 0u) << swapped;
    ASSERT_GT(swapped.size(), hint.size()) << swapped;
    EXPECT_EQ(swapped.substr(swapped.size() - hint.size()), hint) << swapped;
}

TEST(SettingChecks, TowerDistanceLimitIsTheOptionsAndValuesAreQuotedShort) {
    const Target swapped =
        towerTarget("ironTowerLocation", Property(std::vector<double>{47.25, 8.5}));
    EXPECT_FALSE(checkTarget(swapped, CheckLimits{1e7}));
    const Target longText =
        towerTarget("uavSpeed", Property(CPLString(std::string(5000, 'x').c_str())));
    EXPECT_EQ(checkTarget(longText, CheckLimits{}).value_or(""),
              "uavSpeed: \"" + std::string(40, 'x') + "...\" is not a number");
}

// The program refuses the faulty targets with a line each, in input order, and plans the rest.
TEST(SettingChecks, ProgramReportsEachRefusedTargetAndPlansTheOthers) {
    ScratchDir dir;
    const std::string tower = R"("k310SearchType":3,"relativeHeight":100,"datumElevation":450,)"
                              R"("stripeCount":2,"ironTowerLocation":[8.5,47.25,30])";
    const std::string point = R"("geometry":{"type":"Point","coordinates":[8.501,47.251]})";
    const std::string input = dir.in("towers.geojson").string();
    writeFile(input, "{\"type\":\"FeatureCollection\",\"features\":[\n"
                     "{\"type\":\"Feature\",\"id\":1,\"properties\":{" + tower + "}," + point +
                         "},\n"
                     "{\"type\":\"Feature\",\"id\":2,\"properties\":{" + tower +
                         ",\"uavSpeed\":\"fast\"}," + point + "},\n"
                     "{\"type\":\"Feature\",\"id\":3,\"properties\":{" + tower +
                         ",\"eulerMax\":95}," + point + "}\n]}\n");
    const ProgramRun run = runProgram({"-o", dir.out("out.geojson").string(), input}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "target 2: uavSpeed: \"fast\" is not a number\n"
              "target 3: eulerMax: 95 must be within [0, 90] degrees\n");
    EXPECT_NE(testing::readFile(dir.out("out.geojson")).find("\"pointCount\""),
              std::string::npos);

    // A target refused as it is read keeps that reason; the checks do not replace it.
    const std::string projected = dir.in("projected.geojson").string();
    writeFile(projected, "{\"type\":\"FeatureCollection\",\"crs\":{\"type\":\"name\","
                         "\"properties\":{\"name\":\"EPSG:3857\"}},\"features\":[\n"
                         "{\"type\":\"Feature\",\"id\":4,\"properties\":{" + tower +
                         ",\"eulerMax\":95},\"geometry\":{\"type\":\"Point\","
                         "\"coordinates\":[1e17,1e17]}}\n]}\n");
    const ProgramRun refused =
        runProgram({"-o", dir.out("projected-out.geojson").string(), projected}, dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "target 4: vertex 1 has coordinates too large for its coordinate reference "
              "system\nkestrava-plan: no target got a route, so no output was replaced\n");
}

}  // namespace
}  // namespace tq::cpl::msn
