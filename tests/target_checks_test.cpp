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

// What a height outside the default limits is told.
const std::string kHeightRange =
    " must be within [10, 500] (metres above the datum; --max-height 500)";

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
                  "relativeHeight: -50" + kHeightRange},
        CheckCase{"HeightZero", "relativeHeight", Property(0.0),
                  "relativeHeight: 0" + kHeightRange},
        CheckCase{"HeightAsNumberText", "relativeHeight", Property(CPLString("120")), ""},
        CheckCase{"HeightNotFinite", "relativeHeight", Property(HUGE_VAL),
                  "relativeHeight: inf" + kHeightRange},
        CheckCase{"HeightOfASatellite", "relativeHeight", Property(250000.0),
                  "relativeHeight: 250000" + kHeightRange},
        CheckCase{"HeightOfAnAirliner", "relativeHeight", Property(9500),
                  "relativeHeight: 9500" + kHeightRange},
        CheckCase{"HeightOfAGlider", "relativeHeight", Property(8500.0),
                  "relativeHeight: 8500" + kHeightRange},
        CheckCase{"HeightOfAStepladder", "relativeHeight", Property(1.5),
                  "relativeHeight: 1.5" + kHeightRange},
        CheckCase{"HeightAtTheLowestAllowed", "relativeHeight", Property(10), ""},
        CheckCase{"HeightAtTheHighestAllowed", "relativeHeight", Property(500.0), ""},
        CheckCase{"HeightJustAboveTheHighest", "relativeHeight", Property(500.5),
                  "relativeHeight: 500.5" + kHeightRange},
        CheckCase{"DatumAtTheLargestDouble", "datumElevation", Property(1.7976931348623157e308),
                  "datumElevation: 1.79769313486232e+308 must be within [-450, 8900] (metres, "
                  "the height of the ground)"},
        CheckCase{"DatumAtTheDeadSea", "datumElevation", Property(-430), ""},
        CheckCase{"DatumAtSeaLevel", "datumElevation", Property(0.0), ""},
        CheckCase{"DatumBelowTheDeadSea", "datumElevation", Property(-500),
                  "datumElevation: -500 must be within [-450, 8900] (metres, the height of the "
                  "ground)"},
        CheckCase{"DatumAboveEverest", "datumElevation", Property(9000.0),
                  "datumElevation: 9000 must be within [-450, 8900] (metres, the height of the "
                  "ground)"},
        CheckCase{"DatumInTheDeepSea", "datumElevation", Property(-11000),
                  "datumElevation: -11000 must be within [-450, 8900] (metres, the height of the "
                  "ground)"},
        CheckCase{"SpeedZero", "uavSpeed", Property(0),
                  "uavSpeed: 0 must be finite and at least 0.5 (metres per second)"},
        CheckCase{"SpeedNegative", "uavSpeed", Property(-5),
                  "uavSpeed: -5 must be finite and at least 0.5 (metres per second)"},
        CheckCase{"SpeedNextToNothing", "uavSpeed", Property(1e-300),
                  "uavSpeed: 1e-300 must be finite and at least 0.5 (metres per second)"},
        CheckCase{"SpeedOfAWalk", "uavSpeed", Property(0.5), ""},
        CheckCase{"SpeedNotFinite", "uavSpeed", Property(HUGE_VAL),
                  "uavSpeed: inf must be finite and at least 0.5 (metres per second)"},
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
    // Each feature's settings over the tower's, and the line it gets ("" for none).
    const std::vector<std::pair<std::string, std::string>> features = {
        {"", ""},
        {R"("uavSpeed":"fast")", "uavSpeed: \"fast\" is not a number"},
        {R"("eulerMax":95)", "eulerMax: 95 must be within [0, 90] degrees"},
        {R"("relativeHeight":9500)", "relativeHeight: 9500 must be within [10, 500] (metres "
                                     "above the datum; --max-height 500)"},
        {R"("relativeHeight":1.5)", "relativeHeight: 1.5 must be within [10, 500] (metres "
                                    "above the datum; --max-height 500)"},
        // Text: "fast" above makes the layer's uavSpeed a text field.
        {R"("uavSpeed":1e-300)", "uavSpeed: \"1e-300\" must be finite and at least 0.5 (metres "
                                 "per second)"},
        {R"("datumElevation":-11000)", "datumElevation: -11000 must be within [-450, 8900] "
                                       "(metres, the height of the ground)"},
        {R"("datumElevation":0)", ""},
    };
    std::string text = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    std::string expected;
    for (std::size_t i = 0; i < features.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        // A later member of a JSON object wins over an earlier one of the same name.
        const std::string settings =
            tower + (features[i].first.empty() ? "" : "," + features[i].first);
        text += std::string(i > 0 ? ",\n" : "") + "{\"type\":\"Feature\",\"id\":" + id +
                ",\"properties\":{" + settings + "}," + point + "}";
        if (!features[i].second.empty())
            expected += "target " + id + ": " + features[i].second + "\n";
    }
    const std::string input = dir.in("towers.geojson").string();
    writeFile(input, text + "\n]}\n");
    const ProgramRun run = runProgram({"-o", dir.out("out.geojson").string(), input}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, expected);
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

// The highest relativeHeight is the option's: 800 m is refused by default and planned under
// --max-height 1000.
TEST(SettingChecks, ProgramTakesTheHighestHeightFromTheOption) {
    ScratchDir dir;
    const std::string input = dir.in("high.geojson").string();
    writeFile(input, R"({"type":"FeatureCollection","features":[{"type":"Feature","id":5,)"
                     R"("properties":{"k310SearchType":3,"relativeHeight":800,)"
                     R"("datumElevation":450,"stripeCount":2,"ironTowerLocation":[8.5,47.25,30]},)"
                     R"("geometry":{"type":"Point","coordinates":[8.501,47.251]}}]})");
    const ProgramRun refused = runProgram({"-q", "-o", dir.out("a.geojson").string(), input}, dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "target 5: relativeHeight: 800 must be within [10, 500] (metres above "
                           "the datum; --max-height 500)\n"
                           "kestrava-plan: no target got a route, so no output was replaced\n");
    const ProgramRun planned = runProgram(
        {"-q", "--max-height", "1000", "-o", dir.out("b.geojson").string(), input}, dir);
    EXPECT_EQ(planned.exitCode, 0) << planned.err;
    EXPECT_EQ(planned.err, "");
}

}  // namespace
}  // namespace tq::cpl::msn
