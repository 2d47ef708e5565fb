// Conductors and no-fly zones in the program, on a tower target whose route flies at 550 m
// near (8.6122752, 47.4207634), launched from --home 950 m south of it: a conductor at 545 m
// across the way raises the take-off and the return over it; a zone across the way takes them
// around it; a conductor across the route, or the target's own tower of "towerHeight" 120 m,
// fails the target ("conductor"), its route still
// written, without a mission; the .plan carries the fence; a .waypoints mission gets a line
// saying it cannot; input that cannot be checked against ends the run before anything is
// written.

#include <cmath>
#include <string>
#include <vector>

#include <cpl_json.h>
#include <gtest/gtest.h>

#include "program_run.h"

namespace tq::cpl::msn {
namespace {

using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

const char* const kTower =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","id":7,"properties":{)"
    R"("name":"pylon","k310SearchType":3,"ironTowerLocation":[8.61052,47.42013,452],)"
    R"("relativeHeight":100,"datumElevation":450,"stripeCount":3,"featureSize":400},)"
    R"("geometry":{"type":"Point","coordinates":[8.6122752,47.4207634]}}]})";
const char* const kHome = "8.6122752,47.4122,450";
// The same target on a tower of 120 m above its base at 452 m, which no conductor reaches.
const std::string kTallTower = [] {
    std::string text = kTower;
    text.replace(text.find("\"relativeHeight\""), 0, "\"towerHeight\":120,");
    return text;
}();

std::string lines(const std::string& coordinates, const std::string& properties) {
    return R"({"type":"FeatureCollection","features":[{"type":"Feature","id":3,"properties":{)" +
           properties + R"(},"geometry":{"type":"LineString","coordinates":[)" + coordinates +
           "]}}]}";
}

std::string zone(const std::string& ring) {
    return R"({"type":"FeatureCollection","features":[{"type":"Feature","id":2,"properties":)"
           R"({"name":"Range"},"geometry":{"type":"Polygon","coordinates":[[)" +
           ring + "]]}}]}";
}

// 20 kV: a clearance of 3.05 + 5 m.
const std::string kAcrossTheWay =
    lines("[8.600,47.4165,545],[8.625,47.4165,545]", R"("name":"L3","voltage":20)");
const std::string kAcrossTheRoute =
    lines("[8.600,47.4207,548],[8.625,47.4207,548]", R"("name":"L4","voltage":20)");
const std::string kRangeOnTheWay =
    zone("[8.6105,47.4150],[8.6140,47.4150],[8.6140,47.4160],[8.6105,47.4160],[8.6105,47.4150]");

struct Position {
    double latitude, longitude, altitude;
};

// The positions of a .plan mission's items in the global frame, in order.
std::vector<Position> missionPositions(const std::string& text) {
    CPLJSONDocument plan;
    std::vector<Position> positions;
    if (!plan.LoadMemory(text)) return positions;
    const CPLJSONArray items = plan.GetRoot().GetArray("mission/items");
    for (int i = 0; i < items.Size(); ++i) {
        const CPLJSONObject item = items[i];
        if (item.GetInteger("frame") != 0) continue;
        const CPLJSONArray p = item.GetArray("params");
        positions.push_back({p[4].ToDouble(), p[5].ToDouble(), p[6].ToDouble()});
    }
    return positions;
}

struct ObstacleRun {
    const char* name;
    std::string conductors;  // "" for none
    std::string zones;       // "" for none
    const char* mission;     // the mission file's name
    int exitCode;
    const char* line;        // a text one line of standard error holds; "" for none
    const char* status;      // the route's "status"
    bool mission_written;
    bool sorties = false;    // flown as sorties (--endurance)
    std::string target = kTower;
};

const ObstacleRun kRuns[] = {
    {"ConductorAcrossTheWayRaisesTakeoffAndReturn", kAcrossTheWay, "", "m.plan", 0,
     "target 7 (pylon): transit to target 7: raised to 553 m over conductor \"L3\" (span 1-2)",
     "ok", true},
    {"ZoneAcrossTheWayIsGoneAround", "", kRangeOnTheWay, "m.plan", 0,
     "target 7 (pylon): transit to target 7: taken around no-fly zone \"Range\" at 550 m", "ok",
     true},
    {"ConductorAcrossTheRouteFailsTheTarget", kAcrossTheRoute, "", "m.plan", 1,
     "target 7 (pylon): route: ", "conductor", false},
    {"WaypointsMissionsCannotCarryAFence", "", kRangeOnTheWay, "m.waypoints", 0,
     ".waypoints missions cannot carry a fence; a .plan mission carries one", "ok", true},
    {"ATargetsOwnTallTowerFailsItsRoute", "", kRangeOnTheWay, "m.plan", 1,
     "target 7 (pylon): route: 0.0 m from its own tower at 8.610", "conductor", false, false,
     kTallTower},
    {"ASortiesTransitIsRaisedToo", kAcrossTheWay, "", "s{sortie}.plan", 0,
     "sortie 1 (target 7): transit to target 7: raised to 553 m over conductor \"L3\" (span 1-2)", "ok",
     true, true},
    {"ASortiesTransitGoesAroundAZone", "", kRangeOnTheWay, "s{sortie}.plan", 0,
     "sortie 1 (target 7): transit to target 7: taken around no-fly zone \"Range\" at 550 m", "ok", true,
     true},
};

class ObstaclesInTheProgram : public ::testing::TestWithParam<ObstacleRun> {};

TEST_P(ObstaclesInTheProgram, ChecksMovesAndFailsAsItSays) {
    const ObstacleRun& c = GetParam();
    const ScratchDir dir;
    writeFile(dir.in("tower.geojson"), c.target);
    std::vector<std::string> arguments = {"-o", dir.out("routes.geojson").string(), "--mission",
                                          dir.out(c.mission).string(), "--home", kHome};
    if (!c.conductors.empty()) {
        writeFile(dir.in("lines.geojson"), c.conductors);
        arguments.insert(arguments.end(), {"--conductors", dir.in("lines.geojson").string()});
    }
    if (!c.zones.empty()) {
        writeFile(dir.in("zones.geojson"), c.zones);
        arguments.insert(arguments.end(), {"--no-fly", dir.in("zones.geojson").string()});
    }
    if (c.sorties) arguments.insert(arguments.end(), {"--endurance", "1500"});
    arguments.push_back(dir.in("tower.geojson").string());
    const ProgramRun run = runProgram(arguments, dir);
    ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    const std::string routes = readFile(dir.out("routes.geojson"));
    EXPECT_NE(routes.find(std::string("\"status\": \"") + c.status + "\""), std::string::npos);
    EXPECT_NE(routes.find("\"minConductorClearance\""), std::string::npos);
    EXPECT_NE(routes.find("\"conductorClearance\""), std::string::npos);
    const std::string name = c.sorties ? std::string("s1.plan") : std::string(c.mission);
    const std::string mission = readFile(dir.out(name));
    EXPECT_EQ(!mission.empty(), c.mission_written);
    if (mission.empty() || std::string(c.mission).find(".plan") == std::string::npos) return;

    CPLJSONDocument plan;
    ASSERT_TRUE(plan.LoadMemory(mission));
    const CPLJSONArray polygons = plan.GetRoot().GetArray("geoFence/polygons");
    ASSERT_GE(polygons.Size(), 1);
    EXPECT_TRUE(polygons[0].ToBool() || CPLJSONObject(polygons[0]).GetBool("inclusion"));
    EXPECT_EQ(polygons.Size(), c.zones.empty() ? 1 : 2);
    for (const Position& p : missionPositions(mission)) {
        // Nothing flies through the zone (with its 5 m: 0.00007 degrees of longitude, 0.000045
        // of latitude) or within the conductor's 8.05 m at 545 m.
        if (!c.zones.empty()) {
            EXPECT_FALSE(p.longitude > 8.6105 - 0.00007 && p.longitude < 8.6140 + 0.00007 &&
                         p.latitude > 47.4150 - 0.000045 && p.latitude < 47.4160 + 0.000045)
                << p.latitude << ", " << p.longitude;
        }
        if (!c.conductors.empty() && p.latitude < 47.4165 && p.altitude > 500.0) {
            EXPECT_TRUE(p.altitude >= 545.0 + 8.05 || p.latitude < 47.4122 + 1e-6)
                << p.latitude << ", " << p.altitude;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Obstacles, ObstaclesInTheProgram, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ObstacleInputInTheProgram, AConductorThatCannotBePlacedEndsTheRunBeforeAnythingIsWritten) {
    const ScratchDir dir;
    writeFile(dir.in("tower.geojson"), kTower);
    writeFile(dir.in("lines.geojson"), lines("[8.600,47.4165]", ""));
    const ProgramRun run =
        runProgram({"-o", dir.out("routes.geojson").string(), "--conductors",
                    dir.in("lines.geojson").string(), dir.in("tower.geojson").string()},
                   dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "kestrava-plan: conductors " + dir.in("lines.geojson").string() +
                           ": feature 3: a conductor of 1 vertex needs at least two\n");
    EXPECT_TRUE(dir.outputs().empty());
}

}  // namespace
}  // namespace tq::cpl::msn
