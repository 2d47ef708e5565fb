// The commit's bookkeeping around the outputs: which paths are one file (inputs guarded from
// outputs), and what a stopped run left beside an output and how the next run treats it.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/leftovers.h"
#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/commit/path_guard.h"
#include "cli/kestrava_plan/run_error.h"
#include "temp_dir.h"

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;

class Scratch : public testing::TempDir {
public:
    Scratch() : TempDir("kestrava-guard") {}
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PathGuard, AnOutputThatIsAnInputOrAnotherOutputIsRefusedHoweverItIsNamed) {
    struct Case {
        const char* name;
        std::string input;   ///< relative to the scratch directory
        std::string output;  ///< the same
        const char* expected;  ///< the end of the message, or "" when allowed
    };
    Scratch scratch;
    writeFile(scratch.path("in.geojson"), "{}");
    fs::create_directory(scratch.path("sub"));
    fs::create_hard_link(scratch.path("in.geojson"), scratch.path("sub/hard.geojson"));
    fs::create_symlink("../in.geojson", scratch.path("sub/soft.geojson"));
    const Case cases[] = {
        {"the same name", "in.geojson", "in.geojson", "that is the input file"},
        {"through . and ..", "in.geojson", "sub/../in.geojson", "that is the input file"},
        {"a second hard link", "in.geojson", "sub/hard.geojson", "that is the input file"},
        {"a symbolic link", "in.geojson", "sub/soft.geojson", "that is the input file"},
        {"another file", "in.geojson", "out.geojson", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathGuard guard;
        guard.addInput(scratch.path(c.input), "the input file");
        const std::string output = scratch.path(c.output);
        if (*c.expected == '\0') {
            EXPECT_NO_THROW(guard.addOutput(output, "-o", "the -o file"));
            continue;
        }
        try {
            guard.addOutput(output, "-o", "the -o file");
            ADD_FAILURE() << "not refused";
        } catch (const RunError& error) {
            EXPECT_EQ(std::string(error.what()), "-o " + output + ": " + c.expected);
        }
    }
    // Two outputs, one not yet existing, named two ways; and the clash of a name that comes
    // later (a mission file).
    const std::string here = fs::current_path().string();
    fs::current_path(scratch.path(""));
    PathGuard guard;
    guard.addOutput("r.geojson", "-o", "the -o file");
    EXPECT_THROW(guard.addOutput("./r.geojson", "--svg", "the --svg file"), RunError);
    EXPECT_EQ(guard.clash(scratch.path("r.geojson")), std::optional<std::string>("the -o file"));
    EXPECT_EQ(guard.clash("other.plan"), std::nullopt);
    fs::current_path(here);
}

// A process id that no process has now; 0 when none was found.
long deadProcessId() {
    for (long pid = 4194000; pid > 100000; pid -= 997)
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
    return 0;
}

// The name a run of `pid` gave its `number`th entry beside `name`.
std::string entryOf(CommitEntryKind kind, long pid, const std::string& name, int number,
                    const std::string& token = "0123abcd") {
    return commitEntryNameOf(kind, name, RunStamp{pid, 1, token}, number);
}

TEST(Leftovers, WhatAStoppedRunLeftIsPutBackAndRemovedAndEverythingElseLetBe) {
    const long dead = deadProcessId();
    if (dead == 0) GTEST_SKIP() << "every process id is taken";
    Scratch scratch;
    const auto bak = [dead](const std::string& name, int number) {
        return entryOf(CommitEntryKind::Backup, dead, name, number);
    };
    // A backup of a missing output; a backup of an output whose run was past its commit; a
    // second name made just before a rename; an unfinished temporary folder; a mission's
    // backup whose run was stopped in its commit (its staging folder holds the marker).
    writeFile(scratch.path(bak("gone.geojson", 0)), "old gone");
    writeFile(scratch.path(bak("kept.geojson", 1)), "old kept");
    writeFile(scratch.path("kept.geojson"), "new kept");
    writeFile(scratch.path("linked.geojson"), "old linked");
    fs::create_hard_link(scratch.path("linked.geojson"), scratch.path(bak("linked.geojson", 2)));
    const std::string unfinished = entryOf(CommitEntryKind::Temporary, dead, "kept.geojson", 3);
    fs::create_directory(scratch.path(unfinished));
    writeFile(scratch.path(unfinished + "/kept.geojson"), "half");
    const std::string inCommit = "0000beef";  // another run, stopped in its commit
    const std::string staging =
        entryOf(CommitEntryKind::Temporary, dead, "m-{id}.plan", 4, inCommit);
    fs::create_directory(scratch.path(staging));
    writeFile(scratch.path(staging + "/" + kPlacingMarker), "");
    const std::string missionBackup = entryOf(CommitEntryKind::Backup, dead, "m-7.plan", 5,
                                              inCommit);
    writeFile(scratch.path(missionBackup), "old mission");
    writeFile(scratch.path("m-7.plan"), "new mission");
    // What is no leftover of ours: a running process's, another output's, an old format's.
    const long parent = static_cast<long>(getppid());
    const std::string running = commitEntryNameOf(
        CommitEntryKind::Backup, "kept.geojson",
        RunStamp{parent, processStartTime(parent).value_or(0), "ffffffff"}, 6);
    writeFile(scratch.path(running), "a running run's");
    const std::vector<std::string> others{bak("other.geojson", 7),
                                          ".kestrava-bak-" + std::to_string(dead) +
                                              "-8-kept.geojson"};
    for (const std::string& other : others) writeFile(scratch.path(other), "not ours");
    const std::vector<std::string> lines = recoverLeftovers(
        {{scratch.root(), "gone.geojson"}, {scratch.root(), "kept.geojson"},
         {scratch.root(), "linked.geojson"}, {scratch.root(), "m-{id}.plan"},
         {scratch.root(), ""}});

    EXPECT_EQ(readFile(scratch.path("gone.geojson")), "old gone");
    EXPECT_EQ(readFile(scratch.path("kept.geojson")), "new kept");
    EXPECT_EQ(readFile(scratch.path("linked.geojson")), "old linked");
    EXPECT_EQ(fs::hard_link_count(scratch.path("linked.geojson")), 1u);
    EXPECT_EQ(readFile(scratch.path("m-7.plan")), "old mission");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(scratch.root()))
        if (entry.path().filename().string().rfind(".kestrava-", 0) == 0)
            left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{running, others[0], others[1]}));
    ASSERT_EQ(lines.size(), 6u);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    for (const std::string& expected :
         {"restored " + scratch.path("gone.geojson"), "restored " + scratch.path("m-7.plan"),
          "removed " + scratch.path(bak("kept.geojson", 1)),
          "removed " + scratch.path(bak("linked.geojson", 2)) + ", a second name of",
          "removed " + scratch.path(unfinished), "removed " + scratch.path(staging)})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    EXPECT_NE(all.find("left by an earlier run (process " + std::to_string(dead) + ")"),
              std::string::npos)
        << all;
}

TEST(Leftovers, AFileWithSeveralNamesGetsItsOldContentBackUnderEveryName) {
    const long dead = deadProcessId();
    if (dead == 0) GTEST_SKIP() << "every process id is taken";
    Scratch scratch;
    // Stopped while it rewrote m-3.plan in place: both names empty, the copy in a backup.
    writeFile(scratch.path("m-3.plan"), "");
    fs::create_hard_link(scratch.path("m-3.plan"), scratch.path("copy.plan"));
    const std::string staging = entryOf(CommitEntryKind::Temporary, dead, "m-{id}.plan", 0);
    fs::create_directory(scratch.path(staging));
    writeFile(scratch.path(staging + "/" + kPlacingMarker), "1 m-3.plan\n");
    const std::string backup = entryOf(CommitEntryKind::Backup, dead, "m-3.plan", 1);
    writeFile(scratch.path(backup), "old mission");
    const std::vector<std::string> lines = recoverLeftovers({{scratch.root(), "m-{id}.plan"}});

    EXPECT_EQ(readFile(scratch.path("m-3.plan")), "old mission");
    EXPECT_EQ(readFile(scratch.path("copy.plan")), "old mission");
    EXPECT_EQ(fs::hard_link_count(scratch.path("m-3.plan")), 2u);
    EXPECT_FALSE(fs::exists(scratch.path(backup)));
    EXPECT_FALSE(fs::exists(scratch.path(staging)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE((lines[0] + lines[1]).find("every name of that file"), std::string::npos)
        << lines[0] << "\n" << lines[1];
}

TEST(Leftovers, AnEntryOfAnEarlierProcessOfThisIdIsNeitherTakenNorRemoved) {
    Scratch scratch;
    // What an earlier process with this run's id left, in this format and the one before it.
    const long self = static_cast<long>(getpid());
    std::vector<std::string> earlier;
    for (int number = 0; number < 64; ++number) {
        earlier.push_back(".kestrava-tmp-" + std::to_string(self) + "-" +
                          std::to_string(number) + "-r_geojson");
        earlier.push_back(entryOf(CommitEntryKind::Temporary, self, "r.geojson", number));
    }
    for (const std::string& name : earlier) {
        fs::create_directory(scratch.path(name));
        writeFile(scratch.path(name + "/r.geojson"), "old route");
    }
    {
        OutputFile output(scratch.path("r.geojson"));
        output.write("new route");
        output.commit();
    }
    EXPECT_EQ(readFile(scratch.path("r.geojson")), "new route");
    for (const std::string& name : earlier)
        EXPECT_EQ(readFile(scratch.path(name + "/r.geojson")), "old route") << name;
    // Not this run's: the next look at leftovers takes the new format's for a stopped run's.
    const std::vector<std::string> lines = recoverLeftovers({{scratch.root(), "r.geojson"}});
    EXPECT_EQ(lines.size(), 64u);
}

TEST(CommitNames, NamesAreReadBackAndStayWithinAFileNameWithTheirExtension) {
    const std::string temporary = commitEntryName(CommitEntryKind::Temporary, "r.ods");
    EXPECT_EQ(temporary.find('.', 1), std::string::npos) << temporary;
    const std::optional<CommitEntry> read = parseCommitEntry(temporary);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, CommitEntryKind::Temporary);
    EXPECT_EQ(read->run.pid, static_cast<long>(getpid()));
    EXPECT_EQ(read->run.token, thisRun().token);
    EXPECT_EQ(read->name, "r_ods");
    EXPECT_TRUE(entryInUse(*read));
    // The start time is that of this process as /proc tells it: field 22 of its stat.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    EXPECT_EQ(std::to_string(read->run.startTime), field);
    RunStamp earlier = thisRun();
    earlier.token = "00000000";
    EXPECT_FALSE(entryInUse(*parseCommitEntry(
        commitEntryNameOf(CommitEntryKind::Backup, "r.ods", earlier, 0))));
    const std::string longName = std::string(250, 'x') + ".plan";
    const std::string backup = commitEntryName(CommitEntryKind::Backup, longName);
    EXPECT_EQ(backup.size(), 255u);
    EXPECT_EQ(backup.substr(backup.size() - 6), "x.plan");
    EXPECT_TRUE(parseCommitEntry(backup)->shortened);
    for (const char* notOurs :
         {"r.geojson", ".kestrava-tmp-", ".kestrava-bak-12-x", ".kestrava-tmp-1a-2-r",
          ".kestrava-bak-1-2-", ".kestrava-bak-1-2-0123abcd-3-", ".kestrava-bak-1-2-0123ABCD-3-r",
          ".kestrava-bak-1-2-012345-3-r", ".kestrava-bak-0-2-0123abcd-3-r"})
        EXPECT_FALSE(parseCommitEntry(notOurs)) << notOurs;
}

TEST(CommitNames, APatternMatchesNamesInLinearTime) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"m-7.plan", "m-{id}.plan", true},
        {"m-.plan", "m-{id}.plan", true},
        {"m-7.plan.bak", "m-{id}.plan", false},
        {"m.plan", "m-{id}.plan", false},
        {"a-1-b-2.plan", "a-{id}-b-{id}.plan", true},
        {"a-b-b-b.plan", "a-{id}-b-{id}.plan", true},
        {"a-1-c-2.plan", "a-{id}-b-{id}.plan", false},
        {"xx.plan", "{id}x{id}x.plan", true},
        {"x.plan", "{id}x{id}x.plan", false},
        {"r.geojson", "r.geojson", true},
        {"r.geojson", "s.geojson", false},
        {"{id}", "{id}", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesNamePattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
    // Twelve fields and a long name they do not name: every split would be far too many.
    std::string pattern;
    for (int i = 0; i < 12; ++i) pattern += "{id}x";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(matchesNamePattern(std::string(200, 'x'), pattern + ".plan"));
    EXPECT_TRUE(matchesNamePattern(std::string(200, 'x') + ".plan", pattern + ".plan"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
}  // namespace tq::cpl::msn
