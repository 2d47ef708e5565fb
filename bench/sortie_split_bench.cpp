// The sortie split's cost per target, over lines of 10^3 to 10^6 towers: it must stay flat, as
// every target looks back over one battery's window of targets only.
//
// A line of towers 400 m apart winding north and south in columns 1000 km long and 6 km apart,
// each route 4 min long at 12 m/s, a budget of 24 min (about four towers a sortie). Launch:
// each sortie's first anchor, or launch sites every 3 km beside every column (each route then
// has three or four within reach).
//
// Counters:
//   items_per_second  targets split per second
//   sorties           sorties made
//   Measured          each target's launches in reach measured beforehand (on the planning threads)

#include <algorithm>
#include <cstddef>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <benchmark/benchmark.h>

#include "cli/kestrava_plan/sorties/sortie_split.h"

namespace tq::cpl::msn::bench {
namespace {

using benchmark::kMillisecond;

constexpr double kTowerGap = 400.0;  // metres
constexpr double kSiteGap = 3000.0;  // metres
constexpr double kColumnLength = 1000e3;  // metres
constexpr double kColumnGap = 6000.0;     // metres
constexpr std::size_t kColumnTowers = 2500;

FlightPosition along(double metres, double east) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    double lat = 0.0;
    double lon = 0.0;
    earth.Direct(46.0, 7.0, 0.0, metres, lat, lon);
    earth.Direct(lat, lon, 90.0, east, lat, lon);
    return {lat, lon, 0.0};
}

std::size_t columns(std::size_t towers) { return (towers + kColumnTowers - 1) / kColumnTowers; }

std::vector<SortieTarget> towerLine(std::size_t count) {
    std::vector<SortieTarget> line(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t column = k / kColumnTowers;
        const std::size_t row = column % 2 == 0 ? k % kColumnTowers
                                                : kColumnTowers - 1 - k % kColumnTowers;
        const double at = kTowerGap * static_cast<double>(row);
        const double east = kColumnGap * static_cast<double>(column);
        SortieTarget& t = line[k];
        t.ownLaunch = along(at, east);
        t.ownLaunch.altitude = 500.0;
        t.start = along(at - 60.0, east - 40.0);
        t.start.altitude = 560.0;
        t.end = along(at + 60.0, east + 40.0);
        t.end.altitude = 560.0;
        t.routeSeconds = 240.0;
        t.speed = 12.0;
        t.items = 40;
    }
    return line;
}

SortieSettings settings(std::size_t targets, bool sites) {
    SortieSettings s;
    s.budget = 1440.0;
    s.sortieItems = 6;
    if (!sites) return s;
    const double length = std::min(kColumnLength, kTowerGap * static_cast<double>(targets));
    for (std::size_t column = 0; column < columns(targets); ++column)
        for (double at = 0.0; at <= length; at += kSiteGap) {
            s.sites.push_back(along(at, kColumnGap * static_cast<double>(column) + 500.0));
            s.sites.back().altitude = 480.0;
        }
    return s;
}

// With `measured`, each target's launch sites in reach are measured before the timing, as the
// program measures them on its planning threads; the rest of the split is on one thread.
void split(benchmark::State& state, bool sites, bool measured) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<SortieTarget> line = towerLine(count);
    const SortieSettings s = settings(count, sites);
    std::vector<std::vector<SiteReach>> reach;
    if (measured) {
        const SortieSplit measurer(s);
        for (const SortieTarget& target : line) reach.push_back(measurer.reach(target));
    }
    std::size_t sorties = 0;
    for (auto _ : state) {
        SortieSplit splitter(s);
        sorties = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (measured)
                splitter.add(line[k], reach[k]);
            else
                splitter.add(line[k]);
            // As the program asks: once per chunk of targets.
            if (k % 512 == 511) sorties += splitter.takeDecided().size();
        }
        sorties += splitter.finish().size();
        benchmark::DoNotOptimize(sorties);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.counters["sorties"] = static_cast<double>(sorties);
}

void BM_SplitOwnAnchors(benchmark::State& state) { split(state, false, false); }
void BM_SplitLaunchSites(benchmark::State& state) { split(state, true, false); }
void BM_SplitOwnAnchorsMeasured(benchmark::State& state) { split(state, false, true); }
void BM_SplitLaunchSitesMeasured(benchmark::State& state) { split(state, true, true); }

BENCHMARK(BM_SplitOwnAnchors)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(kMillisecond);
BENCHMARK(BM_SplitLaunchSites)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(kMillisecond);
BENCHMARK(BM_SplitOwnAnchorsMeasured)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(kMillisecond);
BENCHMARK(BM_SplitLaunchSitesMeasured)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(kMillisecond);

}  // namespace
}  // namespace tq::cpl::msn::bench

BENCHMARK_MAIN();
