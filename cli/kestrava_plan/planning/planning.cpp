#include "cli/kestrava_plan/planning/planning.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <cpl_error.h>

#include "cli/kestrava_plan/planning/log_handler.h"
#include "cli/kestrava_plan/run_error.h"
#include "host/planner.h"
#include "host/planner_driver.h"

namespace tq::cpl::msn {
namespace {

const char* const kEmptyRoute = "empty route";
const char* const kNoSearchType = "Invalid k310SearchType is -1";

// The host never asks to stop.
int keepGoing(double /*fraction*/, const char* /*message*/, void* /*data*/) { return 1; }

// Keeps what the plug-ins log on this thread with the target being planned.
void keepLogLine(CPLErr severity, CPLErrorNum /*number*/, const char* message) {
    auto* lines = static_cast<std::vector<std::string>*>(CPLGetErrorHandlerUserData());
    if (lines == nullptr) return;
    if (std::optional<std::string> line = logLineText(severity, message))
        lines->push_back(std::move(*line));
}

// Routes this thread's log lines into `lines` for the life of the object.
class LogLinesInto {
public:
    explicit LogLinesInto(std::vector<std::string>& lines) {
        CPLPushErrorHandlerEx(keepLogLine, &lines);
    }
    ~LogLinesInto() { CPLPopErrorHandler(); }
    LogLinesInto(const LogLinesInto&) = delete;
    LogLinesInto& operator=(const LogLinesInto&) = delete;
};

// Runs the driver on the planned target; returns why it gave no route, or "".
std::string replan(const PlannerDriver& driver, Planner& host, PlannedTarget& planned) {
    try {
        driver.callback(host, planned.plan, planned.target, false, keepGoing);
    } catch (const std::exception& error) {
        // The plug-in counts a missing search type as -1.
        if (std::string(error.what()) == kNoSearchType &&
            planned.target.properties().count("k310SearchType") == 0)
            return "k310SearchType: missing (the search type: 1 to 4)";
        return *error.what() != '\0' ? error.what() : "re-planning failed without a message";
    } catch (...) {
        return "unknown exception";
    }
    return planned.plan.path().count() == 0 ? kEmptyRoute : "";
}

}  // namespace

PlannedTarget toBePlanned(InputTarget input) {
    PlannedTarget planned;
    planned.id = std::move(input.id);
    planned.name = std::move(input.name);
    planned.target = std::move(input.target);
    planned.failure = std::move(input.failure);
    planned.notes = std::move(input.notes);
    return planned;
}

void planTarget(const PlannerDriver& driver, Planner& host, PlannedTarget& target,
                std::optional<double> orbitRadius) {
    if (!target.succeeded()) return;  // failed already as it was read
    const LogLinesInto log(target.logLines);
    try {
        if (orbitRadius) target.plan.performer().mecha().setOrbitRadius(*orbitRadius);
        target.failure = replan(driver, host, target);
        // A plug-in that gave no route says why in its last failure line.
        if (target.failure == kEmptyRoute)
            for (auto line = target.logLines.rbegin(); line != target.logLines.rend(); ++line)
                if (std::optional<std::string> message = failureMessage(*line)) {
                    target.failure = *message;
                    break;
                }
    } catch (const std::exception& error) {
        target.failure = error.what();
    }
}

std::vector<PlannedTarget> planTargets(const PlannerDriver& driver,
                                       std::vector<InputTarget> targets,
                                       std::optional<double> orbitRadius) {
    Planner host;
    std::vector<PlannedTarget> planned;
    planned.reserve(targets.size());
    for (InputTarget& input : targets) {
        planned.push_back(toBePlanned(std::move(input)));
        planTarget(driver, host, planned.back(), orbitRadius);
    }
    return planned;
}

// ---- The pool ----

struct PlanningPool::Shared {
    const PlannerDriver& driver;
    const std::optional<double> orbitRadius;
    const PlanningHooks hooks;

    std::mutex mutex;
    std::condition_variable work;  ///< a new chunk, or the end
    std::condition_variable done;  ///< the chunk is planned
    std::vector<PlannedTarget>* chunk = nullptr;
    std::vector<PlannedTarget>* written = nullptr;  ///< a written chunk to empty, or null
    std::uint64_t generation = 0;  ///< counts the chunks started
    std::size_t busy = 0;          ///< threads still working on the chunk
    bool stopping = false;
    std::atomic<std::size_t> next{0};       ///< the chunk's next target to take
    std::atomic<std::size_t> nextDone{0};   ///< the done chunk's next target to empty
    std::vector<std::thread> threads;

    Shared(const PlannerDriver& d, std::optional<double> radius, PlanningHooks h)
        : driver(d), orbitRadius(radius), hooks(std::move(h)) {}

    void planShare(Planner& host, std::vector<PlannedTarget>& targets,
                   std::vector<PlannedTarget>* written) {
        if (written != nullptr)
            for (std::size_t i = nextDone++; i < written->size(); i = nextDone++)
                (*written)[i] = PlannedTarget();
        for (std::size_t i = next++; i < targets.size(); i = next++) {
            PlannedTarget& target = targets[i];
            // A target that failed as it was read keeps that reason.
            if (hooks.before && target.succeeded())
                runHook(hooks.before, target, "cannot check it: ");
            if (target.succeeded()) planTarget(driver, host, target, orbitRadius);
            if (hooks.after) runHook(hooks.after, target, "cannot prepare its outputs: ");
        }
    }

    // A hook that throws makes the target a failed one, with no features.
    static void runHook(const std::function<void(PlannedTarget&)>& hook, PlannedTarget& target,
                        const char* what) {
        try {
            hook(target);
        } catch (const std::exception& error) {
            target.features.clear();
            target.failure = what + std::string(error.what());
        }
    }

    void run() {
        Planner host;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || generation != seen; });
            if (stopping) return;
            seen = generation;
            std::vector<PlannedTarget>& targets = *chunk;
            std::vector<PlannedTarget>* toEmpty = written;
            lock.unlock();
            planShare(host, targets, toEmpty);
            lock.lock();
            if (--busy == 0) done.notify_all();
        }
    }
};

PlanningPool::PlanningPool(const PlannerDriver& driver, std::optional<double> orbitRadius,
                           unsigned threads, PlanningHooks hooks)
    : shared_(std::make_unique<Shared>(driver, orbitRadius, std::move(hooks))) {
    const unsigned count = threads == 0 ? 1 : threads;
    try {
        for (unsigned i = 0; i < count; ++i)
            shared_->threads.emplace_back([this] { shared_->run(); });
    } catch (const std::system_error& error) {
        // The threads that did start are stopped before the error leaves: a joinable thread
        // destroyed would end the process at once, leaving every temporary behind.
        const std::size_t started = shared_->threads.size();
        stop();
        throw RunError("-j " + std::to_string(count) + ": cannot start planning thread " +
                       std::to_string(started + 1) + ": " + error.code().message());
    }
}

PlanningPool::~PlanningPool() { stop(); }

void PlanningPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->work.notify_all();
    for (std::thread& thread : shared_->threads) thread.join();
    shared_->threads.clear();
}

void PlanningPool::start(std::vector<PlannedTarget>& chunk, std::vector<PlannedTarget>* done) {
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->chunk = &chunk;
        shared_->written = done;
        shared_->next = 0;
        shared_->nextDone = 0;
        shared_->busy = shared_->threads.size();
        ++shared_->generation;
    }
    shared_->work.notify_all();
}

void PlanningPool::wait() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->done.wait(lock, [&] { return shared_->busy == 0; });
}

}  // namespace tq::cpl::msn
