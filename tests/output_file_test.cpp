// Tests of the command-line host's outputs: how each kind of final path is replaced (a new file,
// an existing one, symbolic and hard links, devices and FIFOs), that several outputs are put into
// place all or none, and that nothing is left behind by a failure, an uncommitted output or a
// signal.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/commit/output_folder.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "temp_dir.h"

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;

// Old content with bytes that a text-mode copy or a short write would change.
const std::string kOld = std::string("old\0content\r\n", 14) + std::string(70000, 'o');
const std::string kNew = "new content\n";

/// A fresh directory, removed with everything in it at the end.
// A scratch directory of this test program's own.
class Scratch : public testing::TempDir {
public:
    Scratch() : TempDir("kestrava-output") {}
};

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct stat statOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

std::string linkText(const std::string& path) {
    std::error_code error;
    return fs::read_symlink(path, error).string();
}

// Temporaries and backups of outputs below `scratch`.
std::set<std::string> leftovers(const Scratch& scratch) {
    std::set<std::string> found;
    for (const std::string& name : scratch.names())
        if (name.find(".kestrava-") != std::string::npos) found.insert(name);
    return found;
}

// Writes the temporary as a driver might: created with a mode of its own (SQLite uses 0644),
// which commit must not pass on.
void writeAsDriver(const OutputFile& output) {
    const int fd = open(output.temporaryPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0604);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0604), 0);
    ASSERT_EQ(write(fd, kNew.data(), kNew.size()), static_cast<ssize_t>(kNew.size()));
    ASSERT_EQ(close(fd), 0);
}

// ---- Replacing each kind of final path ----

struct ReplaceCase {
    const char* name;
    bool needsRoot;
    /// Makes what the final path names; returns the final path.
    std::function<std::string(const Scratch&)> setUp;
    /// Checks the result after the new content was committed.
    std::function<void(const Scratch&)> check;
};

TEST(OutputFile, EveryKindOfFinalPathEndsWithTheNewContentAndKeepsWhatItWas) {
    const ReplaceCase cases[] = {
        {"a new file gets 0666 & ~umask", false,
         [](const Scratch& s) { return s.path("new.svg"); },
         [](const Scratch& s) {
             EXPECT_EQ(readFile(s.path("new.svg")), kNew);
             EXPECT_EQ(statOf(s.path("new.svg")).st_mode & 07777, 0640u);
         }},
        {"an existing file keeps mode 0600", false,
         [](const Scratch& s) {
             writeFile(s.path("old.svg"), kOld);
             chmod(s.path("old.svg").c_str(), 0600);
             return s.path("old.svg");
         },
         [](const Scratch& s) {
             EXPECT_EQ(readFile(s.path("old.svg")), kNew);
             EXPECT_EQ(statOf(s.path("old.svg")).st_mode & 07777, 0600u);
         }},
        {"an existing file keeps its owner", true,
         [](const Scratch& s) {
             writeFile(s.path("owned.svg"), kOld);
             EXPECT_EQ(chown(s.path("owned.svg").c_str(), 1234, 5678), 0);
             return s.path("owned.svg");
         },
         [](const Scratch& s) {
             EXPECT_EQ(readFile(s.path("owned.svg")), kNew);
             EXPECT_EQ(statOf(s.path("owned.svg")).st_uid, 1234u);
             EXPECT_EQ(statOf(s.path("owned.svg")).st_gid, 5678u);
         }},
        {"a symbolic link: its target is written, the link stays", false,
         [](const Scratch& s) {
             fs::create_directory(s.path("data"));
             writeFile(s.path("data/real.svg"), kOld);
             fs::create_symlink("data/real.svg", s.path("link.svg"));
             return s.path("link.svg");
         },
         [](const Scratch& s) {
             EXPECT_EQ(linkText(s.path("link.svg")), "data/real.svg");
             EXPECT_EQ(readFile(s.path("data/real.svg")), kNew);
         }},
        {"a chain of relative links across directories", false,
         [](const Scratch& s) {
             fs::create_directory(s.path("a"));
             fs::create_directory(s.path("b"));
             writeFile(s.path("b/real.gpkg"), kOld);
             fs::create_symlink("real.gpkg", s.path("b/second.gpkg"));
             fs::create_symlink("../b/second.gpkg", s.path("a/first.gpkg"));
             return s.path("a/first.gpkg");
         },
         [](const Scratch& s) {
             EXPECT_EQ(linkText(s.path("a/first.gpkg")), "../b/second.gpkg");
             EXPECT_EQ(linkText(s.path("b/second.gpkg")), "real.gpkg");
             EXPECT_EQ(readFile(s.path("b/real.gpkg")), kNew);
         }},
        {"a dangling link: the file is made at its target", false,
         [](const Scratch& s) {
             fs::create_symlink("made.svg", s.path("link.svg"));
             return s.path("link.svg");
         },
         [](const Scratch& s) {
             EXPECT_EQ(linkText(s.path("link.svg")), "made.svg");
             EXPECT_EQ(readFile(s.path("made.svg")), kNew);
         }},
        {"a file with two hard links: both names see the new content", false,
         [](const Scratch& s) {
             writeFile(s.path("one.svg"), kOld);
             fs::create_hard_link(s.path("one.svg"), s.path("two.svg"));
             return s.path("one.svg");
         },
         [](const Scratch& s) {
             EXPECT_EQ(readFile(s.path("one.svg")), kNew);
             EXPECT_EQ(readFile(s.path("two.svg")), kNew);
             EXPECT_EQ(statOf(s.path("one.svg")).st_ino, statOf(s.path("two.svg")).st_ino);
         }},
    };
    const mode_t previousMask = umask(027);
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        Scratch scratch;
        {
            OutputFile output(c.setUp(scratch));
            EXPECT_FALSE(output.direct());
            writeAsDriver(output);
            output.commit();
        }
        c.check(scratch);
        EXPECT_EQ(leftovers(scratch), std::set<std::string>());
    }
    umask(previousMask);
}

// ---- Names that are written directly ----

TEST(OutputFile, DevicesAndOpenDescriptorsAreWrittenDirectlyWithNothingBesideThem) {
    Scratch scratch;
    writeFile(scratch.path("stdout.json"), kOld);
    const int descriptor = open(scratch.path("stdout.json").c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    struct Case {
        const char* name;
        std::string path;
        std::string directory;
    };
    const Case cases[] = {
        {"a character device", "/dev/null", "/dev"},
        {"an open descriptor of a regular file", "/dev/fd/" + std::to_string(descriptor),
         scratch.path("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> before;
        for (const auto& entry : fs::directory_iterator(c.directory))
            before.insert(entry.path().string());
        struct stat old {};
        ASSERT_EQ(stat(c.path.c_str(), &old), 0);
        {
            OutputFile output(c.path);
            EXPECT_TRUE(output.direct());
            EXPECT_EQ(output.temporaryPath(), c.path);
            output.write(kNew);
            output.commit();
        }
        struct stat now {};
        ASSERT_EQ(stat(c.path.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, old.st_ino);
        EXPECT_EQ(now.st_mode & S_IFMT, old.st_mode & S_IFMT);
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(c.directory))
            after.insert(entry.path().string());
        EXPECT_EQ(after, before);
    }
    close(descriptor);
    EXPECT_EQ(readFile(scratch.path("stdout.json")), kNew);
}

TEST(OutputFile, AFifoIsWrittenDirectlyToItsReader) {
    Scratch scratch;
    const std::string fifo = scratch.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&fifo, &received] { received = readFile(fifo); });
    {
        OutputFile output(fifo);
        EXPECT_TRUE(output.direct());
        EXPECT_EQ(output.temporaryPath(), fifo);
        output.write(kOld);
        output.commit();
    }
    reader.join();
    EXPECT_EQ(received, kOld);
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_EQ(scratch.names(), std::set<std::string>{"pipe"});
}

// ---- What is left behind ----

TEST(OutputFile, AnUncommittedOutputLeavesNoTemporaryNorCompanionAndTheOldFileUntouched) {
    Scratch scratch;
    writeFile(scratch.path("routes.shp"), kOld);
    {
        OutputFile output(scratch.path("routes.shp"));
        output.write(kNew);
        const std::string stem =
            output.temporaryPath().substr(0, output.temporaryPath().size() - 4);
        writeFile(stem + ".dbf", kNew);
        writeFile(output.temporaryPath() + "-journal", kNew);
        // The old file, the temporary folder and the three files in it.
        EXPECT_EQ(scratch.names().size(), 5u);
    }
    EXPECT_EQ(scratch.names(), std::set<std::string>{"routes.shp"});
    EXPECT_EQ(readFile(scratch.path("routes.shp")), kOld);
}

struct FirstOutputCase {
    const char* name;
    /// Makes the first output's old state.
    std::function<void(const Scratch&)> setUp;
    /// Checks that the old state is back.
    std::function<void(const Scratch&)> check;
};

TEST(CommitTogether, WhenTheSecondOutputCannotBePutInPlaceTheFirstIsPutBack) {
    const FirstOutputCase cases[] = {
        {"an existing file comes back, the same file",
         [](const Scratch& s) { writeFile(s.path("a.gpkg"), kOld); },
         [](const Scratch& s) { EXPECT_EQ(readFile(s.path("a.gpkg")), kOld); }},
        {"a file with two hard links comes back under both names",
         [](const Scratch& s) {
             writeFile(s.path("a.gpkg"), kOld);
             fs::create_hard_link(s.path("a.gpkg"), s.path("a-link.gpkg"));
         },
         [](const Scratch& s) {
             EXPECT_EQ(readFile(s.path("a.gpkg")), kOld);
             EXPECT_EQ(readFile(s.path("a-link.gpkg")), kOld);
             EXPECT_EQ(statOf(s.path("a.gpkg")).st_ino, statOf(s.path("a-link.gpkg")).st_ino);
         }},
        {"a file that was not there is not there again", [](const Scratch&) {},
         [](const Scratch& s) { EXPECT_FALSE(fs::exists(s.path("a.gpkg"))); }},
    };
    for (const FirstOutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        c.setUp(scratch);
        fs::create_directory(scratch.path("b.svg"));
        writeFile(scratch.path("b.svg/inside"), kOld);
        struct stat oldFirst {};
        const bool firstExisted = lstat(scratch.path("a.gpkg").c_str(), &oldFirst) == 0;
        const std::set<std::string> before = scratch.names();
        {
            OutputFile first(scratch.path("a.gpkg"));
            OutputFile second(scratch.path("b.svg"));
            first.write(kNew);
            second.write(kNew);
            try {
                commitTogether({&first, &second});
                ADD_FAILURE() << "committed over a directory";
            } catch (const RunError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find(scratch.path("b.svg")), std::string::npos) << message;
                EXPECT_NE(message.find(std::strerror(EISDIR)), std::string::npos) << message;
                EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            }
        }
        c.check(scratch);
        if (firstExisted) {
            EXPECT_EQ(statOf(scratch.path("a.gpkg")).st_ino, oldFirst.st_ino);
        }
        EXPECT_EQ(readFile(scratch.path("b.svg/inside")), kOld);
        EXPECT_EQ(scratch.names(), before);
    }
}

// ---- Folders ----

// Writes the files of a folder output as the shapefile driver would.
void writeFolder(const OutputFile& output, const std::vector<std::string>& names) {
    for (const std::string& name : names) writeFile(output.temporaryPath() + "/" + name, kNew);
}

// The names in a folder and the content of each file.
std::map<std::string, std::string> folderContent(const std::string& folder) {
    std::map<std::string, std::string> content;
    for (const auto& entry : fs::directory_iterator(folder))
        content[entry.path().filename().string()] = readFile(entry.path().string());
    return content;
}

mode_t modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

TEST(OutputFolder, ReplacesAFolderOfRoutesAsAWholeAndKeepsModesAndLinks) {
    const ReplaceCase cases[] = {
        {"a new folder gets 0777 & ~umask, its files 0666 & ~umask", false,
         [](const Scratch& s) { return s.path("shp"); },
         [](const Scratch& s) {
             EXPECT_EQ(modeOf(s.path("shp")), 0750u);
             EXPECT_EQ(modeOf(s.path("shp/routes.shp")), 0640u);
         }},
        {"an old folder: files it had and the new one lacks go, modes stay", false,
         [](const Scratch& s) {
             fs::create_directory(s.path("shp"));
             writeFile(s.path("shp/routes.shp"), kOld);
             writeFile(s.path("shp/routes.qix"), kOld);
             chmod(s.path("shp/routes.shp").c_str(), 0600);
             chmod(s.path("shp").c_str(), 0700);
             return s.path("shp") + "/";
         },
         [](const Scratch& s) {
             EXPECT_EQ(modeOf(s.path("shp")), 0700u);
             EXPECT_EQ(modeOf(s.path("shp/routes.shp")), 0600u);
             EXPECT_EQ(modeOf(s.path("shp/route_points.dbf")), 0640u);
         }},
        {"a symbolic link: the folder at its end is replaced, the link stays", false,
         [](const Scratch& s) {
             fs::create_directories(s.path("data/shp"));
             writeFile(s.path("data/shp/routes.shp"), kOld);
             fs::create_directory_symlink("data/shp", s.path("link"));
             return s.path("link");
         },
         [](const Scratch& s) {
             EXPECT_EQ(linkText(s.path("link")), "data/shp");
             EXPECT_EQ(folderContent(s.path("data/shp")).size(), 2u);
         }},
    };
    const mode_t previousMask = umask(027);
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        std::string folder;
        {
            OutputFile output(c.setUp(scratch), OutputKind::Folder);
            EXPECT_TRUE(output.folder());
            writeFolder(output, {"routes.shp", "route_points.dbf"});
            output.commit();
            folder = output.targetPath();
        }
        const std::map<std::string, std::string> expected = {{"routes.shp", kNew},
                                                             {"route_points.dbf", kNew}};
        EXPECT_EQ(folderContent(folder), expected);
        c.check(scratch);
        EXPECT_EQ(leftovers(scratch), std::set<std::string>());
    }
    umask(previousMask);
}

TEST(OutputFolder, IsReplacedOnlyWhenItHoldsNothingButFilesOfRoutes) {
    struct Case {
        const char* name;
        std::function<void(const Scratch&)> setUp;  ///< makes "out" (or not)
        const char* refusal;                        ///< a text of the reason; "" when replaced
    };
    const Case cases[] = {
        {"absent", [](const Scratch&) {}, ""},
        {"empty", [](const Scratch& s) { fs::create_directory(s.path("out")); }, ""},
        {"the shapefiles of routes, route points and sorties",
         [](const Scratch& s) {
             fs::create_directory(s.path("out"));
             for (const char* name : {"routes.shp", "routes.qix", "route_points.cpg",
                                      "sorties.dbf"})
                 writeFile(s.path("out/") + name, kOld);
         },
         ""},
        {"a raster named like the routes",
         [](const Scratch& s) {
             fs::create_directory(s.path("out"));
             writeFile(s.path("out/routes.shp"), kOld);
             writeFile(s.path("out/routes.tif"), kOld);
         },
         "routes.tif"},
        {"another program's metadata of the routes",
         [](const Scratch& s) {
             fs::create_directory(s.path("out"));
             writeFile(s.path("out/routes.shp"), kOld);
             writeFile(s.path("out/routes.shp.xml"), kOld);
         },
         "routes.shp.xml"},
        {"a file of someone else's",
         [](const Scratch& s) {
             fs::create_directory(s.path("out"));
             writeFile(s.path("out/routes.shp"), kOld);
             writeFile(s.path("out/notes.txt"), kOld);
         },
         "notes.txt"},
        {"a folder with a name like ours",
         [](const Scratch& s) { fs::create_directories(s.path("out/routes.d")); }, "routes.d"},
        {"a regular file", [](const Scratch& s) { writeFile(s.path("out"), kOld); },
         "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        c.setUp(scratch);
        const std::optional<std::string> refusal = folderRefusal(scratch.path("out"));
        if (*c.refusal == '\0') {
            EXPECT_FALSE(refusal) << *refusal;
        } else {
            ASSERT_TRUE(refusal);
            EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
        }
    }
    EXPECT_TRUE(folderRefusal("."));
    EXPECT_TRUE(folderRefusal("a/.."));
}

TEST(OutputFolder, AForeignFileThatAppearsDuringTheRunKeepsTheOldFolderWhole) {
    Scratch scratch;
    fs::create_directory(scratch.path("shp"));
    writeFile(scratch.path("shp/routes.shp"), kOld);
    {
        OutputFile output(scratch.path("shp"), OutputKind::Folder);
        writeFolder(output, {"routes.shp"});
        writeFile(scratch.path("shp/notes.txt"), kOld);
        try {
            output.commit();
            ADD_FAILURE() << "replaced a folder holding a foreign file";
        } catch (const RunError& error) {
            EXPECT_NE(std::string(error.what()).find("notes.txt"), std::string::npos)
                << error.what();
        }
    }
    const std::map<std::string, std::string> old = {{"routes.shp", kOld}, {"notes.txt", kOld}};
    EXPECT_EQ(folderContent(scratch.path("shp")), old);
    EXPECT_EQ(leftovers(scratch), std::set<std::string>());
}

TEST(CommitTogether, WhenAnOutputAfterAFolderCannotBePutInPlaceTheOldFolderComesBack) {
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "an old folder" : "no folder before");
        Scratch scratch;
        if (existed) {
            fs::create_directory(scratch.path("shp"));
            writeFile(scratch.path("shp/routes.shp"), kOld);
        }
        fs::create_directory(scratch.path("b.svg"));
        writeFile(scratch.path("b.svg/inside"), kOld);
        const std::set<std::string> before = scratch.names();
        const ino_t oldInode = existed ? statOf(scratch.path("shp")).st_ino : 0;
        {
            OutputFile folder(scratch.path("shp"), OutputKind::Folder);
            OutputFile picture(scratch.path("b.svg"));
            writeFolder(folder, {"routes.shp", "route_points.shp"});
            picture.write(kNew);
            EXPECT_THROW(commitTogether({&folder, &picture}), RunError);
        }
        EXPECT_EQ(scratch.names(), before);
        if (existed) {
            EXPECT_EQ(statOf(scratch.path("shp")).st_ino, oldInode);
            EXPECT_EQ(readFile(scratch.path("shp/routes.shp")), kOld);
        }
    }
}

// ---- The same file under two names ----

TEST(SameFile, IsTrueExactlyWhenBothNamesReachOneExistingFile) {
    Scratch scratch;
    writeFile(scratch.path("input.geojson"), kOld);
    writeFile(scratch.path("copy.geojson"), kOld);
    fs::create_symlink("input.geojson", scratch.path("link.geojson"));
    fs::create_hard_link(scratch.path("input.geojson"), scratch.path("hard.geojson"));
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"input.geojson", "input.geojson", true},  {"input.geojson", "link.geojson", true},
        {"link.geojson", "hard.geojson", true},    {"input.geojson", "copy.geojson", false},
        {"input.geojson", "missing.geojson", false}, {"missing.geojson", "missing.geojson", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameFile(scratch.path(c.a), scratch.path(c.b)), c.same) << c.a << " " << c.b;
}

// ---- Signals ----

// In a child process: an output with its temporary and two companions written and a folder
// output with two files in its temporary folder, then `body`;
// the child's exit status when `body` returns is 0. Returns the wait status.
int runChildWithTemporaries(const Scratch& scratch, const std::function<void()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // Whatever the test runner ignores, the child gets the default dispositions first.
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT}) ::signal(signal, SIG_DFL);
        installSignalCleanup();
        OutputFile output(scratch.path("routes.shp"));
        output.write(kNew);
        const std::string& main = output.temporaryPath();
        writeFile(main.substr(0, main.size() - 4) + ".dbf", kNew);
        writeFile(main + "-journal", kNew);
        OutputFile folder(scratch.path("folder"), OutputKind::Folder);
        writeFolder(folder, {"routes.shp", "route_points.dbf"});
        // Each temporary folder with what it holds: three files; a folder with two files.
        if (leftovers(scratch).size() != 8) _exit(90);
        body();
        _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

TEST(SignalCleanup, ASignalRemovesTheTemporariesAndEndsWith128PlusTheSignal) {
    struct Case {
        int signal;
        int status;
    };
    // An abort ends the process by its signal still (0 here), after the clean-up.
    const Case cases[] = {
        {SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGPIPE, 141}, {SIGABRT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Scratch scratch;
        writeFile(scratch.path("routes.shp"), kOld);
        const int status = runChildWithTemporaries(scratch, [&c] { raise(c.signal); });
        if (c.status == 0) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), c.status);
        }
        EXPECT_EQ(scratch.names(), std::set<std::string>{"routes.shp"});
        EXPECT_EQ(readFile(scratch.path("routes.shp")), kOld);
    }
}

TEST(SignalCleanup, ASignalWhileOutputsArePutInPlaceEndsTheRunOnlyAfterwards) {
    Scratch scratch;
    const std::string after = scratch.path("after-the-signal");
    const int status = runChildWithTemporaries(scratch, [&after] {
        const SignalCleanupDeferred deferred;
        raise(SIGTERM);
        writeFile(after, "reached");
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_EQ(scratch.names(), std::set<std::string>{"after-the-signal"});
}

}  // namespace
}  // namespace tq::cpl::msn
