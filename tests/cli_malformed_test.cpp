// Malformed and hostile inputs to the command-line host kestrava-plan, one table. The inputs are
// made here at run time. Every run must end within seconds, by an exit and not a signal, with
// the documented code and message:
// - an input that cannot be read exits 2 with one line naming the file, and an existing output
//   file is left exactly as it was;
// - a readable input exits 0, or 1 with "target ID: reason" for every target without a route,
//   and the output is replaced by a complete file holding the routes that were planned.
// No temporary file may be left beside the output either way.

#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include "program_run.h"

namespace tq::cpl::msn {
namespace {

namespace fs = std::filesystem;
using testing::kSecondsPerRun;
using testing::lineCount;
using testing::ProgramRun;
using testing::readFile;
using testing::runProgram;
using testing::ScratchDir;
using testing::writeFile;

const std::string kPreviousOutput = "previous route\n";

// ---- Checking a run ----

bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream lines(text);
    for (std::string each; std::getline(lines, each);)
        if (each == line) return true;
    return false;
}

// The route features (those with a "pointCount") of a file that OGR reads; -1 when it cannot.
int routeFeatureCount(const fs::path& path) {
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr));
    if (!dataset) return -1;
    int routes = 0;
    for (OGRLayer* layer : dataset->GetLayers()) {
        for (const auto& feature : *layer) {
            const int field = feature->GetFieldIndex("pointCount");
            if (field >= 0 && feature->IsFieldSetAndNotNull(field)) ++routes;
        }
    }
    return routes;
}

// ---- Inputs ----

std::string collection(const std::string& features) {
    return R"({"type":"FeatureCollection","features":[)" + features + "]}";
}

// A tower target that plans a route; `extra` adds or overrides properties (JSON members).
std::string towerFeature(const std::string& extra = "",
                         const std::string& geometry =
                             R"(,"geometry":{"type":"Point","coordinates":[116.3,39.9]})") {
    std::string properties =
        R"("k310SearchType":3,"ironTowerLocation":[116.3,39.90135,40],"relativeHeight":100,)"
        R"("datumElevation":20,"stripeCount":3)";
    return R"({"type":"Feature","properties":{)" + properties + extra + "}" + geometry + "}";
}

std::string emptyFile() { return ""; }

std::string truncatedJson() {
    const std::string whole = collection(towerFeature() + "," + towerFeature());
    return whole.substr(0, whole.size() / 2);
}

// Pseudo-random bytes of every value, NUL included (a fixed linear congruential sequence).
std::string binaryBytes() {
    std::string bytes(4096, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string wrongAttributeTypes() {
    return collection(towerFeature(
        R"(,"stripeCount":"three","relativeHeight":true,"ironTowerLocation":"north",)"
        R"("featureSize":[1,2],"uavSpeed":{"value":18})"));
}

// 10 MiB: more than the 10^7 characters that GDAL's GeoJSON reader takes in one string.
std::string tenMegabyteString() {
    return collection(towerFeature(R"(,"featureSize":")" + std::string(10 << 20, 'x') + "\""));
}

// Just under that limit, in a setting the planner reads (it cannot be read as a number).
std::string nearlyTenMegabyteString() {
    return collection(towerFeature(R"(,"featureSize":")" + std::string(9900000, '7') + "x\""));
}

std::string hundredThousandElementList() {
    std::string list = "[116.3,39.90135,40,0";
    for (int i = 4; i < 100000; ++i) list += ",0.5";
    return collection(towerFeature(R"(,"ironTowerLocation":)" + list + "]"));
}

std::string deeplyNestedArray() {
    const int depth = 100000;
    return collection(
        towerFeature(R"(,"stripeCount":)" + std::string(depth, '[') + std::string(depth, ']')));
}

std::string featureWithoutGeometry() { return collection(towerFeature("", "")); }

std::string unknownSearchType() { return collection(towerFeature(R"(,"k310SearchType":7)")); }

// Area searches of one point each: cheap to plan, so that the run measures reading and writing.
std::string hundredThousandFeatures() {
    std::string features;
    for (int i = 0; i < 100000; ++i) {
        if (i > 0) features += ",";
        features += R"({"type":"Feature","properties":{"k310SearchType":1},)"
                    R"("geometry":{"type":"Point","coordinates":[)" +
                    std::to_string(116.0 + i * 1e-5) + ",39.9]}}";
    }
    return collection(features);
}

// ---- The table ----

enum class Outcome {
    Unreadable,  ///< exit 2, one line naming the file, output untouched
    TargetFails, ///< exit 1, the reason on standard error, output replaced
    Planned,     ///< exit 0, nothing on standard error, output replaced
};

// The line for nearlyTenMegabyteString(): the message quotes the value cut short.
const std::string kCutFeatureSizeLine =
    "target 0: featureSize: \"" + std::string(40, '7') + "...\" is not a number";

struct MalformedCase {
    const char* name;
    std::string (*content)();
    Outcome outcome;
    const char* reason;  ///< for TargetFails: the line reporting the target
    int routes;          ///< for readable inputs: route features in the output
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedInput : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedInput, EndsQuicklyWithTheDocumentedCodeAndMessageAndNoDamagedOutput) {
    const MalformedCase& c = GetParam();
    ScratchDir dir;
    const fs::path input = dir.in(std::string(c.name) + ".geojson");
    writeFile(input, c.content());
    const fs::path output = dir.out("routes.geojson");
    writeFile(output, kPreviousOutput);

    const ProgramRun run = runProgram({"-o", output.string(), input.string()}, dir);
    ASSERT_FALSE(run.timedOut) << "still running after " << kSecondsPerRun << " s";
    EXPECT_LT(run.seconds, kSecondsPerRun);
    ASSERT_NE(run.exitCode, -1) << "ended by a signal; standard error:\n" << run.err;
    EXPECT_EQ(dir.outputs(), std::set<std::string>{"routes.geojson"}) << "temporaries left";

    switch (c.outcome) {
        case Outcome::Unreadable:
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(lineCount(run.err), 1) << run.err.substr(0, 2000);
            EXPECT_NE(run.err.find(input.string()), std::string::npos) << run.err.substr(0, 2000);
            EXPECT_EQ(readFile(output), kPreviousOutput);
            break;
        case Outcome::TargetFails:
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(hasLine(run.err, c.reason)) << run.err.substr(0, 2000);
            // No target got a route: the old output is not replaced by an empty one.
            if (c.routes == 0)
                EXPECT_EQ(readFile(output), kPreviousOutput);
            else
                EXPECT_EQ(routeFeatureCount(output), c.routes);
            break;
        case Outcome::Planned:
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(routeFeatureCount(output), c.routes);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, MalformedInput,
    ::testing::Values(
        MalformedCase{"EmptyFile", emptyFile, Outcome::Unreadable, "", 0},
        MalformedCase{"TruncatedJson", truncatedJson, Outcome::Unreadable, "", 0},
        MalformedCase{"BinaryBytes", binaryBytes, Outcome::Unreadable, "", 0},
        // "relativeHeight" true reads as 1 m, below the lowest height flown.
        MalformedCase{"WrongAttributeTypes", wrongAttributeTypes, Outcome::TargetFails,
                      "target 0: relativeHeight: true must be within [10, 500] (metres above the "
                      "datum; --max-height 500)",
                      0},
        MalformedCase{"TenMegabyteString", tenMegabyteString, Outcome::Unreadable, "", 0},
        MalformedCase{"NearlyTenMegabyteStringInASetting", nearlyTenMegabyteString,
                      Outcome::TargetFails,
                      kCutFeatureSizeLine.c_str(), 0},
        MalformedCase{"HundredThousandElementList", hundredThousandElementList,
                      Outcome::Planned, "", 1},
        MalformedCase{"DeeplyNestedArray", deeplyNestedArray, Outcome::Unreadable, "", 0},
        MalformedCase{"FeatureWithoutGeometry", featureWithoutGeometry, Outcome::TargetFails,
                      "target 0: it has no geometry", 0},
        MalformedCase{"UnknownSearchType", unknownSearchType, Outcome::TargetFails,
                      "target 0: Invalid k310SearchType is 7", 0},
        MalformedCase{"HundredThousandFeatures", hundredThousandFeatures, Outcome::Planned, "",
                      100000}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
}  // namespace tq::cpl::msn
