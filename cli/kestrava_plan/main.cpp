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
#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <gdal_priv.h>

#include "cli/kestrava_plan/flight/target_flights.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/messages/repeated_lines.h"
#include "cli/kestrava_plan/planning/log_handler.h"
#include "cli/kestrava_plan/options.h"
#include "cli/kestrava_plan/commit/leftovers.h"
#include "cli/kestrava_plan/commit/output_commit.h"
#include "cli/kestrava_plan/commit/path_guard.h"
#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/planning/plugin_loader.h"
#include "cli/kestrava_plan/progress_bar.h"
#include "cli/kestrava_plan/route_measures.h"
#include "cli/kestrava_plan/sinks/gis/route_writer.h"
#include "cli/kestrava_plan/sinks/gis/routes_output.h"
#include "cli/kestrava_plan/sinks/mission/mission_output.h"
#include "cli/kestrava_plan/sinks/picture/picture_output.h"
#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "cli/kestrava_plan/checks/target_checks.h"
#include "cli/kestrava_plan/sorties/sortie_report.h"
#include "cli/kestrava_plan/sorties/sortie_setup.h"
#include "cli/kestrava_plan/sorties/sortie_terrain.h"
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
    settings.maxSpeedSource = options.maxSpeedSource;
    settings.climbRate = options.sorties.climbRate;
    settings.descentRate = options.sorties.descentRate;
    return settings;
}

// Where the planned targets go: messages on standard error, and the sinks (missions, routes,
// picture), put into place together by the commit.
class Outputs {
public:
    Outputs(const Options& options, const PathGuard& guard, GDALDriver& driver,
            ProgressBar& progress)
        : verbose_(options.verbose),
          progress_(progress),
          firmware_(options.firmware == "px4" ? Firmware::Px4 : Firmware::ArduPilot),
          maxMissionItems_(options.sorties.maxMissionItems),
          sortieThreads_(planningThreads(options)) {
        if (options.sorties.endurance) sorties_.emplace(sortieStageSettings(options));
        if (!options.mission.empty()) {
            auto missions = std::make_unique<MissionOutput>(options, guard);
            missions_ = missions.get();
            sinks_.push_back(std::move(missions));
        }
        auto routes = std::make_unique<RoutesOutput>(options, driver);
        routes_ = routes.get();
        sinks_.push_back(std::move(routes));
        if (!options.svg.empty()) {
            auto picture = std::make_unique<PictureOutput>(options);
            picture_ = picture.get();
            sinks_.push_back(std::move(picture));
        }
        reportLeftovers();
    }

    // Builds what the outputs need of a planned target; on a planning thread.
    void prepare(PlannedTarget& target) const {
        for (const std::unique_ptr<Sink>& sink : sinks_) sink->prepare(target);
        if (sorties_) sorties_->summarize(target);
    }

    // Writes one planned chunk, then reports it; with sorties, the targets whose sortie is
    // decided, after their sorties.
    void take(std::vector<PlannedTarget>& chunk) {
        if (!sorties_) {
            emit(chunk);
            return;
        }
        std::vector<PlannedTarget> ready = sorties_->take(chunk);
        takeSorties();
        emit(ready);
    }

    // Every sink and every output line about targets in the order given; a failed sortie's
    // line where its first target stands.
    void emit(std::vector<PlannedTarget>& chunk) {
        markFailedSorties(chunk);
        for (const std::unique_ptr<Sink>& sink : sinks_) sink->take(chunk);
        for (const PlannedTarget& target : chunk) {
            sayFailedSortie(target);
            report(target);
        }
        // A sortie's targets are released together, after their sortie.
        failedSorties_.clear();
    }

    // Every output of sorties is checked against `terrain` (flights are above mean sea level:
    // with ellipsoid heights the routes alone are checked).
    void checkSortiesAgainst(const TerrainModel& terrain, double minClearance) {
        sortieTerrain_ = &terrain;
        minClearance_ = minClearance;
    }

    std::string summary() const {
        return totals_.summary() + (sorties_ ? "; " + sortieTotals_.summary() : "");
    }

    // Completes every output, then puts them all into place together.
    void finish() {
        if (sorties_) {
            std::vector<PlannedTarget> ready = sorties_->finish();
            takeSorties();
            emit(ready);
        }
        for (const std::unique_ptr<Sink>& sink : sinks_) sink->finish();
        for (const std::string& line : repeated_.lines()) printLine(line);
        commitTogether(commitSources());
        if (missions_ != nullptr && !missions_->notice().empty())
            printLine("kestrava-plan: " + missions_->notice());
    }

    void checkTargetCount(long long targets) const {
        if (missions_ != nullptr) missions_->checkTargetCount(targets);
    }

    bool anyFailed() const { return failed_; }
    const RunTotals& totals() const { return totals_; }

private:
    // What an earlier run that was stopped left beside the outputs.
    void reportLeftovers() {
        std::vector<OutputPlace> places;
        for (const CommitSource* source : commitSources())
            if (source != nullptr) places.push_back(source->place());
        for (const std::string& line : recoverLeftovers(places))
            printLine("kestrava-plan: " + line);
    }

    std::vector<CommitSource*> commitSources() {
        std::vector<CommitSource*> sources;
        for (const std::unique_ptr<Sink>& sink : sinks_) sources.push_back(sink->commitSource());
        return sources;
    }

    // What a decided sortie needs before it is written: made on several threads at once.
    struct SortieOutcome {
        std::string failure;
        std::string mission;
        bool terrain = false;  ///< the failure is the terrain check's
    };

    // A sortie that cannot be flown: the line said for it, and whether the terrain failed it.
    struct FailedSortie {
        std::string line;
        bool terrain = false;
        bool said = false;  ///< its line is printed
    };

    // The targets of the sorties that cannot be flown fail with them, with the sortie's line.
    void markFailedSorties(std::vector<PlannedTarget>& chunk) {
        if (failedSorties_.empty()) return;
        for (PlannedTarget& target : chunk) {
            const auto failed = failedSorties_.find(target.sortie);
            if (target.sortie == 0 || failed == failedSorties_.end()) continue;
            (failed->second.terrain ? target.terrainFailure : target.sortieFailure) =
                failed->second.line;
            target.failedWithSortie = true;
        }
    }

    // The line of the failed sortie that flies `target`, before the lines of its first target.
    void sayFailedSortie(const PlannedTarget& target) {
        const auto failed = failedSorties_.find(target.sortie);
        if (target.sortie == 0 || failed == failedSorties_.end() || failed->second.said) return;
        printLine(failed->second.line);
        failed->second.said = true;
    }

    SortieOutcome prepareSortie(PlannedSortie& sortie) const {
        // Raised first, so that its time is the raised flight's.
        const std::size_t raised = sortieTerrain_ != nullptr
                                       ? raiseOverTerrain(*sortieTerrain_, sortie.flight,
                                                          minClearance_)
                                       : 0;
        measureSortie(sortie);
        SortieOutcome outcome;
        outcome.failure = sortieFailure(sortie);
        if (!outcome.failure.empty() && raised > 0)
            outcome.failure = "raised over the terrain, it " + outcome.failure;
        std::optional<FlightMission> mission;
        try {
            mission = buildMission(sortie.flight, firmware_);
            sortie.items = mission->items.size();
        } catch (const std::runtime_error& error) {
            if (outcome.failure.empty()) outcome.failure = error.what();
        }
        if (outcome.failure.empty() && sortieTerrain_ != nullptr) {
            outcome.failure = sortieTerrainFailure(*sortieTerrain_, sortie.flight, minClearance_);
            outcome.terrain = !outcome.failure.empty();
        }
        if (outcome.failure.empty() && sortie.items > maxMissionItems_)
            outcome.failure = "its mission has " + std::to_string(sortie.items) +
                              " items, more than --max-mission-items " +
                              std::to_string(maxMissionItems_);
        if (outcome.failure.empty() && missions_ != nullptr) {
            try {
                outcome.mission = missions_->sortieMissionBytes(sortie, *mission);
            } catch (const std::runtime_error& error) {
                outcome.failure = error.what();
            }
        }
        return outcome;
    }

    // The decided sorties: prepared on several threads, then their lines, pictures and
    // missions in order, and a line for each one that cannot be flown.
    void takeSorties() {
        std::vector<PlannedSortie> sorties = sorties_->takeSorties();
        std::vector<SortieOutcome> outcomes(sorties.size());
        const std::size_t parts = std::min<std::size_t>(sortieThreads_, sorties.size());
        std::vector<std::future<void>> working;
        for (std::size_t part = 0; part < parts; ++part)
            working.push_back(std::async(std::launch::async, [&, part] {
                for (std::size_t i = part; i < sorties.size(); i += parts)
                    outcomes[i] = prepareSortie(sorties[i]);
            }));
        for (std::future<void>& done : working) done.get();
        for (std::size_t i = 0; i < sorties.size(); ++i) {
            const PlannedSortie& sortie = sorties[i];
            std::string& failure = outcomes[i].failure;
            routes_->writeSortie(sortie);
            if (picture_ != nullptr) picture_->addSortie(sortie);
            if (failure.empty() && missions_ != nullptr)
                failure = missions_->stageSortie(sortie, outcomes[i].mission);
            sortieTotals_.add(sortie, !failure.empty());
            if (failure.empty()) continue;
            const std::string line = "sortie " + std::to_string(sortie.number) + ": " + failure;
            failedSorties_[sortie.number] = {line, outcomes[i].terrain};
            failed_ = true;
        }
    }

    // A mission file left from an earlier run may now be unsafe to fly: say so.
    void warnOfEarlierMission(const std::string& label, const std::string& id) {
        const std::string earlier = missions_->leftFromEarlierRun(id);
        if (!earlier.empty())
            repeated_.add(label, id,
                          {"its mission file " + earlier +
                               " is left from an earlier run and was not replaced",
                           "their mission files are left from an earlier run and were not "
                           "replaced"});
    }

    // The target's failures, each after the target's id and name, and the plug-ins' failure
    // lines (every log line with -v); its notes are tallied, to be said once for all targets
    // that have them.
    void report(const PlannedTarget& target) {
        const std::string name = targetLabel(target);
        const std::string label = name + ": ";
        for (const TargetNote& note : target.notes) repeated_.add(name, target.id, note);
        bool failureShown = false;  // the plug-in's own line says why there is no route
        for (const std::string& line : target.logLines) {
            if (!showLogLine(line, verbose_)) continue;
            printLine(label + shownLogLine(line, verbose_));
            failureShown = failureShown || failureMessage(line) == target.failure;
        }
        if (target.flight)
            for (const FlightTarget& flown : target.flight->targets)
                for (const TargetNote& note : flown.notes) repeated_.add(name, target.id, note);
        const bool targetFailed = std::string(target.status()) != "ok";
        totals_.add(target, targetFailed);
        for (const std::string& note : target.missionNotes)
            repeated_.add(name, target.id, {note, ""});
        if (!target.succeeded() && !failureShown) printLine(label + target.failure);
        if (!target.terrainFailure.empty() && !target.failedWithSortie)
            printLine(label + target.terrainFailure);
        if (!target.missionFailure.empty()) printLine(label + target.missionFailure);
        if (!target.sortieFailure.empty() && !target.failedWithSortie)
            printLine(label + target.sortieFailure);
        if (missions_ != nullptr && !sorties_ && targetFailed)
            warnOfEarlierMission(name, target.id);
        if (targetFailed) failed_ = true;
    }

    void printLine(const std::string& line) {
        progress_.breakLine();
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    bool verbose_;
    ProgressBar& progress_;
    bool failed_ = false;
    RunTotals totals_;
    std::vector<std::unique_ptr<Sink>> sinks_;  ///< in the order the commit puts them into place
    MissionOutput* missions_ = nullptr;         ///< among the sinks, when there are missions
    RoutesOutput* routes_ = nullptr;            ///< among the sinks
    PictureOutput* picture_ = nullptr;          ///< among the sinks, when there is a picture
    Firmware firmware_;
    std::size_t maxMissionItems_;
    std::size_t sortieThreads_;  ///< threads that prepare the decided sorties
    std::optional<SortieStage> sorties_;
    SortieTotals sortieTotals_;
    std::map<std::size_t, FailedSortie> failedSorties_;  ///< by number, until their targets go
    RepeatedLines repeated_;  ///< the targets' notes, said once at the end
    const TerrainModel* sortieTerrain_ = nullptr;
    double minClearance_ = 0.0;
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

// No output may replace what the run reads or another output: refused before anything is
// written.
PathGuard guardPaths(const Options& options, const std::vector<PluginLibrary>& plugins) {
    PathGuard guard;
    guard.addInput(options.targets, "the input file");
    guard.addInput(options.dem, "the --dem file");
    for (const PluginLibrary& plugin : plugins) guard.addInput(plugin.path, "a plug-in");
    guard.addOutput(options.output, "-o", "the -o file");
    guard.addOutput(options.svg, "--svg", "the --svg file");
    // A mission pattern of one file name; with {id}, each name is checked as it is staged.
    if (options.mission.find("{id}") == std::string::npos &&
        options.mission.find("{sortie}") == std::string::npos)
        guard.addOutput(options.mission, "--mission", "the --mission file");
    return guard;
}

int run(const Options& options, const char* argv0) {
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
        terrain.emplace(options.dem, heightReference(options.demReference),
                        heightReference(options.altitudeReference));
        terrainCheck.emplace(*terrain, options.minClearance, !options.svg.empty(),
                             heightReference(options.altitudeReference));
        // A sortie flies its own legs between the routes: they are checked as the sortie's.
        if (options.sorties.endurance) terrainCheck->checkRoutesOnly();
    }
    // Fails here, before any planning, when the flights need the geoid and its grid is missing.
    std::optional<TargetFlights> flights;
    if (!options.mission.empty() || !options.dem.empty() || options.maxSpeed ||
        options.sorties.endurance)
        flights.emplace(flightSettings(options));
    Outputs outputs(options, guard, driver, progress);
    outputs.checkTargetCount(source.featureCount());
    if (terrain && heightReference(options.altitudeReference) == HeightReference::SeaLevel)
        outputs.checkSortiesAgainst(*terrain, options.minClearance);
    {
        const CheckLimits limits{options.maxTowerDistance, options.maxRoutePoints,
                                 options.maxRouteLength, options.maxHeight};
        PlanningHooks hooks;
        hooks.before = [&limits, &source](PlannedTarget& target) {
            if (std::optional<std::string> problem =
                    checkTarget(target.target, limits, source.droppedArrayFields()))
                target.failure = *problem;
        };
        hooks.after = [&outputs, &terrainCheck, &flights, &limits](PlannedTarget& target) {
            if (target.succeeded())
                if (std::optional<std::string> problem =
                        checkRouteSize(target.plan.path(), limits))
                    target.failure = *problem;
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
    if (!options.quiet) std::fprintf(stderr, "kestrava-plan: %s\n", outputs.summary().c_str());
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
