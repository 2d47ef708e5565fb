// The obstacle index at the scale of a large run: 10^5 conductor spans (100 lines of 1000
// spans of 300 m, 1 km apart, one tower per vertex) and 10^3 no-fly zones (squares of 200 m
// scattered among them). Measured: building the model (index included), and the clearance of
// a target's route (a search route of 12 stripes of 60 m, 10 m apart, beside a tower, 24
// points) and of a 2 km transit along a line, each against all of it; the fence of a flight
// over that route; and a transit through a zone taken around it.
//
// Counters:
//   items_per_second  paths measured per second of real time
//   candidates        (build only) spans, towers and zones indexed

#include <cmath>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>

#include "cli/kestrava_plan/obstacles/flight_fence.h"
#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/obstacles/obstacle_model.h"

namespace tq::cpl::msn::bench {
namespace {

constexpr int kLines = 100;
constexpr int kSpansPerLine = 1000;
constexpr double kSpan = 300.0;
constexpr double kLineGap = 1000.0;
constexpr int kZones = 1000;

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

FlightPosition offset(double latitude, double longitude, double north, double east,
                      double altitude) {
    FlightPosition p;
    earth().Direct(latitude, longitude, 0.0, north, p.latitude, p.longitude);
    earth().Direct(p.latitude, p.longitude, 90.0, east, p.latitude, p.longitude);
    p.altitude = altitude;
    return p;
}

// Tower k of line n.
FlightPosition tower(int line, int k) {
    return offset(46.0, 7.0, line * kLineGap, k * kSpan, 430.0 + 10.0 * std::sin(k * 0.1));
}

Obstacles makeObstacles() {
    Obstacles o;
    o.spans.reserve(static_cast<std::size_t>(kLines) * kSpansPerLine);
    for (int line = 0; line < kLines; ++line) {
        FlightPosition a = tower(line, 0);
        for (int k = 0; k < kSpansPerLine; ++k) {
            const FlightPosition b = tower(line, k + 1);
            o.spans.push_back({"line", std::to_string(k + 1) + "-" + std::to_string(k + 2), a,
                               b, 0.04 * kSpan, 12.6});
            o.towers.push_back({"tower", a.latitude, a.longitude, 6.0, 400.0, a.altitude + 6.0,
                                12.6});
            a = b;
        }
    }
    for (int z = 0; z < kZones; ++z) {
        const FlightPosition c = offset(46.0, 7.0, (z % kLines) * kLineGap + 500.0,
                                        (z / kLines) * 30.0 * kSpan + 150.0, 0.0);
        NoFlyZone zone;
        zone.name = "zone";
        for (const auto& [n, e] : {std::pair{-100.0, -100.0}, std::pair{-100.0, 100.0},
                                   std::pair{100.0, 100.0}, std::pair{100.0, -100.0}}) {
            const FlightPosition v = offset(c.latitude, c.longitude, n, e, 0.0);
            zone.ring.push_back({v.longitude, v.latitude});
        }
        zone.ceiling = 600.0;
        zone.clearance = 5.0;
        o.zones.push_back(zone);
    }
    return o;
}

const ObstacleModel& model() {
    static const ObstacleModel shared(makeObstacles());
    return shared;
}

// Twelve stripes of 60 m north to south, 10 m apart, 15 m east of tower 500 of line 50.
std::vector<FlightPosition> searchRoute() {
    const FlightPosition t = tower(50, 500);
    std::vector<FlightPosition> route;
    for (int s = 0; s < 12; ++s) {
        const double east = 15.0 + 10.0 * s;
        route.push_back(offset(t.latitude, t.longitude, s % 2 ? 30.0 : -30.0, east, 470.0));
        route.push_back(offset(t.latitude, t.longitude, s % 2 ? -30.0 : 30.0, east, 470.0));
    }
    return route;
}

void BM_BuildModel(benchmark::State& state) {
    const Obstacles obstacles = makeObstacles();
    for (auto _ : state) {
        ObstacleModel built(obstacles);
        benchmark::DoNotOptimize(built.empty());
    }
    state.counters["candidates"] = static_cast<double>(obstacles.spans.size() +
                                                       obstacles.towers.size() +
                                                       obstacles.zones.size());
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteClearance(benchmark::State& state) {
    const ObstacleModel& m = model();
    const std::vector<FlightPosition> route = searchRoute();
    for (auto _ : state) benchmark::DoNotOptimize(m.clearance(route, 100.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteClearance)->Unit(benchmark::kMicrosecond)->UseRealTime()->ThreadRange(1, 8);

void BM_RoutePointClearances(benchmark::State& state) {
    const ObstacleModel& m = model();
    const std::vector<FlightPosition> route = searchRoute();
    for (auto _ : state)
        for (const FlightPosition& p : route) benchmark::DoNotOptimize(m.clearance({p}, 100.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoutePointClearances)->Unit(benchmark::kMicrosecond);

void BM_TransitAlongALine(benchmark::State& state) {
    const ObstacleModel& m = model();
    const FlightPosition from = offset(tower(50, 300).latitude, tower(50, 300).longitude, 20.0,
                                       0.0, 440.0);
    const FlightPosition to = offset(tower(50, 307).latitude, tower(50, 307).longitude, 20.0,
                                     0.0, 440.0);
    for (auto _ : state) benchmark::DoNotOptimize(m.clearance({from, to}, 100.0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransitAlongALine)->Unit(benchmark::kMicrosecond);

// The fence of a one-target flight over the search route: launch beside the tower, take-off,
// the route, return.
void BM_FlightFence(benchmark::State& state) {
    const std::vector<FlightPosition> route = searchRoute();
    Flight flight;
    flight.launch = route.front();
    FlightLeg leg;
    leg.kind = LegKind::Route;
    for (const FlightPosition& p : route) {
        FlightWaypoint w;
        w.position = p;
        leg.waypoints.push_back(w);
    }
    flight.legs = {leg};
    FenceSettings settings;
    settings.maxPoints = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(flightFence(flight, {}, settings));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlightFence)->Unit(benchmark::kMicrosecond)->Arg(60)->Arg(20);

FlightLeg legTo(LegKind kind, std::vector<FlightPosition> points) {
    FlightLeg leg;
    leg.kind = kind;
    leg.speed = 8.0;
    leg.target = 0;
    for (const FlightPosition& p : points) {
        FlightWaypoint w;
        w.position = p;
        leg.waypoints.push_back(w);
    }
    return leg;
}

// A transit at 440 m from 300 m west of zone 0's centre to 300 m east of it, between two short
// routes, cleared as a flight's legs are: measured, taken around the zone (over it is 342 m of
// climbing longer), measured again.
void BM_ZoneDetour(benchmark::State& state) {
    const ObstacleModel& m = model();
    const FlightPosition centre = offset(46.0, 7.0, 500.0, 150.0, 440.0);
    const auto at = [&](double east) {
        return offset(centre.latitude, centre.longitude, 0.0, east, 440.0);
    };
    Flight flight;
    flight.launch = at(-400.0);
    flight.targets = {{"A", "", {}, NAN, 0.0, {}}, {"B", "", {}, NAN, 0.0, {}}};
    flight.legs = {legTo(LegKind::Takeoff, {at(-400.0)}),
                   legTo(LegKind::Route, {at(-400.0), at(-300.0)}),
                   legTo(LegKind::Transit, {at(300.0)}),
                   legTo(LegKind::Route, {at(300.0), at(400.0)})};
    flight.legs[3].target = 1;
    std::size_t detoured = 0;
    for (auto _ : state) {
        Flight cleared = flight;
        detoured += clearFlightLegs(m, cleared).detoured;
        benchmark::DoNotOptimize(cleared.legs.data());
    }
    if (detoured != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("the transit was not taken around");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZoneDetour)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tq::cpl::msn::bench

BENCHMARK_MAIN();
