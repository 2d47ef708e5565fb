// A mission holds at both ends of a move straight up or down, so that the autopilot neither
// starts the move before the point below it nor leaves the point above before the move is done;
// nowhere else. A hand-made flight climbs straight up after route A, transits, descends
// straight down onto route B and returns a few centimetres higher than B.
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"

namespace tq::cpl::msn {
namespace {

constexpr int kNavWaypoint = 16;

FlightLeg legOf(LegKind kind, std::vector<FlightPosition> points) {
    FlightLeg leg;
    leg.kind = kind;
    leg.speed = 10.0;
    for (const FlightPosition& p : points) leg.waypoints.push_back({p, 0.0, 0.0, false, {}});
    return leg;
}

struct Point {
    FlightPosition position;
    bool held;  // worked out by hand: an end of a move straight up or down
};

class MissionVerticalStops : public testing::TestWithParam<Firmware> {};

TEST_P(MissionVerticalStops, HoldOneSecondAtBothEndsOfEveryMoveStraightUpOrDown) {
    const std::vector<Point> route = {
        {{0.0, 0.001, 100.0}, false},   // route A
        {{0.0, 0.005, 100.0}, true},    // A's end, below the climb
        {{0.0, 0.005, 150.0}, true},    // the top of the climb
        {{0.0, 0.010, 150.0}, true},    // above B's start
        {{0.0, 0.010, 100.01}, true},   // B's start, below the descent
        {{0.0, 0.015, 100.0}, false},   // B's end: 1 cm lower is no move straight down
        {{0.0, 0.015, 100.2}, false},   // the return 20 cm higher: no stop either
        {{0.0, 0.008, 100.2}, false}};  // on the way back
    Flight flight;
    flight.launch = {0.0, 0.0, 0.0};
    flight.legs = {legOf(LegKind::Takeoff, {{0.0, 0.0, 100.0}}),
                   legOf(LegKind::Route, {route[0].position, route[1].position}),
                   legOf(LegKind::Transit, {route[2].position, route[3].position}),
                   legOf(LegKind::Route, {route[4].position, route[5].position}),
                   legOf(LegKind::Return, {route[6].position, route[7].position,
                                           {0.0, 0.0, 100.2}}),
                   legOf(LegKind::Landing, {{0.0, 0.0, 0.0}})};

    const FlightMission mission = buildMission(flight, GetParam());
    std::size_t point = 0;
    for (const MissionItem& item : mission.items) {
        if (item.command != kNavWaypoint) continue;
        ASSERT_LT(point, route.size());
        SCOPED_TRACE(testing::Message() << "waypoint " << point);
        EXPECT_DOUBLE_EQ(item.params[6], route[point].position.altitude);
        EXPECT_EQ(item.params[0], route[point].held ? 1.0 : 0.0);  // the hold, in seconds
        ++point;
    }
    EXPECT_EQ(point, route.size());
}

INSTANTIATE_TEST_SUITE_P(Firmwares, MissionVerticalStops,
                         testing::Values(Firmware::ArduPilot, Firmware::Px4),
                         [](const testing::TestParamInfo<Firmware>& info) {
                             return info.param == Firmware::Px4 ? "px4" : "ardupilot";
                         });

}  // namespace
}  // namespace tq::cpl::msn
