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
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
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

pid_t spawn(std::vector<std::string> arguments, const std::string& out, const std::string& err,
            bool appendOutput = false) {
    arguments.insert(arguments.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int outFlags = O_WRONLY | O_CREAT | (appendOutput ? O_APPEND : O_TRUNC);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), outFlags, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Outcome finish(pid_t pid, const std::string& err) {
    Outcome run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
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
     130, ""},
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
    {"BackupOfAStoppedRunIsPutBack",
     [](const ScratchDir& dir) {
         const long pid = deadProcessId();
         if (pid == 0) return Arranged{{}, "", 0, {}, nullptr, "every process id is taken"};
         const fs::path backup =
             dir.out(".kestrava-bak-" + std::to_string(pid) + "-0-out.geojson");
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
    const pid_t pid = spawn(arranged.arguments, out, err, arranged.appendOutput);
    setrlimit(RLIMIT_AS, &unlimited);
    ASSERT_GT(pid, 0);
    if (arranged.signal != 0) {
        // Once the routes' temporary exists, the run is writing.
        EXPECT_TRUE(waitForEntry(dir.out(""), arranged.writing));
        kill(pid, arranged.signal);
    }
    const Outcome run = finish(pid, err);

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

// Kills the run at its `n`th rename (strace's fault injection); false when it has fewer.
bool runKilledAtRename(const std::vector<std::string>& arguments, int n, const ScratchDir& dir) {
    std::vector<std::string> traced{"-f", "-o", "/dev/null", "-e",
                                    "inject=rename,renameat,renameat2:signal=SIGKILL:when=" +
                                        std::to_string(n),
                                    kProgram};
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
        EXPECT_NE(next.err.find("was left by an earlier run (process "), std::string::npos)
            << next.err;
        for (const fs::path& path : kept) EXPECT_NE(readFile(path), "previous\n") << path;
    }
    EXPECT_GT(kills, 0) << "no rename was reached";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, KilledCommit, ::testing::ValuesIn(kKilledCommits),
    [](const ::testing::TestParamInfo<KilledCommitCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace tq::cpl::msn
