#include "cli/kestrava_plan/terrain/terrain_failure.h"

#include <cmath>
#include <sstream>

namespace tq::cpl::msn {
namespace {

std::string metres(double value) { return std::to_string(std::llround(value)) + " m"; }

std::string placeText(const RoutePlace& place) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(6);
    text << place.longitude << ", " << place.latitude << ", ";
    return text.str() + metres(place.distance) + " along the route";
}

std::string clearanceText(const LeastClearance& least, double minClearance) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << "terrain clearance " << least.clearance << " m at " << placeText(least.place);
    std::ostringstream limit;
    limit << minClearance;
    return text.str() + ", below " + limit.str() + " m";
}

std::string unknownText(const TerrainProfile& profile) {
    const UnknownStart& start = *profile.firstUnknown;
    std::string text = "terrain unknown for " + metres(profile.unknownLength) + " of the route ";
    if (profile.unknownStretches > 1)
        text += "in " + std::to_string(profile.unknownStretches) + " stretches, the first ";
    text += "from " + placeText(start.place);
    const bool nodata = start.cause == TerrainStatus::NoData;
    return text + (nodata ? " (over nodata)" : " (outside the raster)");
}

}  // namespace

std::string terrainFailure(const TerrainProfile& profile, double minClearance) {
    std::string text;
    if (profile.least && profile.least->clearance < minClearance)
        text = clearanceText(*profile.least, minClearance);
    if (profile.firstUnknown) text += (text.empty() ? "" : "; ") + unknownText(profile);
    return text;
}

}  // namespace tq::cpl::msn
