// Planning cost: the derived camera parameters, track offsetting and the whole tower route as a
// host asks for it, set against the bare geodesic calls that the same route needs at least.
//
// Counters (Google Benchmark prints them beside the times):
//   per_stripe        time per stripe of the route
//   per_copy          time per displaced copy of moveCopy
//   x_floor           route time divided by the time of its geodesic floor
//   x_line_floor      the same against the floor with shared lines (see geodesic_floor.h)
//   B_per_point       bytes requested from operator new while planning, per route point
//   allocs_per_point  allocation requests while planning, per route point
//   kept_B_per_point  heap the finished route holds, per route point (malloc bookkeeping included)
//   per_point         time per route point record, or per turn point of one turn
//
// The last two benchmarks take the route apart: what one route point record costs to build and
// free, and what one turn between two stripes costs.

#include <chrono>
#include <cstddef>
#include <vector>

#include <benchmark/benchmark.h>
#include <GeographicLib/Geodesic.hpp>

#include "bench/allocation_counter.h"
#include "bench/geodesic_floor.h"
#include "bench/tower_case.h"
#include "planner/kestrava_planner.h"

namespace tq::cpl::msn::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Reaches the planner's protected steps.
struct StepPlanner : KestravaPlanner {
    using KestravaPlanner::initParams;
    using KestravaPlanner::moveCopy;
};

// A time per unit (stripe, copy) that Google Benchmark prints as a duration.
benchmark::Counter perUnit(double units) {
    return benchmark::Counter(units, benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Mean seconds of one floor run, over at least `runs` runs and at least a tenth of a second.
double floorSeconds(GeodesicFloor& floor, std::size_t runs) {
    const Clock::time_point start = Clock::now();
    std::size_t done = 0;
    do {
        floor.run();
        benchmark::ClobberMemory();
        ++done;
    } while (done < runs || secondsSince(start) < 0.1);
    return secondsSince(start) / static_cast<double>(done);
}

// ---- initParams ----

void BM_InitParams(benchmark::State& state) {
    StepPlanner planner;
    Target target;
    target.relativeHeight() = static_cast<double>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(planner.initParams(target));
    state.SetLabel(state.range(0) == 100 ? "search stops at step 15" : "all 250 steps");
}
BENCHMARK(BM_InitParams)->ArgName("H")->Arg(100)->Arg(3000);

// ---- moveCopy ----

void BM_MoveCopy(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    std::vector<Coordinate> track(2, Coordinate{11.0, 48.0, 512.5, kDefaultMeasure});
    earth.Direct(48.0, 11.0, 60.0, 300.0, track[1].latitude, track[1].longitude);
    StepPlanner planner;
    for (auto _ : state)
        benchmark::DoNotOptimize(planner.moveCopy(track, 150.0, 59.5, count, true));
    state.counters["per_copy"] = perUnit(static_cast<double>(count));
}
BENCHMARK(BM_MoveCopy)
    ->ArgName("count")
    ->Arg(1)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// ---- The tower route and its floor ----

// Plans once into an empty plan and reports what that allocated and kept, per route point.
void countAllocations(TowerCase& tower, benchmark::State& state) {
    const std::size_t heapBefore = heapBytesInUse();
    const AllocationTally before = allocationsSoFar();
    tower.replan();
    const AllocationTally used = allocationsSoFar() - before;
    const double points = static_cast<double>(tower.route().size());
    const double kept = static_cast<double>(heapBytesInUse()) - static_cast<double>(heapBefore);
    state.counters["B_per_point"] = static_cast<double>(used.bytes) / points;
    state.counters["allocs_per_point"] = static_cast<double>(used.count) / points;
    state.counters["kept_B_per_point"] = kept / points;
}

void BM_TowerRoute(benchmark::State& state) {
    const int stripes = static_cast<int>(state.range(0));
    TowerCase tower(stripes, static_cast<double>(state.range(1)));
    countAllocations(tower, state);
    // A second plan grows the heap to hold the old route and the new one, as every timed
    // re-plan does: the loop then measures a host that plans over and over, not page faults.
    tower.replan();

    GeodesicFloor floor(tower.layout(), tower.route());
    GeodesicFloor lineFloor(tower.layout(), tower.route(), true);
    for (GeodesicFloor* each : {&floor, &lineFloor}) {
        each->run();
        if (each->largestStripeMismatch(tower.route()) > 1e-3) {
            state.SkipWithError("the floor does not compute the route's stripes");
            return;
        }
    }

    const Clock::time_point start = Clock::now();
    for (auto _ : state) tower.replan();
    const double routeSeconds = secondsSince(start) / static_cast<double>(state.iterations());

    state.counters["points"] = static_cast<double>(tower.route().size());
    state.counters["per_stripe"] = perUnit(stripes);
    state.counters["x_floor"] = routeSeconds / floorSeconds(floor, state.iterations());
    state.counters["x_line_floor"] = routeSeconds / floorSeconds(lineFloor, state.iterations());
}

// The floor alone, for the same routes.
void BM_GeodesicFloor(benchmark::State& state) {
    const int stripes = static_cast<int>(state.range(0));
    TowerCase tower(stripes, static_cast<double>(state.range(1)));
    tower.replan();
    GeodesicFloor floor(tower.layout(), tower.route());
    for (auto _ : state) {
        floor.run();
        benchmark::ClobberMemory();
    }
    state.counters["points"] =
        static_cast<double>(floor.stripePointCount() + floor.turnPointCount());
    state.counters["per_stripe"] = perUnit(stripes);
}

// Without turns up to the most stripes a route may have; with turns up to 50000 stripes, as
// 100000 of them would need more than the million points that one route may have.
void towerRouteArguments(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"stripes", "orbit"})->Unit(benchmark::kMillisecond);
    for (const int stripes : {3, 100, 10000, 100000}) benchmark->Args({stripes, 0});
    for (const int stripes : {3, 100, 10000, 50000}) benchmark->Args({stripes, 50});
}
BENCHMARK(BM_TowerRoute)->Apply(towerRouteArguments);
BENCHMARK(BM_GeodesicFloor)->Apply(towerRouteArguments);

// ---- Parts of the route ----

// Builds and frees a thousand route points: plain waypoints (kind 0, as the turns give) or
// action points (kind 1, as the stripes give).
void BM_RoutePointRecords(benchmark::State& state) {
    constexpr int kPoints = 1000;
    const bool action = state.range(0) == 1;
    const Coordinate at{11.0, 48.0, 512.5, kDefaultMeasure};
    std::vector<Waypoint> points;
    points.reserve(kPoints);
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            if (action) {
                points.push_back(Actpoint(at, 0, 0, EulerAngles{}, -1, Coordinate{}));
            } else {
                points.emplace_back(at);
            }
        }
        points.clear();
    }
    state.counters["per_point"] = perUnit(kPoints);
    state.SetLabel(action ? "action points" : "waypoints");
}
BENCHMARK(BM_RoutePointRecords)->ArgName("kind")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One turn between the two stripes of a two-stripe tower route, as the route asks for it.
void BM_CornerRoute(benchmark::State& state) {
    TowerCase tower(2, 50.0);
    tower.replan();
    std::vector<Coordinate> stripePoints;
    for (const Waypoint& point : tower.route())
        if (point.entityType() == "ENT_Actpoint") stripePoints.push_back(point.position());
    if (stripePoints.size() != 4) {
        state.SkipWithError("a two-stripe route has not four stripe points");
        return;
    }
    Planner planner;
    planner.result().performer().mecha().setOrbitRadius(50.0);
    const TrackEnds previous{stripePoints[0], stripePoints[1]};
    const TrackEnds current{stripePoints[2], stripePoints[3]};
    std::size_t points = 0;
    for (auto _ : state) points = planner.planCornerRoute(previous, current, true, 32.0).size();
    state.counters["points"] = static_cast<double>(points);
    state.counters["per_point"] = perUnit(static_cast<double>(points));
}
BENCHMARK(BM_CornerRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tq::cpl::msn::bench

BENCHMARK_MAIN();
