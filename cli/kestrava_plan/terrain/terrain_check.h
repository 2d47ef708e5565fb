#pragma once

#include <optional>
#include <string>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"

namespace tq::cpl::msn {

/// The pipeline's terrain stage: profiles each planned route against a terrain model and marks
/// a route that passes closer to the terrain than the least clearance, or over terrain that is
/// not known, as unsafe. When the target has a flight, the rest of it is profiled too (the
/// take-off's way to the route, transits, the return: see flightStretches), each failing part
/// named ("take-off: terrain clearance 12.3 m at LON, LAT, below 30 m"). Its route is still
/// written; it gets no mission. Safe to call from several planning threads at once.
class TerrainCheck {
public:
    /// `minClearance` in metres; `keepSamples` keeps the route profile's samples for the
    /// picture; `routeReference` is what the routes' altitudes, and the model's heights, are
    /// measured from (flights are above mean sea level). Throws RunError when that is the
    /// ellipsoid and PROJ cannot use its EGM96 grid.
    TerrainCheck(const TerrainModel& model, double minClearance, bool keepSamples,
                 HeightReference routeReference = HeightReference::SeaLevel);

    /// Sets `target`'s terrain profile and failure (every failing part, in the order flown,
    /// joined by "; "), and adds a note when its datum lies far from the terrain under its
    /// anchor (datumFarFromTerrain); a target without a route is left alone.
    void check(PlannedTarget& target) const;
    /// From now on profiles the routes alone, not the rest of the targets' flights: in a run
    /// of sorties a target's own take-off and return are not flown, and the sorties' legs
    /// between the routes are checked as sorties.
    void checkRoutesOnly() { routesOnly_ = true; }

private:
    std::string flightFailure(const Flight& flight, const std::string& routeFailure) const;

    const TerrainModel& model_;
    double minClearance_;
    bool keepSamples_;
    bool routesOnly_ = false;
    std::optional<GeoidPool> geoids_;  ///< for flights' heights in an ellipsoid route reference
};

}  // namespace tq::cpl::msn
