// Mission files as the program writes them: one per planned target, names made safe, usage
// errors before anything is written, old files replaced only when the run succeeds.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/sinks/mission/mission_files.h"
#include "cli/kestrava_plan/run_error.h"
#include "program_run.h"

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

// A tower target near Zurich with the tag `tag`; `stripes` 0 makes it fail in the planner.
std::string tower(const std::string& tag, double lon, int stripes) {
    return "{\"type\":\"Feature\",\"properties\":{\"tag\":\"" + tag +
           "\",\"k310SearchType\":3,\"ironTowerLocation\":[" + std::to_string(lon) +
           ",47.42,452],\"relativeHeight\":100,\"datumElevation\":450,\"stripeCount\":" +
           std::to_string(stripes) +
           ",\"featureSize\":400},\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
           std::to_string(lon + 0.0015) + ",47.421]}}";
}

std::string towers(const ScratchDir& dir, const std::vector<std::string>& features) {
    std::string json = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (std::size_t i = 0; i < features.size(); ++i) json += (i ? "," : "") + features[i];
    const std::string path = dir.in("towers.geojson").string();
    writeFile(path, json + "]}");
    return path;
}

TEST(MissionFilesInTheProgram, OneFilePerPlannedTargetNamedSafely) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("../T 1", 8.61, 2), tower("bad", 8.62, 0),
                                           tower("T/2", 8.63, 3)});
    const ProgramRun run = runProgram({"-o", dir.out("routes.geojson").string(), "--id-field",
                                       "tag", "--mission", dir.out("m-{id}.plan").string(),
                                       input},
                                      dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(dir.outputs(),
              (std::set<std::string>{"routes.geojson", "m-_._T_1.plan", "m-T_2.plan"}));
    EXPECT_NE(run.err.find("target bad: "), std::string::npos) << run.err;
    EXPECT_NE(readFile(dir.out("m-T_2.plan")).find("\"fileType\": \"Plan\""), std::string::npos);
    EXPECT_EQ(run.summary.rfind("kestrava-plan: 2 targets planned, 1 failed; ", 0), 0u)
        << run.summary;
}

TEST(MissionFilesInTheProgram, ANameWithoutIdHoldsTheOneTargetsMission) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("1", 8.61, 2)});
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), "--mission",
                                       dir.out("one.plan").string(), input},
                                      dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"r.geojson", "one.plan"}));
    EXPECT_NE(readFile(dir.out("one.plan")).find("\"fileType\": \"Plan\""), std::string::npos);
}

// Two towers at the default speed of 18 m/s, 100 m up: a zoom of 11.8 mm each.
TEST(MissionFilesInTheProgram, PX4RunsNameTheZoomOnceAndCappedSpeedsAreSaidPerTarget) {
    struct Case {
        const char* firmware;
        std::vector<std::string> speedOption;
        int zoomLines;    // "PX4 missions carry no zoom: set the camera to 11.8 mm"
        int speedLines;   // "target ID: flown at 12 m/s: ..."
        const char* speedItem;  // DO_CHANGE_SPEED's parameters as the plan writes them
    };
    const Case cases[] = {
        {"px4", {"--max-speed", "12"}, 1, 2, "\"params\": [1, 12, -1, 0, 0, 0, 0]"},
        {"ardupilot", {"--max-speed", "20"}, 0, 0, "\"params\": [1, 18, -1, 0, 0, 0, 0]"},
        {"px4", {}, 1, 0, "\"params\": [1, 18, -1, 0, 0, 0, 0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.firmware << " " << c.speedOption.size());
        ScratchDir dir;
        const std::string input = towers(dir, {tower("T1", 8.61, 2), tower("T2", 8.63, 3)});
        std::vector<std::string> arguments = {"-o", dir.out("routes.geojson").string(),
                                              "--id-field", "tag", "--firmware", c.firmware,
                                              "--mission", dir.out("m-{id}.plan").string()};
        arguments.insert(arguments.end(), c.speedOption.begin(), c.speedOption.end());
        arguments.push_back(input);
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto count = [&run](const std::string& text) {
            int found = 0;
            for (std::size_t at = run.err.find(text); at != std::string::npos;
                 at = run.err.find(text, at + 1))
                ++found;
            return found;
        };
        EXPECT_EQ(count("kestrava-plan: PX4 missions carry no zoom: set the camera to 11.8 mm\n"),
                  c.zoomLines)
            << run.err;
        EXPECT_EQ(count(": flown at 12 m/s: its uavSpeed of 18 m/s is above --max-speed\n"),
                  c.speedLines)
            << run.err;
        const std::string plan = readFile(dir.out("m-T1.plan"));
        EXPECT_NE(plan.find(c.speedItem), std::string::npos) << plan;
        EXPECT_EQ(plan.find("\"command\": 531,") == std::string::npos,
                  std::string(c.firmware) == "px4");
    }
}

TEST(MissionFilesInTheProgram, TwoIdsThatNameOneFileKeepTheFirstAndReportTheSecond) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("a/b", 8.61, 1), tower("a_b", 8.62, 1)});
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), "--id-field",
                                       "tag", "--mission", dir.out("{id}.waypoints").string(),
                                       input},
                                      dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("target a_b: no mission: " + dir.out("a_b.waypoints").string() +
                           " is also the mission file of another target"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(dir.out("a_b.waypoints")).rfind("QGC WPL 110\n", 0), 0u);
    EXPECT_TRUE(run.summary.empty()) << "-q keeps the summary back";
}

TEST(MissionFilesInTheProgram, NoMissionReplacesAnotherFileOfTheRunOrHasTooLongAName) {
    ScratchDir dir;
    const std::string longTag(300, 'x');
    // The input is named as the first target's mission would be.
    const std::string input = dir.out("a.plan").string();
    writeFile(input, "{\"type\":\"FeatureCollection\",\"features\":[" + tower("a", 8.61, 1) +
                         "," + tower("r", 8.62, 1) + "," + tower(longTag, 8.63, 1) + "]}");
    const std::string before = readFile(input);
    const ProgramRun run = runProgram({"-q", "-f", "GeoJSON", "-o", dir.out("r.plan").string(),
                                       "--id-field", "tag", "--mission",
                                       dir.out("{id}.plan").string(), input},
                                      dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("target a: no mission: " + input + " is the input file"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("target r: no mission: " + dir.out("r.plan").string() +
                           " is the -o file"),
              std::string::npos);
    EXPECT_NE(run.err.find("no mission: the id makes a file name too long"), std::string::npos);
    EXPECT_EQ(readFile(input), before);
    EXPECT_NE(readFile(dir.out("r.plan")).find("FeatureCollection"), std::string::npos);
}

TEST(MissionFilesInTheProgram, AFailedTargetsOldMissionIsLeftAndReported) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("1", 8.61, 1), tower("2", 8.62, 0)});
    writeFile(dir.out("2.plan"), "a mission of an earlier run\n");
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), "--id-field",
                                       "tag", "--mission", dir.out("{id}.plan").string(), input},
                                      dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("target 2: its mission file " + dir.out("2.plan").string() +
                           " is left from an earlier run and was not replaced"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(dir.out("2.plan")), "a mission of an earlier run\n");
}

// A failed target's old mission that carries this program's mark is an earlier output of ours:
// removed with the commit, and said so, rather than left to be flown.
TEST(MissionFilesInTheProgram, AFailedTargetsOldMissionOfOursIsRemoved) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("1", 8.61, 1), tower("2", 8.62, 0)});
    writeFile(dir.out("2.plan"), R"({"fileType": "Plan", "groundStation": "kestrava-plan"})");
    // The pattern names it, but no target of this run: kept, whoever wrote it.
    writeFile(dir.out("3.plan"), "{\"fileType\": \"Plan\"}\n");
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), "--id-field",
                                       "tag", "--mission", dir.out("{id}.plan").string(), input},
                                      dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.out("2.plan")));
    EXPECT_NE(run.err.find("kestrava-plan: --mission: removed 1 mission of an earlier run that "
                           "this run did not write: " +
                           dir.out("2.plan").string() + "\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("is left from an earlier run"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir.out("3.plan")), "{\"fileType\": \"Plan\"}\n");
    EXPECT_NE(run.err.find("kestrava-plan: --mission: " + dir.out("3.plan").string() +
                           " belongs to a target that this run does not plan: kept\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.out("1.plan")));
    // A target that this run does not plan (left out by -where, say) keeps its mission.
    writeFile(dir.out("9.plan"), R"({"fileType": "Plan", "groundStation": "kestrava-plan"})");
    const ProgramRun again = runProgram({"-q", "-o", dir.out("r.geojson").string(), "--id-field",
                                         "tag", "--mission", dir.out("{id}.plan").string(),
                                         input},
                                        dir);
    EXPECT_TRUE(std::filesystem::exists(dir.out("9.plan")));
    EXPECT_NE(again.err.find("kestrava-plan: --mission: " + dir.out("3.plan").string() + ", " +
                             dir.out("9.plan").string() +
                             " belong to targets that this run does not plan: kept\n"),
              std::string::npos)
        << again.err;
}

TEST(MissionFilesInTheProgram, UsageErrorsEndTheRunBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::string pattern;
        const char* line;
    };
    ScratchDir dir;
    const std::string input = towers(dir, {tower("1", 8.61, 1), tower("2", 8.62, 1)});
    const std::string out = dir.out("").string();
    const Case cases[] = {
        {"one name for two targets", out + "mission.plan", "put {id} into the name"},
        {"unknown format", out + "{id}.kml", "must end in .plan, .waypoints or .kmz"},
        {"missing directory", out + "none/{id}.plan", "does not exist"},
        {"id in the directory", out + "{id}/mission.plan", "only be in the file name"},
        {"sortie without sorties", out + "s{sortie}.plan", "which --endurance turns on"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(
            {"-o", dir.out("r.geojson").string(), "--mission", c.pattern, input}, dir);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.err, "kestrava-plan: --mission " + c.pattern + ": " +
                               run.err.substr(run.err.find(": ", 15) + 2))
            << c.name;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << c.name << ": " << run.err;
        EXPECT_TRUE(dir.outputs().empty()) << c.name;
    }
    // A single mission file that is the -o file, and mission options without missions.
    const std::vector<std::vector<std::string>> refused = {
        {"-f", "GeoJSON", "-o", out + "one.plan", "--mission", out + "one.plan", input},
        {"-o", out + "r.geojson", "--firmware", "px4", input},
        {"-o", out + "r.geojson", "--home", "8.6,47.4", input},
    };
    for (const std::vector<std::string>& arguments : refused) {
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 2) << arguments[2];
        EXPECT_EQ(testing::lineCount(run.err), 1) << run.err;
        EXPECT_TRUE(dir.outputs().empty()) << run.err;
    }
}

TEST(MissionFilesInTheProgram, OldFilesAreReplacedKeepingTheirModeAndLinksAreLeftAlone) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("1", 8.61, 1), tower("2", 8.62, 1)});
    writeFile(dir.out("1.plan"), "old mission\n");
    ASSERT_EQ(chmod(dir.out("1.plan").c_str(), 0640), 0);
    writeFile(dir.in("elsewhere.plan"), "not a mission\n");
    fs::create_symlink(dir.in("elsewhere.plan"), dir.out("2.plan"));
    const ProgramRun run = runProgram(
        {"-q", "-o", dir.out("r.geojson").string(), "--id-field", "tag", "--mission",
         dir.out("{id}.plan").string(), input},
        dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("target 2: no mission: " + dir.out("2.plan").string() +
                           " is not a regular file"),
              std::string::npos)
        << run.err;
    EXPECT_NE(readFile(dir.out("1.plan")).find("\"mission\""), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(dir.out("1.plan").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(dir.in("elsewhere.plan")), "not a mission\n");
    EXPECT_TRUE(fs::is_symlink(dir.out("2.plan")));
}

TEST(MissionFiles, AFailedCommitPutsBackWhatItReplacedAndNothingIsLeftBehind) {
    ScratchDir dir;
    writeFile(dir.out("a.plan"), "old a\n");
    // The picture's name is taken by a folder that is not empty: its rename fails after the
    // missions were put into place.
    fs::create_directories(dir.out("p.svg") / "inside");
    {
        MissionFiles files(dir.out("{id}.plan").string());
        EXPECT_EQ(files.stage("a", "new a\n"), "");
        EXPECT_EQ(files.stage("b", "new b\n"), "");
        OutputFile picture(dir.out("p.svg").string());
        picture.write("<svg/>");
        EXPECT_THROW(commitTogether({&files, &picture}), RunError);
    }
    EXPECT_EQ(readFile(dir.out("a.plan")), "old a\n");
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"a.plan", "p.svg"}));
    {
        MissionFiles files(dir.out("{id}.plan").string());
        EXPECT_EQ(files.stage("a", "never committed\n"), "");
    }
    EXPECT_EQ(readFile(dir.out("a.plan")), "old a\n");
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"a.plan", "p.svg"}))
        << "no staging folder is left";
}

}  // namespace
}  // namespace tq::cpl::msn
