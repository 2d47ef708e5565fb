// Terrain clearance cost: profiling a typical search route (20 stripes of 1000 m, 50 m apart,
// joined by half-circle turns sampled every 10 degrees) over a 1-arc-second DEM made here
// (0.5 x 0.5 degrees, float32 in 64 x 64 pixel tiles), one model shared by all threads as the
// program uses it, and for comparison a model (so a dataset and a block cache) per thread.
//
// Counters:
//   items_per_second   route points profiled per second of real time, all threads together
//   samples_per_point  terrain samples taken per route point
//   tile_reads         reads of a whole tile from the file, while profiling 64 routes spread
//                      over the DEM on 8 threads at once from a freshly opened model
//   tiles              distinct tiles among them (tile_reads == tiles: each tile read once)
//   warm_tile_reads    tile reads when the same 64 routes are profiled again

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <GeographicLib/Geodesic.hpp>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "bench/read_counter.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"
#include "cli/kestrava_plan/terrain/terrain_profile.h"

namespace tq::cpl::msn::bench {
namespace {

constexpr int kPixels = 1800;  // 0.5 degree of 1-arc-second pixels
constexpr int kTile = 64;
constexpr double kWest = 8.0;
constexpr double kNorth = 47.5;
constexpr double kArcSecond = 1.0 / 3600.0;

// Rolling hills between about 300 and 900 m.
float hillHeight(int column, int row) {
    return static_cast<float>(600.0 + 200.0 * std::sin(column * 0.013) * std::cos(row * 0.011) +
                              100.0 * std::sin((column + row) * 0.05));
}

std::string makeDem() {
    GDALAllRegister();
    const std::string path =
        (std::filesystem::temp_directory_path() / "kestrava-terrain-bench.tif").string();
    const char* options[] = {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", nullptr};
    GDALDatasetUniquePtr dataset(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.c_str(), kPixels, kPixels, 1, GDT_Float32, const_cast<char**>(options)));
    double geoTransform[6] = {kWest, kArcSecond, 0.0, kNorth, 0.0, -kArcSecond};
    dataset->SetGeoTransform(geoTransform);
    OGRSpatialReference crs;
    crs.importFromEPSG(4326);
    dataset->SetSpatialRef(&crs);
    std::vector<float> row(kPixels);
    GDALRasterBand* band = dataset->GetRasterBand(1);
    for (int r = 0; r < kPixels; ++r) {
        for (int c = 0; c < kPixels; ++c) row[c] = hillHeight(c, r);
        if (band->RasterIO(GF_Write, 0, r, kPixels, 1, row.data(), kPixels, 1, GDT_Float32, 0, 0,
                           nullptr) != CE_None)
            std::abort();
    }
    return path;
}

const std::string& demPath() {
    static const std::string path = makeDem();
    return path;
}

// 20 stripes northwards and back from (lon, lat), 50 m apart, at 1200 m, with half-circle turns
// of 25 m radius sampled every 10 degrees.
std::vector<Coordinate> searchRoute(double lon, double lat) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    std::vector<Coordinate> route;
    Coordinate start{lon, lat, 1200.0};
    for (int stripe = 0; stripe < 20; ++stripe) {
        const bool north = stripe % 2 == 0;
        Coordinate end = start;
        earth.Direct(start.latitude, start.longitude, north ? 0.0 : 180.0, 1000.0, end.latitude,
                     end.longitude);
        route.push_back(start);
        route.push_back(end);
        if (stripe == 19) break;
        double centreLat = 0.0, centreLon = 0.0;
        earth.Direct(end.latitude, end.longitude, 90.0, 25.0, centreLat, centreLon);
        for (int step = 1; step < 18; ++step) {
            const double azimuth = north ? -90.0 + 10.0 * step : 90.0 + 10.0 * step;
            Coordinate c{0.0, 0.0, 1200.0};
            earth.Direct(centreLat, centreLon, azimuth, 25.0, c.latitude, c.longitude);
            route.push_back(c);
        }
        earth.Direct(centreLat, centreLon, 90.0, 25.0, start.latitude, start.longitude);
    }
    return route;
}

const TerrainModel& sharedModel() {
    static const TerrainModel model(demPath(), HeightReference::SeaLevel,
                                    HeightReference::SeaLevel);
    return model;
}

// Route points per second of real time over all threads (items_per_second), and samples per
// route point.
void reportPerPoint(benchmark::State& state, std::size_t points, std::size_t samples) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points));
    state.counters["samples_per_point"] =
        benchmark::Counter(static_cast<double>(samples) / static_cast<double>(points),
                           benchmark::Counter::kAvgThreads);
}

// Profiles this thread's route over `model` as long as the benchmark runs.
void profileThreadRoute(benchmark::State& state, const TerrainModel& model) {
    const std::vector<Coordinate> route = searchRoute(8.2 + 0.01 * state.thread_index(), 47.2);
    std::size_t samples = 0;
    for (auto _ : state) {
        const TerrainProfile profile = profileRoute(model, route);
        samples = profile.sampleCount;
        benchmark::DoNotOptimize(profile.least);
    }
    reportPerPoint(state, route.size(), samples);
}

void BM_ProfileRouteSharedModel(benchmark::State& state) {
    profileThreadRoute(state, sharedModel());
}
BENCHMARK(BM_ProfileRouteSharedModel)->ThreadRange(1, 8)->UseRealTime();

void BM_ProfileRouteModelPerThread(benchmark::State& state) {
    const TerrainModel model(demPath(), HeightReference::SeaLevel, HeightReference::SeaLevel);
    profileThreadRoute(state, model);
}
BENCHMARK(BM_ProfileRouteModelPerThread)->ThreadRange(1, 8)->UseRealTime();

// The geoid conversion (an ellipsoid DEM under a sea-level route) on top.
void BM_ProfileRouteWithGeoid(benchmark::State& state) {
    static const TerrainModel model(demPath(), HeightReference::Ellipsoid,
                                    HeightReference::SeaLevel);
    profileThreadRoute(state, model);
}
BENCHMARK(BM_ProfileRouteWithGeoid)->UseRealTime();

// 64 routes on an 8 x 8 grid over the DEM, profiled on 8 threads at once.
void profileAllOnThreads(const TerrainModel& model,
                         const std::vector<std::vector<Coordinate>>& routes) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t i = t; i < routes.size(); i += 8)
                benchmark::DoNotOptimize(profileRoute(model, routes[i]).least);
        });
    for (std::thread& thread : threads) thread.join();
}

std::size_t totalReads(const std::map<std::uint64_t, std::size_t>& reads) {
    std::size_t total = 0;
    for (const auto& [offset, count] : reads) total += count;
    return total;
}

void BM_TileReads(benchmark::State& state) {
    installReadCounter();
    std::vector<std::vector<Coordinate>> routes;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            routes.push_back(searchRoute(8.02 + 0.058 * i, 47.02 + 0.058 * j));
    const std::size_t tileBytes = kTile * kTile * sizeof(float);
    std::size_t cold = 0, tiles = 0, warm = 0;
    for (auto _ : state) {
        resetReadCounts();
        const TerrainModel model(countedPath(demPath()), HeightReference::SeaLevel,
                                 HeightReference::SeaLevel);
        profileAllOnThreads(model, routes);
        const std::map<std::uint64_t, std::size_t> coldReads = readsOfSize(tileBytes);
        cold = totalReads(coldReads);
        tiles = coldReads.size();
        profileAllOnThreads(model, routes);
        warm = totalReads(readsOfSize(tileBytes)) - cold;
    }
    state.counters["tile_reads"] = static_cast<double>(cold);
    state.counters["tiles"] = static_cast<double>(tiles);
    state.counters["warm_tile_reads"] = static_cast<double>(warm);
}
BENCHMARK(BM_TileReads)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tq::cpl::msn::bench

BENCHMARK_MAIN();
