#include "cli/kestrava_plan/sorties/leg_detour.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cli/kestrava_plan/obstacles/leg_clearing.h"
#include "cli/kestrava_plan/obstacles/obstacle_failure.h"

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

LaunchColumn launchColumnOf(const ObstacleModel& model) {
    return [&model](const FlightPosition& launch, double top) {
        const std::vector<FlightPosition> column = {
            launch, {launch.latitude, launch.longitude, std::max(top, launch.altitude)}};
        const PathClearance c = model.clearance(column, kObstacleReach);
        return c.worst && c.worst->tooClose() ? encounterText(model, *c.worst) : std::string();
    };
}

}  // namespace tq::cpl::msn
