// Sorties in the program: a line of towers (tests/data/sorties/towers.geojson: nine towers
// about 400 m apart, each route some five minutes long, "seq" counting down along them) flown
// in battery-sized sorties. Each sortie's mission is read back and its flight time recomputed
// from the file alone; the sorties' lines are read back from the GeoPackage. Over a DEM with a
// ridge between the launch and the line, the transits and returns are raised over it, and a
// sortie that fails fails its targets with it.

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_json.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight_time.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/sorties/sortie_setup.h"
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

// How the program names a sortie of the "sorties" layer in its lines: "sortie 3 (targets 14,
// 16, 17)", "sortie 4 (target 18)".
std::string sortieLabel(const OGRFeature& sortie) {
    std::string targets = sortie.GetFieldAsString("targets");
    const bool several = targets.find(',') != std::string::npos;
    for (std::size_t at = targets.find(','); at != std::string::npos;
         at = targets.find(',', at + 2))
        targets.replace(at, 1, ", ");
    return "sortie " + std::to_string(sortie.GetFieldAsInteger("sortie")) +
           (several ? " (targets " : " (target ") + targets + ")";
}

// A GeoPackage written with sorties is the program's own: a later run replaces it, and -update
// leaves no sorties layer of the earlier split beside routes that have none, and writes the
// new split's layer when it has one.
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
    // -update with sorties writes them again: as many as the summary counts, as the routes say.
    const ProgramRun updated =
        runProgram({"-update", "-o", gpkg, "--endurance", "1200", kTowers}, dir);
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    OGRLayer* sorties = routes->GetLayerByName("sorties");
    ASSERT_NE(sorties, nullptr);
    const GIntBig count = sorties->GetFeatureCount();
    EXPECT_GE(count, 2);
    EXPECT_NE(updated.summary.find("; " + std::to_string(count) + " sorties, "),
              std::string::npos)
        << updated.summary;
    int highest = 0;
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes"))
        highest = std::max(highest, route->GetFieldAsInteger("sortie"));
    EXPECT_EQ(highest, count);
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
    GDALDatasetUniquePtr anchors(
        GDALDataset::Open(dir.out("p.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(anchors);
    OGRLayer* sorties = anchors->GetLayerByName("sorties");
    ASSERT_NE(sorties, nullptr);
    // Each sortie's zoom in a line of its own, and the run's line last.
    EXPECT_EQ(testing::lineCount(px4.err), static_cast<int>(sorties->GetFeatureCount()) + 1)
        << px4.err;
    for (const OGRFeatureUniquePtr& sortie : *sorties)
        EXPECT_NE(px4.err.find(sortieLabel(*sortie) + ": set the camera to 11.8 mm\n"),
                  std::string::npos)
            << px4.err;
    sorties->ResetReading();
    EXPECT_NE(px4.err.find("kestrava-plan: PX4 missions carry no zoom: set the camera to "),
              std::string::npos)
        << px4.err;
    const OGRFeatureUniquePtr first(sorties->GetNextFeature());
    ASSERT_TRUE(first);
    const std::string home = std::to_string(first->GetGeometryRef()->toLineString()->getX(0)) +
                             "," +
                             std::to_string(first->GetGeometryRef()->toLineString()->getY(0)) +
                             ",400";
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
    // Said once for the nine towers.
    EXPECT_NE(waylines.err.find("flown at 15 m/s, their uavSpeed above the Mavic 3E's top speed: "
                                "9 targets (0, 1, 2, ...)\n"),
              std::string::npos)
        << waylines.err;
    EXPECT_EQ(waylines.err.find("its uavSpeed"), std::string::npos) << waylines.err;
}

// A rerun with fewer sorties: the earlier run's missions beyond them are ours and removed with
// the commit, in either format that carries our mark; a file of the user's that the pattern
// also names is kept and named.
TEST(SortiesInTheProgram, AnEarlierRunsSortieMissionsThisRunDidNotWriteAreRemoved) {
    for (const char* extension : {".plan", ".kmz"}) {
        ScratchDir dir;
        const std::string pattern = dir.out(std::string("s{sortie}") + extension).string();
        const auto mission = [&](const std::string& key) {
            return dir.out("s" + key + extension);
        };
        std::vector<std::string> arguments = {"--mission", pattern, "-o",
                                              dir.out("r.gpkg").string(), kTowers};
        if (std::string(extension) == ".kmz")
            arguments.insert(arguments.begin(), {"--aircraft", "m3e"});
        std::vector<std::string> first = arguments;
        first.insert(first.begin(), {"-q", "--endurance", "1200"});
        ASSERT_EQ(runProgram(first, dir).exitCode, 0);
        std::size_t before = 0;
        while (std::filesystem::exists(mission(std::to_string(before + 1)))) ++before;
        testing::writeFile(mission("-notes"), "the crew's notes\n");

        std::vector<std::string> second = arguments;
        second.insert(second.begin(), {"--endurance", "3600"});
        const ProgramRun run = runProgram(second, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::size_t after = 0;
        while (std::filesystem::exists(mission(std::to_string(after + 1)))) ++after;
        ASSERT_LT(after, before) << extension;
        GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
        ASSERT_TRUE(routes);
        EXPECT_EQ(static_cast<GIntBig>(after),
                  routes->GetLayerByName("sorties")->GetFeatureCount());
        for (std::size_t stale = after + 1; stale <= before; ++stale)
            EXPECT_NE(run.err.find(mission(std::to_string(stale)).string()), std::string::npos)
                << run.err;
        EXPECT_NE(run.err.find("kestrava-plan: --mission: removed " +
                               std::to_string(before - after) +
                               " missions of an earlier run that this run did not write: "),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(testing::readFile(mission("-notes")), "the crew's notes\n");
        EXPECT_NE(run.err.find("kestrava-plan: --mission: " + mission("-notes").string() +
                               " is not written by this run and not marked as this program's: "
                               "kept\n"),
                  std::string::npos)
            << run.err;
    }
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

// Each sortie's targets and duration, in the order of the "sorties" layer.
std::vector<std::pair<std::string, double>> sortieDurations(const std::string& path) {
    std::vector<std::pair<std::string, double>> found;
    GDALDatasetUniquePtr routes(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    EXPECT_TRUE(routes);
    if (!routes) return found;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        EXPECT_STREQ(sortie->GetFieldAsString("status"), "ok");
        EXPECT_LE(sortie->GetFieldAsDouble("duration"), sortie->GetFieldAsDouble("budget"));
        found.emplace_back(sortie->GetFieldAsString("targets"),
                           sortie->GetFieldAsDouble("duration"));
    }
    return found;
}

// A DJI wayline stops at every photograph: two towers that fit a battery in a MAVLink mission
// (by 96 s) do not fit it as a wayline, and the split, which prices the stops, flies them apart.
TEST(SortiesInTheProgram, WaylineSortiesArePricedWithTheirStopsAtPhotographs) {
    ScratchDir dir;
    std::map<std::string, std::vector<std::pair<std::string, double>>> split;
    for (const char* extension : {"plan", "kmz"}) {
        const std::string out = dir.out(std::string("r-") + extension + ".gpkg").string();
        const ProgramRun run = runProgram(
            {"-q", "--endurance", "1200", "--max-speed", "15", "-o", out, "--mission",
             dir.out(std::string("s{sortie}.") + extension).string(), kTowers},
            dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        split[extension] = sortieDurations(out);
    }
    const auto& missions = split["plan"];
    const auto& waylines = split["kmz"];
    ASSERT_EQ(missions.size(), 5u);
    EXPECT_EQ(missions.front().first, "0,1");
    ASSERT_EQ(waylines.size(), 9u);
    for (std::size_t i = 0; i < waylines.size(); ++i) {
        EXPECT_EQ(waylines[i].first, std::to_string(i));
        // The towers are alike: each one's stops (its lone sortie as a wayline, less tower 8's
        // as a mission) cost more than the pair's margin in its battery.
        EXPECT_GT(waylines[i].second - missions.back().second, 960.0 - missions.front().second);
    }
    EXPECT_EQ(missions.back().first, "8");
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
    const char* hint;     // a line said once for the whole run; "" for none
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
    const std::string hint = GetParam().hint;
    const std::size_t hinted = run.err.find("--endurance is in seconds");
    if (hint.empty()) {
        EXPECT_EQ(hinted, std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err.rfind("kestrava-plan: " + hint + "\n", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("--endurance is in seconds", hinted + 1), std::string::npos)
            << "said once";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SortieMisfitsInTheProgram,
    ::testing::Values(
        RefusedCase{"BatteryTooSmall", {"--endurance", "200"},
                    "of flight, a battery allows 2 min 40 s",
                    "--endurance is in seconds: 200 min is 12000"},
        RefusedCase{"MinutesTypedForSeconds", {"--endurance", "25"},
                    "of flight, a battery allows 0 min 20 s",
                    "--endurance is in seconds: 25 min is 1500"},
        RefusedCase{"TooFewMissionItems", {"--endurance", "3600", "--max-mission-items", "5"},
                    "items, at most 5 are allowed", ""},
        RefusedCase{"LaunchSiteTooFar",
                    {"--endurance", "3600", "--launch-sites",
                     std::string(KESTRAVA_TEST_DATA_DIR) + "/sorties/far_site.geojson"},
                    "no launch site within 5000 m of both ends of its route", ""},
        // The routes fly at about 500 m: from a site at 620 m a flight would descend to them.
        RefusedCase{"LaunchSiteAboveTheRoutes",
                    {"--endurance", "3600", "--launch-sites",
                     std::string(KESTRAVA_TEST_DATA_DIR) + "/sorties/high_site.geojson"},
                    "no launch site within 5000 m of both ends of its route is below them "
                    "(site 1 would descend to its route or climb to land)",
                    ""}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Launch sites and home as a crew gives them: named, in a CSV, missing, far, swapped.
struct LaunchCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written into the input folder
    std::vector<std::string> options;  // "IN/x" is the input folder's x
    int exitCode;
    const char* launch;  // every sortie's "launch"; "" unchecked
    std::vector<std::pair<std::string, int>> lines;  // in standard error so many times
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class SortieLaunches : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(SortieLaunches, AreNamedAndSaidAsGiven) {
    const LaunchCase& c = GetParam();
    ScratchDir dir;
    for (const auto& [file, content] : c.files) testing::writeFile(dir.in(file), content);
    std::vector<std::string> arguments = {"--endurance", "1200", "-o",
                                          dir.out("r.gpkg").string()};
    for (std::string option : c.options) {
        if (option.rfind("IN/", 0) == 0) option = dir.in(option.substr(3)).string();
        arguments.push_back(option);
    }
    arguments.push_back(kTowers);
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const auto& [line, times] : c.lines) {
        int found = 0;
        for (std::size_t at = run.err.find(line); at != std::string::npos;
             at = run.err.find(line, at + 1))
            ++found;
        EXPECT_EQ(found, times) << line << "\n" << run.err;
    }
    if (*c.launch == '\0') return;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t sorties = 0;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        ++sorties;
        EXPECT_STREQ(sortie->GetFieldAsString("launch"), c.launch);
    }
    EXPECT_GE(sorties, 2u);
}

const char kNamedSites[] =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"name":"Hill farm","label":"North gate"},)"
    R"("geometry":{"type":"Point","coordinates":[11.005,48.004,400]}},)"
    R"({"type":"Feature","properties":{"name":"Far barn","label":"South gate"},)"
    R"("geometry":{"type":"Point","coordinates":[11.3,48.2,420]}}]})";

// A 20 kV line whose first tower stands 3 m east of Hill farm, running north away from the
// towers' routes: a take-off there would climb through the tower.
const char kWireAtHillFarm[] =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"name":"Farm feeder","voltage":20},)"
    R"("geometry":{"type":"LineString","coordinates":[[11.00504,48.004,420],)"
    R"([11.00504,48.010,420]]}}]})";

const char kHillFarmAndBarn[] =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"name":"Hill farm"},)"
    R"("geometry":{"type":"Point","coordinates":[11.005,48.004,400]}},)"
    R"({"type":"Feature","properties":{"name":"Barn"},)"
    R"("geometry":{"type":"Point","coordinates":[11.015,48.005,400]}}]})";

INSTANTIATE_TEST_SUITE_P(
    Sites, SortieLaunches,
    ::testing::Values(
        // The split chose Hill farm, and every sortie then failed its take-off.
        LaunchCase{"ASiteBesideATowerIsNotUsed",
                   {{"sites.geojson", kHillFarmAndBarn}, {"wire.geojson", kWireAtHillFarm}},
                   {"--launch-sites", "IN/sites.geojson", "--conductors", "IN/wire.geojson"},
                   0,
                   "Barn",
                   {{"take-off", 0}}},
        LaunchCase{"AHomeBesideATowerServesNoTarget",
                   {{"wire.geojson", kWireAtHillFarm}},
                   {"--home", "11.005,48.004,400", "--conductors", "IN/wire.geojson"},
                   1,
                   "",
                   {{": the take-off or landing at home passes 0.0 m from tower 1 of \"Farm "
                     "feeder\"",
                     9}}},
        // Each sortie's launch was "site 1"; the far site went unsaid.
        LaunchCase{"NamedSitesNameTheLaunch",
                   {{"sites.geojson", kNamedSites}},
                   {"--launch-sites", "IN/sites.geojson"},
                   0,
                   "Hill farm",
                   {{"kestrava-plan: --launch-sites: Far barn is farther than 5000 m from every "
                     "route: not used\n",
                     1}}},
        LaunchCase{"ANameFieldOfTheirOwn",
                   {{"sites.geojson", kNamedSites}},
                   {"--launch-sites", "IN/sites.geojson", "--launch-name-field", "label"},
                   0,
                   "North gate",
                   {{"South gate is farther than 5000 m", 1}}},
        // A CSV of sites needs its driver's open options to have points with heights.
        LaunchCase{"ACsvOfSitesWithOpenOptions",
                   {{"sites.csv", "name,lon,lat,alt\nHill farm,11.005,48.004,400\n"}},
                   {"--launch-sites", "IN/sites.csv", "--launch-oo", "X_POSSIBLE_NAMES=lon",
                    "--launch-oo", "Y_POSSIBLE_NAMES=lat", "--launch-oo", "Z_POSSIBLE_NAMES=alt"},
                   0,
                   "Hill farm",
                   {{"not used", 0}}},
        LaunchCase{"AMissingFileIsNoSuchFile",
                   {},
                   {"--launch-sites", "IN/missing.geojson"},
                   2,
                   "",
                   {{"missing.geojson: no such file\n", 1}}},
        LaunchCase{"AFarHomeIsHome",
                   {},
                   {"--home", "11.3,48.2,400"},
                   1,
                   "",
                   {{": home is not within 5000 m of both ends of its route\n", 9}}},
        LaunchCase{"ASwappedHomeIsHinted",
                   {},
                   {"--home", "48.0,11.0,400"},
                   1,
                   "",
                   {{": home is not within 5000 m of both ends of its route (longitude and "
                     "latitude swapped?)\n",
                     9}}}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.name; });

// Launch sites are checked as the targets' positions are: every number finite, a WGS84
// longitude and latitude (converted from the layer's system), a height ground can have.
TEST(LaunchSites, AreRefusedUnlessEveryPositionIsOneToFlyFrom) {
    struct Case {
        const char* name;
        const char* crs;          ///< the layer's "crs" member, "" for none
        const char* coordinates;  ///< the one site's
        const char* refusal;      ///< a text of the reason; "" when read
    };
    const Case cases[] = {
        {"a site by the line", "", "[10.99, 48.0, 400]", ""},
        {"latitude 1e300", "", "[10.99, 1e300, 400]", "is not a WGS84 longitude and latitude"},
        {"longitude 200", "", "[200, 48.0, 400]", "is not a WGS84 longitude and latitude"},
        {"a NaN height", "", "[10.99, 48.0, NaN]", "is not a finite position"},
        {"an infinite longitude", "", "[-Infinity, 48.0, 400]",
         "is not a finite position"},
        {"a height of 1e6 m", "", "[10.99, 48.0, 1e6]", "must have a height within [-500, 9000]"},
        {"projected far beyond the world", "EPSG:3857", "[1e17, 1e17, 400]",
         "has coordinates too large for its coordinate reference system"},
        {"projected by the line", "EPSG:3857", "[1223401.204, 6106854.835, 400]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.in("sites.geojson").string();
        const std::string crs = *c.crs == '\0' ? ""
                                                : std::string(",\"crs\":{\"type\":\"name\","
                                                              "\"properties\":{\"name\":\"") +
                                                      c.crs + "\"}}";
        testing::writeFile(path, std::string("{\"type\":\"FeatureCollection\"") + crs +
                            ",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                            "\"geometry\":{\"type\":\"Point\",\"coordinates\":" +
                            c.coordinates + "}}]}");
        if (*c.refusal == '\0') {
            const std::vector<FlightPosition> sites = readLaunchSites(LaunchSource{path, "", "name", {}}).positions;
            ASSERT_EQ(sites.size(), 1u);
            EXPECT_NEAR(sites[0].longitude, 10.99, 1e-4);
            EXPECT_NEAR(sites[0].latitude, 48.0, 1e-4);
            continue;
        }
        try {
            readLaunchSites(LaunchSource{path, "", "name", {}});
            ADD_FAILURE() << "read";
        } catch (const RunError& error) {
            EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos)
                << error.what();
        }
        // The program refuses the run before planning, with the same line.
        const ProgramRun run = runProgram({"-o", dir.out("r.geojson").string(), "--endurance",
                                           "3600", "--launch-sites", path, kTowers},
                                          dir);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
    }
}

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
    bool ellipsoid = false;  // routes' heights above the ellipsoid (flights' above sea level)
    const char* home = "10.985,48.0,400";
    double launchAltitude = std::nan("");  // every sortie's; NaN unchecked
};

void PrintTo(const RidgeCase& c, std::ostream* os) { *os << c.name; }

class SortiesOverTerrain : public ::testing::TestWithParam<RidgeCase> {};

TEST_P(SortiesOverTerrain, RaisedOverTheRidgeOrFailedWithTheirTargets) {
    const RidgeCase& c = GetParam();
    ScratchDir dir;
    writeRidge(dir.in("dem.tif").string(), c.west, c.ridge);
    std::vector<std::string> arguments = {
        "--dem", dir.in("dem.tif").string(), "--home", c.home, "--endurance",
        "1320", "-o", dir.out("r.gpkg").string(), "--mission", dir.out("s{sortie}.plan").string(),
        "--svg", dir.out("p.svg").string(), kTowers};
    if (c.ellipsoid)
        arguments.insert(arguments.begin(), {"--altitude-reference", "ellipsoid"});
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t sorties = 0;
    double highest = 0.0;
    std::map<int, std::string> labels;  // "sortie 1 (targets 0, 1)" by number
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        ++sorties;
        labels[sortie->GetFieldAsInteger("sortie")] = sortieLabel(*sortie);
        // Its status and reason as its routes have them.
        EXPECT_STREQ(sortie->GetFieldAsString("status"), c.status);
        EXPECT_EQ(std::string(sortie->GetFieldAsString("reason")).rfind(c.line, 0), 0u);
        const OGRLineString* line = sortie->GetGeometryRef()->toLineString();
        for (int i = 0; i < line->getNumPoints(); ++i) highest = std::max(highest, line->getZ(i));
        EXPECT_LE(sortie->GetFieldAsDouble("duration"), sortie->GetFieldAsDouble("budget"));
        if (!std::isnan(c.launchAltitude)) {
            EXPECT_NEAR(line->getZ(0), c.launchAltitude, 1e-3);
        }
    }
    EXPECT_GE(sorties, 2u);
    EXPECT_NEAR(highest, c.highest, 0.5);
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes")) {
        EXPECT_STREQ(route->GetFieldAsString("status"), c.status);
        // A failed sortie's targets fail with its line, said once for the sortie.
        if (*c.line != '\0') {
            const std::string reason = route->GetFieldAsString("reason");
            const std::string sortie = labels[route->GetFieldAsInteger("sortie")];
            EXPECT_EQ(reason.rfind(sortie + ": " + c.line, 0), 0u) << reason;
        }
    }
    // A failed sortie is drawn and listed as failed, and its time is no flight.
    const std::string picture = testing::readFile(dir.out("p.svg"));
    std::size_t drawnFailed = 0;
    for (std::size_t at = picture.find("<g class=\"sortie failed-sortie\"");
         at != std::string::npos; at = picture.find("<g class=\"sortie failed-sortie\"", at + 1))
        ++drawnFailed;
    const std::string line = labels[1] + ": " + c.line;
    if (*c.line == '\0') {
        EXPECT_EQ(run.err.find("sortie 1 "), std::string::npos) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir.out("s1.plan")));
        EXPECT_EQ(drawnFailed, 0u);
        const std::size_t part = run.summary.find("; " + std::to_string(sorties) + " sorties, ");
        ASSERT_NE(part, std::string::npos) << run.summary;
        EXPECT_EQ(run.summary.find(" failed", part), std::string::npos) << run.summary;
    } else {
        EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("target 0: "), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.out("s1.plan")));
        EXPECT_EQ(drawnFailed, sorties);
        EXPECT_NE(picture.find(">sortie 1 failed: " + std::string(c.line)), std::string::npos);
        const std::string all = std::to_string(sorties);
        EXPECT_NE(run.summary.find("; " + all + " sorties, " + all + " failed"),
                  std::string::npos)
            << run.summary;
        EXPECT_EQ(run.summary.find("the longest"), std::string::npos) << run.summary;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ridges, SortiesOverTerrain,
    ::testing::Values(
        RidgeCase{"RaisedOverTheRidge", 10.975, 480.0, 0, "ok", 511.0, ""},
        RidgeCase{"LowRidgeLeftAlone", 10.975, 460.0, 0, "ok", 500.0, ""},
        // The same ridge, the routes lower above sea level by the geoid: raised as high.
        RidgeCase{"RaisedOverTheRidgeWithEllipsoidHeights", 10.975, 480.0, 0, "ok", 511.0, "",
                  true},
        // A home without altitude stands on the ground: on the ridge, 480 m, for every sortie
        // (each took its first tower's datum, 400 m).
        RidgeCase{"HomeWithoutAltitudeOnTheGround", 10.975, 480.0, 0, "ok", 511.0, "", false,
                  "10.9915,48.0", 480.0},
        // The launch lies west of the raster: every sortie's take-off is over unknown terrain.
        RidgeCase{"LaunchOffTheTerrain", 10.988, 480.0, 1, "terrain", 511.0,
                  "take-off: terrain unknown"}),
    [](const ::testing::TestParamInfo<RidgeCase>& info) { return info.param.name; });

// A launch site without a height stands on the DEM's ground; without --dem it is refused.
TEST(SortiesOverTerrain, LaunchSitesWithoutHeightStandOnTheGround) {
    ScratchDir dir;
    writeRidge(dir.in("dem.tif").string(), 10.975, 480.0);
    testing::writeFile(dir.in("sites.geojson"),
                       R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                       R"("properties":{},)"
                       R"("geometry":{"type":"Point","coordinates":[10.9915,48.0]}}]})");
    const std::vector<std::string> arguments = {
        "-q", "--launch-sites", dir.in("sites.geojson").string(), "--endurance", "1200", "-o",
        dir.out("r.gpkg").string(), kTowers};
    const ProgramRun refused = runProgram(arguments, dir);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("feature 0 has no height (Z): give each site its ground altitude, "
                               "or --dem for the ground's"),
              std::string::npos)
        << refused.err;
    std::vector<std::string> overDem = {"--dem", dir.in("dem.tif").string()};
    overDem.insert(overDem.end(), arguments.begin(), arguments.end());
    const ProgramRun run = runProgram(overDem, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t sorties = 0;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        ++sorties;
        EXPECT_NEAR(sortie->GetGeometryRef()->toLineString()->getZ(0), 480.0, 1e-3);
        EXPECT_STREQ(sortie->GetFieldAsString("launch"), "site 1");
    }
    EXPECT_GE(sorties, 2u);
}

// A sortie's line stands where its first target does among the targets' own lines, in input
// order: a target refused before every sortie is said before the first sortie's failure.
TEST(SortiesOverTerrain, AFailedSortiesLineStandsWhereItsFirstTargetDoes) {
    ScratchDir dir;
    // The launch west of the raster: every sortie's take-off is over unknown terrain.
    writeRidge(dir.in("dem.tif").string(), 10.988, 480.0);
    std::string towers = testing::readFile(kTowers);
    const std::string start = "\"features\":[\n";
    ASSERT_NE(towers.find(start), std::string::npos);
    towers.insert(towers.find(start) + start.size(),
                  R"({"type":"Feature","geometry":{"type":"Point","coordinates":[11.0,48.0,0]},)"
                  R"("properties":{"name":"refused","k310SearchType":3,"uavSpeed":0.1}},)"
                  "\n");
    testing::writeFile(dir.in("towers.geojson"), towers);
    const ProgramRun run =
        runProgram({"-q", "--dem", dir.in("dem.tif").string(), "--home", "10.985,48.0,400",
                    "--endurance", "1200", "-o", dir.out("r.gpkg").string(),
                    dir.in("towers.geojson").string()},
                   dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::size_t refused = run.err.find("target 0 (refused): ");
    const std::size_t sortie = run.err.find("sortie 1 (targets 1, 2): take-off: terrain unknown");
    ASSERT_NE(refused, std::string::npos) << run.err;
    ASSERT_NE(sortie, std::string::npos) << run.err;
    EXPECT_LT(refused, sortie) << run.err;
}

// With 936 s a battery the sorties over flat ground take 863 s, 930 s, 670 s, ...: raised over
// the ridge and back, about 18 s more, the second would no longer fit. The split prices the
// raised legs, so every sortie it makes fits as flown, read back from its mission file.
TEST(SortiesOverTerrain, TheSplitPricesTheLegsRaisedOverTheRidge) {
    ScratchDir dir;
    writeRidge(dir.in("dem.tif").string(), 10.975, 480.0);
    const std::vector<std::string> common = {"--home", "10.985,48.0,400", "--endurance", "1170",
                                             "-o", dir.out("r.gpkg").string(), "--mission",
                                             dir.out("s{sortie}.plan").string(), kTowers};
    std::vector<std::string> overRidge = {"--dem", dir.in("dem.tif").string()};
    overRidge.insert(overRidge.end(), common.begin(), common.end());
    const ProgramRun run = runProgram(overRidge, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("sortie "), std::string::npos) << run.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t sorties = 0;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        ++sorties;
        EXPECT_LE(sortie->GetFieldAsDouble("duration"), 936.0);
        const OGRLineString* line = sortie->GetGeometryRef()->toLineString();
        double highest = 0.0;
        for (int i = 0; i < line->getNumPoints(); ++i) highest = std::max(highest, line->getZ(i));
        EXPECT_NEAR(highest, 511.0, 0.5) << "sortie " << sorties;
        const std::string plan = dir.out("s" + std::to_string(sorties) + ".plan").string();
        ASSERT_TRUE(std::filesystem::exists(plan)) << plan;
        EXPECT_LE(readMission(plan).seconds, 936.0) << plan;
    }
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes"))
        EXPECT_STREQ(route->GetFieldAsString("status"), "ok");
    // Over flat ground the same line takes no more sorties.
    const ProgramRun flat = runProgram(common, dir);
    ASSERT_EQ(flat.exitCode, 0) << flat.err;
    GDALDatasetUniquePtr flatRoutes(
        GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(flatRoutes);
    EXPECT_GE(sorties, static_cast<std::size_t>(
                           flatRoutes->GetLayerByName("sorties")->GetFeatureCount()));
}

// A no-fly zone 150 m wide and 1.1 km long between home and the towers: every way out and back
// goes around one of its ends, about 300 m farther each. Priced straight, towers 0 and 1 shared
// a sortie that then flew 1000 s of a battery's 936 s and failed; the split prices the ways
// around the zone, so every sortie it makes fits as flown, read back from its mission file.
TEST(SortiesAroundAZone, TheSplitPricesTheLegsTakenAroundIt) {
    ScratchDir dir;
    testing::writeFile(
        dir.in("zone.geojson"),
        R"({"type":"FeatureCollection","features":[{"type":"Feature","id":1,"properties":)"
        R"({"name":"Range"},"geometry":{"type":"Polygon","coordinates":[[[10.990,47.996],)"
        R"([10.992,47.996],[10.992,48.006],[10.990,48.006],[10.990,47.996]]]}}]})");
    const ProgramRun run = runProgram(
        {"--home", "10.985,48.0,400", "--endurance", "1170", "--no-fly",
         dir.in("zone.geojson").string(), "-o", dir.out("r.gpkg").string(), "--mission",
         dir.out("s{sortie}.plan").string(), kTowers},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("sortie 1 (target 0): transit to target 0: taken around no-fly zone "
                           "\"Range\""),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("a battery allows"), std::string::npos) << run.err;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    std::size_t sorties = 0;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        ++sorties;
        EXPECT_STREQ(sortie->GetFieldAsString("status"), "ok") << "sortie " << sorties;
        EXPECT_LE(sortie->GetFieldAsDouble("duration"), 936.0) << "sortie " << sorties;
        const std::string plan = dir.out("s" + std::to_string(sorties) + ".plan").string();
        ASSERT_TRUE(std::filesystem::exists(plan)) << plan;
        EXPECT_LE(readMission(plan).seconds, 936.0) << plan;
    }
    EXPECT_GT(sorties, 0u);
    for (const OGRFeatureUniquePtr& route : *routes->GetLayerByName("routes"))
        EXPECT_STREQ(route->GetFieldAsString("status"), "ok");
}

// Plans of a day's line that came out wrong, each on the nine towers: the input reordered and
// given a field, then the sorties read back.
enum class Groups { Unchecked, Apart, Mixed };

struct PlanCase {
    const char* name;
    std::vector<int> order;           // the towers in input order; empty for 0 to 8
    const char* field;                // a property set on each tower; "" for none
    std::vector<std::string> values;  // the field's value for towers 0 to 8
    bool numeric;                     // the values are whole numbers
    std::vector<std::string> options;
    Groups groups;        // whether every sortie flies towers of one value of the field
    const char* flown;    // the targets in the sorties' order; "" unchecked
    std::vector<std::string> lines;  // each once in standard error
    int exitCode = 0;
    std::vector<std::string> absent = {};  // never in standard error
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// towers.geojson with its towers in `order`, each with a "tower" id and the case's field.
void writeTowers(const std::string& path, const PlanCase& c) {
    CPLJSONDocument source;
    ASSERT_TRUE(source.Load(kTowers));
    const CPLJSONArray features = source.GetRoot().GetArray("features");
    CPLJSONArray reordered;
    for (std::size_t k = 0; k < (c.order.empty() ? 9u : c.order.size()); ++k) {
        const int tower = c.order.empty() ? static_cast<int>(k) : c.order[k];
        CPLJSONObject feature = features[tower];
        CPLJSONObject properties = feature.GetObj("properties");
        properties.Set("tower", std::to_string(tower));
        const std::string value =
            *c.field != '\0' ? c.values.at(static_cast<std::size_t>(tower)) : std::string();
        if (!value.empty()) {
            if (c.numeric)
                properties.Set(c.field, std::stoi(value));
            else
                properties.Set(c.field, value);
        }
        reordered.Add(feature);
    }
    CPLJSONDocument written;
    written.GetRoot().Set("type", "FeatureCollection");
    written.GetRoot().Add("features", reordered);
    ASSERT_TRUE(written.Save(path));
}

class SortiePlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SortiePlans, FlyAsTheCrewNeedsThem) {
    const PlanCase& c = GetParam();
    ScratchDir dir;
    writeTowers(dir.in("towers.geojson").string(), c);
    std::vector<std::string> arguments = {"-q", "--id-field", "tower", "--endurance", "1200",
                                          "-o", dir.out("r.gpkg").string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    for (std::string& argument : arguments)
        if (argument == "MISSION" || argument == "WAYLINES")
            argument = dir.out(argument == "MISSION" ? "s{sortie}.plan" : "s{sortie}.kmz");
    arguments.push_back(dir.in("towers.geojson").string());
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& line : c.absent)
        EXPECT_EQ(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    for (const std::string& line : c.lines) {
        const std::size_t at = run.err.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << run.err;
        EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << line << "\n" << run.err;
    }
    if (*c.flown != '\0') {
        EXPECT_EQ(flownOrder(dir.out("r.gpkg").string()), c.flown);
    }
    if (c.groups == Groups::Unchecked) return;
    GDALDatasetUniquePtr routes(GDALDataset::Open(dir.out("r.gpkg").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(routes);
    bool mixed = false;
    for (const OGRFeatureUniquePtr& sortie : *routes->GetLayerByName("sorties")) {
        std::set<std::string> values;
        std::stringstream ids(sortie->GetFieldAsString("targets"));
        for (std::string id; std::getline(ids, id, ',');)
            values.insert(c.values.at(std::stoul(id)));
        mixed = mixed || values.size() > 1;
    }
    EXPECT_EQ(mixed, c.groups == Groups::Mixed);
}

// Towers 0 and 1, and 5 to 8, are imaged at 26.3 mm; 2 to 4 at 50.3 mm.
const std::vector<std::string> kImagingPixels = {"60",  "60", "120", "120", "120",
                                                  "60", "60", "60",  "60"};
const std::vector<std::string> kCircuits = {"A", "B", "A", "B", "A", "B", "A", "B", "A"};

INSTANTIATE_TEST_SUITE_P(
    Plans, SortiePlans,
    ::testing::Values(
        // Two circuits mixed in a tower table: a line is every tower of a circuit, in the order
        // of their first towers (they were one line a tower).
        PlanCase{"InterleavedCircuitsAreTwoLines", {}, "circuit", kCircuits, false,
                 {"--line-field", "circuit"}, Groups::Apart, "0,2,4,6,8,1,3,5,7", {}},
        PlanCase{"CircuitsOrderedWithin", {}, "circuit", kCircuits, false,
                 {"--line-field", "circuit", "--order-field", "seq"}, Groups::Apart,
                 "8,6,4,2,0,7,5,3,1", {}},
        // Tower 8 given after tower 2: said once for the line, flown as given.
        PlanCase{"AGapInTheInputIsSaid", {0, 1, 2, 8, 3, 4, 5, 6, 7}, "", {}, false,
                 {"--max-transit", "1000"}, Groups::Unchecked, "0,1,2,8,3,4,5,6,7",
                 {"kestrava-plan: target 2 (tower 2) and target 8 (tower 8) are ",
                  " km apart: is the input in flying order? see --order-field\n"}},
        PlanCase{"AGapInALineIsNamedWithItsLine", {0, 1, 2, 8, 3, 4, 5, 6, 7}, "circuit",
                 kCircuits, false, {"--line-field", "circuit", "--max-transit", "1000"},
                 Groups::Apart, "0,2,8,4,6,1,3,5,7",
                 {"kestrava-plan: target 2 (tower 2) and target 8 (tower 8) of line A are ",
                  "apart: is the input in flying order?"}},
        // PX4 sets its zoom by hand once a flight: a sortie holds one focal length, and its
        // line names it (its sorties mixed 26.3 and 50.3 mm). A reserve of 0.1 leaves room
        // for two towers a sortie with PX4's return to launch at 5 m/s.
        PlanCase{"Px4SortiesHoldOneFocalLength", {}, "imagingPixel", kImagingPixels, true,
                 {"--firmware", "px4", "--reserve", "0.1", "--mission", "MISSION"},
                 Groups::Apart, "",
                 {"sortie 1 (targets 0, 1): set the camera to 26.3 mm\n",
                  "sortie 2 (targets 2, 3): set the camera to 50.3 mm\n",
                  "kestrava-plan: PX4 missions carry no zoom: set the camera before each sortie "
                  "as its line says (26.3, 50.3 mm)\n"}},
        PlanCase{"ArduPilotSortiesZoomInFlight", {}, "imagingPixel", kImagingPixels, true,
                 {"--mission", "MISSION"}, Groups::Mixed, "", {}},
        // Tower 4's zoom is beyond the M3E's: it fails alone, and the sortie that held it (and
        // its other towers) no longer fails with it.
        PlanCase{"ATargetWaylinesCannotCarryFailsAlone",
                 {},
                 "imagingPixel",
                 {"", "", "", "", "300", "", "", "", ""},
                 true,
                 {"--aircraft", "m3e", "--mission", "WAYLINES"},
                 Groups::Unchecked,
                 "0,1,2,3,5,6,7,8",
                 {"target 4 (tower 4): no mission: the focal length 122.3 mm "},
                 1,
                 {"sortie 1:", "sortie 2:", "sortie 3:", "sortie 4:"}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tq::cpl::msn
