// Sorties in the program: a line of towers (tests/data/sorties/towers.geojson: nine towers
// about 400 m apart, each route some five minutes long, "seq" counting down along them) flown
// in battery-sized sorties. Each sortie's mission is read back and its flight time recomputed
// from the file alone; the sorties' lines are read back from the GeoPackage. Over a DEM with a
// ridge between the launch and the line, the transits and returns are raised over it, and a
// sortie that fails fails its targets with it.

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_json.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "tests/program_run.h"

namespace tq::cpl::msn {
namespace {

using testing::ProgramRun;
using testing::ScratchDir;
using testing::runProgram;

const std::string kTowers = std::string(KESTRAVA_TEST_DATA_DIR) + "/sorties/towers.geojson";

struct ReadMission {
    double seconds = 0.0;    // the flight time recomputed from the items
    std::size_t stares = 0;  // regions of interest set: one a tower
    std::size_t items = 0;
};

// The flight a .plan file commands, timed by the time model: the take-off straight up from the
// planned home, each run of waypoints at the speed last commanded (its corners blended), and
// the return to launch: back at the last altitude, then down.
ReadMission readMission(const std::string& path) {
    CPLJSONDocument document;
    EXPECT_TRUE(document.Load(path)) << path;
    const CPLJSONObject mission = document.GetRoot().GetObj("mission");
    const CPLJSONArray home = mission.GetArray("plannedHomePosition");
    const FlightPosition launch{home[0].ToDouble(), home[1].ToDouble(), home[2].ToDouble()};
    ReadMission read;
    double speed = mission.GetDouble("cruiseSpeed");
    std::vector<FlightPosition> run = {launch};
    const auto flush = [&] {
        read.seconds += pathDuration(run, speed);
        run = {run.back()};
    };
    const CPLJSONArray items = mission.GetArray("items");
    read.items = static_cast<std::size_t>(items.Size());
    for (int i = 0; i < items.Size(); ++i) {
        const int command = items[i].GetInteger("command");
        const CPLJSONArray p = items[i].GetArray("params");
        const FlightPosition at{p[4].ToDouble(), p[5].ToDouble(), p[6].ToDouble()};
        if (command == 22) {
            run.push_back({launch.latitude, launch.longitude, at.altitude});
        } else if (command == 178) {
            flush();
            speed = p[1].ToDouble();
        } else if (command == 16) {
            run.push_back(at);
        } else if (command == 195) {
            ++read.stares;
        } else if (command == 20) {
            run.push_back({launch.latitude, launch.longitude, run.back().altitude});
            run.push_back(launch);
        }
    }
    flush();
    return read;
}

// A GeoPackage written with sorties is the program's own: a later run replaces it, and -update
// leaves no sorties layer of the earlier split beside routes that have none.
TEST(SortiesInTheProgram, AnEarlierRunsSortiesLayerIsOursToReplace) {
    ScratchDir dir;
    const std::string gpkg = dir.out("r.gpkg").string();
    ASSERT_EQ(runProgram({"-q", "-o", gpkg, "--endurance", "1200", kTowers}, dir).exitCode, 0);
    for (const char* update : {"", "-update"}) {
        std::vector<std::string> arguments = {"-q", "-o", gpkg, kTowers};
        if (*update != '\0') arguments.insert(arguments.begin(), update);
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 0) << update << ": " << run.err;
        GDALDatasetUniquePtr routes(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR));
        ASSERT_TRUE(routes);
        EXPECT_EQ(routes->GetLayerByName("sorties"), nullptr) << update;
        EXPECT_NE(routes->GetLayerByName("routes"), nullptr) << update;
        // The next run writes sorties again, for the -update round.
        ASSERT_EQ(runProgram({"-q", "-o", gpkg, "--endurance", "1200", kTowers}, dir).exitCode,
                  0);
    }
}

// What the targets' own missions say and use holds for sorties too: PX4's missing zoom is said
// once, --home is every sortie's launch and named so, and waylines plan at the aircraft's speed.
TEST(SortiesInTheProgram, SortieMissionsSayWhatTargetMissionsSay) {
    ScratchDir dir;
    const ProgramRun px4 = runProgram(
        {"-q", "--endurance", "1200", "--firmware", "px4", "--mission",
         dir.out("p{sortie}.plan").string(), "-o", dir.out("p.gpkg").string(), kTowers},
        dir);
    EXPECT_EQ(px4.exitCode, 0) << px4.err;
    EXPECT_EQ(testing::lineCount(px4.err), 1) << px4.err;
    EXPECT_EQ(px4.err.rfind("kestrava-plan: PX4 missions carry no zoom: set the camera to ", 0),
              0u)
        << px4.err;

    GDALDatasetUniquePtr anchors(
        GDALDataset::Open(dir.out("p.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(anchors);
    OGRLayer* sorties = anchors->GetLayerByName("sorties");
    ASSERT_NE(sorties, nullptr);
    const OGRFeatureUniquePtr first(sorties->GetNextFeature());
    ASSERT_TRUE(first);
    const std::string home = std::to_string(first->GetGeometryRef()->toLineString()->getX(0)) +
                             "," +
                             std::to_string(first->GetGeometryRef()->toLineString()->getY(0));
    const ProgramRun homed = runProgram(
        {"-q", "--endurance", "1200", "--home", home, "-o", dir.out("h.gpkg").string(), kTowers},
        dir);
    EXPECT_EQ(homed.exitCode, 0) << homed.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("h.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties"))
        EXPECT_STREQ(sortie->GetFieldAsString("launch"), "home");

    // The M3E's waylines fly at most 15 m/s: every tower of this line is planned faster.
    const ProgramRun waylines = runProgram(
        {"--endurance", "1200", "--aircraft", "m3e", "--mission",
         dir.out("w{sortie}.kmz").string(), "-o", dir.out("w.geojson").string(), kTowers},
        dir);
    EXPECT_EQ(waylines.exitCode, 0) << waylines.err;
    EXPECT_NE(waylines.err.find("flown at 15 m/s: its uavSpeed of "), std::string::npos)
        << waylines.err;
    EXPECT_NE(waylines.err.find("is above the Mavic 3E's top speed"),
              std::string::npos)
        << waylines.err;
}

TEST(SortiesInTheProgram, MissionsNamedByTargetIdAreRefused) {
    ScratchDir dir;
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.gpkg").string(), "--endurance",
                                       "1200", "--mission", dir.out("t{id}.plan").string(),
                                       kTowers},
                                      dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("name the files by {sortie}, not {id}"), std::string::npos)
        << run.err;
    EXPECT_TRUE(dir.outputs().empty());
}

TEST(SortiesInTheProgram, EachSortieMissionFlownFromTheFileFitsTheBattery) {
    ScratchDir dir;
    // 20 min of battery, 16 min of it to fly.
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.gpkg").string(), "--endurance",
                                       "1200", "--mission", dir.out("s{sortie}.plan").string(),
                                       "--svg", dir.out("p.svg").string(), kTowers},
                                      dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t stares = 0;
    std::size_t sorties = 0;
    for (; std::filesystem::exists(dir.out("s" + std::to_string(sorties + 1) + ".plan"));
         ++sorties) {
        const ReadMission read =
            readMission(dir.out("s" + std::to_string(sorties + 1) + ".plan").string());
        EXPECT_LE(read.seconds, 960.0) << "sortie " << sorties + 1;
        EXPECT_GT(read.seconds, 300.0) << "sortie " << sorties + 1;
        EXPECT_LE(read.items, 700u);
        stares += read.stares;
    }
    // Every tower in one sortie; more than one tower a sortie.
    EXPECT_EQ(stares, 9u);
    EXPECT_GE(sorties, 2u);
    EXPECT_LT(sorties, 9u);
    EXPECT_EQ(dir.outputs().size(), sorties + 2);

    // The picture's overview draws each sortie and gives its time against the budget.
    const std::string picture = testing::readFile(dir.out("p.svg"));
    std::size_t drawn = 0;
    for (std::size_t at = picture.find("<g class=\"sortie\""); at != std::string::npos;
         at = picture.find("<g class=\"sortie\"", at + 1))
        ++drawn;
    EXPECT_EQ(drawn, sorties);
    EXPECT_NE(picture.find(">sortie 1: "), std::string::npos);
    EXPECT_NE(picture.find(" of 16 min 0 s</text>"), std::string::npos);

    // The GeoPackage's "sorties" layer: one line a sortie, from its launch to its landing, and
    // every route's line names the sortie that lists its target.
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    OGRLayer* lines = routes->GetLayerByName("sorties");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->GetFeatureCount(), static_cast<GIntBig>(sorties));
    std::map<std::string, int> sortieOf;
    std::string order;
    for (const OGRFeatureUniquePtr& sortie : *lines) {
        EXPECT_LE(sortie->GetFieldAsDouble("duration"), sortie->GetFieldAsDouble("budget"));
        EXPECT_DOUBLE_EQ(sortie->GetFieldAsDouble("budget"), 960.0);
        EXPECT_GT(sortie->GetFieldAsDouble("length"), 0.0);
        const OGRLineString* line = sortie->GetGeometryRef()->toLineString();
        EXPECT_TRUE(line->Is3D());
        EXPECT_DOUBLE_EQ(line->getX(0), line->getX(line->getNumPoints() - 1));
        EXPECT_DOUBLE_EQ(line->getZ(0), line->getZ(line->getNumPoints() - 1));
        const std::string targets = sortie->GetFieldAsString("targets");
        order += (order.empty() ? "" : ",") + targets;
        std::stringstream ids(targets);
        for (std::string id; std::getline(ids, id, ',');)
            sortieOf[id] = sortie->GetFieldAsInteger("sortie");
    }
    EXPECT_EQ(order, "0,1,2,3,4,5,6,7,8");
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes"))
        EXPECT_EQ(route->GetFieldAsInteger("sortie"), sortieOf[route->GetFieldAsString("target")]);
}

// The sorties' targets in the order of their lines' sorties, read from a GeoPackage.
std::string flownOrder(const std::string& path) {
    GDALDatasetUniquePtr routes(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    EXPECT_TRUE(routes);
    if (!routes) return {};
    std::string order;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties"))
        order += (order.empty() ? "" : ",") + std::string(sortie->GetFieldAsString("targets"));
    return order;
}

TEST(SortiesInTheProgram, AnOrderFieldSetsTheOrderFlown) {
    ScratchDir dir;
    // "seq" counts down along the line: 9 for tower 0, 1 for tower 8.
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.gpkg").string(), "--endurance",
                                       "1200", "--order-field", "seq", kTowers},
                                      dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(flownOrder(dir.out("r.gpkg").string()), "8,7,6,5,4,3,2,1,0");
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> options;
    const char* message;  // in every target's line
};

class SortieMisfitsInTheProgram : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SortieMisfitsInTheProgram, EachTargetFailsAloneWithTheReason) {
    ScratchDir dir;
    std::vector<std::string> arguments = {"-o", dir.out("r.geojson").string()};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    arguments.push_back(kTowers);
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::size_t lines = 0;
    for (std::size_t at = run.err.find(GetParam().message); at != std::string::npos;
         at = run.err.find(GetParam().message, at + 1))
        ++lines;
    EXPECT_EQ(lines, 9u) << run.err;
    EXPECT_NE(run.summary.find("9 failed"), std::string::npos) << run.summary;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortieMisfitsInTheProgram,
    ::testing::Values(
        RefusedCase{"BatteryTooSmall", {"--endurance", "200"},
                    "of flight, a battery allows 2 min 40 s"},
        RefusedCase{"TooFewMissionItems", {"--endurance", "3600", "--max-mission-items", "5"},
                    "items, at most 5 are allowed"},
        RefusedCase{"LaunchSiteTooFar",
                    {"--endurance", "3600", "--launch-sites",
                     std::string(KESTRAVA_TEST_DATA_DIR) + "/sorties/far_site.geojson"},
                    "no launch site within 5000 m of both ends of its route"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Ground at 400 m under the line of towers (whose routes fly at 500 m) and a ridge of
// `ridge` metres from 10.990 to 10.993 degrees east, between the launch at 10.985 east and the
// first route, which starts west of 10.9985 east; the raster's west edge at `west`.
void writeRidge(const std::string& path, double west, double ridge) {
    constexpr double kPixel = 0.0002;
    constexpr double kNorth = 48.03;
    const int columns = static_cast<int>((11.04 - west) / kPixel);
    const int rows = 200;
    GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.c_str(), columns, rows, 1, GDT_Float32, nullptr));
    ASSERT_TRUE(dataset);
    double transform[6] = {west, kPixel, 0.0, kNorth, 0.0, -kPixel};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    dataset->SetSpatialRef(&wgs84);
    std::vector<float> heights;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const double lon = west + (column + 0.5) * kPixel;
            heights.push_back(lon > 10.990 && lon < 10.993 ? static_cast<float>(ridge) : 400.0f);
        }
    EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, columns, rows, heights.data(),
                                                 columns, rows, GDT_Float32, 0, 0, nullptr),
              CE_None);
}

struct RidgeCase {
    const char* name;
    double west;     // the raster's west edge
    double ridge;    // metres
    int exitCode;
    const char* status;  // every route's
    double highest;      // the sorties' highest altitude: 20 m of clearance raised to 30 + 1
    const char* line;    // how each sortie's failure line begins; "" for none
};

void PrintTo(const RidgeCase& c, std::ostream* os) { *os << c.name; }

class SortiesOverTerrain : public ::testing::TestWithParam<RidgeCase> {};

TEST_P(SortiesOverTerrain, RaisedOverTheRidgeOrFailedWithTheirTargets) {
    const RidgeCase& c = GetParam();
    ScratchDir dir;
    writeRidge(dir.in("dem.tif").string(), c.west, c.ridge);
    const ProgramRun run =
        runProgram({"-q", "--dem", dir.in("dem.tif").string(), "--home", "10.985,48.0,400",
                    "--endurance", "1200", "-o", dir.out("r.gpkg").string(), "--mission",
                    dir.out("s{sortie}.plan").string(), kTowers},
                   dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t sorties = 0;
    double highest = 0.0;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        ++sorties;
        const OGRLineString* line = sortie->GetGeometryRef()->toLineString();
        for (int i = 0; i < line->getNumPoints(); ++i) highest = std::max(highest, line->getZ(i));
        EXPECT_LE(sortie->GetFieldAsDouble("duration"), sortie->GetFieldAsDouble("budget"));
    }
    EXPECT_GE(sorties, 2u);
    EXPECT_NEAR(highest, c.highest, 0.5);
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes")) {
        EXPECT_STREQ(route->GetFieldAsString("status"), c.status);
        // A failed sortie's targets fail with its line, said once for the sortie.
        if (*c.line != '\0') {
            const std::string reason = route->GetFieldAsString("reason");
            const std::string sortie =
                "sortie " + std::to_string(route->GetFieldAsInteger("sortie"));
            EXPECT_EQ(reason.rfind(sortie + ": " + c.line, 0), 0u) << reason;
        }
    }
    const std::string line = std::string("sortie 1: ") + c.line;
    if (*c.line == '\0') {
        EXPECT_EQ(run.err.find("sortie 1:"), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.out("s1.plan")));
    } else {
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("target 0: "), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.out("s1.plan")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ridges, SortiesOverTerrain,
    ::testing::Values(
        RidgeCase{"RaisedOverTheRidge", 10.975, 480.0, 0, "ok", 511.0, ""},
        RidgeCase{"LowRidgeLeftAlone", 10.975, 460.0, 0, "ok", 500.0, ""},
        // The launch lies west of the raster: every sortie's take-off is over unknown terrain.
        RidgeCase{"LaunchOffTheTerrain", 10.988, 480.0, 1, "terrain", 511.0,
                  "take-off: terrain unknown"}),
    [](const ::testing::TestParamInfo<RidgeCase>& info) { return info.param.name; });

// With 984 s a battery the second sortie fits over flat ground; raised over the ridge and
// back, it needs 1006 s and no longer fits; its targets alone fail.
TEST(SortiesOverTerrain, ARaisedSortieThatNoLongerFitsFailsWithItsTargets) {
    ScratchDir dir;
    writeRidge(dir.in("dem.tif").string(), 10.975, 480.0);
    const ProgramRun run =
        runProgram({"--dem", dir.in("dem.tif").string(), "--home", "10.985,48.0,400",
                    "--endurance", "1230", "-o", dir.out("r.gpkg").string(), "--mission",
                    dir.out("s{sortie}.plan").string(), kTowers},
                   dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string line = "sortie 2: raised over the terrain, it needs ";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("of flight, a battery allows 16 min 24 s"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("sortie 1:"), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.out("s1.plan")));
    EXPECT_FALSE(std::filesystem::exists(dir.out("s2.plan")));
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t failed = 0;
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes")) {
        const bool second = route->GetFieldAsInteger("sortie") == 2;
        EXPECT_STREQ(route->GetFieldAsString("status"), second ? "sortie" : "ok");
        if (!second) continue;
        ++failed;
        EXPECT_EQ(std::string(route->GetFieldAsString("reason")).rfind(line, 0), 0u);
    }
    EXPECT_GE(failed, 1u);
    EXPECT_NE(run.summary.find(std::to_string(failed) + " failed"), std::string::npos)
        << run.summary;
}

}  // namespace
}  // namespace tq::cpl::msn
