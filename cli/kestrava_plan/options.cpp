#include "cli/kestrava_plan/options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/kestrava_plan/obstacles/obstacle_options.h"
#include "cli/kestrava_plan/sinks/wayline/dji_models.h"

namespace tq::cpl::msn {
namespace {

// The altitudes a --home position may have, in metres.
constexpr double kLowestHome = -500.0;
constexpr double kHighestHome = 9000.0;

const char* const kDescription =
    "Plans a search route for every feature of TARGETS with the planner driver \"Kestrava\", "
    "loaded as a plug-in the way a mission-planning host loads it, and writes the routes "
    "(GeoJSON on standard output unless -o names a file) and, with --svg, a picture of them.";

const char* const kPluginHelp =
    "Load another plug-in before the default ones (may be repeated; a driver name that is "
    "already registered keeps its first driver). FUNCTION names the registration functions to "
    "call, separated by commas; without it the function is Register_<Name> for lib<Name>.so "
    "(also tried with the first letter of Name in upper case).";

// Accepts a finite number within a range: at least `least` (above it when `leastExcluded`) and
// below `below`; `what` ("a number of metres", ...) and `range` (how the range reads) name it in
// the message.
CLI::Validator finiteNumber(double least, bool leastExcluded, double below, std::string what,
                            std::string range) {
    return CLI::Validator(
        [=](const std::string& text) -> std::string {
            std::size_t used = 0;
            double value = 0.0;
            try {
                value = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            const bool inRange = std::isfinite(value) && value < below &&
                                 (leastExcluded ? value > least : value >= least);
            if (used == 0 || used != text.size() || !inRange)
                return "must be " + what + ", " + range + ", not '" + text + "'";
            return {};
        },
        "");
}

constexpr double kNoBound = std::numeric_limits<double>::infinity();

CLI::Validator metres() {
    return finiteNumber(0.0, false, kNoBound, "a finite number of metres", "at least 0");
}
CLI::Validator speed() {
    return finiteNumber(0.0, true, kNoBound, "a finite speed in m/s", "above 0");
}
CLI::Validator seconds() {
    return finiteNumber(0.0, true, kNoBound, "a finite number of seconds", "above 0");
}
CLI::Validator fraction() {
    return finiteNumber(0.0, false, 1.0, "a fraction", "at least 0 and below 1");
}

// Accepts a whole number of at least `least`; `what` names what it counts.
CLI::Validator wholeNumber(unsigned long long least, const std::string& what) {
    return CLI::Validator(
        [least, what](const std::string& text) -> std::string {
            std::size_t used = 0;
            unsigned long long value = 0;
            try {
                value = text.empty() || text[0] == '-' ? 0 : std::stoull(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != text.size() || value < least ||
                value > std::numeric_limits<unsigned>::max())
                return "must be a whole number of " + what + ", at least " +
                       std::to_string(least) + ", not '" + text + "'";
            return {};
        },
        "");
}

// Accepts LON,LAT[,ALT]: WGS84 degrees and metres.
std::string checkHome(const std::string& text) {
    const std::string usage = "must be LON,LAT or LON,LAT,ALT in degrees and metres, not '" +
                              text + "'";
    std::vector<double> values;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? comma : comma - at);
        std::size_t used = 0;
        try {
            values.push_back(std::stod(part, &used));
        } catch (const std::exception&) {
            return usage;
        }
        if (used != part.size() || !std::isfinite(values.back())) return usage;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (values.size() < 2 || values.size() > 3) return usage;
    if (std::abs(values[0]) > 180.0 || std::abs(values[1]) > 90.0)
        return "must have a longitude within [-180, 180] and a latitude within [-90, 90], not '" +
               text + "'";
    // Below the deepest land and above any airfield: a typing error, which a mission must not
    // carry to an aircraft.
    if (values.size() == 3 && (values[2] < kLowestHome || values[2] > kHighestHome))
        return "must have an altitude within [" + std::to_string(int(kLowestHome)) + ", " +
               std::to_string(int(kHighestHome)) + "] metres, not '" + text + "'";
    return {};
}

std::vector<double> homeValues(const std::string& text) {
    std::vector<double> values;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = text.find(',', at);
        values.push_back(std::stod(text.substr(at, comma == std::string::npos ? comma : comma - at)));
        if (comma == std::string::npos) return values;
        at = comma + 1;
    }
}

void addMissionOptions(CLI::App& app, Options& options) {
    app.add_option("--mission", options.mission,
                   "Also write one mission file per target that got a route; {id} in PATTERN is "
                   "the target's id (such as missions/tower-{id}.plan). The extension names "
                   "the format: .plan (a ground station's JSON plan), .waypoints (QGC WPL 110 "
                   "text) or .kmz (a DJI WPML wayline, named as the ground software shows the "
                   "route)")
        ->type_name("PATTERN");
    app.add_option("--firmware", options.firmware,
                   "The autopilot the MAVLink missions (.plan, .waypoints) are for: ardupilot "
                   "(default) or px4")
        ->type_name("NAME")
        ->check(CLI::IsMember({"ardupilot", "px4"}))
        ->needs("--mission");
    app.add_option_function<std::string>(
           "--home",
           [&options](const std::string& text) { options.home = homeValues(text); },
           "The missions' planned home (launch) position (default: each target's anchor "
           "point at its datumElevation)")
        ->type_name("LON,LAT[,ALT]")
        ->check(CLI::Validator(checkHome, ""));
    app.add_option("--altitude-reference", options.altitudeReference,
                   "What the routes' altitudes (relativeHeight + datumElevation) are measured "
                   "from: msl (mean sea level, default) or ellipsoid (WGS84; missions are then "
                   "converted to mean sea level with the EGM96 geoid)")
        ->type_name("REFERENCE")
        ->check(CLI::IsMember({"msl", "ellipsoid"}));
    app.add_option("--max-speed", options.maxSpeed,
                   "The airframe's top speed in m/s: a target whose uavSpeed is above it is "
                   "flown at this speed, with a line saying so (default: no limit)")
        ->type_name("M/S")
        ->check(speed());
}

std::vector<std::string> aircraftNames() {
    std::vector<std::string> names;
    for (const DjiAircraft& aircraft : djiAircraft()) names.emplace_back(aircraft.name);
    return names;
}

std::vector<std::string> payloadNames() {
    std::vector<std::string> names;
    for (const DjiPayload& payload : djiPayloads()) names.emplace_back(payload.name);
    return names;
}

void addWaylineOptions(CLI::App& app, Options& options) {
    app.add_option("--aircraft", options.aircraft,
                   "The DJI aircraft that flies .kmz waylines (default m350)")
        ->type_name("NAME")
        ->check(CLI::IsMember(aircraftNames()))
        ->needs("--mission");
    app.add_option("--payload", options.payload,
                   "Its camera: a Zenmuse h20, h20t, h30 or h30t on the m300 and m350 (default "
                   "h20t), the aircraft's own camera on the others (the default)")
        ->type_name("NAME")
        ->check(CLI::IsMember(payloadNames()))
        ->needs("--mission");
    app.add_option("--payload-position", options.payloadPosition,
                   "Where the camera is mounted: 0 (default; front left on the m300 and m350, "
                   "the main gimbal on the others), 1 (front right) or 2 (top)")
        ->type_name("N")
        ->check(CLI::Range(0, 2))
        ->needs("--mission");
}

bool namesWaylines(const std::string& pattern) {
    const std::string extension = ".kmz";
    if (pattern.size() < extension.size()) return false;
    std::string tail = pattern.substr(pattern.size() - extension.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == extension;
}

// The options of one kind of mission file given for the other, or a camera that the aircraft
// cannot carry: a usage error, or "" for none.
std::string missionKindProblem(const CLI::App& app, Options& options) {
    if (!options.sorties.endurance && options.mission.find("{sortie}") != std::string::npos)
        return "--mission " + options.mission +
               ": {sortie} names the missions of sorties, which --endurance turns on; put {id} "
               "into the name for one mission per target";
    const bool waylines = namesWaylines(options.mission);
    if (waylines && app.count("--firmware") > 0)
        return "--firmware is for MAVLink missions (.plan, .waypoints), not for .kmz waylines";
    for (const char* option : {"--aircraft", "--payload", "--payload-position"})
        if (!waylines && app.count(option) > 0)
            return std::string(option) + " is for .kmz waylines, not for " + options.mission;
    if (!waylines) return {};
    const DjiAircraft& aircraft = *findAircraft(options.aircraft);
    if (options.payload.empty()) options.payload = aircraft.ownPayload;
    const DjiPayload& payload = *findPayload(options.payload);
    if (!payloadFits(aircraft, payload))
        return std::string("--payload ") + payload.name + ": the " + payload.label +
               " does not fit the " + aircraft.label + " (--aircraft " + aircraft.name +
               " carries " + (aircraft.gimbalMounts ? "the Zenmuse h20, h20t, h30 or h30t"
                                                    : std::string("its own camera, ") +
                                                          aircraft.ownPayload) +
               ")";
    if (!aircraft.gimbalMounts && options.payloadPosition != 0)
        return "--payload-position " + std::to_string(options.payloadPosition) + ": the " +
               aircraft.label + " has one gimbal, position 0";
    // Flights, durations and sorties are planned at the speed the waylines will command.
    if (!options.maxSpeed || *options.maxSpeed > aircraft.maxSpeed) {
        options.maxSpeed = aircraft.maxSpeed;
        options.maxSpeedSource = std::string("the ") + aircraft.label + "'s top speed";
    }
    return {};
}

void addTerrainOptions(CLI::App& app, Options& options) {
    app.add_option("--dem", options.dem,
                   "Check every route against this digital elevation model: any raster GDAL "
                   "reads, in any reference system; a target whose route comes closer to the "
                   "terrain than --min-clearance, or leaves the raster, fails")
        ->type_name("FILE");
    app.add_option("--dem-reference", options.demReference,
                   "What the raster's heights are measured from: msl (default) or ellipsoid; "
                   "converted with the EGM96 geoid when it differs from --altitude-reference")
        ->type_name("REFERENCE")
        ->check(CLI::IsMember({"msl", "ellipsoid"}))
        ->needs("--dem");
    app.add_option("--min-clearance", options.minClearance,
                   "The least height above the terrain anywhere on a route, in metres "
                   "(default 30)")
        ->type_name("METRES")
        ->check(metres())
        ->needs("--dem");
}

void addSortieOptions(CLI::App& app, SortieOptions& sorties) {
    app.add_option("--endurance", sorties.endurance,
                   "Fly the targets in sorties: the usable flight time of one battery in "
                   "seconds; consecutive targets share a sortie while it fits")
        ->type_name("SECONDS")
        ->check(seconds());
    app.add_option("--reserve", sorties.reserve,
                   "The share of the endurance left on landing (default 0.2): a sortie may "
                   "fly endurance x (1 - reserve)")
        ->type_name("FRACTION")
        ->check(fraction())
        ->needs("--endurance");
    app.add_option("--launch-sites", sorties.launchSites,
                   "Points to launch sorties from (any vector source GDAL reads, with heights "
                   "as Z); each sortie takes the one that makes it shortest")
        ->type_name("FILE")
        ->needs("--endurance")
        ->excludes("--home");
    app.add_option("--launch-layer", sorties.launchLayer,
                   "The layer of --launch-sites (default: its first)")
        ->type_name("NAME")
        ->needs("--launch-sites");
    app.add_option("--max-transit", sorties.maxTransit,
                   "A launch site farther from a route in metres is not used for it "
                   "(default 5000)")
        ->type_name("METRES")
        ->check(metres())
        ->needs("--endurance");
    app.add_option("--transit-speed", sorties.transitSpeed,
                   "The speed between routes in m/s, capped by --max-speed (default: the "
                   "sortie's lowest uavSpeed)")
        ->type_name("M/S")
        ->check(speed())
        ->needs("--endurance");
    app.add_option("--climb-rate", sorties.climbRate,
                   "The speed of climbs in m/s (default 3)")
        ->type_name("M/S")
        ->check(speed());
    app.add_option("--descent-rate", sorties.descentRate,
                   "The speed of descents in m/s (default 2)")
        ->type_name("M/S")
        ->check(speed());
    app.add_option("--line-field", sorties.lineField,
                   "Targets whose FIELD differs from the one before start a new line: no "
                   "sortie flies two lines")
        ->type_name("FIELD")
        ->needs("--endurance");
    app.add_option("--order-field", sorties.orderField,
                   "Fly the targets of each line in the order of FIELD (numbers by value) "
                   "instead of input order; a line is planned whole before its sorties")
        ->type_name("FIELD")
        ->needs("--endurance");
    app.add_option("--max-mission-items", sorties.maxMissionItems,
                   "The most items a sortie's mission may hold (default 700)")
        ->type_name("N")
        ->check(CLI::PositiveNumber)
        ->needs("--endurance");
}

// Accepts NAME=VALUE with a non-empty name.
std::string checkNameValue(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        return "must be NAME=VALUE, not '" + text + "'";
    return {};
}

// Accepts PROPERTY=FIELD with both names non-empty.
std::string checkFieldMap(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        return "must be PROPERTY=FIELD, not '" + text + "'";
    return {};
}

void addSourceOptions(CLI::App& app, SourceOptions& source) {
    app.add_option("-l", source.layers,
                   "Read only this layer of TARGETS (may be repeated; layers are read in the "
                   "order given)")
        ->type_name("LAYER")
        ->allow_extra_args(false);
    app.add_option("--oo", source.openOptions,
                   "-oo: an open option of the input driver (may be repeated), such as "
                   "-oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat for a CSV file")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkNameValue, ""));
    app.add_option("--where", source.where,
                   "-where: read only the features that this attribute filter (OGR SQL) selects")
        ->type_name("EXPR");
    app.add_option("--field", source.fields,
                   "Read the attribute FIELD as the target property PROPERTY (may be repeated), "
                   "such as --field k310SearchType=k310Search for a shapefile's cut name")
        ->type_name("PROPERTY=FIELD")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkFieldMap, ""));
    app.add_option("--id-field", source.idField,
                   "Take the target ids from this attribute (default: the feature ids, as "
                   "LAYER:FID when more than one layer is read)")
        ->type_name("FIELD");
    app.add_option("--name-field", source.nameField,
                   "Take the target names from this attribute (default: \"name\", where there "
                   "is one)")
        ->type_name("FIELD");
}

void addOptions(CLI::App& app, Options& options) {
    app.add_option("TARGETS", options.targets,
                   "The targets: any vector source that OGR reads, such as a GeoJSON file, or - "
                   "for standard input; each feature is one target, its attributes the target's "
                   "properties")
        ->required();
    addSourceOptions(app, options.source);
    app.add_option("-o,--output", options.output,
                   "Write the result to FILE, in the format its extension names (.geojson, "
                   ".kml, .gpx, .gpkg, .csv, ...); - for standard output (GeoJSON unless -f "
                   "names a format that can stream)")
        ->type_name("FILE");
    app.add_option("-f,--format", options.format,
                   "Name the OGR driver of the result explicitly (such as GeoJSON, KML, GPKG)")
        ->type_name("FORMAT");
    app.add_option("--dsco", options.datasetOptions,
                   "-dsco: a dataset creation option of the output driver (may be repeated; "
                   "wins over the program's own choice of the same option)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkNameValue, ""));
    app.add_option("--lco", options.layerOptions,
                   "-lco: a layer creation option of the output driver (may be repeated; wins "
                   "over the program's own choice, e.g. -lco SPATIAL_INDEX=NO for FlatGeobuf)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkNameValue, ""));
    app.add_option("--svg", options.svg, "Also draw every route into one SVG picture")
        ->type_name("FILE");
    app.add_option("--orbit-radius", options.orbitRadius,
                   "Orbit radius of the performer vehicle for turns, in metres (default 50; "
                   "0 joins stripes directly)")
        ->type_name("METRES")
        ->check(metres());
    app.add_option("--max-tower-distance", options.maxTowerDistance,
                   "Refuse a target whose tower lies farther than this from its anchor, in "
                   "metres (default 5000)")
        ->type_name("METRES")
        ->check(metres());
    app.add_option("--max-route-points", options.maxRoutePoints,
                   "Fail a target whose route would have more points than this (default "
                   "100000): one target must not take the memory of the whole batch")
        ->type_name("COUNT")
        ->check(wholeNumber(1, "points"));
    app.add_option("--max-route-length", options.maxRouteLength,
                   "Fail a target whose route would be longer than this, in metres (default "
                   "200000)")
        ->type_name("METRES")
        ->check(metres());
    app.add_option("--plugin", options.plugins, kPluginHelp)
        ->type_name("PATH[:FUNCTION[,FUNCTION...]]")
        ->allow_extra_args(false);
    app.add_flag(
        "--no-default-plugins", [&options](std::int64_t) { options.defaultPlugins = false; },
        "Do not load libkestrava.so and libkestrava_siblings.so from the program's "
        "directory");
    app.add_option("--svg-max-panels", options.svgMaxPanels,
                   "Draw at most this many route panels into the picture (default 100)")
        ->type_name("COUNT")
        ->check(wholeNumber(0, "panels"));
    app.add_option("-j,--jobs", options.jobs,
                   "Plan on this many threads (default: one per processor core)")
        ->type_name("N")
        ->check(wholeNumber(1, "threads"));
    app.add_flag("--overwrite",
                 "-overwrite: accepted for ogr2ogr's sake; an existing output is always "
                 "replaced");
    app.add_flag("--update", options.update,
                 "-update: open an existing -o dataset and replace only the program's layers");
    app.add_option("--t_srs", options.targetSrs,
                   "-t_srs: write the routes and points in this reference system (any that "
                   "GDAL reads, such as EPSG:2056; default WGS84 longitude and latitude); "
                   "missions stay in WGS84")
        ->type_name("SRS");
    app.add_flag("--progress", options.progress,
                 "Show a progress bar on standard error even when it is not a terminal");
    app.add_flag("-q,--quiet", options.quiet, "Show no progress bar and no summary line");
    app.add_flag("-v,--verbose", options.verbose, "Show the plug-ins' log lines");
    addMissionOptions(app, options);
    addWaylineOptions(app, options);
    addTerrainOptions(app, options);
    addObstacleOptions(app, options.obstacles, options.fence);
    addSortieOptions(app, options.sorties);
    app.set_version_flag("--version", std::string("kestrava-plan ") + KESTRAVA_VERSION);
}

// Options spelt with one dash and a long name, as GDAL's own tools spell them.
const char* const kGdalStyleOptions[] = {"-dsco",   "-lco",      "-oo",   "-where",
                                         "-update", "-overwrite", "-t_srs"};

bool isGdalStyle(const std::string& argument) {
    for (const char* gdalStyle : kGdalStyleOptions)
        if (argument == gdalStyle) return true;
    return false;
}

// "-xyz": one dash and more than one letter. The parser would read it as "-x yz" or as the
// flags -x, -y and -z; a GDAL user means one option by it.
bool isSingleDashWord(const std::string& argument) {
    return argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
           std::isalpha(static_cast<unsigned char>(argument[1]));
}

// True when the option `argument` names takes its value from the next argument.
bool takesNextArgument(const CLI::App& app, const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-' || argument.find('=') != std::string::npos)
        return false;
    const CLI::Option* option = app.get_option_no_throw(argument);
    return option != nullptr && option->get_items_expected_max() > 0;
}

// The arguments with GDAL-style options given their two-dash names (the parser reads a single
// dash as a one-letter option); nothing after "--" is touched, nor an option's value. Any other
// single-dash word is refused, naming it. Returned in reverse order, as the parser takes them.
std::vector<std::string> parserArguments(const CLI::App& app, int argc, char** argv) {
    std::vector<std::string> arguments;
    bool optionsEnded = false;
    bool isValue = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--" && !isValue) optionsEnded = true;
        if (!optionsEnded && !isValue && isSingleDashWord(argument)) {
            if (!isGdalStyle(argument))
                throw CLI::ParseError("unknown option " + argument +
                                          " (one dash is for -l, -f, -o, -q, -j, -v and GDAL's "
                                          "-lco, -dsco, -oo, -where, -t_srs, -update and "
                                          "-overwrite; others take two, such as --svg)",
                                      CLI::ExitCodes::ExtrasError);
            argument.insert(0, "-");
        }
        isValue = !optionsEnded && !isValue && takesNextArgument(app, argument);
        arguments.push_back(std::move(argument));
    }
    return {arguments.rbegin(), arguments.rend()};
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, char** argv) {
    CLI::App app(kDescription, "kestrava-plan");
    Options options;
    addOptions(app, options);
    try {
        std::vector<std::string> arguments = parserArguments(app, argc, argv);
        app.parse(arguments);
    } catch (const CLI::CallForHelp& help) {
        return {std::nullopt, app.exit(help)};
    } catch (const CLI::CallForVersion& version) {
        return {std::nullopt, app.exit(version)};
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "kestrava-plan: %s (see --help)\n", error.what());
        return {std::nullopt, 2};
    }
    if (!options.home.empty() && options.mission.empty() && !options.sorties.endurance &&
        options.dem.empty() && options.obstacles.conductors.empty() &&
        options.obstacles.noFly.empty()) {
        std::fprintf(stderr, "kestrava-plan: --home is the launch of missions and sorties: it "
                             "needs --mission, --endurance or --dem (see --help)\n");
        return {std::nullopt, 2};
    }
    if (const std::string problem = missionKindProblem(app, options); !problem.empty()) {
        std::fprintf(stderr, "kestrava-plan: %s (see --help)\n", problem.c_str());
        return {std::nullopt, 2};
    }
    // "-o -" is standard output, as no -o at all.
    if (options.output == "-") options.output.clear();
    return {options, 0};
}

}  // namespace tq::cpl::msn
