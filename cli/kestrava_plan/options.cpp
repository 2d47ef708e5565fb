#include "cli/kestrava_plan/options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/kestrava_plan/obstacles/obstacle_options.h"
#include "cli/kestrava_plan/options/option_checks.h"
#include "cli/kestrava_plan/options/stage_options.h"

namespace tq::cpl::msn {
namespace {

const char* const kDescription =
    "Plans a search route for every feature of TARGETS with the planner driver \"Kestrava\", "
    "loaded as a plug-in the way a mission-planning host loads it, and writes the routes "
    "(GeoJSON on standard output unless -o names a file) and, with --svg, a picture of them.";

const char* const kPluginHelp =
    "Load another plug-in before the default ones (may be repeated; a driver name that is "
    "already registered keeps its first driver). FUNCTION names the registration functions to "
    "call, separated by commas; without it the function is Register_<Name> for lib<Name>.so "
    "(also tried with the first letter of Name in upper case).";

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
    app.add_option("--max-height", options.maxHeight,
                   "Refuse a target whose relativeHeight above its datum is higher than this, "
                   "in metres (default 500)")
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
    if (!options.home.empty() && options.missions.empty() && !options.sorties.endurance &&
        options.dem.empty() && options.obstacles.conductors.empty() &&
        options.obstacles.noFly.empty()) {
        std::fprintf(stderr, "kestrava-plan: --home is the launch of missions and sorties: it "
                             "needs --mission, --endurance or --dem (see --help)\n");
        return {std::nullopt, 2};
    }
    // Every sortie launches at --home: one point, one altitude.
    if (options.home.size() == 2 && options.sorties.endurance && options.dem.empty()) {
        std::fprintf(stderr, "kestrava-plan: --home LON,LAT has no altitude: every sortie "
                             "launches there, give LON,LAT,ALT or --dem for its ground (see "
                             "--help)\n");
        return {std::nullopt, 2};
    }
    if (const std::string problem = missionKindProblem(app, options); !problem.empty()) {
        std::fprintf(stderr, "kestrava-plan: %s (see --help)\n", problem.c_str());
        return {std::nullopt, 2};
    }
    if (const std::string hint = enduranceHint(options.sorties); !hint.empty())
        std::fprintf(stderr, "kestrava-plan: %s\n", hint.c_str());
    // "-o -" is standard output, as no -o at all.
    if (options.output == "-") options.output.clear();
    return {options, 0};
}

}  // namespace tq::cpl::msn
