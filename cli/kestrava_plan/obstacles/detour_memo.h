#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// A leg's way around no-fly zones: level at `cruise` metres through `corners` (both ends
/// excluded; none for a way straight over them).
struct ZoneDetour {
    std::vector<FlightPosition> corners;
    double cruise = 0.0;
};

/// Zone detours remembered by their leg: the sortie split asks for a leg's way and the sortie's
/// flight later moves the leg the same way, each on any thread. Safe for several threads.
class DetourMemo {
public:
    /// The detour remembered for the leg from `from` to `to` flown from `level` up: the outer
    /// optional is unset when none is remembered, the inner one when no way keeps clear.
    std::optional<std::optional<ZoneDetour>> find(const FlightPosition& from,
                                                  const FlightPosition& to, double level) const;
    /// Remembers the detour (none where no way keeps clear) of that leg.
    void remember(const FlightPosition& from, const FlightPosition& to, double level,
                  const std::optional<ZoneDetour>& detour);

private:
    using Key = std::array<double, 7>;
    static Key keyOf(const FlightPosition& from, const FlightPosition& to, double level);

    mutable std::mutex mutex_;
    std::map<Key, std::optional<ZoneDetour>> known_;
};

}  // namespace tq::cpl::msn
