// Entities are handles on shared records: every copy sees what any other copy sets.
#include <cmath>
#include <stdexcept>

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

}  // namespace
}  // namespace tq::cpl::msn
