#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/source/target_reader.h"
#include "cli/kestrava_plan/terrain/terrain_profile.h"
#include <ogr_feature.h>

#include "host/entity.h"

namespace tq::cpl::msn {

class Planner;
class PlannerDriver;
struct SortieSummary;

/// One target after planning.
struct PlannedTarget {
    std::string id;       ///< the input feature's id
    Target target;        ///< the target as the planner left it (route spacing set by it)
    Plan plan;            ///< the plan filled by the driver; its route is plan.path()
    std::string failure;  ///< why no route came back ("" when the plan holds a route)
    std::string name;     ///< the input's name for the target ("" without one)
    /// Lines about the target that are no failure, said before its others: how it was read,
    /// a datum far from the terrain under its anchor.
    std::vector<TargetNote> notes;
    /// The plug-ins' log lines while this target was planned, in order, as they logged them.
    std::vector<std::string> logLines;
    /// The route's features, built for the route writer on the planning thread.
    std::vector<OGRFeatureUniquePtr> features;
    /// What the aircraft flies for this target alone, from its launch to its landing: built on
    /// the planning thread for the terrain check, the measures and the mission encoders.
    std::optional<Flight> flight;
    /// Why no flight could be built for the target's route ("" when it has one or none was
    /// asked for).
    std::string flightFailure;
    /// The route's mission file as text, made on the planning thread ("" for none).
    std::string mission;
    /// Lines about the target's mission file that are no failure, such as a capped speed.
    std::vector<std::string> missionNotes;
    /// Why the target got no mission file when one was asked for ("" otherwise).
    std::string missionFailure;
    /// The terrain along the route, when the run checks the routes against a terrain model.
    std::optional<TerrainProfile> terrain;
    /// Why the route is not safe to fly over the terrain ("" when it is, or is not checked).
    std::string terrainFailure;
    /// Metres along the route on the ellipsoid.
    double length = 0.0;
    /// Seconds of flight along the route at the target's "uavSpeed"; NaN when that is unknown.
    double duration = std::numeric_limits<double>::quiet_NaN();

    /// What the sortie split needs of the route, when the run flies sorties (made on the
    /// planning thread); null otherwise, or when the target has no flight.
    std::shared_ptr<const SortieSummary> sortieSummary;
    /// The number of the sortie that flies the target (1, 2, ...); 0 for none.
    std::size_t sortie = 0;
    /// Why no sortie can fly the target ("" otherwise).
    std::string sortieFailure;
    /// The target's terrainFailure or sortieFailure is its sortie's ("sortie 3: ..."), said
    /// once on the sortie's own line rather than on every target's.
    bool failedWithSortie = false;

    bool succeeded() const { return failure.empty(); }
    /// What became of the target, as the route's "status" field says it: "ok" when its route
    /// passed every check; "terrain", "mission" or "sortie" (no sortie can fly it) when its
    /// route failed that later check; "failed" when it got no route.
    const char* status() const;
    /// Why the target failed, the line that the run reports for it ("" when its status is "ok").
    const std::string& reason() const;
};

/// "target ID" and, when the target has a name, " (NAME)": how messages name a target.
std::string targetLabel(const PlannedTarget& target);

/// A target ready for planning: its input (id, name, target, and its failure when it could not
/// be read as a target) with a fresh plan.
PlannedTarget toBePlanned(InputTarget input);

/// Plans one target as a host does: its performer vehicle's orbit radius set to `orbitRadius`
/// when given, then the driver's callback on (host planner, plan, target, false, progress).
/// A re-planning that throws, or a route without points, is a failed target (its failure the
/// plug-in's last failure line, without internal names, or else "empty route"). The plug-ins' log
/// lines of this thread go into the target's logLines meanwhile. A target that failed already
/// is left as it is.
void planTarget(const PlannerDriver& driver, Planner& host, PlannedTarget& target,
                std::optional<double> orbitRadius);

/// Plans every target with one host planner, in order, on the calling thread.
std::vector<PlannedTarget> planTargets(const PlannerDriver& driver,
                                       std::vector<InputTarget> targets,
                                       std::optional<double> orbitRadius);

/// Work done on a planning thread around the planning of a target; called for different
/// targets on several threads at once.
struct PlanningHooks {
    /// Before planning, such as checking the target's settings: a target that this marks as
    /// failed is not planned.
    std::function<void(PlannedTarget&)> before;
    /// After planning, such as building the target's output features.
    std::function<void(PlannedTarget&)> after;
};

/// A pool of planning threads, each with its own host planner. A chunk of targets given to
/// start() is shared out among the threads; wait() returns when every target of it is planned.
/// The chunk stays in the caller's order, so results come out in input order. The driver's
/// callback must be safe to call from several threads on different targets (the Kestrava
/// plug-in and the stand-in siblings are: they keep no state between targets).
class PlanningPool {
public:
    /// Starts `threads` threads (at least one); the hooks (each may be empty) run around the
    /// planning of each target. Throws RunError naming -j when a thread cannot start (the
    /// others are stopped first).
    PlanningPool(const PlannerDriver& driver, std::optional<double> orbitRadius,
                 unsigned threads, PlanningHooks hooks);
    ~PlanningPool();
    PlanningPool(const PlanningPool&) = delete;
    PlanningPool& operator=(const PlanningPool&) = delete;

    /// Starts planning `chunk` and returns at once; the chunk must stay alive and untouched
    /// until wait() returns. One chunk at a time. The threads also empty every target of
    /// `done` (a chunk already written, or null), so that its records are freed where they
    /// were made and not on the caller's thread.
    void start(std::vector<PlannedTarget>& chunk, std::vector<PlannedTarget>* done = nullptr);
    /// Waits until the chunk of the last start() is planned.
    void wait();

private:
    /// Stops and joins the threads.
    void stop();

    struct Shared;
    std::unique_ptr<Shared> shared_;
};

}  // namespace tq::cpl::msn
