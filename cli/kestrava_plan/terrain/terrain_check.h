#pragma once

#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// The pipeline's terrain stage: profiles each planned route against a terrain model and marks
/// a route that passes closer to the terrain than the least clearance, or over terrain that is
/// not known, as unsafe. Its route is still written; it gets no mission. Safe to call from
/// several planning threads at once.
class TerrainCheck {
public:
    /// `minClearance` in metres; `keepSamples` keeps the profile's samples for the picture.
    TerrainCheck(const TerrainModel& model, double minClearance, bool keepSamples)
        : model_(model), minClearance_(minClearance), keepSamples_(keepSamples) {}

    /// Sets `target`'s terrain and terrainFailure; a target without a route is left alone.
    void check(PlannedTarget& target) const;

private:
    const TerrainModel& model_;
    double minClearance_;
    bool keepSamples_;
};

}  // namespace tq::cpl::msn
