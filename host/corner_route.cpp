#include <vector>

#include "host/planner.h"

namespace tq::cpl::msn {

// The tracks are joined directly: no turn points.
std::vector<Waypoint> Planner::planCornerRoute(const TrackEnds& /*previous*/,
                                               const TrackEnds& /*current*/, bool /*flyable*/,
                                               double /*step*/) {
    return {};
}

}  // namespace tq::cpl::msn
