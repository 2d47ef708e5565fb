#pragma once

#include "cli/kestrava_plan/obstacles/detour_memo.h"
#include "cli/kestrava_plan/obstacles/obstacle_model.h"
#include "cli/kestrava_plan/sorties/leg_raise.h"

namespace tq::cpl::msn {

/// The split's question about a leg's way, answered as clearFlightLegs() moves the leg later:
/// the leg as a sortie's flight holds it (straight up where it starts, then level to above its
/// destination) cleared of the conductors, towers and no-fly zones of `model`. Zone detours are
/// kept in `memo` (which may be null), so that the flight asks for each once more for free.
LegDetour clearedLegWay(const ObstacleModel& model, DetourMemo* memo);

/// The split's question about a launch: what of `model` comes too close to a take-off's climb
/// from it and a landing's descent to it, said as the flight's check says it.
LaunchColumn launchColumnOf(const ObstacleModel& model);

}  // namespace tq::cpl::msn
