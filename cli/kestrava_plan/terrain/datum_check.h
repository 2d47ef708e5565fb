#pragma once

#include <optional>
#include <string>

#include "cli/kestrava_plan/target/target_note.h"
#include "cli/kestrava_plan/terrain/terrain_model.h"
#include "host/entity.h"

namespace tq::cpl::msn {

/// The largest distance, in metres, between a target's "datumElevation" and the terrain under
/// its anchor that passes without a word.
constexpr double kDatumTolerance = 100.0;

/// "datumElevation 0 m, the terrain there is 745 m: is it the ground's height?" (said of
/// several targets: "their datumElevation more than 100 m from the terrain under the anchor")
/// when the
/// target's "datumElevation" lies more than kDatumTolerance from the terrain under its anchor
/// (the shape's first vertex); nothing when it lies closer, or when the target has no datum,
/// no anchor, or the terrain there is not known. Heights in the model's route reference.
std::optional<TargetNote> datumFarFromTerrain(const TerrainModel& terrain, const Target& target);

}  // namespace tq::cpl::msn
