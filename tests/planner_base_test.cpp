// The framework planner base: shared state, re-planning into the plan, progress and stop.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/planner.h"

namespace tq::cpl::msn {
namespace {

// Drives the base planner's replan through a subclass whose normal route is two fixed points and
// which counts how often it is asked for one. Replan reports progress, asks the overridden
// planNormalRoute for points, stores them in the plan behind result() and reports again. A
// callback that returns 0 ends the run with an exception. The last test uses a plain Planner to
// check state sharing and the operations it does not provide.
struct TwoPointPlanner : Planner {
    int calls = 0;
    std::vector<Waypoint> planNormalRoute(Target&, ProgressFunc) override {
        ++calls;
        return {Waypoint(1, 2, 3), Waypoint(4, 5, 6)};
    }
};

TEST(PlannerBase, ReplanStoresTheNormalRouteInThePlanAndReportsProgress) {
    TwoPointPlanner planner;
    Plan hostPlan;
    // Assigning the plan makes both objects name one record, so the route can be read through
    // hostPlan afterwards.
    planner.result() = hostPlan;
    Target target;
    std::vector<double> reported;
    planner.replan(target, false, [&](double done, const char*, void*) {
        reported.push_back(done);
        return 1;
    });
    EXPECT_EQ(planner.calls, 1);
    ASSERT_EQ(hostPlan.path().count(), 2);
    EXPECT_EQ(hostPlan.path().at(1).position().latitude, 5.0);
    // Exactly two reports: 0.0 before planning and 1.0 after it.
    EXPECT_EQ(reported, (std::vector<double>{0.0, 1.0}));
}

TEST(PlannerBase, ProgressThatAsksToStopEndsReplanning) {
    struct Case {
        const char* name;
        int stopAtCall;  // 1: before planning, 2: after planning
        int expectedPlanningCalls;
    };
    for (const Case c : {Case{"stop at start", 1, 0}, Case{"stop at end", 2, 1}}) {
        TwoPointPlanner planner;
        Target target;
        int call = 0;
        try {
            planner.replan(target, false, [&](double, const char*, void*) {
                // Returns 0 on the chosen call only. With stopAtCall 2, the first report passes,
                // planning runs once, and the second report stops the run.
                return ++call == c.stopAtCall ? 0 : 1;
            });
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("stopped"), std::string::npos) << c.name;
        }
        EXPECT_EQ(planner.calls, c.expectedPlanningCalls) << c.name;
    }
}

TEST(PlannerBase, CopiesShareStateAndUnprovidedOperationsSayWhich) {
    Planner planner;
    planner.setOpaque(&planner);
    Planner copy(planner);
    EXPECT_TRUE(copy.result().sameRecord(planner.result()));
    EXPECT_EQ(copy.opaque(), &planner);

    Planner other;
    other = planner;
    EXPECT_TRUE(other.result().sameRecord(planner.result()));

    Target target;
    Route route;
    // Caught by hand because the message must name the operation; EXPECT_THROW would check only
    // the type.
    try {
        planner.doFollowTerrain(route);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("doFollowTerrain"), std::string::npos);
    }
    EXPECT_THROW(planner.planNormalRoute(target, nullptr), std::logic_error);
}

}  // namespace
}  // namespace tq::cpl::msn
