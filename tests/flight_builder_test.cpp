// The flight of one tower target, as every encoder reads it: take-off above the launch, the
// route looking at the tower with its zoom, the return and the landing; the speed flown.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/flight/flight_builder.h"
#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {
namespace {

constexpr double kTowerLon = -73.9857, kTowerLat = 40.7484;

// Three stripes 100 m over a datum of 412.5 m, the tower's base at 415 m, at `speed`.
PlannedTarget plannedTower(double speed) {
    PlannedTarget planned;
    planned.id = "7";
    planned.name = "pylon 7";
    Target& target = planned.target;
    double lat = 0, lon = 0;
    GeographicLib::Geodesic::WGS84().Direct(kTowerLat, kTowerLon, 200.0, 150.0, lat, lon);
    target.shape() = Geometry(GeometryType::PointZM, {Coordinate{lon, lat, 7.0, 5.0}});
    target.properties()["k310SearchType"] = 3;
    target.properties()["ironTowerLocation"] = std::vector<double>{kTowerLon, kTowerLat, 415.0};
    target.properties()["featureSize"] = 300.0;
    target.properties()["uavSpeed"] = speed;
    target.relativeHeight() = 100.0;
    target.datumElevation() = 412.5;
    target.stripeCount() = 3;
    Register_Kestrava();
    const PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    Planner host;
    planTarget(*driver, host, planned, std::nullopt);
    return planned;
}

TEST(TargetFlight, TakesOffFliesTheRouteLookingAtTheTowerReturnsAndLands) {
    const PlannedTarget planned = plannedTower(18.0);
    ASSERT_TRUE(planned.succeeded()) << planned.failure;
    const Flight flight = buildTargetFlight(planned, FlightSettings{}, nullptr);

    EXPECT_EQ(flight.launch.altitude, 412.5);  // the anchor at the datum
    EXPECT_EQ(flight.climbRate, 3.0);
    EXPECT_EQ(flight.descentRate, 2.0);
    ASSERT_EQ(flight.targets.size(), 1u);
    EXPECT_EQ(flight.targets[0].id, "7");
    EXPECT_EQ(flight.targets[0].name, "pylon 7");
    EXPECT_NEAR(flight.targets[0].focalLength, 11.8, 1e-9);  // the camera model at 100 m
    EXPECT_DOUBLE_EQ(flight.targets[0].photoGap, 90.0);       // (2 s + 3 s) × 18 m/s
    EXPECT_TRUE(flight.targets[0].notes.empty());

    ASSERT_EQ(flight.legs.size(), 4u);
    const FlightLeg& takeoff = flight.legs[0];
    const FlightLeg& route = flight.legs[1];
    const FlightLeg& back = flight.legs[2];
    const FlightLeg& landing = flight.legs[3];
    EXPECT_EQ(takeoff.kind, LegKind::Takeoff);
    ASSERT_EQ(takeoff.waypoints.size(), 1u);
    EXPECT_EQ(takeoff.waypoints[0].position.latitude, flight.launch.latitude);
    EXPECT_EQ(takeoff.waypoints[0].position.longitude, flight.launch.longitude);
    EXPECT_EQ(takeoff.waypoints[0].position.altitude, 512.5);

    EXPECT_EQ(route.kind, LegKind::Route);
    EXPECT_EQ(route.target, 0u);
    EXPECT_EQ(route.speed, 18.0);
    ASSERT_EQ(route.actions.size(), 2u);
    EXPECT_EQ(route.actions[0].kind, FlightAction::Kind::LookAt);
    EXPECT_EQ(route.actions[0].position.latitude, kTowerLat);
    EXPECT_EQ(route.actions[0].position.altitude, 415.0);
    EXPECT_EQ(route.actions[1].kind, FlightAction::Kind::Zoom);
    EXPECT_NEAR(route.actions[1].value, 11.8, 1e-9);
    EXPECT_EQ(route.waypoints.size(), static_cast<std::size_t>(planned.plan.path().count()));
    for (const FlightWaypoint& waypoint : route.waypoints) {
        double s12 = 0, azimuth = 0, reverse = 0;
        GeographicLib::Geodesic::WGS84().Inverse(waypoint.position.latitude,
                                                 waypoint.position.longitude, kTowerLat,
                                                 kTowerLon, s12, azimuth, reverse);
        EXPECT_NEAR(waypoint.heading, azimuth < 0 ? azimuth + 360 : azimuth, 1e-9);
        EXPECT_EQ(waypoint.acceptanceRadius > 0.0, waypoint.actionPoint);
    }

    EXPECT_EQ(back.kind, LegKind::Return);
    ASSERT_EQ(back.actions.size(), 1u);
    EXPECT_EQ(back.actions[0].kind, FlightAction::Kind::ClearLookAt);
    ASSERT_EQ(back.waypoints.size(), 1u);
    EXPECT_EQ(back.waypoints[0].position.altitude, 512.5);  // above the launch
    EXPECT_EQ(landing.kind, LegKind::Landing);
    ASSERT_EQ(landing.waypoints.size(), 1u);
    EXPECT_EQ(landing.waypoints[0].position.altitude, 412.5);
}

TEST(TargetFlight, TheTopSpeedCapsTheRouteAndSaysSo) {
    struct Case {
        double uavSpeed;
        std::optional<double> maxSpeed;
        double flown;
        const char* note;  // nullptr for none
    };
    const Case cases[] = {
        {18.0, std::nullopt, 18.0, nullptr},
        {18.0, 20.0, 18.0, nullptr},
        {18.0, 18.0, 18.0, nullptr},
        {18.0, 10.5, 10.5, "flown at 10.5 m/s: its uavSpeed of 18 m/s is above --max-speed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.uavSpeed << " at most " << c.maxSpeed.value_or(-1));
        FlightSettings settings;
        settings.maxSpeed = c.maxSpeed;
        const Flight flight = buildTargetFlight(plannedTower(c.uavSpeed), settings, nullptr);
        ASSERT_EQ(flight.legs.size(), 4u);
        EXPECT_EQ(flight.legs[1].speed, c.flown);
        std::vector<std::string> notes;
        for (const TargetNote& note : flight.targets[0].notes) notes.push_back(note.line);
        EXPECT_EQ(notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace tq::cpl::msn
