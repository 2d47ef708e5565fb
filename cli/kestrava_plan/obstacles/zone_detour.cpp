#include "cli/kestrava_plan/obstacles/zone_detour.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>
#include <ogr_geometry.h>

#include "cli/kestrava_plan/obstacles/visibility_path.h"

namespace tq::cpl::msn {
namespace {

// Buffers are drawn with this many segments per quarter circle, which keeps the way's graph
// small.
constexpr int kQuarterSegments = 4;
// GEOS puts a round buffer's vertices on its circle, so each chord cuts inside it by up to
// r (1 - cos(pi / 4n)) with n segments per quarter: buffering by r / cos(pi / 4n) instead keeps
// the whole outline, chords included, at least r outside the zone.
const double kChordAllowance = 1.0 / std::cos(M_PI / (4.0 * kQuarterSegments));
// A way flown this close, metres, to a zone's ceiling plus its keep passes over the zone.
constexpr double kLevelTolerance = 1e-6;
// Times the zones near the detour are gathered again before it is left to the check after.
constexpr int kRounds = 8;

FlightPosition at(const FlightPosition& p, double altitude) {
    return {p.latitude, p.longitude, altitude};
}

// The tangent plane at the middle of the leg, which halves the distortion at its ends.
GeographicLib::LocalCartesian planeBetween(const FlightPosition& from, const FlightPosition& to) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    double metres = 0.0, azimuth = 0.0, back = 0.0, latitude = 0.0, longitude = 0.0;
    earth.Inverse(from.latitude, from.longitude, to.latitude, to.longitude, metres, azimuth, back);
    earth.Direct(from.latitude, from.longitude, azimuth, 0.5 * metres, latitude, longitude);
    return GeographicLib::LocalCartesian(latitude, longitude, 0.0);
}

bool meetsAt(const NoFlyZone& zone, double altitude, double keep) {
    const double gap = std::max(zone.floor - altitude, altitude - zone.ceiling);
    return gap < keep - kLevelTolerance;
}

// Adds to `zones` those near `way` that span `altitude` (within their keep); says whether any
// was new.
bool gatherZones(const ObstacleModel& model, const std::vector<FlightPosition>& way,
                 double margin, double altitude, double reach, std::vector<std::size_t>& zones) {
    bool added = false;
    for (const std::size_t z : model.zonesNear(way, reach)) {
        const NoFlyZone& zone = model.obstacles().zones[z];
        if (!meetsAt(zone, altitude, zone.clearance + margin)) continue;
        if (std::find(zones.begin(), zones.end(), z) != zones.end()) continue;
        zones.push_back(z);
        added = true;
    }
    return added;
}

// The union of the zones' polygons in `plane`, each buffered by its clearance plus `margin`.
std::unique_ptr<OGRGeometry> keptOutlines(const ObstacleModel& model,
                                          const std::vector<std::size_t>& zones,
                                          const GeographicLib::LocalCartesian& plane,
                                          double margin) {
    OGRMultiPolygon all;
    for (const std::size_t z : zones) {
        const NoFlyZone& zone = model.obstacles().zones[z];
        OGRLinearRing ring;
        for (const ZoneVertex& v : zone.ring) {
            double x = 0.0, y = 0.0, h = 0.0;
            plane.Forward(v.latitude, v.longitude, 0.0, x, y, h);
            ring.addPoint(x, y);
        }
        ring.closeRings();
        OGRPolygon polygon;
        polygon.addRing(&ring);
        OGRGeometry* buffered =
            polygon.Buffer((zone.clearance + margin) * kChordAllowance, kQuarterSegments);
        if (!buffered) return nullptr;
        if (all.addGeometryDirectly(buffered) != OGRERR_NONE) {
            delete buffered;
            return nullptr;
        }
    }
    return std::unique_ptr<OGRGeometry>(all.UnionCascaded());
}

}  // namespace

std::optional<std::vector<FlightPosition>> aroundZones(const ObstacleModel& model,
                                                       const FlightPosition& from,
                                                       const FlightPosition& to, double margin,
                                                       double altitude, double reach) {
    const GeographicLib::LocalCartesian plane = planeBetween(from, to);
    const auto flat = [&](const FlightPosition& p) {
        PlanePoint q;
        double h = 0.0;
        plane.Forward(p.latitude, p.longitude, 0.0, q.x, q.y, h);
        return q;
    };
    const FlightPosition start = at(from, altitude);
    const FlightPosition end = at(to, altitude);
    std::vector<FlightPosition> way = {start, end};
    std::vector<FlightPosition> corners;
    std::vector<std::size_t> zones;
    for (int round = 0; round < kRounds; ++round) {
        if (!gatherZones(model, way, margin, altitude, reach, zones)) break;
        std::sort(zones.begin(), zones.end());  // the same zones give the same outline
        const std::unique_ptr<OGRGeometry> outline = keptOutlines(model, zones, plane, margin);
        if (!outline) return std::nullopt;
        const std::optional<std::vector<PlanePoint>> path =
            shortestPathAround(*outline, flat(start), flat(end));
        if (!path) return std::nullopt;
        corners.clear();
        for (const PlanePoint& q : *path) {
            FlightPosition p;
            double h = 0.0;
            plane.Reverse(q.x, q.y, 0.0, p.latitude, p.longitude, h);
            corners.push_back(at(p, altitude));
        }
        way = {start};
        way.insert(way.end(), corners.begin(), corners.end());
        way.push_back(end);
    }
    return corners;
}

}  // namespace tq::cpl::msn
