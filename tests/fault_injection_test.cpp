// Injected faults: a sibling planner that fails part-way through its route, a progress callback
// that asks to stop, and a failed allocation at every allocation of the tower route. Each must
// end in the documented way (an exception to the host, or an empty route and one log line) and
// leave the caller's plan holding only what had been written before the fault. Leaks are caught
// by the sanitizer build of this program.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/planner_driver.h"
#include "log_capture.h"
#include "planner/kestrava_planner.h"
#include "siblings/sibling_planners.h"

// ---- Allocation fault injection ----
//
// Every operator new of this program (the libraries' included) goes through allocate(). While a
// FailingAllocation is alive, allocations are counted and the one numbered `failAt` (1-based)
// throws std::bad_alloc; all others succeed. A `failAt` of 0 only counts.

namespace {

struct AllocationCounter {
    bool armed = false;
    long count = 0;
    long failAt = 0;
};
AllocationCounter gAllocations;

void* allocate(std::size_t size) {
    if (gAllocations.armed && ++gAllocations.count == gAllocations.failAt) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

class FailingAllocation {
public:
    explicit FailingAllocation(long failAt) { gAllocations = {true, 0, failAt}; }
    ~FailingAllocation() { gAllocations.armed = false; }
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;
    /// Allocations made since construction.
    long count() const { return gAllocations.count; }
};

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace tq::cpl::msn {
namespace {

using testing::LogCapture;

struct TowerPlanner : KestravaPlanner {
    using KestravaPlanner::planNormalRoute;
};

const char* const kInstruction = "searchParams";
const Coordinate kAnchor{116.3, 39.9, 50.0, kDefaultMeasure};

// A tower target with three stripes; the tower lies 150 m north of the anchor.
Target towerTarget() {
    Target target;
    target.shape() = Geometry(GeometryType::PointZM, {kAnchor});
    target.properties()["k310SearchType"] = 3;
    target.properties()["ironTowerLocation"] = std::vector<double>{116.3, 39.90135, 40.0};
    target.relativeHeight() = 100.0;
    target.datumElevation() = 20.0;
    target.stripeCount() = 3;
    return target;
}

// A plan that already holds a route of one point, as left by an earlier request.
Plan planWithEarlierRoute() {
    Plan plan;
    plan.path().append(Waypoint(kAnchor));
    return plan;
}

bool hasProperty(const Entity& entity, const char* name) {
    const PropertyMap properties = entity.properties();
    return properties.find(name) != properties.end();
}

// ---- A sibling planner that fails part-way through writing its route ----

struct SiblingCrash {};  // not derived from std::exception

bool gSiblingThrowsStandard = true;
const Coordinate kSiblingPoints[] = {{10.0, 50.0, 300.0, 1.0}, {10.001, 50.0, 300.0, 2.0}};

// Writes two points of its route, then fails.
void failingSibling(Planner&, Plan& plan, Target&, bool, ProgressFunc) {
    Route route = plan.path();
    route.clear();
    for (const Coordinate& point : kSiblingPoints) route.append(Waypoint(point));
    if (gSiblingThrowsStandard) throw std::runtime_error("sibling failed part-way");
    throw SiblingCrash{};
}

// Replaces the named sibling driver with failingSibling; restores the stand-in ones afterwards.
class FailingSiblingDriver {
public:
    explicit FailingSiblingDriver(const char* name) : name_(name) {
        PlannerDriverManager& registry = PlannerDriverManager::getInstance();
        registry.deregisterDriver(name_);
        auto* fake = new PlannerDriver(name_, "fails part-way");
        fake->callback = failingSibling;
        registry.registerDriver(fake);
    }
    ~FailingSiblingDriver() {
        PlannerDriverManager::getInstance().deregisterDriver(name_);
        Register_Dovetail();
        Register_Quillon();
    }
    FailingSiblingDriver(const FailingSiblingDriver&) = delete;
    FailingSiblingDriver& operator=(const FailingSiblingDriver&) = delete;

private:
    const char* name_;
};

TEST(InjectedFaults, SiblingFailingPartWayReachesTheHostAndLeavesItsPointsUnannotated) {
    struct Case {
        const char* name;
        int searchType;
        const char* driver;
        bool standardException;
    };
    const Case cases[] = {
        {"area search", 1, "Dovetail", true},
        {"target point search", 2, "Dovetail", true},
        {"sweep search", 4, "Quillon", true},
        {"area search, non-standard exception", 1, "Dovetail", false},
        {"sweep search, non-standard exception", 4, "Quillon", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingSiblingDriver fake(c.driver);
        gSiblingThrowsStandard = c.standardException;
        Target target = towerTarget();
        target.properties()["k310SearchType"] = c.searchType;
        Plan plan = planWithEarlierRoute();
        plan.path().properties()[kInstruction] = "earlier";
        Planner host;

        bool reachedHost = false;
        try {
            KestravaPlanner::StaticReplan(host, plan, target, false, nullptr);
        } catch (const std::runtime_error& e) {
            reachedHost = c.standardException && std::string(e.what()) == "sibling failed part-way";
        } catch (const SiblingCrash&) {
            reachedHost = !c.standardException;
        }
        EXPECT_TRUE(reachedHost) << "the sibling's own exception must reach the host";

        // The two points written before the failure, exactly as written, and nothing done to
        // them or to the route afterwards.
        const Route route = plan.path();
        ASSERT_EQ(route.count(), 2);
        for (int i = 0; i < 2; ++i) {
            Waypoint point = route.at(i);
            EXPECT_EQ(point.position().longitude, kSiblingPoints[i].longitude);
            EXPECT_EQ(point.position().measure, kSiblingPoints[i].measure);
            EXPECT_EQ(point.entityType(), "ENT_Waypoint");
            EXPECT_EQ(point.motionType().getAsGInt32(), 0);
            EXPECT_FALSE(hasProperty(point, "actionType"));
        }
        EXPECT_EQ(route.properties()[kInstruction].getAsString(), "earlier");
    }
    // The stand-in drivers are back.
    for (const char* name : {"Dovetail", "Quillon"}) {
        const PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName(name);
        ASSERT_NE(driver, nullptr) << name;
        EXPECT_NE(driver->callback, &failingSibling) << name;
    }
}

// ---- A progress callback that asks to stop ----

TEST(InjectedFaults, ProgressAskingToStopEndsTheRequestWithWhatWasPlannedSoFar) {
    struct Case {
        const char* name;
        int searchType;
        int stopAtCall;        // the callback returns 0 from this call on
        bool stops;            // the request ends with the framework's stop exception
        int expectedCalls;     // the framework reports start and end; the plug-in never calls it
        bool routeReplaced;    // the plan's earlier route was replaced
    };
    const Case cases[] = {
        {"tower route, stop at the start", 3, 1, true, 1, false},
        {"tower route, stop at the end", 3, 2, true, 2, true},
        {"area search, never asked", 1, 1, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Target target = towerTarget();
        target.properties()["k310SearchType"] = c.searchType;
        Plan plan = planWithEarlierRoute();
        Planner host;
        int calls = 0;
        const ProgressFunc progress = [&](double, const char*, void*) {
            return ++calls >= c.stopAtCall ? 0 : 1;
        };

        bool stopped = false;
        try {
            KestravaPlanner::StaticReplan(host, plan, target, false, progress);
        } catch (const std::runtime_error& e) {
            stopped = std::string(e.what()).find("stopped") != std::string::npos;
        }
        EXPECT_EQ(stopped, c.stops);
        EXPECT_EQ(calls, c.expectedCalls);

        const Route route = plan.path();
        if (!c.routeReplaced) {
            EXPECT_EQ(route.count(), 1);
            EXPECT_FALSE(hasProperty(route, kInstruction));
        } else if (c.searchType == 3) {
            // Stopped after planning: the whole route, as an uninterrupted request leaves it.
            Plan uninterrupted;
            Target again = towerTarget();
            KestravaPlanner::StaticReplan(host, uninterrupted, again, false, nullptr);
            EXPECT_GT(route.count(), 6);
            EXPECT_EQ(route.count(), uninterrupted.path().count());
            EXPECT_TRUE(hasProperty(route, kInstruction));
        } else {
            EXPECT_EQ(route.count(), 1);  // the stand-in sibling's route of the single vertex
            EXPECT_EQ(route.properties()[kInstruction].getAsString(), "{\"k310SearchType\":1}");
        }
    }
}

// ---- Allocation failures ----

// What the reference request (no fault) allocates and writes.
struct Reference {
    long allocations = 0;
    std::size_t routeSize = 0;
    CPLString instruction;
    double routeSpacing = 0.0;
};

Reference planTowerRouteCounting() {
    TowerPlanner planner;
    Plan plan;
    planner.result() = plan;
    Target target = towerTarget();
    Reference reference;
    std::vector<Waypoint> route;
    {
        FailingAllocation counting(0);
        route = planner.planNormalRoute(target, nullptr);
        reference.allocations = counting.count();
    }
    reference.routeSize = route.size();
    reference.instruction = plan.path().properties()[kInstruction].getAsString();
    reference.routeSpacing = target.routeSpacing().getAsDouble();
    return reference;
}

// The plan and the target hold nothing from the request, or exactly what the reference wrote:
// a fault never leaves a half-written property behind.
void expectOnlyFinishedWrites(const Route& route, const Target& target,
                              const Reference& reference) {
    const PropertyMap routeProperties = route.properties();
    const auto instruction = routeProperties.find(kInstruction);
    if (instruction != routeProperties.end()) {
        ASSERT_EQ(instruction->second.type(), Property::Type::String);
        EXPECT_EQ(instruction->second.getAsString(), reference.instruction);
    }
    const PropertyMap targetProperties = target.properties();
    const auto spacing = targetProperties.find("routeSpacing");
    if (spacing != targetProperties.end()) {
        ASSERT_EQ(spacing->second.type(), Property::Type::Double);
        EXPECT_EQ(spacing->second.getAsDouble(), reference.routeSpacing);
    }
}

const std::regex kAllocationFailureLine(
    R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[Failure\] -> std::bad_alloc in )"
    R"(tq::cpl::msn::KestravaPlanner::planNormalRoute$)");

TEST(InjectedFaults, EveryFailedAllocationInTheTowerRouteGivesAnEmptyRouteAndOneLine) {
    const Reference reference = planTowerRouteCounting();
    ASSERT_GT(reference.routeSize, 6u) << "the reference route must be a real one";
    ASSERT_GT(reference.allocations, 0);
    ::testing::Test::RecordProperty("allocation_faults", static_cast<int>(reference.allocations));

    long absorbed = 0;
    for (long k = 1; k <= reference.allocations; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " +
                     std::to_string(reference.allocations));
        TowerPlanner planner;
        Plan plan;
        planner.result() = plan;
        Target target = towerTarget();
        LogCapture log;
        std::vector<Waypoint> route;
        {
            FailingAllocation fault(k);
            route = planner.planNormalRoute(target, nullptr);
        }
        if (route.size() == reference.routeSize && log.lines().empty()) {
            ++absorbed;  // the standard library absorbed it (a non-binding shrink_to_fit)
        } else {
            EXPECT_TRUE(route.empty());
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_TRUE(std::regex_search(log.lines()[0], kAllocationFailureLine))
                << log.lines()[0];
        }
        EXPECT_EQ(plan.path().count(), 0);
        expectOnlyFinishedWrites(plan.path(), target, reference);
        if (HasFailure()) return;  // the first faulty allocation tells enough
    }
    EXPECT_LE(absorbed, 1) << "only the final trim of the route may fail unseen";
}

// What a whole request of `searchType` allocates and leaves in the plan, without a fault.
struct RequestReference {
    long allocations = 0;
    int routeSize = 0;
    CPLString instruction;  // empty when the request writes none
};

RequestReference countRequest(int searchType) {
    Plan plan = planWithEarlierRoute();
    Target target = towerTarget();
    target.properties()["k310SearchType"] = searchType;
    Planner host;
    RequestReference reference;
    {
        FailingAllocation counting(0);
        KestravaPlanner::StaticReplan(host, plan, target, false, nullptr);
        reference.allocations = counting.count();
    }
    reference.routeSize = plan.path().count();
    if (hasProperty(plan.path(), kInstruction))
        reference.instruction = plan.path().properties()[kInstruction].getAsString();
    return reference;
}

// The same faults through whole requests of every search type, as a host makes them. A fault
// inside the tower route gives an empty route and one line; any other fault reaches the host as
// std::bad_alloc. The search instruction is then either not written or written whole, and a
// fault before the tower route leaves the plan untouched.
TEST(InjectedFaults, EveryFailedAllocationOfARequestEndsInADocumentedWay) {
    Register_Dovetail();  // registered once for the process, outside the counted requests
    Register_Quillon();
    const Reference towerRoute = planTowerRouteCounting();
    for (const int searchType : {1, 2, 3, 4}) {
        const RequestReference reference = countRequest(searchType);
        ASSERT_GT(reference.allocations, 0);
        ::testing::Test::RecordProperty("allocation_faults_type_" + std::to_string(searchType),
                                        static_cast<int>(reference.allocations));
        int emptyRoutes = 0;
        int absorbed = 0;
        for (long k = 1; k <= reference.allocations; ++k) {
            SCOPED_TRACE("search type " + std::to_string(searchType) + ", allocation " +
                         std::to_string(k) + " of " + std::to_string(reference.allocations));
            Plan plan = planWithEarlierRoute();
            Target target = towerTarget();
            target.properties()["k310SearchType"] = searchType;
            Planner host;
            LogCapture log;
            bool threw = false;
            try {
                FailingAllocation fault(k);
                KestravaPlanner::StaticReplan(host, plan, target, false, nullptr);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            const Route route = plan.path();
            const PropertyMap written = route.properties();
            const auto instruction = written.find(kInstruction);
            if (instruction != written.end()) {
                ASSERT_EQ(instruction->second.type(), Property::Type::String);
                EXPECT_EQ(instruction->second.getAsString(), reference.instruction);
            }
            if (!threw && route.count() == reference.routeSize && log.lines().empty()) {
                ++absorbed;  // the standard library absorbed it (a non-binding shrink_to_fit)
            } else if (!threw) {
                ++emptyRoutes;
                EXPECT_EQ(searchType, 3) << "only the tower route catches a failed allocation";
                EXPECT_EQ(route.count(), 0);
                ASSERT_EQ(log.lines().size(), 1u);
                EXPECT_TRUE(std::regex_search(log.lines()[0], kAllocationFailureLine))
                    << log.lines()[0];
            } else if (searchType == 3) {
                EXPECT_EQ(route.count(), 1) << "the earlier route must stay";
                EXPECT_TRUE(instruction == written.end());
                EXPECT_TRUE(log.lines().empty());
            }
            if (HasFailure()) return;
        }
        EXPECT_LE(absorbed, searchType == 3 ? 1 : 0);
        if (searchType == 3) {
            EXPECT_EQ(emptyRoutes + absorbed, towerRoute.allocations)
                << "every fault inside the tower route";
        }
    }
}

}  // namespace
}  // namespace tq::cpl::msn
