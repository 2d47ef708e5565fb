/*
 * Keeps computed detours in a map under one mutex, looked up and stored by the exact numbers of
 * their leg.
 */
#include "cli/kestrava_plan/obstacles/detour_memo.h"

namespace tq::cpl::msn {
namespace {

// Detours remembered at most; then the memory starts again.
constexpr std::size_t kMostRemembered = 1 << 14;

}  // namespace

// The doubles are compared exactly, and the order matters: the way back is a different key.
DetourMemo::Key DetourMemo::keyOf(const FlightPosition& from, const FlightPosition& to,
                                  double level) {
    return {from.latitude, from.longitude, from.altitude, to.latitude,
            to.longitude,  to.altitude,    level};
}

std::optional<std::optional<ZoneDetour>> DetourMemo::find(const FlightPosition& from,
                                                          const FlightPosition& to,
                                                          double level) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = known_.find(keyOf(from, to, level));
    if (known == known_.end()) return std::nullopt;
    // Returns a copy, so the result stays valid when another thread clears the map.
    return known->second;
}

void DetourMemo::remember(const FlightPosition& from, const FlightPosition& to, double level,
                          const std::optional<ZoneDetour>& detour) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Clearing comes before the insertion, so the new detour survives it. An already known key
    // keeps its first value.
    if (known_.size() >= kMostRemembered) known_.clear();
    known_.emplace(keyOf(from, to, level), detour);
}

}  // namespace tq::cpl::msn
