// Tests that the planning threads never run far ahead of a slow writer: what waits to be
// written is bounded by the chunk being planned, whatever the size of the batch, so that the
// run's memory does not depend on how fast its outputs are written.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/pipeline/plan_all.h"
#include "host/planner.h"
#include "host/planner_driver.h"
#include "temp_dir.h"

namespace tq::cpl::msn {
namespace {

// Gives no route: planning is not what is tested here.
void planNothing(Planner&, Plan&, Target&, bool, ProgressFunc) {}

// Features with ids and nothing else.
void writeFeatures(const std::string& path, int count) {
    std::ofstream out(path);
    out << R"({"type": "FeatureCollection", "features": [)";
    for (int i = 1; i <= count; ++i)
        out << (i > 1 ? "," : "") << R"({"type": "Feature", "id": )" << i
            << R"(, "properties": {}, "geometry": {"type": "Point", "coordinates": [8.5, 47.4]}})";
    out << "]}";
    out.close();
    ASSERT_FALSE(out.fail());
}

TEST(PlanningPace, NoMoreThanOneChunkIsPlannedAheadOfASlowWriter) {
    GDALAllRegister();
    testing::TempDir dir;
    const int kTargets = 4000;  // several chunks, whatever their size
    writeFeatures(dir.path("targets.geojson"), kTargets);
    TargetSource source(dir.path("targets.geojson"));

    std::atomic<std::size_t> prepared{0};  // targets through the pool's after-hook
    PlanningHooks hooks;
    hooks.after = [&prepared](PlannedTarget&) { ++prepared; };
    PlannerDriver driver("PaceTest", "a driver that plans nothing");
    driver.callback = planNothing;
    PlanningPool pool(driver, std::nullopt, 4, hooks);

    std::size_t taken = 0;
    std::size_t largestChunk = 0;
    std::size_t mostAhead = 0;
    std::vector<std::string> ids;
    ProgressBar progress(ProgressMode::Never, kTargets);
    planAll(
        source, pool,
        [&](std::vector<PlannedTarget>& chunk) {
            // The writer is slow: planning that ran on freely would be done with the batch.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            taken += chunk.size();
            largestChunk = std::max(largestChunk, chunk.size());
            mostAhead = std::max(mostAhead, prepared.load() - taken);
            for (const PlannedTarget& target : chunk) ids.push_back(target.id);
        },
        progress);

    ASSERT_EQ(taken, static_cast<std::size_t>(kTargets));
    EXPECT_GT(kTargets / largestChunk, 2u) << "the batch must span several chunks";
    EXPECT_LE(mostAhead, largestChunk);
    for (int i = 0; i < kTargets; ++i) ASSERT_EQ(ids[i], std::to_string(i + 1));
}

}  // namespace
}  // namespace tq::cpl::msn
