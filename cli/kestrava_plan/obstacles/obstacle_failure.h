#pragma once

#include <string>

#include "cli/kestrava_plan/obstacles/obstacle_model.h"

namespace tq::cpl::msn {

/// An encounter as messages say it: `6.2 m from conductor "L7 phase 2" (span 41-42) at LON,
/// LAT, 512 m, below 12.6 m` (distances to a tenth of a metre, the place to 1e-6 degree and the
/// altitude above mean sea level to the metre; "inside no-fly zone ..." where it enters one).
std::string encounterText(const ObstacleModel& model, const Encounter& encounter);

}  // namespace tq::cpl::msn
