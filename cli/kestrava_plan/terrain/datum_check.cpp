/*
 * Compares a target's datumElevation with the terrain height under its first vertex, and gives a
 * note only when both are known and too far apart.
 */
#include "cli/kestrava_plan/terrain/datum_check.h"

#include <cmath>

#include <cpl_string.h>

#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {

std::optional<TargetNote> datumFarFromTerrain(const TerrainModel& terrain, const Target& target) {
    const std::optional<double> datum = doubleProperty(target.properties(), "datumElevation");
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    // A NaN datum must stop here: its comparison with the tolerance below would be false and so
    // yield a note.
    if (!datum || !std::isfinite(*datum) || vertices.empty()) return std::nullopt;
    const TerrainSample ground = terrain.heightAt(vertices[0].longitude, vertices[0].latitude);
    if (ground.status != TerrainStatus::Known ||
        std::abs(*datum - ground.height) <= kDatumTolerance)
        return std::nullopt;
    // The second text holds the tolerance but no value of the target, so it reads the same for
    // several targets.
    return TargetNote{CPLString().Printf("datumElevation %g m, the terrain there is %.0f m: is "
                                         "it the ground's height?",
                                         *datum, ground.height),
                      CPLString().Printf("their datumElevation more than %g m from the terrain "
                                         "under the anchor: is it the ground's height?",
                                         kDatumTolerance)};
}

}  // namespace tq::cpl::msn
