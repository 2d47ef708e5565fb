// Faults on the command-line host's write path, as one table: each case arranges a fault, runs
// kestrava-plan, and checks the exit status, the line that names the fault, that the user's
// old files are byte-identical and that no temporary is left behind.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <ogrsf_frmts.h>

#include "program_run.h"

extern char** environ;

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;
using testing::kProgram;
using testing::readFile;
using testing::ScratchDir;
using testing::writeFile;

using testing::kFakePlugin;
const std::string kTargets = std::string(KESTRAVA_TEST_DATA_DIR) + "/cli/fake_targets.geojson";

// `count` targets for the stand-in planner, each a line of `vertices` vertices: a batch whose
// routes take a while to write and fill a small disk.
std::string writeBatch(const ScratchDir& dir, int count, int vertices) {
    std::string json = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    for (int i = 0; i < count; ++i) {
        json += std::string(i == 0 ? "" : ",\n") + "{\"type\":\"Feature\",\"id\":" +
                std::to_string(i) + ",\"properties\":{},\"geometry\":{\"type\":\"LineString\","
                "\"coordinates\":[";
        for (int v = 0; v < vertices; ++v)
            json += std::string(v == 0 ? "" : ",") + "[" + std::to_string(8.0 + 1e-4 * v) + "," +
                    std::to_string(47.0 + 1e-3 * i) + ",500]";
        json += "]}}";
    }
    json += "\n]}\n";
    const std::string path = dir.in("batch.geojson").string();
    writeFile(path, json);
    return path;
}

// ---- Running the program with its streams where a case wants them ----

struct Outcome {
    int exitCode = -1;  ///< -1 when ended by a signal
    std::string err;
};

const std::string kStrace = "/usr/bin/strace";

// This process's environment, with LeakSanitizer off for a program run under strace: it cannot
// work under ptrace and would fail the run at its exit.
std::vector<std::string> tracedEnvironment() {
    std::vector<std::string> variables;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = text + ":detect_leaks=0";
        else
            variables.push_back(text);
    }
    variables.push_back(asan);
    return variables;
}

// Starts the program, through strace with the fault injections `injections` ("-e" arguments)
// when there are any.
pid_t spawn(std::vector<std::string> arguments, const std::string& out, const std::string& err,
            bool appendOutput = false, const std::vector<std::string>& injections = {}) {
    arguments.insert(arguments.begin(), kProgram);
    if (!injections.empty()) {
        std::vector<std::string> traced{kStrace, "-f", "-o", "/dev/null"};
        for (const std::string& injection : injections) {
            traced.push_back("-e");
            traced.push_back(injection);
        }
        arguments.insert(arguments.begin(), traced.begin(), traced.end());
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = tracedEnvironment();
    std::vector<char*> traced;
    for (std::string& variable : variables) traced.push_back(variable.data());
    traced.push_back(nullptr);
    char** environment = injections.empty() ? environ : traced.data();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int outFlags = O_WRONLY | O_CREAT | (appendOutput ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), outFlags, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the run to end; one still running after `seconds` (when given) is killed and
// counts as ended by a signal.
Outcome finish(pid_t pid, const std::string& err, double seconds = 0) {
    Outcome run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pid_t ended = 0;
    while (pid > 0 && seconds > 0 && (ended = waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.err = readFile(err) + "\n(killed after " + std::to_string(seconds) + " s)";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid > 0 && ended == 0) ended = waitpid(pid, &status, 0);
    if (ended == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.err = readFile(err);
    return run;
}

// True once an entry whose name holds `part` appears in `directory` or a folder in it (within
// 60 s).
bool waitForEntry(const fs::path& directory, const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(directory, error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
            if (entry->path().filename().string().find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// ---- The cases ----

// What a case sets up: the command line, where standard output goes, a signal to send once
// the run is writing, and the files that must come out of the run unchanged.
struct Arranged {
    std::vector<std::string> arguments;
    std::string standardOutput;  ///< "" for a file in the scratch directory
    int signal = 0;
    std::vector<fs::path> keptFiles;
    std::function<void()> extraCheck;  ///< further expectations after the run
    std::string skipReason;            ///< the case cannot be arranged here
    std::string writing = "kestrava-tmp";  ///< an entry that shows the run is writing
    bool appendOutput = false;  ///< standard output opened for appending (a shell's ">>")
    rlim_t addressSpace = RLIM_INFINITY;  ///< the run's limit of virtual memory, in bytes
    std::vector<std::string> injections{};  ///< strace's fault injections ("-e" arguments)
    double maxSeconds = 0;  ///< the run is killed (and fails) after this long; 0: no limit
};

struct FaultCase {
    const char* name;
    std::function<Arranged(const ScratchDir&)> arrange;
    int exitCode;
    const char* line;  ///< a text that one line of standard error holds; "" for none expected
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

Arranged signalDuringBatch(const ScratchDir& dir, int signal) {
    const std::string input = writeBatch(dir, 40000, 6);
    writeFile(dir.out("out.geojson"), "previous route\n");
    return {{kFakePlugin, "-o", dir.out("out.geojson").string(), input}, "", signal,
            {dir.out("out.geojson")}, nullptr, ""};
}

// An old output folder of shapefiles, "previous route" in each of its files.
std::vector<fs::path> oldShapefileFolder(const fs::path& folder) {
    fs::create_directory(folder);
    std::vector<fs::path> files;
    for (const char* name : {"routes.shp", "routes.dbf", "route_points.shp"}) {
        files.push_back(folder / name);
        writeFile(files.back(), "previous route\n");
    }
    return files;
}

// The folder holds its old files alone.
std::function<void()> expectOnly(const fs::path& folder, std::size_t files) {
    return [folder, files] {
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(files));
    };
}

Arranged signalDuringFolderBatch(const ScratchDir& dir) {
    const std::string input = writeBatch(dir, 40000, 6);
    const std::vector<fs::path> old = oldShapefileFolder(dir.out("shp"));
    return {{kFakePlugin, "-f", "ESRI Shapefile", "-o", dir.out("shp").string(), input}, "",
            SIGTERM, old, expectOnly(dir.out("shp"), old.size()), ""};
}

// Once the points' spool exists beside the temporary KML, the run is stopped.
Arranged signalDuringKmlBatch(const ScratchDir& dir) {
    const std::string input = writeBatch(dir, 40000, 6);
    writeFile(dir.out("out.kml"), "previous route\n");
    return {{kFakePlugin, "-o", dir.out("out.kml").string(), input}, "", SIGINT,
            {dir.out("out.kml")}, nullptr, "", "points.fgb"};
}

// A small file system of its own, when the test may mount one.
std::optional<fs::path> smallDisk(const ScratchDir& dir, const char* size) {
    const fs::path mountPoint = dir.out("disk");
    fs::create_directory(mountPoint);
    const std::string options = std::string("size=") + size;
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) return std::nullopt;
    return mountPoint;
}

Arranged fullDisk(const ScratchDir& dir, const char* extension) {
    const std::optional<fs::path> disk = smallDisk(dir, "256k");
    if (!disk) return {{}, "", 0, {}, nullptr, "cannot mount a small tmpfs here"};
    const fs::path output = *disk / (std::string("out.") + extension);
    writeFile(output, "previous route\n");
    const std::string input = writeBatch(dir, 400, 6);
    return {{kFakePlugin, "-o", output.string(), input}, "", 0, {output},
            [disk = *disk, output] {
                EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()),
                          1)
                    << "only the old file is left on the disk";
                umount2(disk.c_str(), MNT_DETACH);
            },
            ""};
}

Arranged fullDiskFolder(const ScratchDir& dir) {
    const std::optional<fs::path> disk = smallDisk(dir, "256k");
    if (!disk) return {{}, "", 0, {}, nullptr, "cannot mount a small tmpfs here"};
    const std::vector<fs::path> old = oldShapefileFolder(*disk / "shp");
    const std::string input = writeBatch(dir, 400, 6);
    return {{kFakePlugin, "-f", "ESRI Shapefile", "-o", (*disk / "shp").string(), input}, "", 0,
            old,
            [disk = *disk, check = expectOnly(*disk / "shp", old.size())] {
                check();
                EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()),
                          1)
                    << "only the old folder is left on the disk";
                umount2(disk.c_str(), MNT_DETACH);
            },
            ""};
}

Arranged linkedOutput(const ScratchDir& dir, bool symbolic) {
    const fs::path target = dir.out("real.geojson");
    const fs::path link = dir.out("link.geojson");
    writeFile(target, "previous route\n");
    if (symbolic)
        fs::create_symlink("real.geojson", link);
    else
        fs::create_hard_link(target, link);
    return {{kFakePlugin, "-o", link.string(), kTargets}, "", 0, {},
            [target, link, symbolic] {
                EXPECT_EQ(fs::is_symlink(link), symbolic);
                EXPECT_NE(readFile(target).find("FeatureCollection"), std::string::npos);
                EXPECT_TRUE(readFile(link) == readFile(target));
                if (!symbolic) {
                    EXPECT_EQ(fs::hard_link_count(target), 2u);
                }
            },
            ""};
}


// A file with these lines, standing for a log that a shell appends to.
constexpr const char* kLogLines = "an earlier line of the log\n";

Arranged appendedStandardOutput(const ScratchDir& dir, const char* format) {
    const fs::path log = dir.out("log.txt");
    writeFile(log, kLogLines);
    Arranged arranged{{kFakePlugin, "-f", format, "-o", "/dev/stdout", kTargets}, log.string(),
                      0, {}, [log] {
                          const std::string text = readFile(log);
                          EXPECT_EQ(text.rfind(kLogLines, 0), 0u) << "the log was truncated";
                          EXPECT_GT(text.size(), std::string(kLogLines).size() + 100);
                      },
                      ""};
    arranged.appendOutput = true;
    return arranged;
}

// A GeoPackage of someone else's, with a layer of notes.
fs::path geoPackageWithNotes(const ScratchDir& dir) {
    const fs::path path = dir.out("project.gpkg");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = dataset->CreateLayer("notes", nullptr, wkbNone, nullptr);
    OGRFieldDefn field("text", OFTString);
    layer->CreateField(&field);
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField(0, "keep me");
    EXPECT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    return path;
}

// Another program's connection to a database, in WAL mode, that has written one note into its
// log and holds it open until closed.
constexpr const char* kNoteInTheLog =
    "INSERT INTO notes (text) VALUES ('written in the log');";

struct OpenDatabase {
    /// Opens `path` and runs `statements` after turning WAL mode on.
    OpenDatabase(const fs::path& path, const std::string& statements) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               ("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " +
                                statements)
                                   .c_str(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
    }
    ~OpenDatabase() { close(); }
    void close() {
        if (db != nullptr) sqlite3_close(db);
        db = nullptr;
    }
    sqlite3* db = nullptr;
};

// Another program (a child process) that holds the database open as OpenDatabase does until
// close() is called. A process of its own: this one reads the database's bytes, and closing a
// file drops every POSIX lock the process holds on it.
class DatabaseHolder {
public:
    DatabaseHolder(const fs::path& path, const std::string& statements) {
        int ready[2] = {-1, -1};
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release_), 0);
        child_ = fork();
        if (child_ == 0) {
            ::close(release_[1]);
            {
                OpenDatabase held(path, statements);
                const char written = 'w';
                (void)!::write(ready[1], &written, 1);
                char ignored = 0;
                (void)!::read(release_[0], &ignored, 1);  // until the parent closes it
            }
            _exit(0);
        }
        char written = 0;
        EXPECT_EQ(::read(ready[0], &written, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~DatabaseHolder() { close(); }
    void close() {
        if (child_ <= 0) return;
        ::close(release_[1]);
        ::close(release_[0]);
        waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

// The notes of the GeoPackage, in order.
std::vector<std::string> notesOf(const fs::path& gpkg) {
    std::vector<std::string> notes;
    const GDALDatasetUniquePtr dataset(GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR));
    if (!dataset || dataset->GetLayerByName("notes") == nullptr) return notes;
    for (const auto& note : *dataset->GetLayerByName("notes"))
        notes.push_back(note->GetFieldAsString(0));
    return notes;
}

// A 4x4 elevation raster around the stand-in targets.
fs::path smallDem(const ScratchDir& dir) {
    const fs::path path = dir.in("dem.tif");
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDatasetUniquePtr dataset(driver->Create(path.c_str(), 4, 4, 1, GDT_Float32, nullptr));
    double transform[6] = {8.0, 0.5, 0.0, 48.5, 0.0, -0.5};
    dataset->SetGeoTransform(transform);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    dataset->SetSpatialRef(&wgs84);
    dataset->GetRasterBand(1)->Fill(400.0);
    return path;
}

// The output opens as GDAL data holding the layer "routes".
std::function<void()> readsBackWithRoutes(const fs::path& path) {
    return [path] {
        const GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
        ASSERT_TRUE(dataset) << path << " does not open";
        EXPECT_NE(dataset->GetLayerByName("routes"), nullptr);
    };
}

Arranged readableOutput(const ScratchDir& dir, const char* name) {
    const fs::path output = dir.out(name);
    return {{kFakePlugin, "-o", output.string(), kTargets}, "", 0, {},
            readsBackWithRoutes(output), ""};
}


// True when the program's help names `option`.
bool programOffers(const ScratchDir& dir, const std::string& option) {
    const pid_t pid = spawn({"--help"}, dir.io("help").string(), dir.io("help-err").string());
    finish(pid, dir.io("help-err").string());
    return readFile(dir.io("help")).find(option) != std::string::npos;
}

// A process id that no process has now; 0 when none was found.
long deadProcessId() {
    for (long pid = 4194000; pid > 100000; pid -= 997)
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
    return 0;
}

// The name that a run of process `pid`, stopped long ago, gave an entry of `kind` ("tmp",
// "bak") beside the output `name`: the process id, its start time, a random token, a number.
std::string stoppedRunEntry(const char* kind, long pid, const std::string& name) {
    return std::string(".kestrava-") + kind + "-" + std::to_string(pid) + "-1-0123abcd-0-" + name;
}

// One tower search of `stripes` stripes: the host refuses it before planning when too large.
std::string towerSearch(const ScratchDir& dir, int stripes) {
    const std::string path = dir.in("tower.geojson").string();
    writeFile(path, "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"id\":1,"
                    "\"properties\":{\"k310SearchType\":3,\"relativeHeight\":100,"
                    "\"datumElevation\":400,\"ironTowerLocation\":[8.6,47.401,400],"
                    "\"stripeCount\":" +
                        std::to_string(stripes) +
                        ",\"featureSize\":800},\"geometry\":{\"type\":\"Point\","
                        "\"coordinates\":[8.6,47.4]}}]}");
    return path;
}

const FaultCase kFaults[] = {
    {"StandardOutputFull",
     [](const ScratchDir&) {
         return Arranged{{kFakePlugin, kTargets}, "/dev/full", 0, {}, nullptr, ""};
     },
     2, "cannot write standard output"},
    {"OutputIsADevice",
     [](const ScratchDir&) {
         return Arranged{{kFakePlugin, "-f", "GeoJSON", "-o", "/dev/null", kTargets}, "", 0, {},
                         [] {
                             struct stat info {};
                             ASSERT_EQ(stat("/dev/null", &info), 0);
                             EXPECT_TRUE(S_ISCHR(info.st_mode)) << "/dev/null is still a device";
                         },
                         ""};
     },
     1, ""},
    {"OutputIsAPipe",
     [](const ScratchDir& dir) {
         const fs::path pipe = dir.out("routes.pipe");
         mkfifo(pipe.c_str(), 0600);
         auto received = std::make_shared<std::string>();
         auto reader = std::make_shared<std::thread>(
             [pipe, received] { *received = readFile(pipe); });
         return Arranged{{kFakePlugin, "-f", "GeoJSON", "-o", pipe.string(), kTargets}, "", 0,
                         {},
                         [reader, received, pipe] {
                             reader->join();
                             EXPECT_NE(received->find("FeatureCollection"), std::string::npos);
                             EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe is still a pipe";
                         },
                         ""};
     },
     1, ""},
    {"OutputIsTheInput",
     [](const ScratchDir& dir) {
         const fs::path input = dir.in("targets.geojson");
         fs::copy_file(kTargets, input);
         return Arranged{{kFakePlugin, "-o", input.string(), input.string()}, "", 0, {input},
                         nullptr, ""};
     },
     2, "that is the input file"},
    {"PictureIsTheInput",
     [](const ScratchDir& dir) {
         const fs::path input = dir.in("targets.geojson");
         fs::copy_file(kTargets, input);
         writeFile(dir.out("out.geojson"), "previous route\n");
         return Arranged{{kFakePlugin, "-o", dir.out("out.geojson").string(), "--svg",
                          input.string(), input.string()},
                         "", 0, {input, dir.out("out.geojson")}, nullptr, ""};
     },
     2, "that is the input file"},
    {"OutputThroughASymbolicLink", [](const ScratchDir& dir) { return linkedOutput(dir, true); },
     1, ""},
    {"OutputWithASecondHardLink", [](const ScratchDir& dir) { return linkedOutput(dir, false); },
     1, ""},
    {"PrivateOutputStaysPrivate",
     [](const ScratchDir& dir) {
         const fs::path output = dir.out("out.geojson");
         writeFile(output, "previous route\n");
         chmod(output.c_str(), 0600);
         return Arranged{{kFakePlugin, "-o", output.string(), kTargets}, "", 0, {},
                         [output] {
                             struct stat info {};
                             ASSERT_EQ(stat(output.c_str(), &info), 0);
                             EXPECT_EQ(info.st_mode & 07777, 0600u);
                             EXPECT_NE(readFile(output).find("FeatureCollection"),
                                       std::string::npos);
                         },
                         ""};
     },
     1, ""},
    {"PictureCannotBePutInPlace",
     [](const ScratchDir& dir) {
         // The picture's name is taken by a directory that is not empty: its rename fails
         // after the routes are complete, and the routes must not be replaced either.
         writeFile(dir.out("out.geojson"), "previous route\n");
         fs::create_directories(dir.out("out.svg") / "inside");
         return Arranged{{kFakePlugin, "-o", dir.out("out.geojson").string(), "--svg",
                          dir.out("out.svg").string(), kTargets},
                         "", 0, {dir.out("out.geojson")}, nullptr, ""};
     },
     2, "out.svg"},
    {"MissionsWaitForThePicture",
     [](const ScratchDir& dir) {
         // As above, with missions: they are put into place first and must be put back.
         writeFile(dir.out("out.geojson"), "previous route\n");
         writeFile(dir.out("m-1.plan"), "previous mission\n");
         fs::create_directories(dir.out("out.svg") / "inside");
         return Arranged{{kFakePlugin, "-o", dir.out("out.geojson").string(), "--svg",
                          dir.out("out.svg").string(), "--mission",
                          dir.out("m-{id}.plan").string(), writeBatch(dir, 3, 4)},
                         "", 0, {dir.out("out.geojson"), dir.out("m-1.plan")},
                         [&dir] {
                             EXPECT_FALSE(fs::exists(dir.out("m-0.plan")));
                             EXPECT_FALSE(fs::exists(dir.out("m-2.plan")));
                         },
                         ""};
     },
     2, "out.svg"},
    {"PictureCannotBePutInPlaceAfterAFolder",
     [](const ScratchDir& dir) {
         // The folder is renamed into place first; the picture's rename fails, and the old
         // folder must come back.
         const std::vector<fs::path> old = oldShapefileFolder(dir.out("shp"));
         fs::create_directories(dir.out("out.svg") / "inside");
         return Arranged{{kFakePlugin, "-f", "ESRI Shapefile", "-o", dir.out("shp").string(),
                          "--svg", dir.out("out.svg").string(), kTargets},
                         "", 0, old, expectOnly(dir.out("shp"), old.size()), ""};
     },
     2, "out.svg"},
    {"InterruptedBatch", [](const ScratchDir& dir) { return signalDuringBatch(dir, SIGINT); },
     130, "interrupted: outputs unchanged"},
    {"TerminatedFolderBatch", signalDuringFolderBatch, 143, ""},
    {"InterruptedBatchWithMissions",
     [](const ScratchDir& dir) {
         Arranged arranged = signalDuringBatch(dir, SIGINT);
         writeFile(dir.out("m-1.plan"), "previous mission\n");
         arranged.arguments.insert(arranged.arguments.begin(),
                                   {"--mission", dir.out("m-{id}.plan").string()});
         arranged.keptFiles.push_back(dir.out("m-1.plan"));
         return arranged;
     },
     130, ""},
    {"InterruptedKmlBatch", signalDuringKmlBatch, 130, ""},
    {"TerminatedBatch", [](const ScratchDir& dir) { return signalDuringBatch(dir, SIGTERM); },
     143, ""},
    {"HungUpBatch", [](const ScratchDir& dir) { return signalDuringBatch(dir, SIGHUP); }, 129,
     ""},
    {"DiskFullGeoJson", [](const ScratchDir& dir) { return fullDisk(dir, "geojson"); }, 2,
     "cannot write"},
    {"DiskFullKml", [](const ScratchDir& dir) { return fullDisk(dir, "kml"); }, 2,
     "cannot write"},
    {"DiskFullGpx", [](const ScratchDir& dir) { return fullDisk(dir, "gpx"); }, 2,
     "cannot write"},
    {"DiskFullGml", [](const ScratchDir& dir) { return fullDisk(dir, "gml"); }, 2,
     "cannot write"},
    {"DiskFullGeoJsonSeq", [](const ScratchDir& dir) { return fullDisk(dir, "geojsonl"); }, 2,
     "cannot write"},
    {"DiskFullGeoPackage", [](const ScratchDir& dir) { return fullDisk(dir, "gpkg"); }, 2,
     "cannot write"},
    {"DiskFullShapefileFolder", fullDiskFolder, 2, "cannot write"},
    {"ForeignLayersOfAGeoPackageAreKept",
     [](const ScratchDir& dir) {
         const fs::path gpkg = geoPackageWithNotes(dir);
         return Arranged{{kFakePlugin, "-o", gpkg.string(), kTargets}, "", 0, {gpkg}, nullptr,
                         ""};
     },
     2, "this program does not write (notes)"},
    {"UpdateReplacesOnlyOurLayers",
     [](const ScratchDir& dir) {
         if (!programOffers(dir, "-update"))
             return Arranged{{}, "", 0, {}, nullptr, "this build does not parse -update"};
         const fs::path gpkg = geoPackageWithNotes(dir);
         return Arranged{{kFakePlugin, "-update", "-o", gpkg.string(), kTargets}, "", 0, {},
                         [gpkg] {
                             readsBackWithRoutes(gpkg)();
                             const GDALDatasetUniquePtr dataset(
                                 GDALDataset::Open(gpkg.c_str(), GDAL_OF_VECTOR));
                             ASSERT_TRUE(dataset);
                             OGRLayer* notes = dataset->GetLayerByName("notes");
                             ASSERT_NE(notes, nullptr);
                             const OGRFeatureUniquePtr note(notes->GetNextFeature());
                             ASSERT_TRUE(note);
                             EXPECT_STREQ(note->GetFieldAsString(0), "keep me");
                         },
                         ""};
     },
     1, ""},
    {"UpdateOfADatabaseThatAnotherProgramHoldsOpen",
     [](const ScratchDir& dir) {
         const fs::path gpkg = geoPackageWithNotes(dir);
         auto other = std::make_shared<DatabaseHolder>(gpkg, kNoteInTheLog);
         const fs::path log = gpkg.string() + "-wal";
         return Arranged{{kFakePlugin, "-update", "-o", gpkg.string(), kTargets}, "", 0,
                         {gpkg, log},
                         [other, gpkg] {
                             other->close();
                             EXPECT_EQ(notesOf(gpkg), (std::vector<std::string>{
                                                          "keep me", "written in the log"}));
                         },
                         ""};
     },
     2, "another program has this database open"},
    {"UpdateOfADatabaseWhoseWriterEndedWithoutClosingIt",
     [](const ScratchDir& dir) {
         // The note is only in the log that the writer left beside the database.
         const fs::path gpkg = geoPackageWithNotes(dir);
         const pid_t writer = fork();
         if (writer == 0) {
             OpenDatabase ended(gpkg, kNoteInTheLog);
             _exit(0);
         }
         waitpid(writer, nullptr, 0);
         EXPECT_TRUE(fs::exists(gpkg.string() + "-wal"));
         return Arranged{{kFakePlugin, "-update", "-o", gpkg.string(), kTargets}, "", 0, {},
                         [gpkg] {
                             readsBackWithRoutes(gpkg)();
                             EXPECT_EQ(notesOf(gpkg), (std::vector<std::string>{
                                                          "keep me", "written in the log"}));
                         },
                         ""};
     },
     1, ""},
    {"ReplacingADatabaseThatAnotherProgramHoldsOpen",
     [](const ScratchDir& dir) {
         // An earlier run's routes, shown by another program.
         const fs::path gpkg = dir.out("r.gpkg");
         const std::vector<std::string> arguments{kFakePlugin, "-o", gpkg.string(), kTargets};
         finish(spawn(arguments, dir.io("out").string(), dir.io("err").string()),
                dir.io("err").string());
         auto other = std::make_shared<DatabaseHolder>(gpkg, "SELECT count(*) FROM routes;");
         return Arranged{arguments, "", 0, {gpkg}, [other] { other->close(); }, ""};
     },
     2, "another program has this database open"},
    {"TheDemIsNoOutput",
     [](const ScratchDir& dir) {
         const fs::path dem = smallDem(dir);
         return Arranged{{kFakePlugin, "--dem", dem.string(), "--svg", dem.string(), kTargets},
                         "", 0, {dem}, nullptr, ""};
     },
     2, "that is the --dem file"},
    {"TheLaunchSitesAreNoOutput",
     [](const ScratchDir& dir) {
         const fs::path sites = dir.in("sites.geojson");
         fs::copy_file(std::string(KESTRAVA_TEST_DATA_DIR) + "/sorties/far_site.geojson", sites);
         return Arranged{{kFakePlugin, "--endurance", "1200", "--launch-sites", sites.string(),
                          "-o", sites.string(), kTargets},
                         "", 0, {sites}, nullptr, ""};
     },
     2, "that is the --launch-sites file"},
    {"OneFileNamedTwoWays",
     [](const ScratchDir& dir) {
         const std::string output = dir.out("r.geojson").string();
         const std::string again = dir.out("").string() + "./r.geojson";
         return Arranged{{kFakePlugin, "-o", output, "--svg", again, kTargets}, "", 0, {}, nullptr,
                         ""};
     },
     2, "that is also the -o file"},
    {"DiskFullPgDump", [](const ScratchDir& dir) { return fullDisk(dir, "sql"); }, 2,
     "cannot write"},
    {"DiskFullJml", [](const ScratchDir& dir) { return fullDisk(dir, "jml"); }, 2,
     "cannot write"},
    {"SpreadsheetReadsBack", [](const ScratchDir& dir) { return readableOutput(dir, "r.ods"); },
     1, ""},
    {"WorkbookReadsBack", [](const ScratchDir& dir) { return readableOutput(dir, "r.xlsx"); }, 1,
     ""},
    {"ZippedShapefilesReadBack",
     [](const ScratchDir& dir) { return readableOutput(dir, "r.shp.zip"); }, 1, ""},
    {"SingleLayerZipRefused",
     [](const ScratchDir& dir) {
         return Arranged{{kFakePlugin, "-o", dir.out("r.shz").string(), kTargets}, "", 0, {},
                         [&dir] { EXPECT_TRUE(dir.outputs().empty()); }, ""};
     },
     2, "a .shz file holds one shapefile"},
    {"GmlNamesItsSchemaByItsFinalName",
     [](const ScratchDir& dir) {
         const fs::path gml = dir.out("out.gml");
         return Arranged{{kFakePlugin, "-o", gml.string(), kTargets}, "", 0, {},
                         [&dir, gml] {
                             EXPECT_NE(readFile(gml).find("http://ogr.maptools.org/ out.xsd"),
                                       std::string::npos);
                             EXPECT_TRUE(fs::exists(dir.out("out.xsd")));
                         },
                         ""};
     },
     1, ""},
    {"AppendedStandardOutputKml",
     [](const ScratchDir& dir) { return appendedStandardOutput(dir, "KML"); }, 1, ""},
    {"AppendedStandardOutputGeoJsonSeq",
     [](const ScratchDir& dir) { return appendedStandardOutput(dir, "GeoJSONSeq"); }, 1, ""},
    {"AppendedStandardOutputCsv",
     [](const ScratchDir& dir) { return appendedStandardOutput(dir, "CSV"); }, 1, ""},
    {"AppendedStandardOutputGpx",
     [](const ScratchDir& dir) { return appendedStandardOutput(dir, "GPX"); }, 1, ""},
    {"SeekingFormatToStandardOutput",
     [](const ScratchDir&) {
         return Arranged{{kFakePlugin, "-f", "FlatGeobuf", kTargets}, "", 0, {}, nullptr, ""};
     },
     2, "-f FlatGeobuf: that format cannot be written to standard output"},
    {"TerminatedCsvBatch",
     [](const ScratchDir& dir) {
         Arranged arranged = signalDuringBatch(dir, SIGTERM);
         writeFile(dir.out("out.csv"), "previous route\n");
         arranged.arguments[2] = dir.out("out.csv").string();
         arranged.keptFiles = {dir.out("out.csv")};
         arranged.writing = ".csvt";
         return arranged;
     },
     143, ""},
    {"BrokenPipeWithMissions",
     [](const ScratchDir& dir) {
         Arranged arranged = signalDuringBatch(dir, SIGPIPE);
         arranged.arguments.insert(arranged.arguments.begin(),
                                   {"--mission", dir.out("m-{id}.plan").string()});
         return arranged;
     },
     141, ""},
    {"AbortedBatch", [](const ScratchDir& dir) { return signalDuringBatch(dir, SIGABRT); }, -1,
     ""},
    {"FailedFileGeodatabaseLeavesNoFolder",
     [](const ScratchDir& dir) {
         return Arranged{{kFakePlugin, "-f", "OpenFileGDB", "-o", dir.out("r.gdb").string(),
                          kTargets},
                         "", 0, {}, [&dir] { EXPECT_TRUE(dir.outputs().empty()); }, ""};
     },
     2, "cannot write"},
    {"ThreadsThatCannotStart",
     [](const ScratchDir& dir) {
#if defined(__SANITIZE_ADDRESS__)
         return Arranged{{}, "", 0, {}, nullptr, "the sanitizer needs more address space"};
#endif
         writeFile(dir.out("out.geojson"), "previous route\n");
         Arranged arranged{{kFakePlugin, "-j", "100", "-o", dir.out("out.geojson").string(),
                            kTargets},
                           "", 0, {dir.out("out.geojson")}, nullptr, ""};
         arranged.addressSpace = rlim_t{400} << 20;
         return arranged;
     },
     2, "cannot start planning thread"},
    {"LongMissionNamesReplacedAgain",
     [](const ScratchDir& dir) {
         const std::string pattern = dir.out(std::string(240, 'm') + "-{id}.plan").string();
         const std::vector<std::string> arguments{kFakePlugin, "--home", "8,47,0", "--mission",
                                                  pattern, "-o",
                                                  dir.out("r.geojson").string(),
                                                  writeBatch(dir, 3, 4)};
         const pid_t first = spawn(arguments, dir.io("out").string(), dir.io("err").string());
         EXPECT_EQ(finish(first, dir.io("err").string()).exitCode, 0);
         return Arranged{arguments, "", 0, {}, nullptr, ""};
     },
     0, ""},
    {"RouteTooLongForTheBounds",
     [](const ScratchDir& dir) {
         return Arranged{{kFakePlugin, "-o", dir.out("r.geojson").string(),
                          towerSearch(dir, 100000)},
                         "", 0, {}, nullptr, ""};
     },
     1, "more than --max-route-length (200 km)"},
    {"HomeFarBelowTheGround",
     [](const ScratchDir& dir) {
         return Arranged{{kFakePlugin, "--mission", dir.out("m-{id}.plan").string(), "--home",
                          "8.6,47.4,-1e308", kTargets},
                         "", 0, {}, [&dir] { EXPECT_TRUE(dir.outputs().empty()); }, ""};
     },
     2, "must have an altitude"},
    {"DemNamedLikeARouteInTheFolder",
     [](const ScratchDir& dir) {
         std::vector<fs::path> kept = oldShapefileFolder(dir.out("shp"));
         kept.push_back(dir.out("shp") / "routes.tif");
         fs::copy_file(smallDem(dir), kept.back());
         return Arranged{{kFakePlugin, "--dem", kept.back().string(), "-f", "ESRI Shapefile",
                          "-o", dir.out("shp").string(), kTargets},
                         "", 0, kept, nullptr, ""};
     },
     2, "the folder holds routes.tif"},
    {"TargetsNamedLikeARouteInTheFolder",
     [](const ScratchDir& dir) {
         std::vector<fs::path> kept = oldShapefileFolder(dir.out("shp2"));
         kept.push_back(dir.out("shp2") / "routes.geojson");
         fs::copy_file(kTargets, kept.back());
         return Arranged{{kFakePlugin, "-f", "ESRI Shapefile", "-o", dir.out("shp2").string(),
                          kept.back().string()},
                         "", 0, kept, nullptr, ""};
     },
     2, "routes.geojson"},
    {"InterruptedOnceEveryOutputIsInPlace",
     [](const ScratchDir& dir) {
         // SIGINT at the commit's first rename: held back until every output is in place.
         writeFile(dir.out("r.geojson"), "previous route\n");
         Arranged arranged{{kFakePlugin, "-o", dir.out("r.geojson").string(), "--svg",
                            dir.out("p.svg").string(), kTargets},
                           "", 0, {}, [&dir] {
                               readsBackWithRoutes(dir.out("r.geojson"))();
                               EXPECT_NE(readFile(dir.out("p.svg")).find("<svg"),
                                         std::string::npos);
                           },
                           ""};
         arranged.injections = {"inject=rename,renameat,renameat2:signal=SIGINT:when=1"};
         return arranged;
     },
     130, "interrupted after every output was in place: " },
    {"ExchangeRefusedAndTheSecondRenameFails",
     [](const ScratchDir& dir) {
         // A file system without RENAME_EXCHANGE: the old picture is kept as a second link
         // before its rename, which fails; the first output is put back.
         writeFile(dir.out("r.geojson"), "previous route\n");
         writeFile(dir.out("p.svg"), "previous picture\n");
         Arranged arranged{{kFakePlugin, "-o", dir.out("r.geojson").string(), "--svg",
                            dir.out("p.svg").string(), kTargets},
                           "", 0, {dir.out("r.geojson"), dir.out("p.svg")}, [&dir] {
                               EXPECT_EQ(fs::hard_link_count(dir.out("p.svg")), 1u);
                               EXPECT_EQ(fs::hard_link_count(dir.out("r.geojson")), 1u);
                           },
                           ""};
         arranged.injections = {"inject=renameat2:error=EINVAL",
                                "inject=rename,renameat:error=EIO:when=2"};
         return arranged;
     },
     2, "cannot write " },
    {"LeftoverMatchingTakesLinearTime",
     [](const ScratchDir& dir) {
         // A mission pattern of ten fields, and a stopped run's backup of 44 letters that
         // the pattern does not name: a matcher that tries every split never ends.
         const long pid = deadProcessId();
         if (pid == 0) return Arranged{{}, "", 0, {}, nullptr, "every process id is taken"};
         const fs::path missions = dir.in("missions");
         fs::create_directory(missions);
         std::string pattern;
         for (int i = 0; i < 10; ++i) pattern += "{id}x";
         const fs::path backup = missions / stoppedRunEntry("bak", pid, std::string(44, 'x'));
         writeFile(backup, "someone's\n");
         Arranged arranged{{kFakePlugin, "--home", "8,47,0", "--mission",
                            (missions / (pattern + ".plan")).string(), "-o",
                            dir.out("r.geojson").string(), writeBatch(dir, 3, 4)},
                           "", 0, {backup}, nullptr, ""};
         arranged.maxSeconds = 20;
         return arranged;
     },
     0, ""},
    {"StandardOutputAppendedToTheInput",
     [](const ScratchDir& dir) {
         // kestrava-plan t.geojson -q >> t.geojson
         const fs::path input = dir.in("t.geojson");
         fs::copy_file(kTargets, input);
         Arranged arranged{{kFakePlugin, "-q", input.string()}, input.string(), 0, {input},
                           nullptr, ""};
         arranged.appendOutput = true;
         return arranged;
     },
     2, "standard output: that is the input file"},
    {"NoTargetGetsARoute",
     [](const ScratchDir& dir) {
         // Every target fails: the old routes, missions and picture stay.
         std::vector<fs::path> kept{dir.out("r.gpkg"), dir.out("p.svg"), dir.out("m-1.plan")};
         for (const fs::path& path : kept) writeFile(path, "previous\n");
         return Arranged{{kFakePlugin, "--home", "8,47,0", "--mission",
                          dir.out("m-{id}.plan").string(), "-o", dir.out("r.gpkg").string(),
                          "--svg", dir.out("p.svg").string(), towerSearch(dir, 100000)},
                         "", 0, kept, [&dir] { EXPECT_EQ(dir.outputs().size(), 3u); }, ""};
     },
     1, "no target got a route, so no output was replaced"},
    {"BackupOfAStoppedRunIsPutBack",
     [](const ScratchDir& dir) {
         const long pid = deadProcessId();
         if (pid == 0) return Arranged{{}, "", 0, {}, nullptr, "every process id is taken"};
         const fs::path backup = dir.out(stoppedRunEntry("bak", pid, "out.geojson"));
         writeFile(backup, "previous route\n");
         return Arranged{{kFakePlugin, "-o", dir.out("out.geojson").string(), kTargets}, "", 0,
                         {}, nullptr, ""};
     },
     1, "restored"},
};

class WritePathFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(WritePathFault, EndsAsDocumentedAndLosesNothing) {
    const FaultCase& c = GetParam();
    ScratchDir dir;
    Arranged arranged = c.arrange(dir);
    if (!arranged.skipReason.empty()) GTEST_SKIP() << arranged.skipReason;
    std::map<fs::path, std::string> before;
    for (const fs::path& path : arranged.keptFiles) before[path] = readFile(path);

    const std::string out =
        arranged.standardOutput.empty() ? dir.io("out").string() : arranged.standardOutput;
    const std::string err = dir.io("err").string();
    rlimit unlimited{};
    getrlimit(RLIMIT_AS, &unlimited);
    rlimit limited = unlimited;
    limited.rlim_cur = arranged.addressSpace;
    setrlimit(RLIMIT_AS, &limited);  // inherited by the run
    if (!arranged.injections.empty() && access(kStrace.c_str(), X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    const pid_t pid =
        spawn(arranged.arguments, out, err, arranged.appendOutput, arranged.injections);
    setrlimit(RLIMIT_AS, &unlimited);
    ASSERT_GT(pid, 0);
    if (arranged.signal != 0) {
        // Once the routes' temporary exists, the run is writing.
        EXPECT_TRUE(waitForEntry(dir.out(""), arranged.writing));
        kill(pid, arranged.signal);
    }
    const Outcome run = finish(pid, err, arranged.maxSeconds);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (*c.line != '\0') {
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
    }
    for (const auto& [path, content] : before)
        EXPECT_TRUE(readFile(path) == content) << path << " was changed";
    for (const auto& entry : fs::recursive_directory_iterator(dir.out("")))
        EXPECT_EQ(entry.path().filename().string().find("kestrava-"), std::string::npos)
            << "left behind: " << entry.path();
    if (arranged.extraCheck) arranged.extraCheck();
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, WritePathFault, ::testing::ValuesIn(kFaults),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// ---- A run killed while it puts its outputs into place ----

struct KilledCommitCase {
    const char* name;
    /// Makes the old outputs; returns the command line and the names that must never be absent.
    std::function<std::pair<std::vector<std::string>, std::vector<fs::path>>(const ScratchDir&)>
        arrange;
};

// Runs the program under strace with `tracing` (its options before the program); true when
// the run was killed by SIGKILL.
bool runKilledBy(const std::vector<std::string>& tracing,
                 const std::vector<std::string>& arguments, const ScratchDir& dir) {
    std::vector<std::string> traced{"-f", "-o", "/dev/null"};
    traced.insert(traced.end(), tracing.begin(), tracing.end());
    traced.push_back(kProgram);
    traced.insert(traced.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    std::string strace = "/usr/bin/strace";
    argv.push_back(strace.data());
    for (std::string& argument : traced) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 1, dir.io("out").c_str(), flags, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir.io("err").c_str(), flags, 0644);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, strace.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (!started || waitpid(pid, &status, 0) != pid) return false;
    // strace ends as its tracee did: by SIGKILL when the kill came.
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL);
}

// Kills the run at its `n`th rename (strace's fault injection); false when it has fewer.
bool runKilledAtRename(const std::vector<std::string>& arguments, int n, const ScratchDir& dir) {
    return runKilledBy(
        {"-e", "inject=rename,renameat,renameat2:signal=SIGKILL:when=" + std::to_string(n)},
        arguments, dir);
}

const KilledCommitCase kKilledCommits[] = {
    {"FolderOfShapefiles",
     [](const ScratchDir& dir) {
         oldShapefileFolder(dir.out("shp"));
         return std::make_pair(
             std::vector<std::string>{kFakePlugin, "-f", "ESRI Shapefile", "-o",
                                      dir.out("shp").string(), kTargets},
             std::vector<fs::path>{dir.out("shp") / "routes.shp"});
     }},
    {"RoutesPictureAndMissions",
     [](const ScratchDir& dir) {
         std::vector<fs::path> kept{dir.out("r.geojson"), dir.out("p.svg")};
         for (const char* id : {"0", "1", "2"})
             kept.push_back(dir.out(std::string("m-") + id + ".plan"));
         for (const fs::path& path : kept) writeFile(path, "previous\n");
         return std::make_pair(
             std::vector<std::string>{kFakePlugin, "--home", "8,47,0", "--mission",
                                      dir.out("m-{id}.plan").string(), "-o",
                                      dir.out("r.geojson").string(), "--svg",
                                      dir.out("p.svg").string(), writeBatch(dir, 3, 4)},
             kept);
     }},
};

class KilledCommit : public ::testing::TestWithParam<KilledCommitCase> {};

TEST_P(KilledCommit, NoOutputIsEverAbsentAndTheNextRunReportsWhatWasLeft) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    int kills = 0;
    for (int n = 1; n < 20; ++n) {
        SCOPED_TRACE("killed at rename " + std::to_string(n));
        ScratchDir dir;
        const auto [arguments, kept] = GetParam().arrange(dir);
        if (!runKilledAtRename(arguments, n, dir)) break;
        ++kills;
        for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path << " is absent";
        const Outcome next = finish(spawn(arguments, dir.io("out").string(),
                                          dir.io("err").string()),
                                    dir.io("err").string());
        EXPECT_TRUE(next.exitCode == 0 || next.exitCode == 1) << next.err;  // all written
        EXPECT_NE(next.err.find("left by an earlier run (process "), std::string::npos)
            << next.err;
        for (const fs::path& path : kept) EXPECT_NE(readFile(path), "previous\n") << path;
        for (const auto& entry : fs::recursive_directory_iterator(dir.out("")))
            EXPECT_EQ(entry.path().filename().string().find("kestrava-"), std::string::npos)
                << "left to the user: " << entry.path() << "\n" << next.err;
    }
    EXPECT_GT(kills, 0) << "no rename was reached";
}

TEST(KilledInPlace, AMissionWithTwoNamesGetsItsOldContentBackUnderBothBeforeItIsReplaced) {
    if (access(kStrace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    ScratchDir dir;
    const fs::path mission = dir.out("m-1.plan");
    const fs::path second = dir.in("copy.plan");
    writeFile(mission, "previous mission\n");
    fs::create_hard_link(mission, second);
    const std::vector<std::string> arguments{kFakePlugin, "--home", "8,47,0", "--mission",
                                             dir.out("m-{id}.plan").string(), "-o",
                                             dir.out("r.geojson").string(),
                                             writeBatch(dir, 3, 4)};
    // Killed at its first write into the mission, which it rewrites in place: truncated.
    ASSERT_TRUE(runKilledBy({"-P", mission.string(), "-e", "inject=write:signal=SIGKILL:when=1"},
                            arguments, dir));
    EXPECT_EQ(readFile(second), "");

    const Outcome next =
        finish(spawn(arguments, dir.io("out").string(), dir.io("err").string()),
               dir.io("err").string());
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.err.find("restored " + mission.string() + " (every name of that file)"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(fs::hard_link_count(mission), 2u);
    EXPECT_NE(readFile(second).find("\"fileType\": \"Plan\""), std::string::npos);
    EXPECT_EQ(readFile(second), readFile(mission));
    for (const auto& entry : fs::recursive_directory_iterator(dir.out("")))
        EXPECT_EQ(entry.path().filename().string().find("kestrava-"), std::string::npos)
            << "left to the user: " << entry.path();
}

TEST(FailedPutBack, WhatCouldNotBePutBackIsKeptAndTheNextRunPutsItBack) {
    if (access(kStrace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    ScratchDir dir;
    writeFile(dir.out("r.geojson"), "previous route\n");
    writeFile(dir.out("p.svg"), "previous picture\n");
    // The routes are exchanged into place; the picture's exchange fails, and so does the
    // exchange that would put the old routes back.
    const auto arguments = [&dir](const std::string& targets) {
        return std::vector<std::string>{kFakePlugin, "-o", dir.out("r.geojson").string(),
                                        "--svg", dir.out("p.svg").string(), targets};
    };
    const Outcome failed = finish(spawn(arguments(kTargets), dir.io("out").string(),
                                        dir.io("err").string(), false,
                                        {"inject=renameat2:error=EIO:when=2..3"}),
                                  dir.io("err").string());
    EXPECT_EQ(failed.exitCode, 2) << failed.err;
    EXPECT_NE(failed.err.find("the next run with these outputs puts it back"), std::string::npos)
        << failed.err;
    EXPECT_EQ(readFile(dir.out("p.svg")), "previous picture\n");

    // A next run that replaces nothing (its one target fails) still puts the old routes back.
    const Outcome next = finish(spawn(arguments(towerSearch(dir, 100000)), dir.io("out").string(),
                                      dir.io("err").string()),
                                dir.io("err").string());
    EXPECT_EQ(next.exitCode, 1) << next.err;
    EXPECT_NE(next.err.find("restored " + dir.out("r.geojson").string()), std::string::npos)
        << next.err;
    EXPECT_EQ(readFile(dir.out("r.geojson")), "previous route\n");
    EXPECT_EQ(readFile(dir.out("p.svg")), "previous picture\n");
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"r.geojson", "p.svg"}));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, KilledCommit, ::testing::ValuesIn(kKilledCommits),
    [](const ::testing::TestParamInfo<KilledCommitCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace tq::cpl::msn
