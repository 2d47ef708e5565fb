// Tests of the command-line host kestrava-plan: the real program is run on example and malformed
// inputs, and its output is read back with OGR. A stand-in "Kestrava" driver with a known route
// (tests/data/cli/fake_planner.cpp) pins down what must be written; runs with the real plug-in
// are checked against the driver callback called here on the same targets.

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_json.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/UTMUPS.hpp>

#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/sinks/picture/route_svg.h"
#include "cli/kestrava_plan/checks/target_checks.h"
#include "cli/kestrava_plan/source/target_reader.h"
#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"
#include "program_run.h"
#include "siblings/sibling_planners.h"

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;
using testing::lineCount;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

const std::string kBin = KESTRAVA_PLUGIN_DIR;
using testing::kFakePlugin;
const std::string kData = std::string(KESTRAVA_TEST_DATA_DIR) + "/cli/";
const std::string kExamples =
    std::string(KESTRAVA_TEST_DATA_DIR) + "/../../examples/towers.geojson";

// ---- Reading the output back ----

std::vector<std::smatch> allMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::smatch> matches;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        matches.push_back(*it);
    return matches;
}


struct Field {
    bool null = false;
    std::string text;
    double number = 0.0;
};

struct OutputFeature {
    std::string geometry;  ///< "Point", "LineString" or "" for none
    std::vector<Coordinate> points;
    std::map<std::string, Field> fields;  ///< set fields only

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    bool isNull(const std::string& name) const { return has(name) && fields.at(name).null; }
    /// Not written, null, or empty (as CSV writes a null).
    bool hasNoValue(const std::string& name) const {
        return !has(name) || fields.at(name).null || fields.at(name).text.empty();
    }
    double number(const std::string& name) const { return fields.at(name).number; }
    const std::string& text(const std::string& name) const { return fields.at(name).text; }
};

struct Output {
    std::string driver;
    std::vector<OutputFeature> features;  ///< all layers, in order
};

std::vector<Coordinate> geometryPoints(const OGRGeometry& geometry) {
    std::vector<Coordinate> points;
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbPoint) {
        const OGRPoint& p = *geometry.toPoint();
        points.push_back({p.getX(), p.getY(), p.getZ(), 0.0});
    } else if (type == wkbLineString) {
        for (const OGRPoint& p : *geometry.toLineString())
            points.push_back({p.getX(), p.getY(), p.getZ(), 0.0});
    }
    return points;
}

// Field names a format stores under another name (shapefile: at most 10 characters) and the
// documented names they stand for.
using FieldNames = std::map<std::string, std::string>;
// The short names that the README gives for a shapefile's fields.
const FieldNames kShapefileNames = {{"search", "searchParams"}, {"spacing", "routeSpacing"},
                                    {"focal", "focalLength"}};

OutputFeature outputFeature(const OGRFeature& feature, const std::string& fieldPrefix,
                            const FieldNames& renamed) {
    OutputFeature out;
    if (const OGRGeometry* geometry = feature.GetGeometryRef()) {
        out.geometry = OGRGeometryTypeToName(wkbFlatten(geometry->getGeometryType()));
        out.points = geometryPoints(*geometry);
    }
    for (int i = 0; i < feature.GetFieldCount(); ++i) {
        if (!feature.IsFieldSet(i)) continue;
        std::string name = feature.GetFieldDefnRef(i)->GetNameRef();
        if (name.compare(0, fieldPrefix.size(), fieldPrefix) == 0)
            name.erase(0, fieldPrefix.size());
        if (renamed.count(name) != 0) name = renamed.at(name);
        Field field;
        field.null = feature.IsFieldNull(i);
        if (!field.null) {
            field.text = feature.GetFieldAsString(i);
            field.number = feature.GetFieldAsDouble(i);
        }
        out.fields[name] = field;
    }
    // GPX keeps a waypoint's altitude in its field "ele".
    if (out.points.size() == 1 && out.has("ele") && !out.isNull("ele"))
        out.points[0].altitude = out.number("ele");
    return out;
}

Output readOutput(const std::string& path, const FieldNames& renamed = {}) {
    Output output;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    if (!dataset) {
        ADD_FAILURE() << "OGR cannot open " << path;
        return output;
    }
    output.driver = dataset->GetDriver()->GetDescription();
    // GPX keeps our fields as extensions, read back with the prefix "ogr_".
    const std::string prefix = output.driver == "GPX" ? "ogr_" : "";
    for (OGRLayer* layer : dataset->GetLayers()) {
        // GPX shows each route twice: as a line ("routes") and as its points ("route_points").
        const std::string name = layer->GetName();
        if (output.driver == "GPX" && name == "track_points") continue;
        for (const auto& feature : *layer)
            output.features.push_back(outputFeature(*feature, prefix, renamed));
    }
    return output;
}

std::vector<const OutputFeature*> withGeometry(const Output& output, const std::string& type) {
    std::vector<const OutputFeature*> found;
    for (const OutputFeature& feature : output.features)
        if (feature.geometry == type) found.push_back(&feature);
    return found;
}

// Two JSON texts with the same members in the same order and the same values.
bool sameJson(const CPLJSONObject& a, const CPLJSONObject& b) {
    if (a.GetType() != b.GetType()) {
        const bool numbers = a.GetType() != CPLJSONObject::Type::Object &&
                             a.GetType() != CPLJSONObject::Type::String &&
                             b.GetType() != CPLJSONObject::Type::Object &&
                             b.GetType() != CPLJSONObject::Type::String;
        return numbers && a.ToDouble() == b.ToDouble();
    }
    if (a.GetType() == CPLJSONObject::Type::Object) {
        const std::vector<CPLJSONObject> left = a.GetChildren();
        const std::vector<CPLJSONObject> right = b.GetChildren();
        if (left.size() != right.size()) return false;
        for (std::size_t i = 0; i < left.size(); ++i)
            if (left[i].GetName() != right[i].GetName() || !sameJson(left[i], right[i]))
                return false;
        return true;
    }
    if (a.GetType() == CPLJSONObject::Type::Double) return a.ToDouble() == b.ToDouble();
    return a.ToString() == b.ToString();
}

bool sameJsonText(const std::string& a, const std::string& b) {
    CPLJSONDocument left;
    CPLJSONDocument right;
    return left.LoadMemory(a) && right.LoadMemory(b) && sameJson(left.GetRoot(), right.GetRoot());
}

// Numbers written with 15 significant digits or more read back within this relative error.
double within15Digits(double value) { return 1e-14 * std::max(1.0, std::abs(value)); }

void expectSamePosition(const Coordinate& written, const Coordinate& planned) {
    EXPECT_NEAR(written.longitude, planned.longitude, within15Digits(planned.longitude));
    EXPECT_NEAR(written.latitude, planned.latitude, within15Digits(planned.latitude));
    EXPECT_NEAR(written.altitude, planned.altitude, within15Digits(planned.altitude));
}

// ---- The command line ----

TEST(CommandLine, HelpListsTheOptionsAndVersionNamesTheRelease) {
    ScratchDir dir;
    const ProgramRun help = runProgram({"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"TARGETS", "-o", "-f", "--svg", "--orbit-radius", "--plugin",
                               "--no-default-plugins", "-v", "--version", "-t_srs"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The real defaults, not "the host's".
    EXPECT_NE(help.out.find("in metres (default 50;"), std::string::npos) << help.out;
    const ProgramRun version = runProgram({"--version"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "kestrava-plan 0.1.0\n");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string named;  ///< what the one-line message must name
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, ExitsWithTwoAndOneLineNamingTheCulprit) {
    ScratchDir dir;
    const ProgramRun run = runProgram(GetParam().arguments, dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(GetParam().named), std::string::npos) << run.err;
    EXPECT_LT(run.err.size(), 300u) << "a line, not a page";
    EXPECT_EQ(run.out, "");
}

const std::string kSiblings = kBin + "/libkestrava_siblings.so";
const std::string kAnyTargets = kData + "fake_targets.geojson";

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageError,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--frobnicate", kAnyTargets}, "--frobnicate"},
        UsageCase{"NoTargets", {}, "TARGETS"},
        UsageCase{"NegativeOrbitRadius", {"--orbit-radius", "-5", kAnyTargets}, "--orbit-radius"},
        UsageCase{"NonFiniteOrbitRadius", {"--orbit-radius", "inf", kAnyTargets}, "--orbit-radius"},
        UsageCase{
            "UnknownExtension", {"-o", "route.unknownformat", kAnyTargets}, "route.unknownformat"},
        UsageCase{"UnknownFormat", {"-f", "NoSuchDriver", kAnyTargets}, "NoSuchDriver"},
        UsageCase{"MissingPlugin",
                  {"--plugin", "/nonexistent/libnothing.so", kAnyTargets},
                  "/nonexistent/libnothing.so"},
        UsageCase{"MissingRegistrationFunction",
                  {"--plugin", kSiblings + ":Register_Nothing", kAnyTargets},
                  "Register_Nothing"},
        UsageCase{"DerivedRegistrationFunctionMissing",
                  {"--plugin", kSiblings, kAnyTargets},
                  "Register_kestrava_siblings"},
        UsageCase{"SingleDashWordThatGdalDoesNotSpell", {"-ovr.gpkg", kAnyTargets},
                  "unknown option -ovr.gpkg"},
        UsageCase{"SingleDashQuiet", {"-quiet", kAnyTargets}, "unknown option -quiet"},
        UsageCase{"ZeroJobs", {"-j", "0", kAnyTargets},
                  "--jobs: must be a whole number of threads, at least 1, not '0'"},
        UsageCase{"NegativePanels", {"--svg-max-panels", "-1", kAnyTargets},
                  "--svg-max-panels: must be a whole number of panels, at least 0, not '-1'"},
        UsageCase{"FractionOfAPoint", {"--max-route-points", "1.5", kAnyTargets},
                  "--max-route-points: must be a whole number of points, at least 1, not '1.5'"},
        UsageCase{"NoMissionItems", {"--endurance", "1800", "--max-mission-items", "0", kAnyTargets},
                  "--max-mission-items: must be a whole number of mission items, at least 1, "
                  "not '0'"},
        UsageCase{"MissionItemsInExponentForm",
                  {"--endurance", "1800", "--max-mission-items", "1e9", kAnyTargets},
                  "--max-mission-items: must be a whole number of mission items, at least 1, "
                  "not '1e9'"},
        UsageCase{"NoSuchPayloadPosition",
                  {"--mission", "m-{id}.kmz", "--payload-position", "3", kAnyTargets},
                  "--payload-position: must be 0, 1 or 2, not '3'"},
        UsageCase{"NegativeMaxHeight", {"--max-height", "-100", kAnyTargets},
                  "--max-height: must be a finite number of metres, at least 0, not '-100'"},
        UsageCase{"HomeWithoutMissionsSortiesOrDem", {"--home", "8.6,47.4", kAnyTargets},
                  "it needs --mission, --endurance or --dem"},
        // Each sortie took its first target's datum as the altitude of the one launch.
        UsageCase{"HomeWithoutAltitudeForSorties",
                  {"--home", "8.6,47.4", "--endurance", "1200", kAnyTargets},
                  "--home LON,LAT has no altitude: every sortie launches there, give "
                  "LON,LAT,ALT or --dem for its ground"},
        UsageCase{"ClearanceWithoutDem", {"--min-clearance", "10", kAnyTargets},
                  "--min-clearance requires --dem"},
        UsageCase{"DemReferenceWithoutDem", {"--dem-reference", "ellipsoid", kAnyTargets},
                  "--dem-reference requires --dem"},
        UsageCase{"SagRatioWithoutConductors", {"--sag-ratio", "0.03", kAnyTargets},
                  "--sag-ratio requires --conductors"},
        UsageCase{"SagRatioOverHalf",
                  {"--conductors", kAnyTargets, "--sag-ratio", "0.7", kAnyTargets},
                  "--sag-ratio: must be a finite fraction of the span, at least 0 and at most "
                  "0.5, not '0.7'"},
        UsageCase{"ZeroTowerRadius", {"--conductors", kAnyTargets, "--tower-radius", "0", kAnyTargets},
                  "--tower-radius: must be a finite number of metres, above 0, not '0'"},
        UsageCase{"NegativePositionMargin", {"--position-margin", "-1", kAnyTargets},
                  "--position-margin: must be a finite number of metres, at least 0, not '-1'"},
        UsageCase{"ConductorFieldWithoutAField",
                  {"--conductors", kAnyTargets, "--conductor-field", "sag", kAnyTargets},
                  "--conductor-field: must be PROPERTY=FIELD, not 'sag'"},
        UsageCase{"ThreeFencePoints", {"--max-fence-points", "3", kAnyTargets},
                  "--max-fence-points: must be a whole number of vertices, at least 4, not '3'"},
        UsageCase{"ZeroFenceMargin", {"--fence-margin", "0", kAnyTargets},
                  "--fence-margin: must be a finite number of metres, above 0, not '0'"},
        UsageCase{"MissingConductors", {"--conductors", "/nonexistent/lines.geojson", kAnyTargets},
                  "conductors /nonexistent/lines.geojson: no such file"},
        UsageCase{"OutputOverTheConductors",
                  {"--conductors", kExamples, "-o", kExamples, kAnyTargets},
                  "-o " + kExamples + ": that is the --conductors file"},
        UsageCase{"PictureOverTheNoFlyZones",
                  {"--no-fly", kExamples, "--svg", kExamples, kAnyTargets},
                  "--svg " + kExamples + ": that is the --no-fly file"},
        UsageCase{"MissingNoFlyLayer",
                  {"--no-fly", kAnyTargets, "--no-fly-layer", "zones", kAnyTargets},
                  "no layer \"zones\""},
        UsageCase{"MissingDem", {"--dem", "/nonexistent/dem.tif", kAnyTargets},
                  "/nonexistent/dem.tif: no such file"},
        UsageCase{"UnknownTargetSrs", {kFakePlugin, "-t_srs", "EPSG:99999999", kAnyTargets},
                  "-t_srs EPSG:99999999: not a reference system that GDAL knows"},
        UsageCase{"OutputFolderMissing",
                  {kFakePlugin, "-o", "/nonexistent/out/routes.geojson", kAnyTargets},
                  "cannot write /nonexistent/out/routes.geojson: cannot create it in "
                  "/nonexistent/out/: No such file or directory"},
        UsageCase{"NoKestravaDriver",
                  {"--no-default-plugins", "--plugin",
                   kSiblings + ":Register_Dovetail,Register_Quillon", kAnyTargets},
                  "\"Kestrava\""}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// GDAL's tools spell long options with one dash: those of ogr2ogr that mean the same here are
// taken so, "-overwrite" too (an output is always replaced).
TEST(CommandLine, GdalSpellingsOfOptionsAreTaken) {
    ScratchDir dir;
    writeFile(dir.out("routes.gpkg"), "previous routes\n");
    const ProgramRun run =
        runProgram({kFakePlugin, "-overwrite", "-q", "-j", "2", "-where", "spacing > 1", "-lco",
                    "SPATIAL_INDEX=NO", "-dsco", "VERSION=1.2", "-f", "GPKG", "-o",
                    dir.out("routes.gpkg"), "-oo", "ARRAY_AS_STRING=NO", kAnyTargets},
                   dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Output output = readOutput(dir.out("routes.gpkg"));
    ASSERT_FALSE(output.features.empty());
    EXPECT_EQ(output.features[0].text("target"), "10");
}

// An input without features, or a filter that leaves none, is not a run that planned
// everything: one line and exit 1, and the old output stays as it was.
TEST(CommandLine, NoTargetsIsExitOneWithOneLine) {
    ScratchDir dir;
    writeFile(dir.in("none.geojson"), R"({"type":"FeatureCollection","features":[]})");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{dir.in("none.geojson")},
         "kestrava-plan: no targets: the input holds no features; no output was replaced\n"},
        {{"-where", "spacing > 100", kAnyTargets},
         "kestrava-plan: no targets: -where \"spacing > 100\" matches no feature; no output was "
         "replaced\n"}};
    for (const auto& [arguments, line] : cases) {
        writeFile(dir.out("routes.geojson"), "previous route\n");
        std::vector<std::string> all = {kFakePlugin, "-o", dir.out("routes.geojson")};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const ProgramRun run = runProgram(all, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, line);
        EXPECT_EQ(readFile(dir.out("routes.geojson")), "previous route\n");
    }
}

TEST(CommandLine, RegistrationFunctionIsDerivedFromTheLibraryName) {
    // libkestrava.so without a function: Register_kestrava, then Register_Kestrava, which exists.
    ScratchDir dir;
    const ProgramRun run = runProgram({"--no-default-plugins", "--plugin", kBin + "/libkestrava.so",
                                       "-o", dir.out("out.geojson"), kExamples},
                                      dir);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
    EXPECT_EQ(run.err.find("registration function"), std::string::npos) << run.err;
}

// ---- Malformed input never replaces an output ----

class MalformedInput : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedInput, ExitsWithTwoAndLeavesExistingOutputsAlone) {
    ScratchDir dir;
    writeFile(dir.out("out.geojson"), "previous route\n");
    writeFile(dir.out("out.svg"), "previous picture\n");
    const std::string input = kData + GetParam();
    const ProgramRun run = runProgram(
        {kFakePlugin, "-o", dir.out("out.geojson"), "--svg", dir.out("out.svg"), input}, dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(lineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(input), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir.out("out.geojson")), "previous route\n");
    EXPECT_EQ(readFile(dir.out("out.svg")), "previous picture\n");
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"out.geojson", "out.svg"}));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, MalformedInput,
                         ::testing::Values("empty.geojson", "truncated.geojson",
                                           "features_not_a_list.geojson", "prose.geojson",
                                           "no_such_file.geojson"));

// Every path below the output directory and the content of each file.
std::map<std::string, std::string> outputTree(const ScratchDir& dir) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(dir.out("")))
        tree[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "/";
    return tree;
}

// A shapefile takes one geometry type and the routes mix lines and points: they go into a
// folder of two shapefiles, which replaces only a folder of such files.
TEST(CommandLine, ShapefileOutputsThatCannotBeWrittenAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const ScratchDir&)> arrange;  ///< options
        std::vector<std::string> named;  ///< texts the one line must hold
    };
    const Case cases[] = {
        {"a single shapefile",
         [](const ScratchDir& dir) {
             writeFile(dir.out("out.shp"), "previous route\n");
             return std::vector<std::string>{"-o", dir.out("out.shp")};
         },
         {"out.shp: a shapefile holds one", "-f \"ESRI Shapefile\" -o FOLDER", ".gpkg"}},
        {"a folder with a file of someone else's",
         [](const ScratchDir& dir) {
             fs::create_directory(dir.out("shp"));
             writeFile(dir.out("shp/routes.shp"), "previous route\n");
             writeFile(dir.out("shp/notes.txt"), "my notes\n");
             return std::vector<std::string>{"-f", "ESRI Shapefile", "-o", dir.out("shp")};
         },
         {"-o ", "shp: the folder holds notes.txt, which this program does not write"}},
        {"a regular file",
         [](const ScratchDir& dir) {
             writeFile(dir.out("shp"), "previous route\n");
             return std::vector<std::string>{"-f", "ESRI Shapefile", "-o", dir.out("shp")};
         },
         {"-o ", "shp: that is not a folder"}},
        {"standard output",
         [](const ScratchDir&) { return std::vector<std::string>{"-f", "ESRI Shapefile"}; },
         {"-f ESRI Shapefile: a folder of shapefiles cannot go to standard output"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        std::vector<std::string> arguments = c.arrange(dir);
        const std::map<std::string, std::string> before = outputTree(dir);
        arguments.insert(arguments.begin(), kFakePlugin);
        arguments.push_back(kAnyTargets);
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        for (const std::string& text : c.named)
            EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(outputTree(dir), before);
    }
}

TEST(CommandLine, ShapefileFolderReplacesAnOldOutputFolderWhole) {
    ScratchDir dir;
    fs::create_directory(dir.out("shp"));
    for (const char* name : {"routes.shp", "routes.qix", "route_points.dbf"})
        writeFile(dir.out("shp") / name, "previous route\n");
    const ProgramRun run =
        runProgram({kFakePlugin, "-f", "ESRI Shapefile", "-o", dir.out("shp"), kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir.out("shp")))
        files.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const char* layer : {"routes", "route_points"})
        for (const char* suffix : {".shp", ".shx", ".dbf", ".prj", ".cpg"})
            expected.insert(std::string(layer) + suffix);
    EXPECT_EQ(files, expected);
    EXPECT_EQ(withGeometry(readOutput(dir.out("shp")), "Point").size(), 6u);
    EXPECT_EQ(dir.outputs(), std::set<std::string>{"shp"});
}

// A shapefile's text field holds 254 bytes: a longer text fails the run rather than being cut.
// The lines' "name" is compared with the GeoJSON output's (for a name of two-byte letters of
// 254 bytes, and one byte more).
TEST(CommandLine, ShapefileTextUpToItsFieldSizeIsKeptWholeAndLongerTextFailsTheRun) {
    std::string twoByteLetters;
    for (int i = 0; i < 127; ++i) twoByteLetters += "\xc3\xa9";  // "é"
    for (const std::string& name : {twoByteLetters, twoByteLetters + "x"}) {
        SCOPED_TRACE(std::to_string(name.size()) + " bytes");
        ScratchDir dir;
        writeFile(dir.in("named.geojson"),
                  "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
                  "\"id\":10,\"properties\":{\"name\":\"" + name + "\"},\"geometry\":{"
                  "\"type\":\"Point\",\"coordinates\":[9.5,46.25]}}]}\n");
        const ProgramRun geojson =
            runProgram({kFakePlugin, "-o", dir.in("named-out.geojson"), dir.in("named.geojson")},
                       dir);
        ASSERT_EQ(geojson.exitCode, 0) << geojson.err;
        const std::string expected =
            withGeometry(readOutput(dir.in("named-out.geojson")), "Line String").at(0)->text("name");
        fs::create_directory(dir.out("shp"));
        writeFile(dir.out("shp/routes.shp"), "previous route\n");
        const ProgramRun run = runProgram({kFakePlugin, "-f", "ESRI Shapefile", "-o",
                                           dir.out("shp"), dir.in("named.geojson")},
                                          dir);
        ASSERT_EQ(expected, name) << "the line's name is the input's";
        if (expected.size() <= 254) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            const Output output = readOutput(dir.out("shp"), kShapefileNames);
            const std::vector<const OutputFeature*> lines = withGeometry(output, "Line String");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0]->text("name"), expected);
        } else {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("target 10: its name is " + std::to_string(expected.size()) +
                                   " bytes long"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(readFile(dir.out("shp/routes.shp")), "previous route\n");
            EXPECT_EQ(outputTree(dir).size(), 2u) << "the old folder alone";
        }
    }
}

// ---- Writing a known route (stand-in driver) ----

// What the stand-in driver plans for tests/data/cli/fake_targets.geojson (worked out by hand from
// its rule): per vertex an action point, between vertices a plain waypoint half-way at 7.25 m.
struct ExpectedPoint {
    Coordinate position;
    bool action;
    int motionType;
    int index;
    int actionType;  ///< for action points
};

std::vector<ExpectedPoint> expectedRoute10() {
    const Coordinate v0{8.123456789012345, 47.98765432109876, 501.125, 0.0};
    const Coordinate v1{8.2, 47.9, 502.5, 0.0};
    const Coordinate v2{8.300000000000001, 47.80000000000001, 503.0, 0.0};
    auto half = [](const Coordinate& a, const Coordinate& b) {
        return Coordinate{(a.longitude + b.longitude) / 2, (a.latitude + b.latitude) / 2, 7.25,
                          0.0};
    };
    return {{v0, true, 0, 100, 10},
            {half(v0, v1), false, 4096, -1, 0},
            {v1, true, 1, 101, 11},
            {half(v1, v2), false, 4096, -1, 0},
            {v2, true, 2, 102, 12}};
}

const std::vector<ExpectedPoint> kRoute11 = {{{9.5, 46.25, 0.0, 0.0}, true, 0, 100, 10}};

void expectPoints(const std::vector<const OutputFeature*>& points, std::size_t first, int target,
                  const std::vector<ExpectedPoint>& expected, double tolerance) {
    ASSERT_GE(points.size(), first + expected.size());
    for (std::size_t seq = 0; seq < expected.size(); ++seq) {
        const OutputFeature& point = *points[first + seq];
        const ExpectedPoint& want = expected[seq];
        SCOPED_TRACE("target " + std::to_string(target) + " point " + std::to_string(seq));
        ASSERT_EQ(point.points.size(), 1u);
        EXPECT_NEAR(point.points[0].longitude, want.position.longitude, tolerance);
        EXPECT_NEAR(point.points[0].latitude, want.position.latitude, tolerance);
        EXPECT_NEAR(point.points[0].altitude, want.position.altitude,
                    within15Digits(want.position.altitude));
        EXPECT_EQ(point.number("target"), target);
        EXPECT_EQ(point.number("seq"), static_cast<double>(seq));
        EXPECT_EQ(point.text("kind"), want.action ? "action" : "waypoint");
        EXPECT_EQ(point.number("motionType"), want.motionType);
        EXPECT_EQ(point.number("index"), want.index);
        if (want.action)
            EXPECT_EQ(point.number("actionType"), want.actionType);
        else
            EXPECT_TRUE(point.hasNoValue("actionType"));
    }
}

TEST(KnownRoute, GeoJsonCarriesEveryPointAtFullPrecisionAndReportsFailedTargets) {
    ScratchDir dir;
    const ProgramRun run = runProgram(
        {kFakePlugin, "--orbit-radius", "37.5", "-o", dir.out("out.geojson"), kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "target 12: boom <&> here\ntarget 13: empty route\n");
    const Output output = readOutput(dir.out("out.geojson"));
    EXPECT_EQ(output.driver, "GeoJSON");
    // Each target's line, then its points: 10 (line + 5 points), 11 (line + 1 point).
    ASSERT_EQ(output.features.size(), 8u);
    const std::vector<ExpectedPoint> route10 = expectedRoute10();
    const OutputFeature& line10 = output.features[0];
    EXPECT_EQ(line10.geometry, "Line String");
    EXPECT_EQ(line10.number("target"), 10);
    EXPECT_EQ(line10.number("pointCount"), 5);
    EXPECT_EQ(line10.number("routeSpacing"), 12.5);
    EXPECT_TRUE(sameJsonText(line10.text("searchParams"), R"({"fake":true,"orbitRadius":37.5})"))
        << line10.text("searchParams");
    ASSERT_EQ(line10.points.size(), route10.size());
    for (std::size_t i = 0; i < route10.size(); ++i) {
        SCOPED_TRACE("line vertex " + std::to_string(i));
        expectSamePosition(line10.points[i], route10[i].position);
    }
    std::vector<const OutputFeature*> points;
    for (const OutputFeature& feature : output.features)
        if (feature.geometry == "Point") points.push_back(&feature);
    expectPoints(points, 0, 10, route10, 1e-13);
    // Its length along the ellipsoid, and the time it takes at the default 18 m/s: cruising all
    // the way, and speeding up and slowing down (18 / 2.5 + 2.8 s, the jerk's rise included)
    // once if its nearly straight corners cost nothing, at every point at most; its changes of
    // altitude are not counted.
    double length = 0.0;
    for (std::size_t i = 1; i < route10.size(); ++i) {
        double leg = 0.0;
        GeographicLib::Geodesic::WGS84().Inverse(
            route10[i - 1].position.latitude, route10[i - 1].position.longitude,
            route10[i].position.latitude, route10[i].position.longitude, leg);
        length += leg;
    }
    EXPECT_NEAR(line10.number("length"), length, 1e-6);
    EXPECT_GE(line10.number("duration"), length / 18.0 + 10.0 - 1e-6);
    EXPECT_LE(line10.number("duration"), length / 18.0 + 4 * 10.0);
    const OutputFeature& line11 = output.features[6];
    EXPECT_EQ(line11.number("target"), 11);
    EXPECT_EQ(line11.number("pointCount"), 1);
    EXPECT_TRUE(line11.isNull("routeSpacing"));
    EXPECT_EQ(line11.number("length"), 0.0);
    expectPoints(points, 5, 11, kRoute11, 1e-13);
    EXPECT_EQ(dir.outputs(), std::set<std::string>{"out.geojson"});
}

TEST(KnownRoute, TopSpeedCapsTheDuration) {
    ScratchDir dir;
    const ProgramRun run = runProgram(
        {kFakePlugin, "--max-speed", "10", "-o", dir.out("out.geojson"), kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1);
    const Output output = readOutput(dir.out("out.geojson"));
    ASSERT_FALSE(output.features.empty());
    const OutputFeature& line10 = output.features[0];
    // At 10 m/s instead of 18: 6.8 s to speed up and as long to slow down, once at least.
    const double length = line10.number("length");
    EXPECT_GE(line10.number("duration"), length / 10.0 + 6.8 - 1e-6);
    EXPECT_LE(line10.number("duration"), length / 10.0 + 4 * 6.8);
}

TEST(KnownRoute, WithoutOutputFileGeoJsonGoesToStandardOutputWithTheHostsOrbitRadius) {
    ScratchDir dir;
    // The progress bar goes to standard error, never into the routes.
    const ProgramRun run = runProgram({kFakePlugin, "--progress", kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("100 - done."), std::string::npos) << run.err;
    const Output output = readOutput(dir.io("out"));
    EXPECT_EQ(output.driver, "GeoJSON");
    ASSERT_EQ(output.features.size(), 8u);
    const std::string instruction = std::string(R"({"fake":true,"orbitRadius":)") +
                                    CPLString().Printf("%.17g", Vehicle::kDefaultOrbitRadius) + "}";
    EXPECT_TRUE(sameJsonText(output.features[0].text("searchParams"), instruction));
    // "-o -" is standard output too, in the format -f names.
    const ProgramRun dash = runProgram({kFakePlugin, "-f", "CSV", "-o", "-", kAnyTargets}, dir);
    EXPECT_EQ(dash.exitCode, 1);
    EXPECT_EQ(dash.out.compare(0, 4, "WKT,"), 0) << dash.out.substr(0, 80);
    EXPECT_EQ(dir.outputs(), std::set<std::string>{});
}

struct FormatCase {
    const char* extension;
    const char* driver;  ///< the OGR driver that reads it back
    double tolerance;    ///< degrees: formats that write 15 significant digits round
    bool routeFields = true;  ///< false where a route is only a name and its points (GPX)
    std::vector<std::string> options = {};  ///< further command-line options
    bool instructionAsJson = false;  ///< the driver rewrites JSON-looking text as JSON
    FieldNames renamed = {};         ///< fields the format stores under a short name
    bool onePointLines = true;       ///< false where a line of one point loses its geometry
    std::string name = "";           ///< what -o names; "out.EXTENSION" when empty

    std::string outputName() const { return name.empty() ? "out." + std::string(extension) : name; }
};


void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.extension; }

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EveryFormat, CarriesTheSameLinesPointsAndFields) {
    ScratchDir dir;
    const std::string path = dir.out(GetParam().outputName());
    std::vector<std::string> arguments = {kFakePlugin, "-o", path, kAnyTargets};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ProgramRun run = runProgram(arguments, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const Output output = readOutput(path, GetParam().renamed);
    EXPECT_EQ(output.driver, GetParam().driver);
    const std::vector<const OutputFeature*> lines = withGeometry(output, "Line String");
    const std::vector<const OutputFeature*> points = withGeometry(output, "Point");
    // GDAL's LIBKML writer leaves out a LineString of one point (target 11's).
    ASSERT_EQ(lines.size(), GetParam().onePointLines ? 2u : 1u);
    if (GetParam().routeFields) {
        EXPECT_EQ(lines[0]->number("target"), 10);
        EXPECT_EQ(lines[0]->number("pointCount"), 5);
        const std::string instruction = R"({"fake":true,"orbitRadius":50})";
        if (GetParam().instructionAsJson)
            EXPECT_TRUE(sameJsonText(lines[0]->text("searchParams"), instruction));
        else
            EXPECT_EQ(lines[0]->text("searchParams"), instruction);
        if (GetParam().onePointLines) {
            EXPECT_EQ(lines[1]->number("target"), 11);
        }
        // The lines keep their altitudes too (GPX keeps them only on its route points).
        const std::vector<ExpectedPoint> route10 = expectedRoute10();
        ASSERT_EQ(lines[0]->points.size(), route10.size());
        for (std::size_t i = 0; i < route10.size(); ++i)
            EXPECT_NEAR(lines[0]->points[i].altitude, route10[i].position.altitude, 1e-12) << i;
    } else {
        EXPECT_EQ(lines[0]->text("name"), "target 10");
        EXPECT_EQ(lines[1]->text("name"), "target 11");
        EXPECT_EQ(lines[0]->points.size(), 5u);
    }
    ASSERT_EQ(points.size(), 6u);
    expectPoints(points, 0, 10, expectedRoute10(), GetParam().tolerance);
    expectPoints(points, 5, 11, kRoute11, GetParam().tolerance);
    EXPECT_EQ(dir.outputs().count(GetParam().outputName()), 1u);
    for (const std::string& name : dir.outputs())
        EXPECT_EQ(name.find("kestrava-tmp"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(KnownRoute, EveryFormat,
                         ::testing::Values(FormatCase{"kml", "LIBKML", 1e-13},
                                           FormatCase{"kmz", "LIBKML", 1e-13, true, {}, false,
                                                      {}, false},
                                           FormatCase{"shp", "ESRI Shapefile", 0.0, true,
                                                      {"-f", "ESRI Shapefile"}, false,
                                                      kShapefileNames, true, "out"},
                                           FormatCase{"gpx", "GPX", 1e-13, false},
                                           FormatCase{"gpkg", "GPKG", 0.0},
                                           FormatCase{"csv", "CSV", 1e-13},
                                           // Without its index FlatGeobuf keeps the input order.
                                           FormatCase{"fgb", "FlatGeobuf", 0.0, true,
                                                      {"-lco", "SPATIAL_INDEX=NO"}},
                                           FormatCase{"geojsonl", "GeoJSONSeq", 1e-13, true, {},
                                                      true},
                                           FormatCase{"gml", "GML", 1e-13},
                                           FormatCase{"sqlite", "SQLite", 0.0}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.extension);
                         });

// Formats of several layers hold the lines and the points apart, each layer 3-D and typed.
struct LayeredCase {
    const char* name;
    std::vector<std::string> options;  ///< -f and the like
    const char* output;
    bool typedLayers;  ///< the layers declare their geometry type (KML's read back do not)
    bool exactFields;  ///< the layers hold the documented fields alone (KML adds its own)
    FieldNames renamed;
};

using FieldTypes = std::map<std::string, OGRFieldType>;

// The layer's fields by their documented names.
FieldTypes fieldTypes(OGRLayer& layer, const FieldNames& renamed) {
    FieldTypes types;
    const OGRFeatureDefn& definition = *layer.GetLayerDefn();
    for (int i = 0; i < definition.GetFieldCount(); ++i) {
        const std::string name = definition.GetFieldDefn(i)->GetNameRef();
        types[renamed.count(name) != 0 ? renamed.at(name) : name] =
            definition.GetFieldDefn(i)->GetType();
    }
    return types;
}

void expectLayer(OGRLayer& layer, OGRwkbGeometryType type, GIntBig features,
                 const FieldTypes& fields, const LayeredCase& c) {
    SCOPED_TRACE(layer.GetName());
    if (c.typedLayers) {
        EXPECT_EQ(layer.GetGeomType(), OGR_GT_SetZ(type));
    }
    EXPECT_EQ(layer.GetFeatureCount(), features);
    for (const auto& feature : layer) {
        if (const OGRGeometry* geometry = feature->GetGeometryRef()) {
            EXPECT_EQ(geometry->getGeometryType(), OGR_GT_SetZ(type));
        }
    }
    if (c.exactFields) {
        EXPECT_EQ(fieldTypes(layer, c.renamed), fields);
        return;
    }
    // KML's own fields come along; ours are there with their types ("name" is KML's "Name").
    for (const auto& [name, fieldType] : fields) {
        const int index = layer.GetLayerDefn()->GetFieldIndex(name.c_str());
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(layer.GetLayerDefn()->GetFieldDefn(index)->GetType(), fieldType) << name;
    }
}

TEST(KnownRoute, MultiLayerFormatsHoldRoutesAndRoutePointsApart) {
    const LayeredCase cases[] = {
        {"GeoPackage", {}, "out.gpkg", true, true, {}},
        {"SQLite", {}, "out.sqlite", true, true, {}},
        {"shapefile folder", {"-f", "ESRI Shapefile"}, "out", true, true, kShapefileNames},
        {"KML", {}, "out.kml", false, false, {}},
        {"LIBKML", {"-f", "LIBKML"}, "out.kml", false, false, {}},
        {"KMZ", {}, "out.kmz", false, false, {}},
    };
    const FieldTypes lineFields = {{"target", OFTString},     {"name", OFTString},
                                   {"searchParams", OFTString}, {"routeSpacing", OFTReal},
                                   {"pointCount", OFTInteger}, {"length", OFTReal},
                                   {"duration", OFTReal},      {"focalLength", OFTReal},
                                   {"status", OFTString},      {"reason", OFTString}};
    const FieldTypes pointFields = {{"target", OFTString},      {"seq", OFTInteger},
                                    {"kind", OFTString},        {"actionType", OFTInteger},
                                    {"motionType", OFTInteger}, {"index", OFTInteger}};
    for (const LayeredCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string path = dir.out(c.output);
        std::vector<std::string> arguments = {kFakePlugin, "-o", path, kAnyTargets};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
        ASSERT_TRUE(dataset);
        ASSERT_EQ(dataset->GetLayerCount(), 2);
        OGRLayer* routes = dataset->GetLayerByName("routes");
        OGRLayer* points = dataset->GetLayerByName("route_points");
        ASSERT_TRUE(routes != nullptr && points != nullptr);
        // A file holds the lines first (a folder's layers come in no order).
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(dataset->GetLayer(0), routes);
        }
        expectLayer(*routes, wkbLineString, 2, lineFields, c);
        expectLayer(*points, wkbPoint, 6, pointFields, c);
        EXPECT_LT(routes->GetLayerDefn()->GetFieldIndex("seq"), 0) << "no point fields on lines";
        EXPECT_LT(points->GetLayerDefn()->GetFieldIndex("pointCount"), 0)
            << "no line fields on points";
        EXPECT_EQ(dir.outputs(), std::set<std::string>{c.output});
    }
}

// CSV reads back typed: its .csvt travels with it.
TEST(KnownRoute, CsvIsTyped) {
    ScratchDir dir;
    ProgramRun run = runProgram({kFakePlugin, "-o", dir.out("out.csv"), kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"out.csv", "out.csvt", "out.prj"}));
    GDALDatasetUniquePtr csv(GDALDataset::Open(dir.out("out.csv").c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(csv);
    const OGRFeatureDefn& fields = *csv->GetLayer(0)->GetLayerDefn();
    EXPECT_EQ(fields.GetFieldDefn(fields.GetFieldIndex("seq"))->GetType(), OFTInteger);
    EXPECT_EQ(fields.GetFieldDefn(fields.GetFieldIndex("routeSpacing"))->GetType(), OFTReal);
}

// The text of a KML file, or of every KML document in a KMZ archive.
std::string kmlText(const std::string& path) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".kmz") != 0) return readFile(path);
    const std::string archive = "/vsizip/" + path;
    std::string text;
    const CPLStringList entries(VSIReadDirRecursive(archive.c_str()));
    for (int i = 0; i < entries.Count(); ++i) {
        GByte* data = nullptr;
        vsi_l_offset size = 0;
        const std::string entry = archive + "/" + entries[i];
        if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".kml") == 0 &&
            VSIIngestFile(nullptr, entry.c_str(), &data, &size, -1))
            text.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        VSIFree(data);
    }
    return text;
}

// Route altitudes are above mean sea level: every geometry says so, written by either driver.
TEST(KnownRoute, KmlAltitudesAreAbsoluteForEveryGeometry) {
    struct Case {
        const char* output;
        std::vector<std::string> options;
        std::size_t geometries;  ///< LIBKML leaves out target 11's line of one point
    };
    const Case cases[] = {{"out.kml", {}, 8}, {"out.kml", {"-f", "LIBKML"}, 7}, {"out.kmz", {}, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.output) + (c.options.empty() ? "" : " -f LIBKML"));
        ScratchDir dir;
        std::vector<std::string> arguments = {kFakePlugin, "-o", dir.out(c.output), kAnyTargets};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = runProgram(arguments, dir);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        const std::string kml = kmlText(dir.out(c.output));
        EXPECT_EQ(allMatches(kml, std::regex("<(LineString|Point)>")).size(), c.geometries);
        EXPECT_EQ(allMatches(kml, std::regex("<(LineString|Point)>\\s*<altitudeMode>absolute"
                                             "</altitudeMode>"))
                      .size(),
                  c.geometries);
    }
}

// -t_srs as in ogr2ogr: every line and point in the system asked for, here UTM zone 32 north,
// checked against GeographicLib's UTM of the WGS84 routes.
TEST(KnownRoute, TargetSrsWritesRoutesInThatSystem) {
    ScratchDir dir;
    const std::string wgs84 = dir.out("wgs84.gpkg"), utm = dir.out("utm.gpkg");
    ASSERT_EQ(runProgram({kFakePlugin, "-o", wgs84, kAnyTargets}, dir).exitCode, 1);
    ASSERT_EQ(runProgram({kFakePlugin, "-t_srs", "EPSG:32632", "-o", utm, kAnyTargets}, dir)
                  .exitCode,
              1);
    GDALDatasetUniquePtr dataset(GDALDataset::Open(utm.c_str(), GDAL_OF_VECTOR));
    ASSERT_TRUE(dataset);
    for (OGRLayer* layer : dataset->GetLayers()) {
        ASSERT_NE(layer->GetSpatialRef(), nullptr);
        EXPECT_STREQ(layer->GetSpatialRef()->GetAuthorityCode(nullptr), "32632");
    }
    const Output lonLat = readOutput(wgs84), projected = readOutput(utm);
    ASSERT_EQ(lonLat.features.size(), projected.features.size());
    ASSERT_FALSE(lonLat.features.empty());
    for (std::size_t i = 0; i < lonLat.features.size(); ++i) {
        const std::vector<Coordinate>& from = lonLat.features[i].points;
        const std::vector<Coordinate>& to = projected.features[i].points;
        ASSERT_EQ(from.size(), to.size());
        for (std::size_t k = 0; k < from.size(); ++k) {
            int zone = 0;
            bool north = false;
            double x = 0.0, y = 0.0;
            GeographicLib::UTMUPS::Forward(from[k].latitude, from[k].longitude, zone, north, x,
                                           y, 32);
            EXPECT_NEAR(to[k].longitude, x, 1e-3);
            EXPECT_NEAR(to[k].latitude, y, 1e-3);
            EXPECT_EQ(to[k].altitude, from[k].altitude);
        }
    }
}

TEST(KnownRoute, ExplicitFormatOverridesTheExtension) {
    ScratchDir dir;
    const ProgramRun run =
        runProgram({kFakePlugin, "-f", "GPKG", "-o", dir.out("out.dat"), kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(readOutput(dir.out("out.dat")).driver, "GPKG");
}

TEST(KnownRoute, SuccessfulRunReplacesEarlierOutputs) {
    ScratchDir dir;
    writeFile(dir.out("out.gpkg"), "previous route\n");
    writeFile(dir.out("out.svg"), "previous picture\n");
    const ProgramRun run = runProgram(
        {kFakePlugin, "-o", dir.out("out.gpkg"), "--svg", dir.out("out.svg"), kAnyTargets}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(withGeometry(readOutput(dir.out("out.gpkg")), "Point").size(), 6u);
    EXPECT_EQ(readFile(dir.out("out.svg")).compare(0, 5, "<?xml"), 0);
    EXPECT_EQ(dir.outputs(), (std::set<std::string>{"out.gpkg", "out.svg"}));
}

TEST(KnownRoute, LogLinesOfFailureAlwaysShowOthersOnlyWhenVerbose) {
    ScratchDir dir;
    const std::string input = kData + "log_lines.geojson";
    const ProgramRun quiet = runProgram({kFakePlugin, "-o", dir.out("out.geojson"), input}, dir);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    // After the target's id and name, without the time; with -v every line, as logged.
    EXPECT_EQ(quiet.err, "target 0 (pylon 7): [Failure] no tower\n");
    const ProgramRun verbose =
        runProgram({kFakePlugin, "-v", "-o", dir.out("out.geojson"), input}, dir);
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.err,
              "target 0 (pylon 7): 2024/01/02 03:04:05 [Warning] -> mind the gap\n"
              "target 0 (pylon 7): 2024/01/02 03:04:05 [Failure] -> no tower\n");
}

// A plug-in's failure line reaches the user without the names of the plug-in's functions, and
// is not followed by a second line saying that the route is empty.
TEST(KnownRoute, PluginFailureLineIsShownOnceWithoutInternalNames) {
    ScratchDir dir;
    writeFile(dir.in("failing.geojson"),
              R"({"type":"FeatureCollection","features":[{"type":"Feature","id":4,"properties":)"
              R"({"logFailure":"stripeCount: property has no value in )"
              R"(tq::cpl::msn::KestravaPlanner::planNormalRoute","empty":true},)"
              R"("geometry":{"type":"Point","coordinates":[8.5,47.25]}}]})");
    const ProgramRun run = runProgram(
        {kFakePlugin, "-o", dir.out("out.geojson"), dir.in("failing.geojson")}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "target 4: [Failure] stripeCount: property has no value\n"
                       "kestrava-plan: no target got a route, so no output was replaced\n");
    const ProgramRun verbose = runProgram(
        {kFakePlugin, "-v", "-o", dir.out("out.geojson"), dir.in("failing.geojson")}, dir);
    EXPECT_NE(verbose.err.find("in tq::cpl::msn::KestravaPlanner::planNormalRoute"),
              std::string::npos)
        << "-v shows the lines as logged";
}

// ---- Reading targets ----

std::map<std::string, Target> targetsById(const std::string& path) {
    std::map<std::string, Target> targets;
    for (InputTarget& input : readTargets(path)) targets[input.id] = input.target;
    return targets;
}

TEST(ReadTargets, AttributesBecomePropertiesOfTheirType) {
    const std::vector<InputTarget> targets = readTargets(kData + "properties.geojson");
    ASSERT_EQ(targets.size(), 2u);
    const PropertyMap first = targets[0].target.properties();
    EXPECT_EQ(first.at("k310SearchType"), Property(3));
    EXPECT_EQ(first.at("relativeHeight"), Property(120.5));
    EXPECT_EQ(first.at("urgent"), Property(true));
    EXPECT_EQ(first.at("label"), Property("T 7"));
    EXPECT_EQ(first.at("ironTowerLocation"), Property(std::vector<double>{8.5, 47.25, 431.5}));
    EXPECT_EQ(first.at("integerList"), Property(std::vector<double>{1, 2, 3}));
    EXPECT_EQ(first.at("big"), Property(5000000000.0));
    EXPECT_EQ(first.at("nested").type(), Property::Type::String);
    EXPECT_EQ(first.count("nothing"), 0u);
    // Attributes that a feature does not carry are not among its properties.
    const PropertyMap second = targets[1].target.properties();
    EXPECT_EQ(second.size(), 1u);
    EXPECT_EQ(second.at("k310SearchType"), Property(1));
}

TEST(ReadTargets, TextHoldingAJsonArrayOfNumbersBecomesAList) {
    const std::vector<InputTarget> targets = readTargets(kData + "targets.csv");
    ASSERT_EQ(targets.size(), 1u);
    const PropertyMap properties = targets[0].target.properties();
    EXPECT_EQ(properties.at("ironTowerLocation"), Property(std::vector<double>{8.49, 47.24, 430}));
    EXPECT_EQ(properties.at("note"), Property("plain text"));
    EXPECT_EQ(targets[0].target.shape().type(), GeometryType::PointZM);
}

struct ShapeCase {
    int type;
    std::vector<std::array<double, 3>> vertices;
};

TEST(ReadTargets, GeometriesBecomeShapesWithZAndTheDefaultM) {
    const std::vector<ShapeCase> expected = {
        {3001, {{8.5, 47.25, 0.0}}},
        {3001, {{8.5, 47.25, 430.5}}},
        {3002, {{8.5, 47.25, 1.0}, {8.6, 47.35, 2.0}}},
        {3003, {{8.0, 47.0, 0.0}, {8.1, 47.0, 0.0}, {8.1, 47.1, 0.0}, {8.0, 47.0, 0.0}}},
        {3004, {{8.0, 47.0, 0.0}, {8.5, 47.5, 0.0}}},
        {0, {}},
    };
    const std::vector<InputTarget> targets = readTargets(kData + "shapes.geojson");
    ASSERT_EQ(targets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("feature " + std::to_string(i));
        const Geometry& shape = targets[i].target.shape();
        EXPECT_EQ(targets[i].id, std::to_string(i));  // no ids: positions
        EXPECT_EQ(static_cast<int>(shape.type()), expected[i].type);
        ASSERT_EQ(shape.vertices().size(), expected[i].vertices.size());
        for (std::size_t k = 0; k < expected[i].vertices.size(); ++k) {
            EXPECT_EQ(shape.vertices()[k].longitude, expected[i].vertices[k][0]);
            EXPECT_EQ(shape.vertices()[k].latitude, expected[i].vertices[k][1]);
            EXPECT_EQ(shape.vertices()[k].altitude, expected[i].vertices[k][2]);
            EXPECT_EQ(shape.vertices()[k].measure, 631065600.0);
        }
    }
}

TEST(ReadTargets, FeatureIdsIdentifyTargets) {
    const std::map<std::string, Target> targets = targetsById(kData + "fake_targets.geojson");
    std::set<std::string> ids;
    for (const auto& entry : targets) ids.insert(entry.first);
    EXPECT_EQ(ids, (std::set<std::string>{"10", "11", "12", "13"}));
}

// ---- The real planner: the program writes what the driver returned ----

PlannerDriver& inProcessDriver() {
    Register_Kestrava();
    Register_Dovetail();
    Register_Quillon();
    PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    EXPECT_NE(driver, nullptr);
    return *driver;
}

struct PlannerCase {
    const char* name;
    std::string input;
    std::optional<double> orbitRadius;
};

void PrintTo(const PlannerCase& c, std::ostream* os) { *os << c.name; }

class RealPlanner : public ::testing::TestWithParam<PlannerCase> {};

void expectSameRoute(const PlannedTarget& planned, const OutputFeature& line,
                     const std::vector<const OutputFeature*>& points) {
    const Route route = planned.plan.path();
    EXPECT_EQ(line.number("pointCount"), route.count());
    const PropertyMap routeProperties = route.properties();
    if (routeProperties.count("searchParams") != 0)
        EXPECT_TRUE(sameJsonText(line.text("searchParams"),
                                 routeProperties.at("searchParams").getAsString()))
            << line.text("searchParams");
    else
        EXPECT_TRUE(line.isNull("searchParams"));
    if (routeProperties.count("focalLength") != 0)
        EXPECT_EQ(line.number("focalLength"), routeProperties.at("focalLength").getAsDouble());
    else
        EXPECT_TRUE(line.isNull("focalLength"));
    const PropertyMap targetProperties = planned.target.properties();
    if (targetProperties.count("routeSpacing") != 0)
        EXPECT_NEAR(line.number("routeSpacing"), targetProperties.at("routeSpacing").getAsDouble(),
                    within15Digits(targetProperties.at("routeSpacing").getAsDouble()));
    else
        EXPECT_TRUE(line.isNull("routeSpacing"));
    ASSERT_EQ(points.size(), static_cast<std::size_t>(route.count()));
    ASSERT_EQ(line.points.size(), points.size());
    for (int i = 0; i < route.count(); ++i) {
        const Waypoint point = route.at(i);
        const OutputFeature& written = *points[static_cast<std::size_t>(i)];
        SCOPED_TRACE("target " + planned.id + " point " + std::to_string(i));
        expectSamePosition(written.points[0], point.position());
        expectSamePosition(line.points[static_cast<std::size_t>(i)], point.position());
        const bool action = point.entityType() == "ENT_Actpoint";
        EXPECT_EQ(written.text("kind"), action ? "action" : "waypoint");
        const PropertyMap properties = point.properties();
        EXPECT_EQ(written.number("motionType"), properties.at("motionType").getAsGInt32());
        EXPECT_EQ(written.number("index"), properties.at("index").getAsGInt32());
        if (action)
            EXPECT_EQ(written.number("actionType"), properties.at("actionType").getAsGInt32());
        else
            EXPECT_TRUE(written.hasNoValue("actionType"));
    }
}

TEST_P(RealPlanner, WritesWhatTheDriverReturnsAndReportsWhatItRejects) {
    const PlannerCase& param = GetParam();
    ScratchDir dir;
    std::vector<std::string> arguments = {"-o", dir.out("out.geojson"), param.input};
    if (param.orbitRadius) {
        arguments.push_back("--orbit-radius");
        arguments.push_back(CPLString().Printf("%.17g", *param.orbitRadius));
    }
    const ProgramRun run = runProgram(arguments, dir);
    ASSERT_NE(run.exitCode, -1) << "the program crashed";
    std::vector<InputTarget> inputs = readTargets(param.input);
    std::set<std::string> failedAsRead;
    for (const InputTarget& input : inputs)
        if (!input.failure.empty()) failedAsRead.insert(input.id);
    std::vector<PlannedTarget> planned =
        planTargets(inProcessDriver(), std::move(inputs), param.orbitRadius);
    // The host refuses some targets before planning them (its checks have tests of their own);
    // a target refused as it was read keeps that reason.
    for (PlannedTarget& target : planned)
        if (failedAsRead.count(target.id) == 0)
            if (std::optional<std::string> problem = checkTarget(target.target, CheckLimits{}))
                target.failure = *problem;
    // A run in which no target got a route writes no output at all.
    const bool anyRoute = std::any_of(planned.begin(), planned.end(),
                                      [](const PlannedTarget& t) { return t.succeeded(); });
    EXPECT_EQ(fs::exists(dir.out("out.geojson")), anyRoute);
    const Output output = anyRoute ? readOutput(dir.out("out.geojson")) : Output{};
    std::string expectedFailures;
    std::size_t next = 0;
    for (const PlannedTarget& target : planned) {
        if (!target.succeeded()) {
            expectedFailures +=
                "target " + target.id + ": " + target.failure + "\n";
            continue;
        }
        ASSERT_LT(next, output.features.size());
        const OutputFeature& line = output.features[next];
        EXPECT_EQ(line.text("target"), target.id);
        const std::size_t count = static_cast<std::size_t>(target.plan.path().count());
        ASSERT_LE(next + 1 + count, output.features.size());
        std::vector<const OutputFeature*> points;
        for (std::size_t i = 0; i < count; ++i) points.push_back(&output.features[next + 1 + i]);
        expectSameRoute(target, line, points);
        next += 1 + count;
    }
    EXPECT_EQ(next, output.features.size());
    EXPECT_EQ(run.exitCode, expectedFailures.empty() ? 0 : 1) << run.err;
    // The program's stderr also carries the plug-in's failure lines ("target ID: [Failure] ...");
    // the other target lines are the program's own.
    std::string targetLines;
    std::istringstream lines(run.err);
    const std::regex pluginLine("^target [^:]*: \\[");
    for (std::string text; std::getline(lines, text);)
        if (text.compare(0, 7, "target ") == 0 && !std::regex_search(text, pluginLine))
            targetLines += text + "\n";
    EXPECT_EQ(targetLines, expectedFailures);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, RealPlanner,
    ::testing::Values(PlannerCase{"Examples", kExamples, std::nullopt},
                      PlannerCase{"ExamplesWithWideTurns", kExamples, 80.0},
                      PlannerCase{"OddValues", kData + "odd_values.geojson", std::nullopt}),
    [](const ::testing::TestParamInfo<PlannerCase>& info) { return std::string(info.param.name); });

TEST(Examples, CoverEverySearchTypeSeveralStripeCountsAndATowerWithAnAnchor150MetresAway) {
    std::set<int> searchTypes;
    std::set<int> stripeCounts;
    bool anchorAt150 = false;
    for (const InputTarget& input : readTargets(kExamples)) {
        const PropertyMap properties = input.target.properties();
        const int type = properties.at("k310SearchType").getAsGInt32();
        searchTypes.insert(type);
        if (type != 3) continue;
        stripeCounts.insert(properties.at("stripeCount").getAsGInt32());
        const std::vector<double> tower = properties.at("ironTowerLocation").getAsDoubles();
        const Coordinate& anchor = input.target.shape().vertices().at(0);
        double metres = 0.0;
        GeographicLib::Geodesic::WGS84().Inverse(tower[1], tower[0], anchor.latitude,
                                                 anchor.longitude, metres);
        anchorAt150 = anchorAt150 || std::abs(metres - 150.0) < 0.5;
    }
    EXPECT_EQ(searchTypes, (std::set<int>{1, 2, 3, 4}));
    EXPECT_GE(stripeCounts.size(), 3u);
    EXPECT_TRUE(anchorAt150);
}

// ---- The picture ----

// A tower route in miniature: tower, anchor 150 m from it along 60 degrees, two stripes of two
// action points joined by one plain turn point.
PlannedTarget miniatureRoute() {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    const double towerLon = 8.61, towerLat = 47.42;
    auto at = [&](double metres, double azimuth) {
        double lat = 0.0, lon = 0.0;
        earth.Direct(towerLat, towerLon, azimuth, metres, lat, lon);
        return Coordinate{lon, lat, 570.0, kDefaultMeasure};
    };
    PlannedTarget planned;
    planned.id = "41";
    planned.target.shape() = Geometry(GeometryType::PointZM, {at(150.0, 60.0)});
    planned.target.properties()["ironTowerLocation"] =
        std::vector<double>{towerLon, towerLat, 452.0};
    planned.target.properties()["k310SearchType"] = 3;
    Route route = planned.plan.path();
    const Coordinate stripe[4] = {at(100.0, 50.0), at(700.0, 55.0), at(700.0, 60.0),
                                  at(100.0, 70.0)};
    route.append(Actpoint(stripe[0], 0, 0, EulerAngles{}, -1, Coordinate{}));
    route.append(Actpoint(stripe[1], 0, 0, EulerAngles{}, -1, Coordinate{}));
    route.append(Waypoint(at(760.0, 57.5)));
    route.append(Actpoint(stripe[2], 0, 0, EulerAngles{}, -1, Coordinate{}));
    route.append(Actpoint(stripe[3], 0, 0, EulerAngles{}, -1, Coordinate{}));
    return planned;
}


std::array<double, 2> markerAt(const std::string& svg, const std::string& cssClass) {
    std::smatch match;
    const std::regex pattern("<g class=\"" + cssClass +
                             "\" transform=\"translate\\(([-0-9.]+),([-0-9.]+)\\)");
    EXPECT_TRUE(std::regex_search(svg, match, pattern)) << cssClass;
    return {std::stod(match[1]), std::stod(match[2])};
}

TEST(Picture, DrawsStripesTurnsArrowsAndLandmarksToScaleWithNorthUp) {
    PlannedTarget failed;
    failed.id = "7";
    failed.failure = "no tower <here> & there";
    std::vector<PlannedTarget> targets;
    targets.push_back(miniatureRoute());
    targets.push_back(std::move(failed));
    const std::string svg = svgDocument(targets);
    const std::vector<std::smatch> panels = allMatches(
        svg,
        std::regex(
            "<g class=\"panel\" data-target=\"(\\d+)\" data-metres-per-pixel=\"([0-9.e-]+)\""));
    // The failed target's panel comes first.
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0][1], "7");
    EXPECT_EQ(panels[1][1], "41");
    const std::string first = svg.substr(panels[1].position());
    const double metresPerPixel = std::stod(panels[1][2]);

    // Two stripes between action points, one turn through the plain point.
    EXPECT_EQ(allMatches(first, std::regex("<polyline class=\"stripe\"")).size(), 2u);
    EXPECT_EQ(allMatches(first, std::regex("<polyline class=\"turn\"")).size(), 1u);

    // Tower and anchor 150 m apart on the picture's scale; the anchor lies 60 degrees east of
    // north of the tower, with north up (SVG y grows downwards).
    const auto tower = markerAt(first, "tower");
    const auto anchor = markerAt(first, "anchor");
    const double dx = anchor[0] - tower[0], dy = anchor[1] - tower[1];
    EXPECT_NEAR(std::hypot(dx, dy) * metresPerPixel, 150.0, 0.5);
    EXPECT_NEAR(std::atan2(dx, -dy) * 180.0 / M_PI, 60.0, 0.5);

    // The first arrow points along the first stripe, flown from its near point outwards.
    std::smatch arrow;
    ASSERT_TRUE(
        std::regex_search(first, arrow, std::regex("class=\"arrow\"[^>]*rotate\\(([-0-9.]+)\\)")));
    const double azimuth = 90.0 + std::stod(arrow[1]);  // SVG angle from east, clockwise
    double stripeAzimuth = 0.0, unused = 0.0;
    const Route route = miniatureRoute().plan.path();
    GeographicLib::Geodesic::WGS84().Inverse(
        route.at(0).position().latitude, route.at(0).position().longitude,
        route.at(1).position().latitude, route.at(1).position().longitude, stripeAzimuth, unused);
    EXPECT_NEAR(azimuth, stripeAzimuth, 1.0);

    // The scale bar is as long as it says.
    std::smatch bar;
    ASSERT_TRUE(std::regex_search(
        first, bar,
        std::regex("<g class=\"scale-bar\" data-metres=\"([0-9.]+)\"><line x1=\"([0-9.]+)\" "
                   "y1=\"[0-9.]+\" x2=\"([0-9.]+)\"[\\s\\S]*?<text[^>]*>([^<]+)</text>")));
    const double labelled = std::stod(bar[1]);
    EXPECT_NEAR((std::stod(bar[3]) - std::stod(bar[2])) * metresPerPixel, labelled, 0.05);
    EXPECT_EQ(bar[4].str(), labelled >= 1000 ? CPLString().Printf("%g km", labelled / 1000)
                                             : CPLString().Printf("%g m", labelled));
    EXPECT_NE(first.find("class=\"north-arrow\""), std::string::npos);
    EXPECT_NE(first.find("class=\"start\""), std::string::npos);
    EXPECT_NE(first.find("class=\"end\""), std::string::npos);

    // A target without a route says why, its text escaped.
    EXPECT_NE(svg.find("no route: no tower &lt;here&gt; &amp; there"), std::string::npos);
}

TEST(Picture, ProgramDrawsOnePanelPerTarget) {
    ScratchDir dir;
    const ProgramRun run =
        runProgram({"-o", dir.out("out.geojson"), "--svg", dir.out("out.svg"), kExamples}, dir);
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
    const std::string svg = readFile(dir.out("out.svg"));
    std::vector<std::string> ids;
    for (const std::smatch& panel :
         allMatches(svg, std::regex("<g class=\"panel\" data-target=\"(\\d+)\"")))
        ids.push_back(panel[1]);
    std::vector<std::string> expected;
    for (const InputTarget& input : readTargets(kExamples))
        expected.push_back(input.id);
    EXPECT_EQ(ids, expected);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// ---- Batches ----

// A batch of `count` targets for the stand-in driver, several chunks long: every 7th fails with
// its own message, every 11th gets an empty route, the others a two-vertex line (3 points).
// Returns the path and the expected standard error, in input order.
std::pair<std::string, std::string> writeBatch(const ScratchDir& dir, int count) {
    std::string json = "{\"type\":\"FeatureCollection\",\"features\":[\n";
    std::string expectedErr;
    for (int i = 0; i < count; ++i) {
        std::string properties;
        if (i % 7 == 3) {
            properties = "\"fail\":\"boom " + std::to_string(i) + "\"";
            expectedErr += "target " + std::to_string(i) + ": boom " + std::to_string(i) + "\n";
        } else if (i % 11 == 5) {
            properties = "\"empty\":true";
            expectedErr += "target " + std::to_string(i) + ": empty route\n";
        }
        const double lon = 8.0 + 0.001 * i;
        json += std::string(i == 0 ? "" : ",\n") + "{\"type\":\"Feature\",\"id\":" +
                std::to_string(i) + ",\"properties\":{" + properties +
                "},\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[" +
                std::to_string(lon) + ",47.0,500],[" + std::to_string(lon) + ",47.01,510]]}}";
    }
    json += "\n]}\n";
    const std::string path = dir.in("batch.geojson").string();
    writeFile(path, json);
    return {path, expectedErr};
}

TEST(Batch, OutputAndMessagesAreInInputOrderWhateverTheNumberOfThreads) {
    ScratchDir dir;
    const int count = 1500;
    const auto [input, expectedErr] = writeBatch(dir, count);
    std::string reference;
    for (const char* jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string output = dir.out(std::string("j") + jobs + ".geojson");
        const ProgramRun run = runProgram({kFakePlugin, "-j", jobs, "-o", output, input}, dir);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, expectedErr);
        const std::string written = readFile(output);
        if (reference.empty()) {
            reference = written;
            // Each planned target's line and its points, targets in input order.
            std::vector<double> targets;
            for (const OutputFeature& feature : readOutput(output).features)
                if (feature.geometry == "Line String") targets.push_back(feature.number("target"));
            std::vector<double> expected;
            for (int i = 0; i < count; ++i)
                if (i % 7 != 3 && i % 11 != 5) expected.push_back(i);
            EXPECT_EQ(targets, expected);
        } else {
            EXPECT_TRUE(written == reference) << "differs from the output of -j 1";
        }
    }
}

TEST(Batch, ProgressBarOnlyWhenAskedOrOnATerminalAndNeverWithQuiet) {
    ScratchDir dir;
    const auto [input, expectedErr] = writeBatch(dir, 600);
    const ProgramRun shown =
        runProgram({kFakePlugin, "--progress", "-o", dir.out("a.geojson"), input}, dir);
    EXPECT_EQ(shown.exitCode, 1);
    // The bar's ticks, with each message on a line of its own between them.
    std::string ticks;
    std::string messages;
    std::istringstream lines(shown.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("target ", 0) == 0)
            messages += line + "\n";
        else
            ticks += line;
    }
    EXPECT_EQ(ticks, "0...10...20...30...40...50...60...70...80...90...100 - done.") << shown.err;
    EXPECT_EQ(messages, expectedErr);
    // Standard error is a file here, not a terminal: no bar unless asked for; -q wins.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--progress", "-q"}}) {
        std::vector<std::string> arguments = {kFakePlugin, "-o", dir.out("b.geojson"), input};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ProgramRun quiet = runProgram(arguments, dir);
        EXPECT_EQ(quiet.exitCode, 1);
        EXPECT_EQ(quiet.err, expectedErr);
    }
}

// Eight panels for 30 targets of which 7 fail: the failed ones take the panels first, the
// first planned target the one left.
TEST(Batch, PictureDrawsFailedTargetsFirstAndSaysHowManyMoreThereAre) {
    ScratchDir dir;
    const auto [input, expectedErr] = writeBatch(dir, 30);
    const ProgramRun run = runProgram({kFakePlugin, "--svg-max-panels", "8", "-o",
                                       dir.out("a.geojson"), "--svg", dir.out("a.svg"), input},
                                      dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string svg = readFile(dir.out("a.svg"));
    std::vector<std::string> ids;
    for (const std::smatch& panel :
         allMatches(svg, std::regex("<g class=\"panel\" data-target=\"(\\d+)\"")))
        ids.push_back(panel[1]);
    std::vector<std::string> expected;
    for (int i = 0; i < 30; ++i)
        if (i % 7 == 3 || i % 11 == 5) expected.push_back(std::to_string(i));
    expected.push_back("0");
    EXPECT_EQ(ids, expected);
    EXPECT_NE(svg.find("22 more targets not drawn"), std::string::npos);
}

}  // namespace
}  // namespace tq::cpl::msn
