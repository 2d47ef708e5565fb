// Re-planning by search type: dispatch, the sibling driver calls, the annotation of the sibling's
// route, the tower search through the base re-planning, and the registered entry callback.
#include <limits>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <cpl_json.h>
#include <gtest/gtest.h>

#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"
#include "siblings/sibling_planners.h"

namespace tq::cpl::msn {
namespace {

// ---- A fake sibling driver whose route and observations are under the test's control ----

// A route point the fake sibling writes.
struct ScriptedPoint {
    double longitude = 0.0;
    double latitude = 0.0;
    double altitude = 0.0;
    // Written to the point's index(), which need not match its position in the route; the tests
    // use values such as 11 and -4 to tell the two apart.
    int index = 0;
    int motionType = 0;
    // Unset writes no property at all, while false writes a false one. The difference matters for
    // the sweep, where even a false mark counts.
    std::optional<bool> entry;  // "isEntery", when set
    std::optional<bool> leave;  // "isLeave", when set
};

// What the fake sibling was called with.
struct SiblingCall {
    // For comparing addresses only: the planner may be gone once the call has returned, so what is
    // needed from it is copied during the call.
    Planner* planner;
    void* opaque;
    bool plannerOwnsPlan;  // the plan passed is the planner's result()
    // A handle on the plan's record, not a snapshot: it shows later changes and can be compared
    // with sameRecord.
    Plan plan;
    Target target;
    bool flag;
    ProgressFunc progress;
};

// Global because the callback's parameters have no room for test data. TearDown empties both
// lists.
std::vector<ScriptedPoint> gScriptedRoute;
// One entry per call, in order. useFakeSiblings does not clear it, so a test that counts calls in
// a loop must do so itself.
std::vector<SiblingCall> gSiblingCalls;

void fakeSiblingReplan(Planner& planner, Plan& plan, Target& target, bool flag,
                       ProgressFunc progress) {
    // Recorded before the route is touched; opaque and plan ownership are read while the planner
    // certainly exists.
    gSiblingCalls.push_back({&planner, planner.opaque(), planner.result().sameRecord(plan), plan,
                             target, flag, progress});
    // The local Route refers to the plan's own route, so clearing and appending here change the
    // plan. Clearing drops the points but keeps the route's properties, such as "searchParams".
    Route route = plan.path();
    route.clear();
    for (const ScriptedPoint& scripted : gScriptedRoute) {
        Waypoint point(scripted.longitude, scripted.latitude, scripted.altitude, kDefaultMeasure,
                       scripted.motionType);
        point.index() = scripted.index;
        if (scripted.entry) point.properties()["isEntery"] = *scripted.entry;
        if (scripted.leave) point.properties()["isLeave"] = *scripted.leave;
        route.append(point);
    }
}

void installDriver(const char* name, ReplanCallback callback) {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    // Any driver of that name goes first, so that a lookup finds this one. A null callback is
    // allowed and gives a driver that is registered but cannot be called.
    registry.deregisterDriver(name);
    auto* driver = new PlannerDriver(name, "test driver");
    driver->callback = callback;
    registry.registerDriver(driver);
}

// Route points carrying only motion types and marks.
std::vector<ScriptedPoint> pointsWithMotionTypes(const std::vector<int>& motionTypes) {
    std::vector<ScriptedPoint> points;
    for (std::size_t i = 0; i < motionTypes.size(); ++i) {
        ScriptedPoint scripted;
        // The index follows the position, and the coordinates stay 0.
        scripted.index = static_cast<int>(i);
        scripted.motionType = motionTypes[i];
        points.push_back(scripted);
    }
    return points;
}

// ---- Reading plans ----

std::string describe(const PropertyMap& properties) {
    std::string text;
    for (const auto& [name, value] : properties)
        text += " " + name + "=" + (value.isNull() ? CPLString("<none>") : value.getAsString());
    return text;
}

// Everything a re-plan could change in a plan, as text (NaN compares equal this way).
std::string describe(const Plan& plan) {
    const Route route = plan.path();
    std::string text = "route:" + describe(route.properties());
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& at = point.position();
        // Seventeen significant digits are enough to tell any two different doubles apart, so even
        // a change in the last bit shows in the text.
        text += "\n" + point.entityType() +
                CPLSPrintf(" (%.17g %.17g %.17g %.17g)", at.longitude, at.latitude, at.altitude,
                           at.measure) +
                describe(point.properties());
    }
    return text;
}

// The route's "searchParams", or "<none>".
std::string instructionOf(const Plan& plan) {
    // Searching a copy with find cannot add the property to the plan under test.
    const PropertyMap properties = plan.path().properties();
    const auto found = properties.find("searchParams");
    return found == properties.end() ? "<none>" : found->second.getAsString();
}

int intProperty(const Waypoint& point, const char* name) {
    // at() throws when the property is missing, so a point that was not annotated fails the test
    // instead of reading as 0.
    return point.properties().at(name).getAsGInt32();
}

CPLJSONObject parsed(const std::string& text) {
    CPLJSONDocument document;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(document.LoadMemory(text)) << "not JSON: " << text;
    return document.GetRoot();
}

// A planner whose tower route is two fixed points, so that the base re-planning can be watched.
class TwoPointTowerPlanner : public KestravaPlanner {
public:
    // Counts requests for the route; it stays 0 when the type is rejected or a sibling does the
    // work.
    int towerRoutes = 0;

protected:
    std::vector<Waypoint> planNormalRoute(Target&, ProgressFunc) override {
        ++towerRoutes;
        return {Waypoint(8.5, 47.25, 600.0), Waypoint(8.75, 47.5, 610.0)};
    }
};

// ---- Fixture: the host's planner, its own plan, the plan to fill and a target ----

class Replan : public ::testing::Test {
protected:
    void SetUp() override {
        Register_Dovetail();
        Register_Quillon();
        // The marker's address serves as a value to recognise when the sibling reports what it was
        // given.
        host_.setOpaque(&hostMarker_);
        // One known point in the host's own plan, so that a re-plan that wrote there by mistake
        // would change its description.
        host_.result().path().append(Waypoint(1.0, 2.0, 3.0));
        // Four vertices with distinct values, among them a tiny altitude and negative coordinates,
        // so that rounding, swapped fields or lost signs show.
        target_.shape() = Geometry(GeometryType::LineStringZM, {{120.25, 30.5, 150.0, 1.0},
                                                                {120.5, 30.75, 1e-20, 2.0},
                                                                {120.125, 30.0625, 80.0, 3.0},
                                                                {-0.5, -45.5, 0.0, 4.0}});
        // Content a rejected re-plan must leave as it is.
        Waypoint earlier(5.0, 6.0, 7.0);
        earlier.properties()["isEntery"] = true;
        plan_.path().append(earlier);
        plan_.path().properties()["searchParams"] = "earlier instruction";
    }

    void TearDown() override {
        PlannerDriverManager& registry = PlannerDriverManager::getInstance();
        registry.deregisterDriver("Dovetail");
        registry.deregisterDriver("Quillon");
        Register_Dovetail();
        Register_Quillon();
        gScriptedRoute.clear();
        // The recorded progress callbacks capture this fixture, so they must not outlive it.
        gSiblingCalls.clear();
    }

    // Both names get the same fake and share one scripted route. With no argument the sibling
    // leaves an empty route.
    static void useFakeSiblings(std::vector<ScriptedPoint> route = {}) {
        installDriver("Dovetail", fakeSiblingReplan);
        installDriver("Quillon", fakeSiblingReplan);
        gScriptedRoute = std::move(route);
    }

    void setSearchType(int type) { target_.properties()["k310SearchType"] = type; }

    // The host's request: the driver entry with the host's planner and the plan to fill.
    void replanAs(int type, bool flag = false) {
        setSearchType(type);
        KestravaPlanner::StaticReplan(host_, plan_, target_, flag, progress());
    }

    ProgressFunc progress() {
        return [this](double, const char*, void*) {
            // Counts the report and returns 1, so it does not ask the planner to stop.
            ++progressCalls_;
            return 1;
        };
    }

    // Checks that the plan holds exactly what `before` describes, in the same point records.
    void expectPlanUnchanged(const std::string& before, const std::vector<Waypoint>& points) {
        EXPECT_EQ(describe(plan_), before);
        // ASSERT, since the loop below indexes both lists by the size of one.
        ASSERT_EQ(plan_.path().waypoints().size(), points.size());
        // Equal text is not enough: the points must be the same records, so clearing the route and
        // rebuilding it with equal content would fail.
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_TRUE(plan_.path().waypoints()[i].sameRecord(points[i])) << "point " << i;
    }

    int hostMarker_ = 0;
    Planner host_;
    Plan plan_;
    Target target_;
    int progressCalls_ = 0;
};

TEST_F(Replan, InvalidSearchTypeIsRejectedBeforeAnyPlannerRuns) {
    struct Case {
        std::optional<Property> type;
        const char* message;
    };
    // A missing type reads as -1, and 0 and 5 lie just outside the accepted 1 to 4. The last two
    // fail while converting to an integer and carry the reason in the message. NaN makes the
    // integer getter throw out_of_range, yet the planner must still throw invalid_argument.
    const Case cases[] = {{std::nullopt, "Invalid k310SearchType is -1"},
                          {Property(-1), "Invalid k310SearchType is -1"},
                          {Property(0), "Invalid k310SearchType is 0"},
                          {Property(5), "Invalid k310SearchType is 5"},
                          {Property(-7), "Invalid k310SearchType is -7"},
                          {Property("three"), "Invalid k310SearchType: 'three' is not a number"},
                          {Property(std::numeric_limits<double>::quiet_NaN()),
                           "Invalid k310SearchType: nan does not fit a 32-bit integer"}};
    useFakeSiblings(pointsWithMotionTypes({0, 0, 0}));
    const std::string before = describe(plan_);
    const std::vector<Waypoint> points = plan_.path().waypoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Removes the previous round's type, so that the case without one really has none.
        target_.properties().erase("k310SearchType");
        if (c.type) target_.properties()["k310SearchType"] = *c.type;

        TwoPointTowerPlanner planner;
        // Shares the plan's record with the planner, so that damage done by the direct call would
        // show in plan_ too.
        planner.result() = plan_;
        try {
            planner.replan(target_, false, progress());
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The same rejection through the registered entry, which works with the host's planner and
        // the plan as arguments.
        EXPECT_THROW(KestravaPlanner::StaticReplan(host_, plan_, target_, false, progress()),
                     std::invalid_argument);

        EXPECT_EQ(planner.towerRoutes, 0);
        EXPECT_TRUE(gSiblingCalls.empty());
        EXPECT_EQ(progressCalls_, 0);
        expectPlanUnchanged(before, points);
    }
}

TEST_F(Replan, MissingSiblingDriverIsNamedAndNeverCalledThrough) {
    struct Case {
        int type;
        const char* driver;
        bool registeredWithoutCallback;
        const char* message;
    };
    // Types 1 and 2 need "Dovetail" and type 4 needs "Quillon". Type 3 is absent because it calls
    // no sibling.
    const Case cases[] = {
        {1, "Dovetail", false, "planner driver Dovetail is not registered"},
        {2, "Dovetail", false, "planner driver Dovetail is not registered"},
        {4, "Quillon", false, "planner driver Quillon is not registered"},
        {4, "Quillon", true, "planner driver Quillon has no re-plan callback"},
    };
    const std::string before = describe(plan_);
    const std::vector<Waypoint> points = plan_.path().waypoints();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Installs both fakes again in each round, because the round before removed or replaced
        // one.
        useFakeSiblings(pointsWithMotionTypes({0, 0, 0}));
        KestravaPlanner planner;  // registers "Dovetail" if missing: remove it afterwards
        planner.result() = plan_;
        PlannerDriverManager::getInstance().deregisterDriver(c.driver);
        if (c.registeredWithoutCallback) installDriver(c.driver, nullptr);
        setSearchType(c.type);
        try {
            // Called on this planner rather than through StaticReplan, which works with a planner
            // of its own: constructing one can put "Dovetail" back and hide the missing driver.
            planner.replan(target_, false, progress());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(gSiblingCalls.empty());
        expectPlanUnchanged(before, points);
    }
}

TEST_F(Replan, SiblingIsCalledOnceWithThisPlannerItsPlanTheTargetFlagAndProgress) {
    struct Case {
        int type;
        bool flag;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.flag ? ", flag" : ", no flag"));
        useFakeSiblings(pointsWithMotionTypes({0, 0, 0}));
        // Calls add up across rounds, and the size check below expects just this round's.
        gSiblingCalls.clear();
        progressCalls_ = 0;

        replanAs(c.type, c.flag);

        ASSERT_EQ(gSiblingCalls.size(), 1u);
        const SiblingCall& call = gSiblingCalls.front();
        EXPECT_NE(call.planner, &host_) << "the host's planner was used, not a local one";
        EXPECT_EQ(call.opaque, &hostMarker_);
        // Together with the next check, this shows one record under three names: the local
        // planner's result, the plan argument and the host's plan. The sibling can therefore write
        // through any of them.
        EXPECT_TRUE(call.plannerOwnsPlan);
        EXPECT_TRUE(call.plan.sameRecord(plan_));
        EXPECT_TRUE(call.target.sameRecord(target_));
        EXPECT_EQ(call.flag, c.flag);
        EXPECT_EQ(progressCalls_, 0) << "re-planning itself reports no progress";
        ASSERT_TRUE(call.progress);
        // Calling the recorded callback by hand shows that it leads to the host's counter; until
        // then nothing has called it.
        call.progress(0.5, "half", nullptr);
        EXPECT_EQ(progressCalls_, 1) << "the sibling's progress reaches the host's callback";
    }
}

TEST_F(Replan, StandInSiblingsFillOnlyThePlanGivenAndAreAnnotatedByType) {
    struct Case {
        int type;
        const char* instruction;
        const char* kind;
        std::vector<int> motionTypes;
    };
    // Type 1 records only the type, and type 2 adds the target point, here the first vertex. Type
    // 4 leaves the earlier text and turns the points into action points, of which the first two of
    // four get 4096.
    const Case cases[] = {
        {1, R"({"k310SearchType":1})", "ENT_Waypoint", {0, 0, 0, 0}},
        {2,
         R"({"k310SearchType":2,"targetPointIndex":0,"targetLatitude":30.5,)"
         R"("targetLongitude":120.25,"targetAltitude":150})",
         "ENT_Waypoint",
         {0, 0, 0, 0}},
        {4, "earlier instruction", "ENT_Actpoint", {4096, 4096, 0, 0}},
    };
    const std::string hostPlanBefore = describe(host_.result());
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // Reset in each round, because types 1 and 2 overwrite the text that type 4 is expected to
        // keep.
        plan_.path().properties()["searchParams"] = "earlier instruction";

        replanAs(c.type);

        EXPECT_EQ(instructionOf(plan_), c.instruction);
        // Type 4 keeps the earlier text, which is not JSON and could not be parsed.
        if (c.type != 4) {
            EXPECT_EQ(parsed(instructionOf(plan_)).GetInteger("k310SearchType"), c.type);
        }
        const Route route = plan_.path();
        ASSERT_EQ(route.count(), 4);
        for (int i = 0; i < route.count(); ++i) {
            const Waypoint point = route.at(i);
            EXPECT_EQ(point.position().longitude, target_.shape().vertices()[i].longitude);
            EXPECT_EQ(point.entityType(), c.kind) << "point " << i;
            EXPECT_EQ(intProperty(point, "motionType"), c.motionTypes[i]) << "point " << i;
        }
        EXPECT_EQ(describe(host_.result()), hostPlanBefore) << "the host planner's own plan";
    }
}

TEST_F(Replan, StandInSiblingsFlyAtTheTargetsHeightAboveItsDatumWhenItHasOne) {
    struct Case {
        const char* name;
        std::optional<Property> relativeHeight;
        std::optional<Property> datumElevation;
        std::optional<double> altitude;  ///< none: each vertex's own
    };
    // The height is added to the datum, 100 + 450 = 550, and stands alone as 120 without one. If
    // either is unusable, the vertices keep their own altitudes: text that is no number, a NaN
    // datum, or 1e308 + 1e308, which overflows to infinity.
    const Case cases[] = {
        {"no heights", std::nullopt, std::nullopt, std::nullopt},
        {"height above a datum", Property(100.0), Property(450), 550.0},
        {"height without a datum", Property(120), std::nullopt, 120.0},
        {"height that is no number", Property(CPLString("high")), Property(450), std::nullopt},
        {"heights whose sum is not finite", Property(1e308), Property(1e308), std::nullopt},
        {"datum that is not finite", Property(100.0), Property(NAN), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyMap& properties = target_.properties();
        // Both are removed first, so that a height from the previous case cannot leak into one
        // that sets none.
        properties.erase("relativeHeight");
        properties.erase("datumElevation");
        if (c.relativeHeight) properties["relativeHeight"] = *c.relativeHeight;
        if (c.datumElevation) properties["datumElevation"] = *c.datumElevation;
        // The three types whose route comes from a sibling; type 3 takes it from the planner
        // itself.
        for (int type : {1, 2, 4}) {
            replanAs(type);
            const Route route = plan_.path();
            ASSERT_EQ(route.count(), 4);
            for (int i = 0; i < route.count(); ++i)
                EXPECT_EQ(route.at(i).position().altitude,
                          c.altitude.value_or(target_.shape().vertices()[i].altitude))
                    << "type " << type << " point " << i;
        }
    }
}

TEST_F(Replan, TargetPointIsTheFirstTrueEntryMarkElseTheLastPoint) {
    struct Case {
        const char* name;
        std::vector<ScriptedPoint> route;
        const char* instruction;
    };
    // The instruction carries the point's own index: in the first case the marked point is second
    // in the route but reports 11. In the third, no mark is true, so the last point is used, and
    // its latitude 1/3 is written with 15 digits. An empty route falls back to a default waypoint,
    // with index -1 and null coordinates.
    const Case cases[] = {
        {"second and fourth marked: second",
         {{1.0, 2.0, 3.0, 10, 0, std::nullopt, std::nullopt},
          {120.25, 30.5, 1e-20, 11, 0, true, std::nullopt},
          {4.0, 5.0, 6.0, 12, 0, std::nullopt, std::nullopt},
          {7.0, 8.0, 9.0, 13, 0, true, std::nullopt}},
         R"({"k310SearchType":2,"targetPointIndex":11,"targetLatitude":30.5,)"
         R"("targetLongitude":120.25,"targetAltitude":1e-20})"},
        {"false mark skipped",
         {{1.0, 2.0, 3.0, 0, 0, false, std::nullopt},
          {4.0, 5.0, 6.0, 1, 0, std::nullopt, std::nullopt},
          {-8.125, -47.75, 612.5, 2, 0, true, true}},
         R"({"k310SearchType":2,"targetPointIndex":2,"targetLatitude":-47.75,)"
         R"("targetLongitude":-8.125,"targetAltitude":612.5})"},
        {"no true mark: last point",
         {{1.0, 2.0, 3.0, 0, 0, false, std::nullopt},
          {0.1, 1.0 / 3.0, 100.0, -4, 0, std::nullopt, true}},
         R"({"k310SearchType":2,"targetPointIndex":-4,"targetLatitude":0.333333333333333,)"
         R"("targetLongitude":0.1,"targetAltitude":100})"},
        {"empty route: default waypoint",
         {},
         R"({"k310SearchType":2,"targetPointIndex":-1,"targetLatitude":null,)"
         R"("targetLongitude":null,"targetAltitude":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFakeSiblings(c.route);

        replanAs(2);

        const std::string instruction = instructionOf(plan_);
        EXPECT_EQ(instruction, c.instruction);
        // Parsed as well as compared, to show that the text stays valid JSON even with null
        // coordinates.
        const CPLJSONObject root = parsed(instruction);
        EXPECT_EQ(root.GetInteger("k310SearchType"), 2);
        // Annotating adds and removes no points.
        EXPECT_EQ(plan_.path().count(), static_cast<int>(c.route.size()));
    }
}

TEST_F(Replan, SweepMakesActionPointsAndMarksLegsBetweenEntryAndLeave) {
    struct Case {
        const char* name;
        std::vector<ScriptedPoint> route;
        std::vector<int> motionTypes;
    };
    // Builds a route from motion types and sets the given marks. Each pair is a position and a
    // value; the position is not checked, so it must lie within the route.
    auto marked = [](std::vector<int> motionTypes,
                     std::vector<std::pair<int, std::optional<bool>>> entries,
                     std::vector<std::pair<int, std::optional<bool>>> leaves) {
        std::vector<ScriptedPoint> route = pointsWithMotionTypes(motionTypes);
        for (const auto& [i, value] : entries) route[i].entry = value;
        for (const auto& [i, value] : leaves) route[i].leave = value;
        return route;
    };
    // A pair (i, i+1) gives point i the value 4096 if it starts at or after the entry, ends before
    // the leave and holds no point with 128. Unmarked routes behave as if marked at both ends:
    // with five points the pairs are (0,1), (1,2) and (2,3), so points 0 to 2 change. With entry 1
    // and leave 5, points 1 to 3 change, and 4096 replaces the old 5 instead of being combined
    // with it. An entry after the leave admits no pair.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one point", pointsWithMotionTypes({0}), {0}},
        {"two points", pointsWithMotionTypes({0, 0}), {0, 0}},
        {"three points: only the first pair", pointsWithMotionTypes({0, 0, 0}), {4096, 0, 0}},
        {"five unmarked: pairs up to (2, 3)", pointsWithMotionTypes({0, 0, 0, 0, 0}),
         {4096, 4096, 4096, 0, 0}},
        {"held point keeps itself and its predecessor", pointsWithMotionTypes({0, 0, 128, 0, 0}),
         {4096, 0, 128, 0, 0}},
        {"held first point", pointsWithMotionTypes({128, 0, 0, 0, 0}), {128, 4096, 4096, 0, 0}},
        {"marked span only", marked({5, 5, 5, 5, 5, 5, 5}, {{1, true}}, {{5, true}}),
         {5, 4096, 4096, 4096, 5, 5, 5}},
        {"last mark of each kind wins, whatever its value",
         marked({7, 7, 7, 7, 7, 7, 7}, {{1, true}, {2, false}}, {{3, true}, {5, false}}),
         {7, 7, 4096, 4096, 7, 7, 7}},
        {"entry after leave", marked({0, 0, 0, 0, 0, 0}, {{4, true}}, {{1, true}}),
         {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFakeSiblings(c.route);

        replanAs(4);

        const Route route = plan_.path();
        // ASSERT, so that a wrong number of points ends the test before they are compared one by
        // one.
        ASSERT_EQ(route.count(), static_cast<int>(c.motionTypes.size()));
        std::vector<int> motionTypes;
        for (int i = 0; i < route.count(); ++i) {
            const Waypoint point = route.at(i);
            EXPECT_EQ(point.entityType(), "ENT_Actpoint") << "point " << i;
            EXPECT_EQ(intProperty(point, "actionType"), 0) << "point " << i;
            motionTypes.push_back(intProperty(point, "motionType"));
        }
        EXPECT_EQ(motionTypes, c.motionTypes);
        // The sweep writes no instruction, even for an empty route, so the earlier text must
        // survive.
        EXPECT_EQ(instructionOf(plan_), "earlier instruction");
    }
}

TEST_F(Replan, TowerSearchRunsTheBaseReplanningWithThisPlannersRoute) {
    // The fakes are there to be left alone: a wrong dispatch would be recorded instead of passing
    // unseen.
    useFakeSiblings(pointsWithMotionTypes({0, 0, 0}));
    TwoPointTowerPlanner planner;
    // The base re-planning writes to the planner's own plan; sharing the record lets the test read
    // the route from plan_.
    planner.result() = plan_;
    setSearchType(3);
    std::vector<double> reported;
    const ProgressFunc progress = [&](double done, const char*, void*) {
        reported.push_back(done);
        return 1;
    };

    // Called directly, since StaticReplan would use a planner of its own and not reach this
    // class's route. The returned reference is the planner itself.
    Planner& returned = planner.replan(target_, true, progress);

    EXPECT_EQ(&returned, &planner);
    EXPECT_EQ(planner.towerRoutes, 1);
    EXPECT_TRUE(gSiblingCalls.empty());
    // The base re-planning reports its start and its end; the sibling types report nothing
    // themselves.
    EXPECT_EQ(reported, (std::vector<double>{0.0, 1.0}));
    ASSERT_EQ(plan_.path().count(), 2);
    EXPECT_EQ(plan_.path().at(1).position().latitude, 47.5);
    EXPECT_EQ(instructionOf(plan_), "earlier instruction");
}

TEST_F(Replan, RegisteredKestravaDriverFillsThePlanObjectItIsGiven) {
    PlannerDriverManager& registry = PlannerDriverManager::getInstance();
    // Remembered so that the registry can be left as it was found.
    const bool wasRegistered = registry.getDriverByName("Kestrava") != nullptr;
    Register_Kestrava();
    const PlannerDriver* driver = registry.getDriverByName("Kestrava");
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(driver->callback, nullptr);
    // A second handle on the record. It tells afterwards whether plan_ was filled in place or made
    // to refer to another record.
    const Plan sameRecord = plan_;
    const std::string hostPlanBefore = describe(host_.result());
    setSearchType(1);

    // A null progress callback is accepted here.
    driver->callback(host_, plan_, target_, false, nullptr);

    EXPECT_TRUE(plan_.sameRecord(sameRecord));
    // The four vertices of the target replace the single earlier point instead of following it.
    EXPECT_EQ(plan_.path().count(), 4);
    EXPECT_EQ(instructionOf(plan_), R"({"k310SearchType":1})");
    EXPECT_EQ(describe(host_.result()), hostPlanBefore);
    if (!wasRegistered) registry.deregisterDriver("Kestrava");
}

}  // namespace
}  // namespace tq::cpl::msn
