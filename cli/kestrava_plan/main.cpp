// kestrava-plan: a command-line host for the Kestrava planner plug-in. It loads the plug-ins
// with dlopen, calls their registration functions, plans every target of the input through the
// driver "Kestrava" and writes the routes (and a picture of them).
//
// The targets stream through in chunks: while the threads of the planning pool plan one chunk,
// the main thread writes the chunk before it and another thread reads the chunk after it, so
// memory does not grow with the size of the batch. Messages and features come out in input
// order.
//
// Exit codes: 0 when every target got a route; 1 when some target got an empty route or its
// re-planning threw (each reported as "target ID: reason"; the others are still planned and
// written); 2 for a usage error, an unreadable input, a missing plug-in or driver, or an
// output that cannot be written (nothing is written or replaced then).

#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include <gdal_priv.h>

#include "cli/kestrava_plan/checks/target_checks.h"
#include "cli/kestrava_plan/commit/path_guard.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "cli/kestrava_plan/flight/target_flights.h"
#include "cli/kestrava_plan/obstacles/obstacle_stage.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/sinks/mission/mission_formats.h"
#include "cli/kestrava_plan/pipeline/plan_all.h"
#include "cli/kestrava_plan/pipeline/run_outputs.h"
#include "cli/kestrava_plan/pipeline/stage_settings.h"
#include "cli/kestrava_plan/planning/log_handler.h"
#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/planning/plugin_loader.h"
#include "cli/kestrava_plan/progress_bar.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/source/source_paths.h"
#include "cli/kestrava_plan/source/target_reader.h"
#include "cli/kestrava_plan/sorties/sortie_setup.h"
#include "cli/kestrava_plan/stage_paths.h"
#include "cli/kestrava_plan/terrain/ground_height.h"
#include "cli/kestrava_plan/terrain/terrain_check.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {
namespace {

// Extra plug-ins first, so that their drivers win over the defaults of the same name.
std::vector<PluginLibrary> pluginsToLoad(const Options& options, const char* argv0) {
    std::vector<PluginLibrary> plugins;
    for (const std::string& argument : options.plugins)
        plugins.push_back(parsePluginArgument(argument));
    if (options.defaultPlugins)
        for (PluginLibrary& plugin : defaultPlugins(programDirectory(argv0)))
            plugins.push_back(std::move(plugin));
    return plugins;
}

unsigned planningThreads(const Options& options) {
    if (options.jobs > 0) return options.jobs;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// No output may replace what the run reads or another output: every stage and sink declares
// its paths, refused before anything is written.
PathGuard guardPaths(const Options& options, const std::vector<PluginLibrary>& plugins) {
    std::vector<StagePaths> stages = {
        sourcePaths(options.targets), terrainPaths(options.dem),
        ObstacleStage::paths(options.obstacles), pluginPaths(plugins),
        sortiePaths(options.sorties), RoutesOutput::paths(routesSettings(options)),
        PictureOutput::paths(pictureSettings(options))};
    for (const MissionSettings& missions : missionSettings(options))
        stages.push_back(MissionOutput::paths(missions));
    return guardOf(stages);
}

int run(const Options& given, const char* argv0) {
    Options options = given;
    const std::vector<PluginLibrary> plugins = pluginsToLoad(options, argv0);
    const PathGuard guard = guardPaths(options, plugins);
    installLogHandler(options.verbose);
    GDALAllRegister();
    GDALDriver& driver = outputDriver(options.output, options.format);
    for (const PluginLibrary& plugin : plugins) loadPlugin(plugin);
    const PlannerDriver& kestrava = kestravaDriver();
    TargetSource source(options.targets, options.source);
    for (const std::string& notice : source.notices())
        std::fprintf(stderr, "kestrava-plan: %s\n", notice.c_str());
    // Counted before the reading starts: the source is then read on another thread.
    const ProgressMode mode = progressMode(options.progress, options.quiet);
    ProgressBar progress(mode, mode == ProgressMode::Never ? -1 : source.featureCount());
    std::optional<TerrainModel> terrain;
    std::optional<TerrainCheck> terrainCheck;
    if (!options.dem.empty()) {
        terrain.emplace(options.dem, heightReferenceNamed(options.demReference),
                        heightReferenceNamed(options.altitudeReference));
        terrainCheck.emplace(*terrain, options.minClearance, !options.svg.empty(),
                             heightReferenceNamed(options.altitudeReference));
        // A sortie flies its own legs between the routes: they are checked as the sortie's.
        if (options.sorties.endurance) terrainCheck->checkRoutesOnly();
        // One point has one altitude: a home given without one stands on the ground.
        if (options.home.size() == 2)
            options.home.push_back(
                groundHeight(*terrain, options.home[0], options.home[1], "--home"));
    }
    // The terrain above mean sea level, for what is placed or flown in those heights (the
    // conductors on the DEM, the sorties' legs): the routes' own model where their altitudes
    // are above mean sea level, else one of its own, opened once for both.
    std::optional<TerrainModel> ownSeaLevelTerrain;
    const auto seaLevelTerrain = [&]() -> const TerrainModel* {
        if (!terrain) return nullptr;
        if (heightReferenceNamed(options.altitudeReference) == HeightReference::SeaLevel)
            return &*terrain;
        if (!ownSeaLevelTerrain)
            ownSeaLevelTerrain.emplace(options.dem, heightReferenceNamed(options.demReference),
                                       HeightReference::SeaLevel);
        return &*ownSeaLevelTerrain;
    };
    // Conductors and zones are read before any planning: nothing is checked against a partial
    // line. Conductors placed on the DEM take its heights above mean sea level.
    std::unique_ptr<ObstacleStage> obstacles;
    if (ObstacleStage::wanted(options.obstacles)) {
        obstacles = std::make_unique<ObstacleStage>(
            options.obstacles, options.fence,
            options.obstacles.conductors.empty() ? nullptr : seaLevelTerrain());
        if (options.sorties.endurance) obstacles->checkRoutesOnly();
        // The picture's profiles show the conductors beside the routes, in their heights above
        // mean sea level.
        if (!options.svg.empty() && !options.dem.empty() &&
            heightReferenceNamed(options.altitudeReference) == HeightReference::SeaLevel)
            obstacles->markConductorsBeside();
        // Only .plan missions carry a fence.
        bool plans = false;
        for (const std::string& pattern : options.missions)
            plans = plans || missionFormatOf(pattern) == MissionFormat::Plan;
        obstacles->drawFences(plans);
    }
    // Fails here, before any planning, when the flights need the geoid and its grid is missing.
    std::optional<TargetFlights> flights;
    if (!options.missions.empty() || !options.dem.empty() || options.maxSpeed ||
        options.sorties.endurance || obstacles)
        flights.emplace(flightSettings(options));
    // Sorties' flights are above mean sea level: with ellipsoid routes their legs are checked
    // against the same terrain given above mean sea level.
    RunOutputs outputs(options, guard, driver, progress, planningThreads(options),
                       options.sorties.endurance ? seaLevelTerrain()
                       : terrain                 ? &*terrain
                                                 : nullptr,
                       obstacles.get());
    outputs.checkTargetCount(source.featureCount());
    if (obstacles) outputs.keepClearOf(*obstacles);
    {
        const CheckLimits limits{options.maxTowerDistance, options.maxRoutePoints,
                                 options.maxRouteLength, options.maxHeight};
        PlanningHooks hooks;
        hooks.before = [&limits, &source](PlannedTarget& target) {
            if (std::optional<std::string> problem =
                    checkTarget(target.target, limits, source.droppedArrayFields()))
                target.failure = *problem;
        };
        hooks.after = [&outputs, &terrainCheck, &flights, &obstacles,
                       &limits](PlannedTarget& target) {
            if (target.succeeded())
                if (std::optional<std::string> problem =
                        checkRouteSize(target.plan.path(), limits))
                    target.failure = *problem;
            if (flights) flights->build(target);
            if (obstacles) obstacles->check(target);
            if (terrainCheck) terrainCheck->check(target);
            outputs.prepare(target);
        };
        PlanningPool pool(kestrava, options.orbitRadius, planningThreads(options),
                          std::move(hooks));
        planAll(
            source, pool, [&outputs](std::vector<PlannedTarget>& chunk) { outputs.take(chunk); },
            progress);
    }
    outputs.finish();
    progress.done();
    const RunTotals& totals = outputs.totals();
    if (totals.planned + totals.failed == 0) {
        std::fprintf(stderr, "kestrava-plan: no targets: %s; no output was replaced\n",
                     options.source.where.empty()
                         ? "the input holds no features"
                         : ("-where \"" + options.source.where + "\" matches no feature").c_str());
        return 1;
    }
    for (const std::string& pattern : obstacles ? options.missions : std::vector<std::string>{}) {
        const std::optional<MissionFormat> format = missionFormatOf(pattern);
        if (format && *format != MissionFormat::Plan)
            std::fprintf(stderr,
                         "kestrava-plan: --mission %s: %s missions cannot carry a fence; a .plan "
                         "mission carries one (the flight's bounds and the no-fly zones)\n",
                         pattern.c_str(), *format == MissionFormat::Kmz ? "DJI .kmz" : ".waypoints");
    }
    if (!outputs.replacedOutputs())
        std::fprintf(stderr, "kestrava-plan: no target got a route, so no output was replaced\n");
    if (!options.quiet) {
        std::string summary = outputs.summary();
        if (obstacles && !obstacles->summary().empty()) summary += "; " + obstacles->summary();
        std::fprintf(stderr, "kestrava-plan: %s\n", summary.c_str());
    }
    return outputs.anyFailed() ? 1 : 0;
}

int fail(const char* message) {
    std::fprintf(stderr, "kestrava-plan: %s\n", message);
    return 2;
}

}  // namespace
}  // namespace tq::cpl::msn

int main(int argc, char** argv) {
    using namespace tq::cpl::msn;
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.options) return parsed.exitCode;
    installSignalCleanup();
    try {
        return run(*parsed.options, argc > 0 ? argv[0] : nullptr);
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unexpected failure");
    }
}
