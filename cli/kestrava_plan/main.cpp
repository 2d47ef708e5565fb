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

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <thread>

#include <gdal_priv.h>

#include "cli/kestrava_plan/flight/target_flights.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/planning/log_handler.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sinks/mission/mission_files.h"
#include "cli/kestrava_plan/sinks/mission/zoom_notice.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/planning/plugin_loader.h"
#include "cli/kestrava_plan/progress_bar.h"
#include "cli/kestrava_plan/route_measures.h"
#include "cli/kestrava_plan/sinks/picture/route_svg.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_kmz.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "cli/kestrava_plan/checks/home_distance.h"
#include "cli/kestrava_plan/checks/target_checks.h"
#include "cli/kestrava_plan/source/target_reader.h"
#include "cli/kestrava_plan/terrain/terrain_check.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {
namespace {

// Targets per chunk: enough to keep every thread busy, few enough to bound memory.
constexpr std::size_t kChunkTargets = 512;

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

// Reads the next chunk of targets, ready for planning; false when the source is exhausted.
bool readChunk(TargetSource& source, std::vector<PlannedTarget>& chunk) {
    std::vector<InputTarget> inputs;
    if (!source.read(inputs, kChunkTargets)) return false;
    chunk.reserve(inputs.size());
    for (InputTarget& input : inputs) chunk.push_back(toBePlanned(std::move(input)));
    return true;
}

HeightReference heightReference(const std::string& option) {
    return option == "ellipsoid" ? HeightReference::Ellipsoid : HeightReference::SeaLevel;
}

FlightSettings flightSettings(const Options& options) {
    FlightSettings settings;
    if (!options.home.empty()) settings.home = options.home;
    settings.altitudeReference = heightReference(options.altitudeReference);
    settings.maxSpeed = options.maxSpeed;
    return settings;
}

WaylineSettings waylineSettings(const Options& options) {
    WaylineSettings settings;
    settings.aircraft = findAircraft(options.aircraft);
    if (settings.aircraft == nullptr) throw RunError("--aircraft " + options.aircraft + ": unknown");
    const std::string payload =
        options.payload.empty() ? settings.aircraft->ownPayload : options.payload;
    settings.payload = findPayload(payload);
    if (settings.payload == nullptr || !payloadFits(*settings.aircraft, *settings.payload))
        throw RunError("--payload " + payload + ": does not fit the " + settings.aircraft->label);
    settings.payloadPosition = options.payloadPosition;
    return settings;
}

std::int64_t millisecondsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Where the planned targets go: messages on standard error, routes, picture, missions.
class Outputs {
public:
    Outputs(const Options& options, GDALDriver& driver, ProgressBar& progress)
        : verbose_(options.verbose),
          progress_(progress),
          firmware_(options.firmware == "px4" ? Firmware::Px4 : Firmware::ArduPilot),
          home_(options.home) {
        if (!options.mission.empty()) {
            missions_.emplace(options.mission,
                              std::vector<MissionFiles::OtherFile>{
                                  {options.targets, "the input file"},
                                  {options.output, "the -o file"},
                                  {options.svg, "the --svg file"}});
            missionPattern_ = options.mission;
            // Waylines carry ellipsoid heights beside the flights' heights above sea level;
            // fails here, before any planning, when the geoid grid is missing.
            if (missions_->format() == MissionFormat::Kmz) {
                waylineSettings_ = waylineSettings(options);
                waylineGeoids_.emplace();
            }
        }
        if (!options.output.empty())
            routesFile_.emplace(options.output,
                                writesFolder(driver) ? OutputKind::Folder : OutputKind::File);
        if (!options.svg.empty()) {
            pictureFile_.emplace(options.svg);
            picture_.emplace(options.svgMaxPanels, !options.dem.empty());
        }
        routes_.emplace(driver, routesFile_ ? routesFile_->temporaryPath() : "/vsistdout/",
                        routesFile_ ? routesFile_->finalPath() : "standard output",
                        CreationOptions{options.datasetOptions, options.layerOptions},
                        RouteContent{!options.dem.empty(),
                                     heightReference(options.altitudeReference),
                                     options.maxSpeed, options.targetSrs});
    }

    // Builds what the outputs need of a planned target; on a planning thread.
    void prepare(PlannedTarget& target) const {
        routes_->prepare(target);
        if (missions_ && target.succeeded() && target.terrainFailure.empty()) {
            const std::optional<std::string> farHome =
                homeDistanceProblem(home_, target.plan.path());
            if (farHome)
                target.missionFailure = *farHome;
            else
                prepareMission(target);
        }
    }

    // Reports and writes one planned chunk.
    void take(std::vector<PlannedTarget>& chunk) {
        if (missions_) stageMissions(chunk);
        for (const PlannedTarget& target : chunk) report(target);
        routes_->write(chunk);
        if (picture_)
            for (const PlannedTarget& target : chunk) picture_->add(target);
    }

    // Completes every output, then puts them all into place together.
    void finish() {
        routes_->finish();
        if (!routesFile_ && (std::fflush(stdout) != 0 || std::ferror(stdout)))
            throw RunError("cannot write standard output");
        if (picture_) picture_->write(*pictureFile_);
        // The missions go into place first and are put back when the other outputs fail.
        const SignalCleanupDeferred holdSignals;
        if (missions_) missions_->commit();
        try {
            commitTogether({routesFile_ ? &*routesFile_ : nullptr,
                            pictureFile_ ? &*pictureFile_ : nullptr});
        } catch (...) {
            if (missions_) {
                missions_->rollback();
                const std::string kept = missions_->keptBackups();
                if (!kept.empty())
                    printLine("kestrava-plan: earlier mission files that could not be put back "
                              "are kept in " + kept);
            }
            throw;
        }
        if (!zoomNotice_.line().empty()) printLine("kestrava-plan: " + zoomNotice_.line());
    }

    // A mission pattern without {id} names one file: refused before planning when the source
    // says it holds more than one target (a count of -1 is unknown: checked as files come).
    void checkTargetCount(long long targets) const {
        if (missions_ && !missions_->perTarget() && targets > 1)
            throw RunError("--mission " + missionPattern_ +
                           ": names one file, but the input has more than one target; put {id} "
                           "into the name");
    }

    bool anyFailed() const { return failed_; }
    const RunTotals& totals() const { return totals_; }

private:
    void prepareMission(PlannedTarget& target) const {
        if (!target.flight) {
            target.missionFailure = target.flightFailure;
            return;
        }
        if (missions_->format() == MissionFormat::Kmz) {
            prepareWayline(target);
            return;
        }
        try {
            target.mission =
                missionText(buildMission(*target.flight, firmware_), missions_->format());
        } catch (const std::runtime_error& error) {
            target.missionFailure = error.what();
        }
    }

    void prepareWayline(PlannedTarget& target) const {
        const GeoidPool::Lease geoid = waylineGeoids_->borrow();
        try {
            WaylineFile file = waylineFile(*target.flight, waylineSettings_, *geoid, createdMs_);
            target.mission = std::move(file.bytes);
            target.missionNotes = std::move(file.notes);
        } catch (const std::runtime_error& error) {
            target.missionFailure = error.what();
        }
    }

    // A mission file left from an earlier run may now be unsafe to fly: say so.
    void warnOfEarlierMission(const std::string& label, const std::string& id) {
        const std::string earlier = missions_->leftFromEarlierRun(id);
        if (!earlier.empty())
            printLine(label + "its mission file " + earlier +
                      " is left from an earlier run and was not replaced");
    }

    void stageMissions(std::vector<PlannedTarget>& chunk) {
        for (PlannedTarget& target : chunk) {
            if (target.mission.empty()) continue;
            target.missionFailure = missions_->stage(target.id, target.mission);
            std::string().swap(target.mission);
            if (firmware_ == Firmware::Px4 && target.flight) zoomNotice_.add(*target.flight);
        }
    }

    // The target's log lines and its failures, each after the target's id and name.
    void report(const PlannedTarget& target) {
        const std::string label = targetLabel(target) + ": ";
        bool failureShown = false;  // the plug-in's own line says why there is no route
        for (const std::string& line : target.logLines) {
            if (!showLogLine(line, verbose_)) continue;
            printLine(label + shownLogLine(line, verbose_));
            failureShown = failureShown || failureMessage(line) == target.failure;
        }
        if (target.flight)
            for (const FlightTarget& flown : target.flight->targets)
                for (const std::string& note : flown.notes) printLine(label + note);
        const bool targetFailed = std::string(target.status()) != "ok";
        totals_.add(target, targetFailed);
        for (const std::string& note : target.missionNotes) printLine(label + note);
        if (!target.succeeded() && !failureShown) printLine(label + target.failure);
        if (!target.terrainFailure.empty()) printLine(label + target.terrainFailure);
        if (!target.missionFailure.empty()) printLine(label + target.missionFailure);
        if (missions_ && targetFailed) warnOfEarlierMission(label, target.id);
        if (targetFailed) failed_ = true;
    }

    void printLine(const std::string& line) {
        progress_.breakLine();
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    bool verbose_;
    ProgressBar& progress_;
    Firmware firmware_;
    ZoomNotice zoomNotice_;  ///< the zoom that PX4 missions cannot carry
    std::vector<double> home_;  ///< --home; empty for each target's anchor
    WaylineSettings waylineSettings_;
    std::optional<GeoidPool> waylineGeoids_;  ///< for the waylines' ellipsoid heights
    std::int64_t createdMs_ = millisecondsNow();  ///< the waylines' creation time
    bool failed_ = false;
    RunTotals totals_;
    std::optional<MissionFiles> missions_;
    std::string missionPattern_;
    std::optional<OutputFile> routesFile_;
    std::optional<OutputFile> pictureFile_;
    std::optional<RouteSink> routes_;
    std::optional<SvgPicture> picture_;
};

// Waits for the pool's chunk when leaving a scope, also by an exception, so that no thread
// still plans a chunk that is being destroyed.
class ChunkInFlight {
public:
    explicit ChunkInFlight(PlanningPool& pool) : pool_(pool) {}
    ~ChunkInFlight() { pool_.wait(); }
    ChunkInFlight(const ChunkInFlight&) = delete;
    ChunkInFlight& operator=(const ChunkInFlight&) = delete;

private:
    PlanningPool& pool_;
};

// Plans the source's targets chunk by chunk while the chunk before is written and the chunk
// after it is read.
void planAll(TargetSource& source, PlanningPool& pool, Outputs& outputs, ProgressBar& progress) {
    std::vector<PlannedTarget> planning;
    std::vector<PlannedTarget> planned;
    std::vector<PlannedTarget> next;
    std::vector<PlannedTarget> written;
    const ChunkInFlight inFlight(pool);
    bool more = readChunk(source, planning);
    while (more) {
        pool.start(planning, &written);
        // The next chunk is read on a thread of its own while this one writes: reading a large
        // source costs as much as a tenth of the writing.
        std::future<bool> reading =
            std::async(std::launch::async, [&source, &next] { return readChunk(source, next); });
        outputs.take(planned);
        progress.advance(planned.size());
        more = reading.get();
        pool.wait();
        written.clear();  // its targets were emptied by the pool
        std::swap(written, planned);
        std::swap(planned, planning);
        std::swap(planning, next);
    }
    outputs.take(planned);
    progress.advance(planned.size());
}

// An output that is the input, or both outputs one file, would destroy what the run reads or
// writes: refused before anything is written.
void refuseOverlappingFiles(const Options& options) {
    const std::pair<const std::string*, const char*> outputs[] = {{&options.output, "-o"},
                                                                  {&options.svg, "--svg"}};
    for (const auto& [path, option] : outputs) {
        if (path->empty()) continue;
        if (sameFile(*path, options.targets))
            throw RunError(std::string(option) + " " + *path + ": that is the input file");
    }
    if (!options.output.empty() &&
        (options.output == options.svg || sameFile(options.output, options.svg)))
        throw RunError("--svg " + options.svg + ": that is also the -o file");
    // A mission pattern of one file name; with {id}, each name is checked as it is staged.
    if (options.mission.empty() || options.mission.find("{id}") != std::string::npos) return;
    const std::pair<const std::string*, const char*> others[] = {
        {&options.targets, "the input file"}, {&options.output, "also the -o file"},
        {&options.svg, "also the --svg file"}};
    for (const auto& [path, what] : others)
        if (!path->empty() && (*path == options.mission || sameFile(*path, options.mission)))
            throw RunError("--mission " + options.mission + ": that is " + what);
}

int run(const Options& options, const char* argv0) {
    refuseOverlappingFiles(options);
    installLogHandler(options.verbose);
    GDALAllRegister();
    GDALDriver& driver = outputDriver(options.output, options.format);
    for (const PluginLibrary& plugin : pluginsToLoad(options, argv0)) loadPlugin(plugin);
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
        terrain.emplace(options.dem, heightReference(options.demReference),
                        heightReference(options.altitudeReference));
        terrainCheck.emplace(*terrain, options.minClearance, !options.svg.empty(),
                             heightReference(options.altitudeReference));
    }
    // Fails here, before any planning, when the flights need the geoid and its grid is missing.
    std::optional<TargetFlights> flights;
    if (!options.mission.empty() || !options.dem.empty() || options.maxSpeed)
        flights.emplace(flightSettings(options));
    Outputs outputs(options, driver, progress);
    outputs.checkTargetCount(source.featureCount());
    {
        const CheckLimits limits{options.maxTowerDistance};
        PlanningHooks hooks;
        hooks.before = [&limits, &source](PlannedTarget& target) {
            if (std::optional<std::string> problem =
                    checkTarget(target.target, limits, source.droppedArrayFields()))
                target.failure = *problem;
        };
        hooks.after = [&outputs, &terrainCheck, &flights](PlannedTarget& target) {
            if (flights) flights->build(target);
            if (terrainCheck) terrainCheck->check(target);
            outputs.prepare(target);
        };
        PlanningPool pool(kestrava, options.orbitRadius, planningThreads(options),
                          std::move(hooks));
        planAll(source, pool, outputs, progress);
    }
    outputs.finish();
    progress.done();
    const RunTotals& totals = outputs.totals();
    if (totals.planned + totals.failed == 0) {
        std::fprintf(stderr, "kestrava-plan: no targets: %s\n",
                     options.source.where.empty()
                         ? "the input holds no features"
                         : ("-where \"" + options.source.where + "\" matches no feature").c_str());
        return 1;
    }
    if (!options.quiet) std::fprintf(stderr, "kestrava-plan: %s\n", totals.summary().c_str());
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
