#include "cli/kestrava_plan/terrain/terrain_check.h"

#include <limits>
#include <stdexcept>

#include "cli/kestrava_plan/terrain/datum_check.h"
#include "cli/kestrava_plan/terrain/flight_stretches.h"
#include "cli/kestrava_plan/terrain/terrain_failure.h"

namespace tq::cpl::msn {
namespace {

void append(std::string& text, const std::string& more) {
    if (more.empty()) return;
    text += (text.empty() ? "" : "; ") + more;
}

std::size_t firstRouteLeg(const Flight& flight) {
    for (std::size_t leg = 0; leg < flight.legs.size(); ++leg)
        if (flight.legs[leg].kind == LegKind::Route) return leg;
    return flight.legs.size();
}

// A flight's positions (above mean sea level) in the terrain's height reference: ellipsoid
// heights when `geoid` is given. A height the geoid cannot give is unknown terrain.
std::vector<Coordinate> terrainPath(const std::vector<FlightPosition>& path,
                                    const Egm96Geoid* geoid) {
    std::vector<Coordinate> points;
    points.reserve(path.size());
    for (const FlightPosition& p : path) {
        double altitude = p.altitude;
        if (geoid != nullptr) {
            try {
                altitude = geoid->ellipsoidHeight(p.longitude, p.latitude, p.altitude);
            } catch (const std::runtime_error&) {
                altitude = std::numeric_limits<double>::quiet_NaN();
            }
        }
        points.push_back({p.longitude, p.latitude, altitude, kDefaultMeasure});
    }
    return points;
}

}  // namespace

TerrainCheck::TerrainCheck(const TerrainModel& model, double minClearance, bool keepSamples,
                           HeightReference routeReference)
    : model_(model), minClearance_(minClearance), keepSamples_(keepSamples) {
    if (routeReference == HeightReference::Ellipsoid) geoids_.emplace();
}

void TerrainCheck::check(PlannedTarget& target) const {
    if (!target.succeeded()) return;
    if (std::optional<TargetNote> datum = datumFarFromTerrain(model_, target.target))
        target.notes.push_back(std::move(*datum));
    const Route route = target.plan.path();
    std::vector<Coordinate> points;
    points.reserve(route.waypoints().size());
    for (const Waypoint& point : route.waypoints()) points.push_back(point.position());
    ProfileOptions options;
    options.keepSamples = keepSamples_;
    target.terrain.profile = profileRoute(model_, points, options);
    const std::string routeFailure = terrainFailure(*target.terrain.profile, minClearance_);
    target.terrain.failure =
        target.flight && !routesOnly_ ? flightFailure(*target.flight, routeFailure)
                                      : routeFailure;
}

std::string TerrainCheck::flightFailure(const Flight& flight,
                                        const std::string& routeFailure) const {
    std::optional<GeoidPool::Lease> geoid;
    if (geoids_) geoid.emplace(geoids_->borrow());
    const std::size_t routeLeg = firstRouteLeg(flight);
    std::string text;
    bool routeSaid = false;
    for (const FlightStretch& stretch : flightStretches(flight)) {
        if (!routeSaid && stretch.leg > routeLeg) {
            append(text, routeFailure);
            routeSaid = true;
        }
        const TerrainProfile profile =
            profileRoute(model_, terrainPath(stretch.path, geoid ? &**geoid : nullptr));
        const std::string failure = legTerrainFailure(profile, minClearance_);
        if (!failure.empty()) append(text, stretch.name + ": " + failure);
    }
    if (!routeSaid) append(text, routeFailure);
    return text;
}

}  // namespace tq::cpl::msn
