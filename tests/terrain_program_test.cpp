// Terrain clearance in the program: a route too close to the terrain, or over terrain the
// raster does not know, fails its target with one line; its route is still written and it gets
// no mission. The flight around the route is checked too: at the route's altitude over flat
// ground 20 m below, the take-off's way to the route fails first. Unusable rasters and options
// end the run before anything is written.
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <ogr_spatialref.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace tq::cpl::msn {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

// One tower target: its route flies 100 m above a datum of 450 m, at 550 m, within a few
// hundred metres of the anchor (8.6122752, 47.4207634).
const char* const kTower =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","id":7,"properties":{)"
    R"("name":"pylon","k310SearchType":3,"ironTowerLocation":[8.61052,47.42013,452],)"
    R"("relativeHeight":100,"datumElevation":450,"stripeCount":3,"featureSize":400},)"
    R"("geometry":{"type":"Point","coordinates":[8.6122752,47.4207634]}}]})";

// A raster of 0.0002° pixels over [west, west + 0.04] × [47.40, 47.44], its heights from
// `height` at each pixel's centre; without a reference system when `crs` is false.
void writeRaster(const std::string& path, double west,
                 const std::function<float(double lon, double lat)>& height, bool crs = true) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(driver, nullptr);
    GDALDataset* dataset = driver->Create(path.c_str(), 200, 200, 1, GDT_Float32, nullptr);
    ASSERT_NE(dataset, nullptr);
    double transform[6] = {west, 0.0002, 0.0, 47.44, 0.0, -0.0002};
    dataset->SetGeoTransform(transform);
    if (crs) {
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        dataset->SetSpatialRef(&wgs84);
    }
    std::vector<float> heights;
    for (int row = 0; row < 200; ++row)
        for (int column = 0; column < 200; ++column)
            heights.push_back(height(west + (column + 0.5) * 0.0002, 47.44 - (row + 0.5) * 0.0002));
    EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 200, 200, heights.data(), 200,
                                                 200, GDT_Float32, 0, 0, nullptr),
              CE_None);
    GDALClose(dataset);
}

// A raster of constant `height` (see writeRaster).
void writePlane(const std::string& path, double height, double west = 8.59, bool crs = true) {
    writeRaster(path, west, [height](double, double) { return static_cast<float>(height); }, crs);
}

struct ClearanceCase {
    const char* name;
    double plane;        ///< the terrain's height, metres
    double west;         ///< the raster's west edge
    const char* option;  ///< a --min-clearance value, or null for the default
    int exitCode;
    const char* line;  ///< what the target's line says; "" for no line
    double minClearance;  ///< the route's "minClearance"; NaN for null
    const char* note = "";  ///< the line said of the target after its failures; "" for none
};

const ClearanceCase kClearances[] = {
    {"flat_ground_far_below", 450.0, 8.59, nullptr, 0, "", 100.0},
    {"ground_20_m_below", 530.0, 8.59, nullptr, 1,
     "target 7 (pylon): take-off: terrain clearance 20.0 m at ", 20.0},
    {"lower_least_clearance", 530.0, 8.59, "10", 0, "", 20.0},
    {"raster_east_of_the_route", 450.0, 8.617, nullptr, 1,
     "target 7 (pylon): take-off: terrain unknown for ", NAN},
    // A datum more than 100 m from the ground under the anchor is said on a line of its own.
    {"datum_far_above_the_ground", 300.0, 8.59, nullptr, 0, "", 250.0,
     "target 7 (pylon): datumElevation 450 m, the terrain there is 300 m: is it the ground's "
     "height?"},
    {"datum_far_below_the_ground", 745.0, 8.59, nullptr, 1,
     "target 7 (pylon): take-off: terrain clearance -195.0 m at ", -195.0,
     "target 7 (pylon): datumElevation 450 m, the terrain there is 745 m: is it the ground's "
     "height?"},
};

void PrintTo(const ClearanceCase& c, std::ostream* os) { *os << c.name; }

// The route's line holds its least clearance; each point its terrain and clearance, both null
// where the terrain is unknown, and altitude less terrain where known.
void expectTerrainFields(const std::string& path, const ClearanceCase& c) {
    GDALDatasetUniquePtr routes(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    OGRLayer* layer = routes->GetLayer(0);
    int lines = 0, known = 0, unknown = 0;
    for (const OGRFeatureUniquePtr& feature : *layer) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        ASSERT_NE(geometry, nullptr);
        if (wkbFlatten(geometry->getGeometryType()) == wkbLineString) {
            ++lines;
            EXPECT_STREQ(feature->GetFieldAsString("status"), c.exitCode == 0 ? "ok" : "terrain");
            if (std::isnan(c.minClearance)) {
                EXPECT_TRUE(feature->IsFieldNull(feature->GetFieldIndex("minClearance")));
            } else {
                EXPECT_NEAR(feature->GetFieldAsDouble("minClearance"), c.minClearance, 1e-3);
            }
            continue;
        }
        const int terrain = feature->GetFieldIndex("terrain");
        const int clearance = feature->GetFieldIndex("clearance");
        ASSERT_GE(terrain, 0);
        if (feature->IsFieldNull(terrain)) {
            EXPECT_TRUE(feature->IsFieldNull(clearance));
            ++unknown;
            continue;
        }
        ++known;
        EXPECT_NEAR(feature->GetFieldAsDouble(terrain), c.plane, 1e-3);
        EXPECT_NEAR(feature->GetFieldAsDouble(clearance), 550.0 - c.plane, 1e-3);
    }
    EXPECT_EQ(lines, 1);
    EXPECT_GT(known, 0);
    EXPECT_EQ(unknown > 0, std::isnan(c.minClearance));
}

class ProgramTerrain : public ::testing::TestWithParam<ClearanceCase> {};

TEST_P(ProgramTerrain, UnsafeRoutesFailButAreStillWritten) {
    const ClearanceCase& c = GetParam();
    ScratchDir dir;
    writeFile(dir.in("tower.geojson"), kTower);
    writePlane(dir.in("dem.tif").string(), c.plane, c.west);
    std::vector<std::string> arguments{"-q", "--dem", dir.in("dem.tif").string(), "-o",
                                       dir.out("routes.geojson").string(), "--mission",
                                       dir.out("{id}.plan").string(),
                                       dir.in("tower.geojson").string()};
    if (c.option) arguments.insert(arguments.begin(), {"--min-clearance", c.option});
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const std::string note = *c.note == '\0' ? "" : std::string(c.note) + "\n";
    if (*c.line == '\0') {
        EXPECT_EQ(run.err, note);
    } else {
        EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
        const std::size_t end = run.err.size() - std::min(run.err.size(), note.size());
        EXPECT_EQ(run.err.substr(end), note) << run.err;
        EXPECT_EQ(run.err.find("datumElevation") == std::string::npos, note.empty()) << run.err;
    }
    if (c.exitCode == 0)
        EXPECT_EQ(dir.outputs(), (std::set<std::string>{"routes.geojson", "7.plan"}));
    else
        EXPECT_EQ(dir.outputs(), std::set<std::string>{"routes.geojson"}) << "no mission";
    expectTerrainFields(dir.out("routes.geojson").string(), c);
}

INSTANTIATE_TEST_SUITE_P(
    Terrain, ProgramTerrain, ::testing::ValuesIn(kClearances),
    [](const ::testing::TestParamInfo<ClearanceCase>& info) { return info.param.name; });

// A ridge 1000 m high from 8.600 E to 8.604 E, between the home (8.595 E) and the route (east
// of 8.61 E) over ground at 450 m: the way out and the way back fly through it at the route's
// 550 m, 450 m below its crest, while the route itself is clear.
TEST(ProgramTerrain, ARidgeBetweenHomeAndRouteFailsTheTakeOffAndTheReturn) {
    ScratchDir dir;
    writeFile(dir.in("tower.geojson"), kTower);
    writeRaster(dir.in("dem.tif").string(), 8.59, [](double lon, double) {
        return lon > 8.600 && lon < 8.604 ? 1000.0f : 450.0f;
    });
    const ProgramRun run = runProgram(
        {"-q", "--dem", dir.in("dem.tif").string(), "--home", "8.595,47.4207", "-o",
         dir.out("routes.geojson").string(), "--mission", dir.out("{id}.plan").string(),
         dir.in("tower.geojson").string()},
        dir);
    EXPECT_EQ(run.exitCode, 1);
    const std::regex line(
        "target 7 \\(pylon\\): take-off: terrain clearance -450\\.0 m at 8\\.60[0-4]\\d*, "
        "47\\.42\\d*, below 30 m; return: terrain clearance -450\\.0 m at 8\\.60[0-4]\\d*, "
        "47\\.42\\d*, below 30 m\n");
    EXPECT_TRUE(std::regex_match(run.err, line)) << run.err;
    EXPECT_EQ(dir.outputs(), std::set<std::string>{"routes.geojson"}) << "no mission";
}

TEST(ProgramTerrainErrors, UnusableRasterOrOptionEndsTheRunNamingIt) {
    ScratchDir dir;
    writeFile(dir.in("tower.geojson"), kTower);
    writeFile(dir.in("notes.tif"), "not a raster\n");
    writePlane(dir.in("nocrs.tif").string(), 450.0, 8.59, false);
    writePlane(dir.in("dem.tif").string(), 450.0);
    struct Case {
        std::vector<std::string> options;
        std::string line;
    };
    const Case cases[] = {
        {{"--dem", dir.in("notes.tif").string()}, "DEM " + dir.in("notes.tif").string() + ": "},
        {{"--dem", dir.in("nocrs.tif").string()}, "DEM " + dir.in("nocrs.tif").string() + ": "},
        {{"--dem", dir.in("dem.tif").string(), "--min-clearance", "-5"}, "--min-clearance"},
        {{"--dem", dir.in("dem.tif").string(), "--dem-reference", "geoid"}, "--dem-reference"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(),
                         {"-o", dir.out("routes.geojson").string(), dir.in("tower.geojson").string()});
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 2) << c.line;
        EXPECT_EQ(testing::lineCount(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        EXPECT_TRUE(dir.outputs().empty()) << c.line;
    }
}

// A route that fails the terrain check is one failed target: counted once, its line's "status"
// and "reason" say so, and the picture draws it as failed with the reason in its panel.
TEST(ProgramTerrainStatus, FailedRouteIsCountedOnceMarkedAndDrawnAsFailed) {
    ScratchDir dir;
    writeFile(dir.in("tower.geojson"), kTower);
    writePlane(dir.in("dem.tif").string(), 530.0);
    const std::string routes = dir.out("routes.geojson").string();
    const ProgramRun run =
        runProgram({"--dem", dir.in("dem.tif").string(), "-o", routes, "--svg",
                    dir.out("routes.svg").string(), dir.in("tower.geojson").string()},
                   dir);
    EXPECT_EQ(run.exitCode, 1);
    const std::string label = "target 7 (pylon): ";
    ASSERT_EQ(run.err.rfind(label + "take-off: terrain clearance 20.0 m at ", 0), 0u) << run.err;
    EXPECT_EQ(run.summary.rfind("kestrava-plan: 0 targets planned, 1 failed; 0.0 km", 0), 0u)
        << run.summary;
    const std::string reason = run.err.substr(label.size(), run.err.size() - label.size() - 1);
    GDALDatasetUniquePtr written(GDALDataset::Open(routes.c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(written);
    int lines = 0;
    for (const OGRFeatureUniquePtr& feature : *written->GetLayer(0)) {
        if (wkbFlatten(feature->GetGeometryRef()->getGeometryType()) != wkbLineString) continue;
        ++lines;
        EXPECT_STREQ(feature->GetFieldAsString("status"), "terrain");
        EXPECT_EQ(feature->GetFieldAsString("reason"), reason);
    }
    EXPECT_EQ(lines, 1);
    const std::string svg = readFile(dir.out("routes.svg"));
    EXPECT_NE(svg.find("0 planned (dots), 1 failed (crosses)"), std::string::npos);
    EXPECT_NE(svg.find("<path class=\"failed\" data-target=\"7\""), std::string::npos);
    // The panel's title says the whole reason, over as many lines as it takes.
    const std::regex failureLine("<text class=\"failure\"[^>]*>([^<]*)</text>");
    std::string said;
    for (std::sregex_iterator line(svg.begin(), svg.end(), failureLine), end; line != end; ++line)
        said += (said.empty() ? "" : " ") + (*line)[1].str();
    EXPECT_NE(said.find("failed: " + reason), std::string::npos) << said;
}

TEST(ProgramTerrainPicture, EachPanelHasTheProfileOfItsRoute) {
    ScratchDir dir;
    writeFile(dir.in("tower.geojson"), kTower);
    writePlane(dir.in("dem.tif").string(), 500.0);
    const ProgramRun run =
        runProgram({"-q", "--dem", dir.in("dem.tif").string(), "--svg",
                    dir.out("routes.svg").string(), "-o", dir.out("routes.geojson").string(),
                    dir.in("tower.geojson").string()},
                   dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = readFile(dir.out("routes.svg"));
    EXPECT_NE(svg.find("<g class=\"profile\""), std::string::npos);
    EXPECT_NE(svg.find("data-clearance=\"50\""), std::string::npos) << "550 m over 500 m";
}

}  // namespace
}  // namespace tq::cpl::msn
