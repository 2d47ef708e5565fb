// Tests of the checked GDAL file system: that it behaves like GDAL's own local files for every
// open mode, that each output driver writes a readable dataset through it, and that a write
// running out of space is reported after the dataset is closed, whether the failure is injected
// or comes from a really full file system.

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include "cli/kestrava_plan/commit/checked_files.h"
#include "temp_dir.h"

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;

const std::string kNoSpace = std::strerror(ENOSPC);

/// A fresh directory, removed with everything in it at the end.
// A scratch directory of this test program's own.
class Scratch : public testing::TempDir {
public:
    Scratch() : TempDir("kestrava-checked") {}
};

std::string readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeWhole(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string pattern(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 61);
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// The handler against GDAL's local files.

/// Runs the same mix of writes (small, and larger than the handler's buffer), seeks, reads,
/// tells, truncation and close on `path` and writes down every result, so that two runs can be
/// compared.
std::string exercise(const std::string& path, const char* mode) {
    std::ostringstream log;
    VSILFILE* file = VSIFOpenL(path.c_str(), mode);
    log << "open " << (file != nullptr) << "\n";
    if (file == nullptr) return log.str();
    const std::string small = "0123456789";
    const std::string large = pattern(70000, 'A');
    char buffer[200] = {};
    auto read = [&](std::size_t bytes) {
        const std::size_t got = VSIFReadL(buffer, 1, bytes, file);
        log << "read " << got << " " << std::string(buffer, got) << " eof " << VSIFEofL(file) << "\n";
    };
    auto tell = [&] { log << "tell " << VSIFTellL(file) << "\n"; };
    log << "write " << VSIFWriteL(small.data(), 1, small.size(), file) << "\n";
    tell();
    log << "write " << VSIFWriteL(large.data(), 1, large.size(), file) << "\n";
    tell();
    log << "seek " << VSIFSeekL(file, 5, SEEK_SET) << "\n";
    read(20);
    log << "write " << VSIFWriteL("abc", 1, 3, file) << "\n";
    tell();
    log << "seek " << VSIFSeekL(file, 0, SEEK_END) << "\n";
    tell();
    read(10);
    log << "seek " << VSIFSeekL(file, 1000, SEEK_SET) << "\n";
    read(100);
    tell();
    for (int i = 0; i < 300; ++i) VSIFWriteL(small.data(), 1, 7, file);
    tell();
    log << "truncate " << VSIFTruncateL(file, 50000) << "\n";
    log << "seek " << VSIFSeekL(file, 49990, SEEK_SET) << "\n";
    read(100);
    log << "flush " << VSIFFlushL(file) << "\n";
    log << "close " << VSIFCloseL(file) << "\n";
    return log.str();
}

TEST(CheckedFiles, BehaveLikeLocalFilesInEveryMode) {
    const char* const modes[] = {"r", "rb", "r+", "r+b", "w", "wb", "w+", "w+b",
                                 "a", "ab", "a+", "a+b"};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        Scratch scratch;
        const std::string old = pattern(100000, 'a');
        writeWhole(scratch.path("plain"), old);
        writeWhole(scratch.path("checked"), old);
        const std::string expected = exercise(scratch.path("plain"), mode);
        EXPECT_EQ(exercise(checkedPath(scratch.path("checked")), mode), expected);
        EXPECT_EQ(readWhole(scratch.path("checked")), readWhole(scratch.path("plain")));
        EXPECT_FALSE(writeErrorUnder(scratch.root()));
    }
}

TEST(CheckedFiles, DirectoriesAndNamesGoThroughToTheLocalFileSystem) {
    Scratch scratch;
    const std::string directory = checkedPath(scratch.path("sub"));
    ASSERT_EQ(VSIMkdir(directory.c_str(), 0755), 0);
    EXPECT_TRUE(fs::is_directory(scratch.path("sub")));
    writeWhole(scratch.path("sub/a.txt"), "12345");

    VSIStatBufL info;
    ASSERT_EQ(VSIStatL(checkedPath(scratch.path("sub/a.txt")).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 5);
    EXPECT_TRUE(VSI_ISDIR(VSIStatL(directory.c_str(), &info) == 0 ? info.st_mode : 0));
    EXPECT_NE(VSIStatL(checkedPath(scratch.path("missing")).c_str(), &info), 0);

    char** names = VSIReadDir(directory.c_str());
    EXPECT_GE(CSLFindString(names, "a.txt"), 0);
    CSLDestroy(names);

    const std::string renamed = checkedPath(scratch.path("sub/b.txt"));
    ASSERT_EQ(VSIRename(checkedPath(scratch.path("sub/a.txt")).c_str(), renamed.c_str()), 0);
    EXPECT_EQ(readWhole(scratch.path("sub/b.txt")), "12345");
    ASSERT_EQ(VSIUnlink(renamed.c_str()), 0);
    EXPECT_FALSE(fs::exists(scratch.path("sub/b.txt")));
    ASSERT_EQ(VSIRmdir(directory.c_str()), 0);
    EXPECT_FALSE(fs::exists(scratch.path("sub")));

    EXPECT_EQ(uncheckedPath(checkedPath(scratch.path("x"))), scratch.path("x"));
    const fs::path relative = fs::relative(scratch.path("x"));
    EXPECT_EQ(uncheckedPath(checkedPath(relative.string())), fs::absolute(relative).string());
}

TEST(CheckedFiles, ErrorsAreFoundByAnyPrefixOfThePathUntilForgotten) {
    Scratch scratch;
    injectWriteFailureAfter(scratch.path("out.tmp-1.shx"), 10, ENOSPC);
    for (const char* name : {"out.tmp-1.shp", "out.tmp-1.shx", "other.shp"}) {
        VSILFILE* file = VSIFOpenL(checkedPath(scratch.path(name)).c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(VSIFWriteL("0123456789abcdef", 1, 16, file), 16u);  // buffered
        EXPECT_EQ(VSIFCloseL(file), std::string(name) == "out.tmp-1.shx" ? -1 : 0);
    }
    clearInjectedWriteFailures();
    EXPECT_EQ(readWhole(scratch.path("out.tmp-1.shx")), "0123456789");

    EXPECT_EQ(writeErrorUnder(scratch.path("out.tmp-1")), kNoSpace);
    EXPECT_EQ(writeErrorUnder(scratch.root()), kNoSpace);
    EXPECT_FALSE(writeErrorUnder(scratch.path("out.tmp-1.shp")));
    EXPECT_FALSE(writeErrorUnder(scratch.path("other")));

    const std::string moved = checkedPath(scratch.path("moved.shx"));
    ASSERT_EQ(VSIRename(checkedPath(scratch.path("out.tmp-1.shx")).c_str(), moved.c_str()), 0);
    EXPECT_EQ(writeErrorUnder(scratch.path("moved")), kNoSpace);

    forgetWriteErrors(scratch.root());
    EXPECT_FALSE(writeErrorUnder(scratch.root()));
}

// ---------------------------------------------------------------------------------------------
// GDAL drivers writing through the handler.

/// A driver and how to write with it.
struct Format {
    const char* driver;
    const char* file;                   ///< name of the main file
    std::vector<const char*> options;   ///< layer creation options; "@" stands for the directory
    const char* layer;                  ///< name of the layer to read back; nullptr: the first
};

const Format kFormats[] = {
    {"GeoJSON", "out.geojson", {}, nullptr},
    {"GeoJSONSeq", "out.geojsonl", {}, nullptr},
    {"CSV", "out.csv", {"GEOMETRY=AS_WKT"}, nullptr},
    {"KML", "out.kml", {}, nullptr},
    {"LIBKML", "out.kml", {}, nullptr},
    {"GPX", "out.gpx", {}, "waypoints"},
    {"GML", "out.gml", {}, nullptr},
    {"FlatGeobuf", "out.fgb", {"SPATIAL_INDEX=NO"}, nullptr},
    {"FlatGeobuf", "out.fgb", {}, nullptr},
    {"FlatGeobuf", "out.fgb", {"TEMPORARY_DIR=@"}, nullptr},
    {"GPKG", "out.gpkg", {}, nullptr},
    {"SQLite", "out.sqlite", {}, nullptr},
    {"ESRI Shapefile", "out.shp", {}, nullptr},
};

std::string describe(const Format& format) {
    std::string text = format.driver;
    for (const char* option : format.options) text += std::string(" ") + option;
    return text;
}

/// The name of feature `i`, `padding` characters longer than its number needs.
std::string featureName(int i, int padding) {
    return "point " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(padding), 'x');
}
double featureX(int i) { return 10.0 + i * 0.001; }
double featureY(int i) { return 50.0 + i * 0.0005; }

/// Counts the failures GDAL reports while it is installed, and keeps them off standard error.
class FailureCount {
public:
    FailureCount() { CPLPushErrorHandlerEx(handler, this); }
    ~FailureCount() { CPLPopErrorHandler(); }
    FailureCount(const FailureCount&) = delete;
    FailureCount& operator=(const FailureCount&) = delete;
    int failures() const { return failures_; }

private:
    static void CPL_STDCALL handler(CPLErr level, CPLErrorNum, const char*) {
        if (level >= CE_Failure) ++static_cast<FailureCount*>(CPLGetErrorHandlerUserData())->failures_;
    }
    int failures_ = 0;
};

/// The layer creation options of `format`, with the directory put in for "@".
std::vector<std::string> layerOptions(const Format& format, const std::string& directory) {
    std::vector<std::string> texts;
    for (const char* option : format.options)
        texts.push_back(std::string(option) == "TEMPORARY_DIR=@" ? "TEMPORARY_DIR=" + directory : option);
    return texts;
}

/// A WGS 84 point layer with a "name" field, or nullptr.
OGRLayerH createLayer(GDALDatasetH dataset, std::vector<std::string> options) {
    std::vector<char*> list;
    for (std::string& option : options) list.push_back(option.data());
    list.push_back(nullptr);
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(wgs84, "WGS84");
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayerH layer = GDALDatasetCreateLayer(dataset, "points", wgs84, wkbPoint, list.data());
    OSRDestroySpatialReference(wgs84);
    if (layer == nullptr) return nullptr;
    OGRFieldDefnH field = OGR_Fld_Create("name", OFTString);
    const bool created = OGR_L_CreateField(layer, field, TRUE) == OGRERR_NONE;
    OGR_Fld_Destroy(field);
    return created ? layer : nullptr;
}

/// Adds `count` points; false as soon as OGR refuses one.
bool addPoints(OGRLayerH layer, int count, int padding) {
    for (int i = 0; i < count; ++i) {
        OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(feature, OGR_F_GetFieldIndex(feature, "name"),
                             featureName(i, padding).c_str());
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, featureX(i), featureY(i));
        OGR_F_SetGeometryDirectly(feature, point);
        const bool added = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
        OGR_F_Destroy(feature);
        if (!added) return false;
    }
    return true;
}

/// Writes `count` points with `format` to `gdalPath` in one transaction where the driver has
/// them. Returns true when GDAL reported no failure.
bool writePoints(const Format& format, const std::string& gdalPath, const std::string& directory,
                 int count, int padding) {
    FailureCount errors;
    GDALDriverH driver = GDALGetDriverByName(format.driver);
    if (driver == nullptr) return false;
    GDALDatasetH dataset = GDALCreate(driver, gdalPath.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (dataset == nullptr) return false;
    OGRLayerH layer = createLayer(dataset, layerOptions(format, directory));
    const bool transaction = GDALDatasetStartTransaction(dataset, FALSE) == OGRERR_NONE;
    bool written = layer != nullptr && addPoints(layer, count, padding);
    if (transaction) written &= GDALDatasetCommitTransaction(dataset) == OGRERR_NONE;
    GDALClose(dataset);
    return written && errors.failures() == 0;
}

/// What OGR reads back from the local file `path`: the number of features and where the one
/// named featureName(7, padding) is.
struct ReadBack {
    long long features = -1;
    double x = 0;
    double y = 0;
};

ReadBack readPoints(const Format& format, const std::string& path, int padding) {
    ReadBack result;
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset == nullptr) return result;
    OGRLayerH layer = format.layer != nullptr ? GDALDatasetGetLayerByName(dataset, format.layer)
                                              : GDALDatasetGetLayer(dataset, 0);
    if (layer != nullptr) {
        result.features = 0;
        const std::string wanted = featureName(7, padding);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            ++result.features;
            const int name = OGR_F_GetFieldIndex(feature, "name");
            OGRGeometryH point = OGR_F_GetGeometryRef(feature);
            if (name >= 0 && point != nullptr && wanted == OGR_F_GetFieldAsString(feature, name)) {
                result.x = OGR_G_GetX(point, 0);
                result.y = OGR_G_GetY(point, 0);
            }
            OGR_F_Destroy(feature);
        }
    }
    GDALClose(dataset);
    return result;
}

class DriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GDALAllRegister(); }
    void TearDown() override { clearInjectedWriteFailures(); }
};

TEST_F(DriverTest, EveryFormatWritesAReadableDatasetThroughTheHandler) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(describe(format));
        Scratch scratch;
        const std::string directory = checkedPath(scratch.root());
        EXPECT_TRUE(writePoints(format, checkedPath(scratch.path(format.file)), directory, 20, 5));
        const ReadBack back = readPoints(format, scratch.path(format.file), 5);
        EXPECT_EQ(back.features, 20);
        EXPECT_DOUBLE_EQ(back.x, featureX(7));
        EXPECT_DOUBLE_EQ(back.y, featureY(7));
        EXPECT_FALSE(writeErrorUnder(scratch.root()));
    }
}

/// A driver in the fault tables, and whether the handler itself must see the failure (else it is
/// enough that GDAL reports it or the handler sees it).
struct Fault {
    Format format;
    bool handlerMustSee;
};

const Fault kFaults[] = {
    {{"GeoJSON", "out.geojson", {}, nullptr}, true},
    {{"GeoJSONSeq", "out.geojsonl", {}, nullptr}, true},
    {{"CSV", "out.csv", {"GEOMETRY=AS_WKT"}, nullptr}, true},
    {{"KML", "out.kml", {}, nullptr}, true},
    {{"GPX", "out.gpx", {}, "waypoints"}, true},
    {{"GML", "out.gml", {}, nullptr}, true},
    {{"LIBKML", "out.kml", {}, nullptr}, true},
    {{"FlatGeobuf", "out.fgb", {"SPATIAL_INDEX=NO"}, nullptr}, true},
    {{"FlatGeobuf", "out.fgb", {}, nullptr}, true},
    {{"FlatGeobuf", "out.fgb", {"TEMPORARY_DIR=@"}, nullptr}, true},
    {{"GPKG", "out.gpkg", {}, nullptr}, false},
    {{"SQLite", "out.sqlite", {}, nullptr}, false},
    {{"ESRI Shapefile", "out.shp", {}, nullptr}, false},
};

/// Checks the outcome of a write that ran out of space.
void expectDetected(const Fault& fault, bool gdalSucceeded, const std::string& directory) {
    const std::optional<std::string> error = writeErrorUnder(directory);
    if (error) {
        EXPECT_EQ(*error, kNoSpace);
    }
    if (fault.handlerMustSee)
        EXPECT_TRUE(error) << "GDAL reported " << (gdalSucceeded ? "success" : "failure");
    else
        EXPECT_TRUE(error || !gdalSucceeded);
}

TEST_F(DriverTest, AnInjectedFullDiskIsDetected) {
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(describe(fault.format));
        Scratch scratch;
        injectWriteFailureAfter(scratch.root(), 4096, ENOSPC);
        const bool succeeded = writePoints(fault.format, checkedPath(scratch.path(fault.format.file)),
                                           checkedPath(scratch.root()), 3000, 40);
        clearInjectedWriteFailures();
        expectDetected(fault, succeeded, scratch.root());
        forgetWriteErrors(scratch.root());
    }
}

/// A small tmpfs mounted on a fresh directory, unmounted at the end; mounted() is false where
/// the process may not mount.
class SmallFileSystem {
public:
    SmallFileSystem() {
        mounted_ = geteuid() == 0 &&
                   ::mount("tmpfs", scratch_.root().c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(scratch_.root().c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const Scratch& scratch() const { return scratch_; }

private:
    Scratch scratch_;
    bool mounted_ = false;
};

TEST_F(DriverTest, AReallyFullDiskIsDetected) {
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(describe(fault.format));
        SmallFileSystem disk;
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string root = disk.scratch().root();
        const bool succeeded = writePoints(fault.format, checkedPath(root + fault.format.file),
                                           checkedPath(root), 5000, 80);
        expectDetected(fault, succeeded, root);
        forgetWriteErrors(root);
    }
}

}  // namespace
}  // namespace tq::cpl::msn
