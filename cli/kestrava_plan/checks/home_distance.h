#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/entity.h"

namespace tq::cpl::msn {

/// The farthest, in metres, that a mission's home (--home) may lie from the route it flies: a
/// home farther away is more likely a wrong position than a transit the aircraft can fly.
constexpr double kMaxHomeDistance = 5000.0;

/// Why a mission from `home` (longitude, latitude[, altitude] in degrees and metres) should not
/// fly `route`: every point of the route farther than `maxDistance` metres from it. Nothing when
/// some point is near enough, or the route has no finite point.
std::optional<std::string> homeDistanceProblem(const std::vector<double>& home,
                                               const Route& route,
                                               double maxDistance = kMaxHomeDistance);

}  // namespace tq::cpl::msn
