// Registration of the plug-in's driver through the real shared libraries, loaded as a host does.
#include <dlfcn.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {
namespace {

using RegisterFunc = void (*)();

// Loads the plug-in library for each test and finds its registration function by name, as a host
// would. The driver registry is one shared instance, so what the plug-in registers is visible here
// and must be removed after each test. The library is not closed, because a registered driver's
// callback points into its code.
class PluginRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL
        // keeps the plug-in's symbols out of global lookup, so the function is reached through
        // dlsym.
        plugin_ = dlopen(KESTRAVA_PLUGIN_DIR "/libkestrava.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin_, nullptr) << dlerror();
        registerKestrava_ = reinterpret_cast<RegisterFunc>(dlsym(plugin_, "Register_Kestrava"));
        ASSERT_NE(registerKestrava_, nullptr) << "Register_Kestrava is not exported unmangled";
    }
    void TearDown() override {
        PlannerDriverManager::getInstance().deregisterDriver("Kestrava");
    }

    static int countNamed(const char* name) {
        const auto names = PlannerDriverManager::getInstance().driverNames();
        // Counts with EQUAL, which ignores case, so a second driver that differs only in case
        // would be counted too.
        return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const CPLString& n) {
            return EQUAL(n.c_str(), name);
        }));
    }

    void* plugin_ = nullptr;
    RegisterFunc registerKestrava_ = nullptr;
};

TEST_F(PluginRegistration, TwiceLeavesExactlyOneDriverAndKeepsTheFirstRecord) {
    registerKestrava_();
    PlannerDriver* first = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    ASSERT_NE(first, nullptr);
    // The total is kept as well as the count by name, so that an extra driver under another name
    // would also show.
    const std::size_t driverCount = PlannerDriverManager::getInstance().driverNames().size();

    registerKestrava_();

    EXPECT_EQ(countNamed("Kestrava"), 1);
    EXPECT_EQ(PlannerDriverManager::getInstance().driverNames().size(), driverCount);
    // The same address proves that the second call kept the first record instead of replacing it
    // with an equal one.
    EXPECT_EQ(PlannerDriverManager::getInstance().getDriverByName("Kestrava"), first);
    EXPECT_EQ(first->name(), "Kestrava");
    EXPECT_EQ(first->description(), "Kestrava Planner");
    EXPECT_NE(first->callback, nullptr);
}

TEST_F(PluginRegistration, LeavesAnEarlierDriverOfThatNameUntouched) {
    // It has no callback, so a null callback at the end shows that the plug-in did not fill in
    // this record.
    auto* other = new PlannerDriver("Kestrava", "someone else's");
    PlannerDriverManager::getInstance().registerDriver(other);

    registerKestrava_();

    PlannerDriver* found = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    EXPECT_EQ(found, other);
    EXPECT_EQ(found->description(), "someone else's");
    EXPECT_EQ(found->callback, nullptr);
}

TEST_F(PluginRegistration, CallbackFillsThePlanItIsGivenAndNoOther) {
    registerKestrava_();
    PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    ASSERT_NE(driver, nullptr);
    Target target;
    target.shape() = Geometry(GeometryType::LineStringZM,
                              {Coordinate{8.0, 47.0, 0.0, 0.0}, Coordinate{8.001, 47.0, 0.0, 0.0}});
    target.properties()["k310SearchType"] = 1;
    // Planner and plan are separate records here, so a route written to the planner's own plan
    // instead of the argument would show in the last two checks.
    Planner host;  // the host's own planner, with a plan of its own
    Plan plan;
    driver->callback(host, plan, target, false, nullptr);

    EXPECT_EQ(plan.path().count(), 2);
    EXPECT_EQ(plan.path().properties()["searchParams"].getAsString(), "{\"k310SearchType\":1}");
    EXPECT_EQ(host.result().path().count(), 0);
    EXPECT_EQ(host.result().path().properties().count("searchParams"), 0u);
}

TEST(PlannerDriverRecord, ComparesByNameIgnoringCase) {
    struct Case {
        const char* name;
        PlannerDriver a, b;
        bool equal;
    };
    PlannerDriver withCallback("Dovetail", "x");
    withCallback.callback = KestravaPlanner::StaticReplan;
    // Only the whole name counts, ignoring case: a different description or callback still
    // compares equal, while "Kestrava" and "Kestrava2" differ.
    const Case cases[] = {
        {"same name", {"Kestrava", "a"}, {"Kestrava", "a"}, true},
        {"case differs", {"Kestrava", ""}, {"kESTRAVA", ""}, true},
        {"descriptions differ", {"Dovetail", "one"}, {"Dovetail", "two"}, true},
        {"callbacks differ", withCallback, {"dovetail", "x"}, true},
        {"names differ", {"Dovetail", "x"}, {"Quillon", "x"}, false},
        {"prefix only", {"Kestrava", ""}, {"Kestrava2", ""}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
}

TEST(PlannerDriverRecord, CopyAndSelfAssignmentKeepAllFields) {
    PlannerDriver original("Kestrava", "Kestrava Planner");
    original.callback = KestravaPlanner::StaticReplan;
    PlannerDriver copy(original);
    PlannerDriver assigned("x", "y");
    assigned = original;
    // Self-assignment; going through *& keeps compilers from warning about it. The fields must
    // survive it.
    assigned = *&assigned;
    for (const PlannerDriver* d : {&copy, &assigned}) {
        EXPECT_EQ(d->name(), "Kestrava");
        EXPECT_EQ(d->description(), "Kestrava Planner");
        EXPECT_EQ(d->callback, original.callback);
    }
    EXPECT_EQ(PlannerDriver::FromHandle(PlannerDriver::ToHandle(&copy)), &copy);
}

TEST(PlannerConstruction, RegistersDovetailButCopiesDoNot) {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    // Removed first, so that finding the driver below proves that the constructor registered it.
    registry.deregisterDriver("Dovetail");
    {
        KestravaPlanner planner;
        EXPECT_NE(registry.getDriverByName("Dovetail"), nullptr);

        // Removed again while the planner lives: if copying or assigning registered the driver,
        // the lookup below would find it.
        registry.deregisterDriver("Dovetail");
        KestravaPlanner copy(planner);
        KestravaPlanner assigned(copy);
        assigned = planner;
        EXPECT_EQ(registry.getDriverByName("Dovetail"), nullptr);
        EXPECT_TRUE(copy.result().sameRecord(planner.result()));
    }
    // Constructing one more planner puts "Dovetail" back for tests that run later in this process.
    KestravaPlanner restore;
}

}  // namespace
}  // namespace tq::cpl::msn
