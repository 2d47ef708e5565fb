#include "cli/kestrava_plan/terrain/terrain_failure.h"

#include <cmath>
#include <sstream>

namespace tq::cpl::msn {
namespace {

std::string metres(double value) { return std::to_string(std::llround(value)) + " m"; }

// Where a route says how far along it a place is; a leg of the flight around it does not.
enum class Along { Route, Leg };

std::string placeText(const RoutePlace& place, Along along) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(6);
    text << place.longitude << ", " << place.latitude;
    if (along == Along::Leg) return text.str();
    return text.str() + ", " + metres(place.distance) + " along the route";
}

std::string clearanceText(const LeastClearance& least, double minClearance, Along along) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(1);
    text << "terrain clearance " << least.clearance << " m at " << placeText(least.place, along);
    std::ostringstream limit;
    limit << minClearance;
    return text.str() + ", below " + limit.str() + " m";
}

std::string unknownText(const TerrainProfile& profile, Along along) {
    const UnknownStart& start = *profile.firstUnknown;
    std::string text = "terrain unknown for " + metres(profile.unknownLength) +
                       (along == Along::Route ? " of the route " : " ");
    if (profile.unknownStretches > 1)
        text += "in " + std::to_string(profile.unknownStretches) + " stretches, the first ";
    text += "from " + placeText(start.place, along);
    const bool nodata = start.cause == TerrainStatus::NoData;
    return text + (nodata ? " (over nodata)" : " (outside the raster)");
}

std::string failureText(const TerrainProfile& profile, double minClearance, Along along) {
    std::string text;
    if (profile.least && profile.least->clearance < minClearance)
        text = clearanceText(*profile.least, minClearance, along);
    if (profile.firstUnknown) text += (text.empty() ? "" : "; ") + unknownText(profile, along);
    return text;
}

}  // namespace

std::string terrainFailure(const TerrainProfile& profile, double minClearance) {
    return failureText(profile, minClearance, Along::Route);
}

std::string legTerrainFailure(const TerrainProfile& profile, double minClearance) {
    return failureText(profile, minClearance, Along::Leg);
}

}  // namespace tq::cpl::msn
