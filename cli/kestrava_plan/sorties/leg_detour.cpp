#include "cli/kestrava_plan/sorties/leg_detour.h"

#include <optional>
#include <vector>

#include "cli/kestrava_plan/obstacles/leg_clearing.h"

namespace tq::cpl::msn {

LegDetour clearedLegWay(const ObstacleModel& model, DetourMemo* memo) {
    return [&model, memo](const FlightPosition& from, const FlightPosition& to, double level) {
        std::vector<FlightPosition> path = {from};
        if (from.altitude != level) path.push_back({from.latitude, from.longitude, level});
        path.push_back({to.latitude, to.longitude, level});
        const std::optional<ClearedWay> way = clearedWay(model, path, memo);
        return way ? LegWay{way->cruise, way->corners} : LegWay{level, {}};
    };
}

}  // namespace tq::cpl::msn
