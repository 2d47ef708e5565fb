// The commit's bookkeeping around the outputs: which paths are one file (inputs guarded from
// outputs), and what a stopped run left beside an output and how the next run treats it.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/commit/commit_names.h"
#include "cli/kestrava_plan/commit/leftovers.h"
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

TEST(Leftovers, ABackupIsPutBackWhereItsOutputIsMissingAndEverythingElseIsReported) {
    const long dead = deadProcessId();
    if (dead == 0) GTEST_SKIP() << "every process id is taken";
    Scratch scratch;
    const std::string pid = std::to_string(dead);
    const std::string running = std::to_string(getppid());
    // A backup of a missing output, one of an existing output, a temporary folder, a mission's
    // backup; and what is no leftover: a running process's, another output's, a file of ours.
    writeFile(scratch.path(".kestrava-bak-" + pid + "-0-gone.geojson"), "old gone");
    writeFile(scratch.path(".kestrava-bak-" + pid + "-1-kept.geojson"), "old kept");
    writeFile(scratch.path("kept.geojson"), "new kept");
    fs::create_directory(scratch.path(".kestrava-tmp-" + pid + "-2-kept_geojson"));
    writeFile(scratch.path(".kestrava-bak-" + pid + "-3-m-7.plan"), "old mission");
    writeFile(scratch.path("m-7.plan"), "new mission");
    writeFile(scratch.path(".kestrava-bak-" + running + "-4-kept.geojson"), "a running run's");
    writeFile(scratch.path(".kestrava-bak-" + pid + "-5-other.geojson"), "not asked about");
    const std::vector<std::string> lines = recoverLeftovers(
        {{scratch.root(), "gone.geojson"}, {scratch.root(), "kept.geojson"},
         {scratch.root(), "m-{id}.plan"}, {scratch.root(), ""}});

    EXPECT_EQ(readFile(scratch.path("gone.geojson")), "old gone");
    EXPECT_EQ(lines.size(), 4u);
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("restored " + scratch.path("gone.geojson")), std::string::npos) << all;
    EXPECT_NE(all.find("holds " + scratch.path("kept.geojson") + " as it was before"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("it holds an unfinished " + scratch.path("kept.geojson")),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("holds " + scratch.path("m-7.plan") + " as it was"), std::string::npos)
        << all;
    EXPECT_EQ(all.find(running + "-4"), std::string::npos) << "a running process's is let be";
    EXPECT_EQ(all.find("other.geojson"), std::string::npos);
    EXPECT_EQ(readFile(scratch.path("kept.geojson")), "new kept");
}

TEST(CommitNames, NamesAreReadBackAndStayWithinAFileNameWithTheirExtension) {
    const std::string temporary = commitEntryName(CommitEntryKind::Temporary, "r.ods");
    EXPECT_EQ(temporary.find('.', 1), std::string::npos) << temporary;
    const std::optional<CommitEntry> read = parseCommitEntry(temporary);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, CommitEntryKind::Temporary);
    EXPECT_EQ(read->pid, static_cast<long>(getpid()));
    EXPECT_EQ(read->name, "r_ods");
    const std::string longName = std::string(250, 'x') + ".plan";
    const std::string backup = commitEntryName(CommitEntryKind::Backup, longName);
    EXPECT_EQ(backup.size(), 255u);
    EXPECT_EQ(backup.substr(backup.size() - 6), "x.plan");
    for (const char* notOurs : {"r.geojson", ".kestrava-tmp-", ".kestrava-bak-12-x",
                                ".kestrava-tmp-1a-2-r", ".kestrava-bak-1-2-"})
        EXPECT_FALSE(parseCommitEntry(notOurs)) << notOurs;
}

}  // namespace
}  // namespace tq::cpl::msn
