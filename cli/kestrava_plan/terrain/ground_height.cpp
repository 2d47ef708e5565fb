#include "cli/kestrava_plan/terrain/ground_height.h"

#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {

double groundHeight(const TerrainModel& terrain, double longitude, double latitude,
                    const std::string& what) {
    const TerrainSample ground = terrain.heightAt(longitude, latitude);
    if (ground.status != TerrainStatus::Known)
        throw RunError(what + ": the --dem " + terrain.path() +
                       " has no ground there; give its altitude");
    return ground.height;
}

}  // namespace tq::cpl::msn
