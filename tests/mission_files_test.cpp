// Mission files as the program writes them: one per planned target, names made safe, usage
// errors before anything is written, old files replaced only when the run succeeds.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <cpl_string.h>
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
TEST(MissionFilesInTheProgram, PX4RunsNameTheZoomOnceAndCappedSpeedsOnceForAllTargets) {
    struct Case {
        const char* firmware;
        std::vector<std::string> speedOption;
        int zoomLines;    // "PX4 missions carry no zoom: set the camera to 11.8 mm"
        int speedLines;   // "flown at 12 m/s, their uavSpeed above --max-speed: 2 targets ..."
        const char* speedItem;  // DO_CHANGE_SPEED's parameters as the plan writes them
    };
    const Case cases[] = {
        {"px4", {"--max-speed", "12"}, 1, 1, "\"params\": [1, 12, -1, 0, 0, 0, 0]"},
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
        EXPECT_EQ(count("flown at 12 m/s, their uavSpeed above --max-speed: 2 targets (T1, T2)\n"),
                  c.speedLines)
            << run.err;
        EXPECT_EQ(count("uavSpeed"), c.speedLines) << "no line per target";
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
    // A single mission file that is the -o file, mission options without missions, one pattern
    // given twice, and a mission option that none of the patterns takes.
    const std::vector<std::vector<std::string>> refused = {
        {"-f", "GeoJSON", "-o", out + "one.plan", "--mission", out + "one.plan", input},
        {"-o", out + "r.geojson", "--firmware", "px4", input},
        {"-o", out + "r.geojson", "--home", "8.6,47.4", input},
        {"-o", out + "r.geojson", "--mission", out + "{id}.plan", "--mission", out + "{id}.plan",
         input},
        {"-o", out + "r.geojson", "--mission", out + "{id}.kmz", "--mission",
         out + "w{id}.kmz", "--firmware", "px4", input},
        {"-o", out + "r.geojson", "--mission", out + "{id}.plan", "--mission",
         out + "{id}.waypoints", "--aircraft", "m3e", input},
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

// A mixed fleet in one run: each --mission pattern writes its own files, the MAVLink ones for
// --firmware, the waylines for --aircraft; the flights are planned at the slower top speed.
TEST(MissionFilesInTheProgram, SeveralPatternsWriteEachTheirOwnFiles) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("T1", 8.61, 2), tower("T2", 8.63, 3)});
    fs::create_directory(dir.out("px4"));
    fs::create_directory(dir.out("dji"));
    const ProgramRun run = runProgram(
        {"-q", "-o", dir.out("r.geojson").string(), "--id-field", "tag", "--mission",
         dir.out("px4/{id}.plan").string(), "--mission", dir.out("dji/{id}.kmz").string(),
         "--mission", dir.out("{id}.waypoints").string(), "--firmware", "px4", "--aircraft",
         "m3e", input},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"r.geojson", "px4", "dji", "T1.waypoints",
                                                    "T2.waypoints"}));
    for (const char* id : {"T1", "T2"}) {
        const std::string plan = readFile(dir.out(std::string("px4/") + id + ".plan"));
        EXPECT_NE(plan.find("\"fileType\": \"Plan\""), std::string::npos);
        EXPECT_EQ(plan.find("\"command\": 531,"), std::string::npos) << "PX4 carries no zoom";
        // The Mavic 3E's 15 m/s, below the towers' 18 m/s, for every pattern's flight.
        EXPECT_NE(plan.find("\"params\": [1, 15, -1, 0, 0, 0, 0]"), std::string::npos) << plan;
        EXPECT_EQ(readFile(dir.out(std::string(id) + ".waypoints")).rfind("QGC WPL 110\n", 0), 0u);
        EXPECT_EQ(readFile(dir.out(std::string("dji/") + id + ".kmz")).rfind("PK", 0), 0u);
    }
    // Said once, though two patterns are PX4's.
    const std::size_t zoom = run.err.find("kestrava-plan: PX4 missions carry no zoom");
    EXPECT_NE(zoom, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("kestrava-plan: PX4 missions", zoom + 1), std::string::npos)
        << run.err;
}

// Sorties of a mixed fleet: each pattern writes every sortie's mission.
TEST(MissionFilesInTheProgram, SeveralPatternsWriteEverySortiesMission) {
    ScratchDir dir;
    const std::string input = towers(dir, {tower("T1", 8.61, 2), tower("T2", 8.615, 2)});
    const ProgramRun run = runProgram(
        {"-q", "--endurance", "1200", "-o", dir.out("r.gpkg").string(), "--mission",
         dir.out("s{sortie}.plan").string(), "--mission", dir.out("s{sortie}.kmz").string(),
         input},
        dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"r.gpkg", "s1.plan", "s1.kmz"}));
    EXPECT_NE(readFile(dir.out("s1.plan")).find("\"fileType\": \"Plan\""), std::string::npos);
    EXPECT_EQ(readFile(dir.out("s1.kmz")).rfind("PK", 0), 0u);
}

// Ids of digits alone are padded with zeros to the width of the run's largest, so that the
// files sort in flying order; other ids stay as they are; no padding where it would make two
// files one or take a place that is not a regular file.
TEST(MissionFiles, NumbersArePaddedToTheWidthOfTheLargest) {
    struct Case {
        const char* name;
        std::vector<std::string> ids;
        std::vector<std::string> files;  ///< the file of each id, in order
        bool folderAt01 = false;         ///< a folder already named 01.plan
    };
    const Case cases[] = {
        {"two_digits", {"1", "2", "10"}, {"01.plan", "02.plan", "10.plan"}},
        {"words_stay", {"7", "A7", "120"}, {"007.plan", "A7.plan", "120.plan"}},
        {"zero_and_hundreds", {"0", "100"}, {"000.plan", "100.plan"}},
        {"one_width_alone", {"3", "1", "2"}, {"3.plan", "1.plan", "2.plan"}},
        {"leading_zeros_count_as_written", {"007", "12"}, {"007.plan", "12.plan"}},
        {"padding_would_join_two", {"7", "07", "10"}, {"7.plan", "07.plan", "10.plan"}},
        {"padded_place_is_a_folder", {"1", "12"}, {"1.plan", "12.plan"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        if (c.folderAt01) fs::create_directory(dir.out("01.plan"));
        MissionFiles files(dir.out("{id}.plan").string());
        for (const std::string& id : c.ids) EXPECT_EQ(files.stage(id, "mission " + id + "\n"), "");
        files.commit();
        std::set<std::string> expected(c.files.begin(), c.files.end());
        if (c.folderAt01) expected.insert("01.plan");
        EXPECT_EQ(dir.outputs(), expected);
        for (std::size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(readFile(dir.out(c.files[i])), "mission " + c.ids[i] + "\n") << c.files[i];
    }
}

// The padded names are this run's own files: of an earlier run's 01.plan to 11.plan, a run of
// ids 1 to 10 replaces the first ten and finds only 11.plan left from before.
TEST(MissionFiles, PaddedNamesAreThisRunsFilesNotAnEarlierRunsLeftovers) {
    ScratchDir dir;
    const std::string pattern = dir.out("{id}.plan").string();
    {
        MissionFiles earlier(pattern);
        for (int id = 1; id <= 11; ++id)
            EXPECT_EQ(earlier.stage(std::to_string(id), "earlier\n"), "");
        earlier.commit();
    }
    MissionFiles files(pattern);
    for (int id = 1; id <= 10; ++id) EXPECT_EQ(files.stage(std::to_string(id), "new\n"), "");
    EXPECT_EQ(files.earlierFiles(), std::vector<std::string>{dir.out("11.plan").string()});
    files.commit();
    EXPECT_EQ(readFile(dir.out("01.plan")), "new\n");
    EXPECT_EQ(readFile(dir.out("10.plan")), "new\n");
}

// Through the program: eleven targets of feature ids 0 to 10 get t-00.plan to t-10.plan.
TEST(MissionFilesInTheProgram, FeatureIdsArePaddedToTheLargestsWidth) {
    ScratchDir dir;
    std::vector<std::string> features;
    for (int i = 0; i < 11; ++i) features.push_back(tower(std::to_string(i), 8.61 + 0.01 * i, 2));
    const std::string input = towers(dir, features);
    const ProgramRun run = runProgram({"-q", "-o", dir.out("r.geojson").string(), "--mission",
                                       dir.out("t-{id}.plan").string(), input},
                                      dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> expected = {"r.geojson"};
    for (int i = 0; i <= 10; ++i) expected.insert(CPLString().Printf("t-%02d.plan", i));
    EXPECT_EQ(dir.outputs(), expected);
}

}  // namespace
}  // namespace tq::cpl::msn
