#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/source/target_reader.h"
#include "cli/kestrava_plan/target/planned_target.h"

namespace tq::cpl::msn {

class Planner;
class PlannerDriver;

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
