// Fuzz target of the command-line host's whole path: every input is one target file, read with
// TargetSource, planned with the Kestrava driver (and its siblings) registered in-process,
// written with RouteSink in one or two of the formats the program writes and drawn with
// SvgPicture, all in /vsimem/, and made into missions of both formats. The program must hold up
// whatever the file holds: no crash, no exception other than RunError, every number of every
// output finite when read back with OGR, the SVG picture well-formed XML with finite numbers in
// its attributes, and every mission either refused with a reason or free of NaN, infinity and
// null, a plan JSON and a waypoints file of twelve fields a line. With an endurance the targets
// also go through the sortie stage as the program runs it (launch sites read from a file made
// of the input's bytes, checked as the program checks them): every target must come out once,
// every sortie's duration and length be finite, and its mission pass the same checks.
// A RunError is an expected outcome: a file that is no target source, launch sites the program
// refuses, or an output GDAL refuses.
//
// Input layout (see also make_program_corpus.py):
//   u8  bit 0: the file is CSV (targets.csv), else GeoJSON (targets.geojson);
//       bits 1-3: the first output format (index into kFormats, modulo its size);
//       bits 4-6: k, the second format is kFormats[(first + 1 + k) % size], none when that is
//       the first again; bit 7: the picture draws at most two panels (else one per target)
//   u8  bits 0-2: the orbit radius, index into kOrbitRadii; bit 3: missions for PX4, else
//       ArduPilot; bit 4: the routes' altitudes are ellipsoid heights
//   u8  sorties: bits 0-1: the endurance, index into kEndurances (the first: no sorties);
//       bits 2-3: --max-mission-items, index into kMissionItems; bits 4-5: n, the number of
//       launch sites; bit 6: every sortie launches from --home 8.5,47.25,430; bit 7: a
//       transit speed of 5 m/s
//   n × 24 bytes: each launch site's longitude, latitude and height, three little-endian
//       doubles, whatever they hold (NaN, infinity, 1e300)
//   the rest: the file's bytes

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <cpl_json.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/flight/flight_builder.h"
#include "cli/kestrava_plan/flight/target_flights.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/pipeline/stage_settings.h"
#include "cli/kestrava_plan/sorties/sortie_run.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sinks/mission/mission_formats.h"
#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/checks/target_checks.h"
#include "cli/kestrava_plan/sinks/picture/route_svg.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/source/target_reader.h"
#include "fuzz/output_check.h"
#include "fuzz/text_checks.h"
#include "host/planner.h"
#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"
#include "siblings/sibling_planners.h"

namespace tq::cpl::msn::fuzz {
namespace {

// ---- Bounds ----
// One input must stay cheap, or the fuzzer spends its time on a few huge routes: a turn between
// stripes may hold up to 10 000 points (the host's limit), so every stripe may cost that much.
// Inputs past these bounds are skipped; they exercise nothing that smaller ones do not.

/// More features than this and the input is skipped.
constexpr std::size_t kMaxTargets = 32;
/// More stripes than this over all targets (counting the stripe counts that the planner takes,
/// 1 to 100 000) and the input is skipped.
constexpr long kMaxStripes = 32;
/// Routes of more points than this in all are planned but neither written nor drawn: writing
/// costs per point, and every format writes the thousandth point as it writes the tenth.
constexpr long kMaxWrittenPoints = 20000;
/// The stripe counts the planner takes; it refuses the others before it builds anything.
constexpr int kLargestStripeCount = 100000;

const char* const kDirectory = "/vsimem/kestrava-fuzz";

struct Format {
    const char* driver;
    const char* extension;
};

const Format kFormats[] = {{"GeoJSON", "geojson"}, {"GeoJSONSeq", "geojsonl"}, {"CSV", "csv"},
                           {"GPKG", "gpkg"},       {"KML", "kml"},             {"GPX", "gpx"},
                           {"FlatGeobuf", "fgb"}};
constexpr std::size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

// What --orbit-radius accepts: nothing (the host's default) or a finite number, at least 0.
const std::optional<double> kOrbitRadii[] = {std::nullopt, 0.0,  1e-6, 10.0,
                                             60.0,         500.0, 1e5,  1e300};

// What --endurance takes, from a battery that allows no target to one that never binds.
const std::optional<double> kEndurances[] = {std::nullopt, 600.0, 1800.0, 1e9};
// What --max-mission-items takes.
const std::size_t kMissionItems[] = {700, 60, 1000000000, 1};
constexpr std::size_t kSiteBytes = 3 * sizeof(double);

struct ProgramInput {
    std::string path;  ///< where the file goes in /vsimem/
    std::vector<const Format*> formats;
    std::size_t maxPanels = kMaxTargets;
    std::optional<double> orbitRadius;
    FlightSettings flights;
    Firmware firmware = Firmware::ArduPilot;
    Options options;  ///< the sorties' options, --home and the firmware as the program gets them
    std::vector<std::array<double, 3>> sites;  ///< longitude, latitude, height
    std::vector<GByte> file;
};

// ---- Process ----

[[noreturn]] void reportFinding(const std::string& what) {
    std::fprintf(stderr, "kestrava program fuzz finding: %s\n", what.c_str());
    std::abort();
}

// Log lines are expected for most inputs; they would only slow the fuzzer down.
void CPL_STDCALL dropLogLine(CPLErr, CPLErrorNum, const char*) {}

// Only the drivers of the formats the program is fuzzed with, so that a file is never read by
// one of GDAL's other drivers: their parsers are not what is tested here.
void registerGdalDrivers() {
    RegisterOGRGeoJSON();
    RegisterOGRGeoJSONSeq();
    RegisterOGRCSV();
    RegisterOGRGeoPackage();
    RegisterOGRKML();
    RegisterOGRGPX();
    RegisterOGRFlatGeobuf();
}

const PlannerDriver& plannerDriver() {
    static const PlannerDriver* const driver = [] {
        CPLPushErrorHandler(dropLogLine);
        registerGdalDrivers();
        Register_Kestrava();
        Register_Dovetail();
        Register_Quillon();
        return PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    }();
    if (driver == nullptr) reportFinding("the Kestrava driver is not registered");
    return *driver;
}

// ---- Input ----

std::vector<const Format*> formatsOf(std::uint8_t control) {
    const std::size_t first = ((control >> 1) & 7) % kFormatCount;
    const std::size_t second = (first + 1 + ((control >> 4) & 7)) % kFormatCount;
    std::vector<const Format*> formats{&kFormats[first]};
    if (second != first) formats.push_back(&kFormats[second]);
    return formats;
}

// The sorties' options of the third control byte, and the launch sites after it; advances
// `at` past them.
void decodeSorties(ProgramInput& input, const std::uint8_t* data, std::size_t size,
                   std::size_t& at) {
    const std::uint8_t sorties = at < size ? data[at] : 0;
    ++at;
    Options& options = input.options;
    options.firmware = input.firmware == Firmware::Px4 ? "px4" : "ardupilot";
    if (input.flights.altitudeReference == HeightReference::Ellipsoid)
        options.altitudeReference = "ellipsoid";
    options.sorties.endurance = kEndurances[sorties & 3];
    options.sorties.maxMissionItems = kMissionItems[(sorties >> 2) & 3];
    if ((sorties & 0x40) != 0) options.home = {8.5, 47.25, 430.0};
    if ((sorties & 0x80) != 0) options.sorties.transitSpeed = 5.0;
    for (std::size_t n = (sorties >> 4) & 3; n > 0 && at + kSiteBytes <= size; --n) {
        std::array<double, 3> site{};
        std::memcpy(site.data(), data + at, kSiteBytes);
        input.sites.push_back(site);
        at += kSiteBytes;
    }
}

ProgramInput decodeInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t control = size > 0 ? data[0] : 0;
    const std::uint8_t settings = size > 1 ? data[1] : 0;
    ProgramInput input;
    input.path = std::string(kDirectory) + ((control & 1) != 0 ? "/targets.csv" : "/targets.geojson");
    input.formats = formatsOf(control);
    if ((control & 0x80) != 0) input.maxPanels = 2;
    input.orbitRadius = kOrbitRadii[settings & 7];
    input.firmware = (settings & 8) != 0 ? Firmware::Px4 : Firmware::ArduPilot;
    if ((settings & 16) != 0) input.flights.altitudeReference = HeightReference::Ellipsoid;
    std::size_t at = 2;
    decodeSorties(input, data, size, at);
    if (size > at) input.file.assign(data + at, data + size);
    return input;
}

// The input's directory in /vsimem/, made as a directory so that drivers that look for one
// (CSV writes a file in an existing directory) see what they see on disk, and removed with
// every file in it however the input ends.
class MemoryFiles {
public:
    MemoryFiles() { VSIMkdir(kDirectory, 0755); }
    ~MemoryFiles() { VSIRmdirRecursive(kDirectory); }
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
};

// ---- Targets ----

// The stripes the planner will build for the target: its stripe count when the planner takes
// it, else none.
long plannedStripes(Target& target) {
    const PropertyMap& properties = target.properties();
    const auto found = properties.find("stripeCount");
    if (found == properties.end()) return 0;
    try {
        const int count = found->second.getAsGInt32();
        return count >= 1 && count <= kLargestStripeCount ? count : 0;
    } catch (const std::exception&) {
        return 0;  // the planner cannot read it either and plans nothing
    }
}

bool withinStripeBudget(std::vector<InputTarget>& inputs) {
    long stripes = 0;
    for (InputTarget& input : inputs) stripes += plannedStripes(input.target);
    return stripes <= kMaxStripes;
}

// The file's targets; none when it is no target source, has too many or asks too much.
std::optional<std::vector<InputTarget>> readTargets(const std::string& path) {
    std::vector<InputTarget> inputs;
    try {
        TargetSource source(path);
        while (inputs.size() <= kMaxTargets &&
               source.read(inputs, kMaxTargets + 1 - inputs.size())) {
        }
    } catch (const RunError&) {
        return std::nullopt;
    }
    if (inputs.size() > kMaxTargets || !withinStripeBudget(inputs)) return std::nullopt;
    return inputs;
}

std::vector<PlannedTarget> planAll(const PlannerDriver& driver, std::vector<InputTarget> inputs,
                                   std::optional<double> orbitRadius) {
    Planner host;
    std::vector<PlannedTarget> planned;
    planned.reserve(inputs.size());
    for (InputTarget& input : inputs) {
        planned.push_back(toBePlanned(std::move(input)));
        // The program refuses what its checks refuse before planning; so does this harness.
        if (planned.back().succeeded())
            if (std::optional<std::string> problem = checkTarget(planned.back().target, {}))
                planned.back().failure = *problem;
        planTarget(driver, host, planned.back(), orbitRadius);
    }
    return planned;
}

long routePoints(const std::vector<PlannedTarget>& planned) {
    long points = 0;
    for (const PlannedTarget& target : planned)
        if (target.succeeded()) points += target.plan.path().count();
    return points;
}

// ---- Outputs ----

// Writes the routes as the program does; false when GDAL refused to (a RunError).
bool writeRoutes(std::vector<PlannedTarget>& planned, const Format& format,
                 const std::string& path) {
    GDALDriver& driver = outputDriver(path, format.driver);
    try {
        RouteSink sink(driver, path, path);
        for (PlannedTarget& target : planned) sink.prepare(target);
        sink.write(planned);
        sink.finish();
    } catch (const RunError&) {
        return false;
    }
    return true;
}

void checkRoutes(std::vector<PlannedTarget>& planned, const Format& format) {
    const std::string path = std::string(kDirectory) + "/routes." + format.extension;
    if (!writeRoutes(planned, format, path)) return;
    const std::string problem = outputProblem(path, format.driver);
    if (!problem.empty()) reportFinding(problem);
}

void checkPicture(const std::vector<PlannedTarget>& planned, std::size_t maxPanels) {
    SvgPicture picture(maxPanels);
    for (const PlannedTarget& target : planned) picture.add(target);
    const std::string document = picture.document();
    const std::string problem = xmlProblem(document);
    if (!problem.empty()) reportFinding("the SVG picture is not well-formed XML: " + problem);
    // A panel's data-target is the target's id, text from the input.
    const std::string attribute = nonFiniteAttribute(document, {"data-target"});
    if (!attribute.empty()) reportFinding("the SVG picture has a number that is not finite: " +
                                          attribute);
}

std::string missionProblem(const std::string& text, MissionFormat format) {
    for (const char* word : {"nan", "inf", "null"})
        if (CPLString(text).tolower().find(word) != std::string::npos)
            return std::string("a mission holds ") + word;
    if (format == MissionFormat::Plan) {
        CPLJSONDocument document;
        if (!document.LoadMemory(text)) return "a plan is not JSON";
        return {};
    }
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        const std::size_t end = text.find('\n', lineStart);
        if (end == std::string::npos) return "a waypoints file does not end its last line";
        const std::string line = text.substr(lineStart, end - lineStart);
        if (lineStart > 0 && std::count(line.begin(), line.end(), '\t') != 11)
            return "a waypoints line has not twelve fields: " + line;
        lineStart = end + 1;
    }
    return {};
}

void checkMissions(const std::vector<PlannedTarget>& planned, const FlightSettings& settings,
                   Firmware firmware) {
    static const Egm96Geoid geoid;
    for (const PlannedTarget& target : planned) {
        if (!target.succeeded()) continue;
        std::optional<FlightMission> mission;
        try {
            mission = buildMission(buildTargetFlight(target, settings, &geoid), firmware);
        } catch (const std::runtime_error&) {
            continue;  // refused with a reason, as the program reports it
        }
        for (MissionFormat format : {MissionFormat::Plan, MissionFormat::Waypoints}) {
            const std::string problem = missionProblem(missionText(*mission, format), format);
            if (!problem.empty()) reportFinding(problem);
        }
    }
}

// ---- Sorties ----

// A GeoJSON number as GDAL's reader takes it, NaN and infinities included.
std::string jsonNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    return CPLString().Printf("%.17g", value);
}

// The input's launch sites as a GeoJSON file in /vsimem/; its path, or "" for none.
std::string writeLaunchSites(const std::vector<std::array<double, 3>>& sites) {
    if (sites.empty()) return "";
    std::string json = "{\"type\":\"FeatureCollection\",\"features\":[";
    for (std::size_t i = 0; i < sites.size(); ++i)
        json += std::string(i == 0 ? "" : ",") +
                "{\"type\":\"Feature\",\"properties\":{},\"geometry\":{\"type\":\"Point\","
                "\"coordinates\":[" +
                jsonNumber(sites[i][0]) + "," + jsonNumber(sites[i][1]) + "," +
                jsonNumber(sites[i][2]) + "]}}";
    json += "]}";
    const std::string path = std::string(kDirectory) + "/sites.geojson";
    VSILFILE* file = VSIFOpenL(path.c_str(), "wb");
    if (file == nullptr || VSIFWriteL(json.data(), 1, json.size(), file) != json.size())
        reportFinding("cannot write " + path);
    VSIFCloseL(file);
    return path;
}

void checkDecidedSorties(SortieRun& run) {
    for (const DecidedSortie& decided : run.decided()) {
        const PlannedSortie& sortie = decided.sortie;
        if (!std::isfinite(sortie.duration) || !std::isfinite(sortie.length))
            reportFinding("sortie " + std::to_string(sortie.number) +
                          " has a duration or length that is not finite");
        if (!decided.failure.empty()) continue;
        for (const std::string& mission : decided.missions) {
            const std::string problem = missionProblem(mission, MissionFormat::Plan);
            if (!problem.empty())
                reportFinding("sortie " + std::to_string(sortie.number) + ": " + problem);
        }
    }
}

// The planned targets through the sortie stage as the program runs it, with a plan mission for
// every sortie that can fly.
void checkSorties(std::vector<PlannedTarget>& planned, ProgramInput& input) {
    if (!input.options.sorties.endurance) return;
    input.options.sorties.launchSites = writeLaunchSites(input.sites);
    std::optional<TargetFlights> flights;
    std::optional<SortieRun> run;
    try {
        flights.emplace(flightSettings(input.options));
        run.emplace(sortieStageSettings(input.options), sortieRunSettings(input.options, 1));
    } catch (const RunError&) {
        return;  // launch sites the program refuses
    }
    run->writeMissionsWith([](const PlannedSortie&, const FlightMission& mission) {
        return std::vector<std::string>{missionText(mission, MissionFormat::Plan)};
    });
    for (PlannedTarget& target : planned) {
        flights->build(target);
        run->summarize(target);
    }
    const std::size_t count = planned.size();
    std::size_t released = run->take(planned).size();
    checkDecidedSorties(*run);
    released += run->finish().size();
    checkDecidedSorties(*run);
    if (released != count)
        reportFinding(std::to_string(count) + " targets went into the sortie stage and " +
                      std::to_string(released) + " came out");
}

void runProgram(ProgramInput& input) {
    const PlannerDriver& driver = plannerDriver();
    const MemoryFiles cleanup;
    VSILFILE* file = VSIFileFromMemBuffer(input.path.c_str(), input.file.data(),
                                          static_cast<vsi_l_offset>(input.file.size()), FALSE);
    if (file == nullptr) reportFinding("cannot place the input in " + input.path);
    VSIFCloseL(file);

    std::optional<std::vector<InputTarget>> inputs = readTargets(input.path);
    if (!inputs) return;
    std::vector<PlannedTarget> planned = planAll(driver, std::move(*inputs), input.orbitRadius);
    if (routePoints(planned) > kMaxWrittenPoints) return;
    for (const Format* format : input.formats) checkRoutes(planned, *format);
    checkPicture(planned, input.maxPanels);
    checkMissions(planned, input.flights, input.firmware);
    checkSorties(planned, input);
}

void checkMemoryFilesRemoved() {
    const CPLStringList left(VSIReadDir(kDirectory));
    if (!left.empty())
        reportFinding(std::string(kDirectory) + "/" + left[0] + " is left after the input");
}

}  // namespace
}  // namespace tq::cpl::msn::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tq::cpl::msn::fuzz;
    ProgramInput input = decodeInput(data, size);
    try {
        runProgram(input);
    } catch (const std::exception& error) {
        reportFinding(std::string("an exception other than RunError: ") + error.what());
    } catch (...) {
        reportFinding("an exception not derived from std::exception");
    }
    checkMemoryFilesRemoved();
    return 0;
}
