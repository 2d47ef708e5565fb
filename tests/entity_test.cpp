// Entities are handles on shared records: every copy sees what any other copy sets.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "host/entity.h"

namespace tq::cpl::msn {
namespace {

TEST(EntityHandles, CopiesShareTheRecord) {
    Target target;
    Target copy = target;
    copy.properties()["featureSize"] = 250.0;
    copy.position().altitude = 12.0;
    copy.shape() = Geometry(GeometryType::PointZM, {Coordinate{1, 2, 3, 4}});
    copy.stripeCount() = 5;

    EXPECT_EQ(target.properties().at("featureSize").getAsDouble(), 250.0);
    EXPECT_EQ(target.position().altitude, 12.0);
    ASSERT_EQ(target.shape().vertices().size(), 1u);
    EXPECT_EQ(target.shape().type(), GeometryType::PointZM);
    EXPECT_EQ(target.stripeCount().getAsGInt32(), 5);
    EXPECT_TRUE(target.sameRecord(copy));

    const Target constTarget = target;
    PropertyMap snapshot = constTarget.properties();
    snapshot["featureSize"] = 1.0;  // a by-value copy of the map does not write back
    EXPECT_EQ(target.properties().at("featureSize").getAsDouble(), 250.0);
}

TEST(EntityHandles, PlanRouteAndPointsAreSharedThroughAssignment) {
    Plan hostPlan;
    Plan planner;
    planner = hostPlan;  // rebinds to the host's record
    Route route = planner.path();
    Actpoint act(Coordinate{5, 6, 7, 8}, 0, 3, EulerAngles{}, 2, Coordinate{});
    route.append(act);
    Waypoint asWaypoint = route[0];
    Actpoint(asWaypoint).actionType() = 9;

    ASSERT_EQ(hostPlan.path().count(), 1);
    Waypoint seen = hostPlan.path().at(0);
    EXPECT_EQ(seen.entityType(), "ENT_Actpoint");
    EXPECT_EQ(seen.properties().at("actionType").getAsGInt32(), 9);
    EXPECT_EQ(seen.index().getAsGInt32(), 2);
    EXPECT_EQ(seen.position().longitude, 5.0);
    EXPECT_THROW(route.at(1), std::out_of_range);
    EXPECT_THROW(route[-1], std::out_of_range);
}

TEST(EntityDefaults, WaypointVehicleAndTargetHeights) {
    Waypoint point;
    EXPECT_TRUE(std::isnan(point.position().longitude));
    EXPECT_EQ(point.position().measure, 631065600.0);
    EXPECT_EQ(point.index().getAsGInt32(), -1);
    EXPECT_EQ(point.motionType().getAsGInt32(), 0);
    EXPECT_EQ(point.entityType(), "ENT_Waypoint");

    Plan plan;
    EXPECT_EQ(plan.performer().mecha().orbitRadius(), 50.0);
    plan.performer().mecha().setOrbitRadius(80.0);
    EXPECT_EQ(plan.performer().mecha().orbitRadius(), 80.0);

    Target target;
    const Target& readOnly = target;
    EXPECT_THROW(readOnly.relativeHeight(), std::out_of_range);
    target.relativeHeight() = 100;
    EXPECT_EQ(readOnly.relativeHeight(), 100.0);
}

// Points made together by a PointMaker are the same points as the constructors make, each on a
// record of its own, and outlive the maker.
TEST(PointMakerPoints, AreThePointsTheConstructorsMake) {
    const Coordinate at{8.5, 47.25, 600.0, 3.0};
    const Coordinate lookAt{8.75, 47.5, 0.0, 1.0};
    const EulerAngles attitude{30.0, -12.5, 4.0};
    struct Case {
        const char* name;
        Waypoint made;
        Waypoint expected;
    };
    std::vector<Case> cases;
    std::vector<Waypoint> kept;
    {
        PointMaker points(2);  // three points: the third starts a second block
        cases.push_back({"waypoint", points.waypoint(at), Waypoint(at)});
        cases.push_back({"action point", points.actpoint(at, 2, 5, attitude, 7, lookAt),
                         Actpoint(at, 2, 5, attitude, 7, lookAt)});
        cases.push_back({"waypoint in a new block", points.waypoint(lookAt), Waypoint(lookAt)});
    }
    for (Case& c : cases) {
        EXPECT_EQ(c.made.entityType(), c.expected.entityType()) << c.name;
        EXPECT_EQ(c.made.position().longitude, c.expected.position().longitude) << c.name;
        EXPECT_EQ(c.made.position().latitude, c.expected.position().latitude) << c.name;
        EXPECT_EQ(c.made.position().altitude, c.expected.position().altitude) << c.name;
        EXPECT_EQ(c.made.position().measure, c.expected.position().measure) << c.name;
        EXPECT_TRUE(c.made.shape().vertices().empty()) << c.name;
        const PropertyMap made = c.made.properties(), expected = c.expected.properties();
        ASSERT_EQ(made.size(), expected.size()) << c.name;
        for (const auto& [name, value] : expected) {
            ASSERT_EQ(made.count(name), 1u) << c.name << " " << name;
            // NaN (a waypoint's heading) equals nothing, so compare the text of the values.
            EXPECT_EQ(made.at(name).getAsString(), value.getAsString()) << c.name << " " << name;
        }
    }

    // Each point is a record of its own: what is set on one is not seen on its neighbours.
    cases[0].made.index() = 11;
    cases[0].made.position().altitude = 1.0;
    cases[1].made.properties()["mark"] = true;
    EXPECT_EQ(cases[1].made.index().getAsGInt32(), 7);
    EXPECT_EQ(cases[1].made.position().altitude, 600.0);
    EXPECT_EQ(cases[0].made.properties().count("mark"), 0u);
    EXPECT_EQ(cases[2].made.properties().count("mark"), 0u);
    EXPECT_FALSE(cases[0].made.sameRecord(cases[1].made));

    // A point kept alone keeps its record after the maker and the other points are gone.
    kept.push_back(cases[1].made);
    cases.clear();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].entityType(), "ENT_Actpoint");
    EXPECT_EQ(Actpoint(kept[0]).actionType().getAsGInt32(), 5);
    EXPECT_EQ(kept[0].properties().at("mark").getAsBoolean(), true);
}

}  // namespace
}  // namespace tq::cpl::msn
