#include "cli/kestrava_plan/obstacles/zone_detour.h"

#include <cmath>
#include <limits>
#include <memory>

#include <GeographicLib/LocalCartesian.hpp>
#include <ogr_geometry.h>

namespace tq::cpl::msn {
namespace {

// Buffers are drawn with this many segments per quarter circle.
constexpr int kQuarterSegments = 4;
// A way that merely runs along the outline does not enter it: the outline is shrunk by this,
// metres, for the test.
constexpr double kTouching = 0.05;

struct Flat {
    double x;
    double y;
};

std::unique_ptr<OGRGeometry> outlineOf(const NoFlyZone& zone,
                                       const GeographicLib::LocalCartesian& plane, double keep) {
    OGRLinearRing ring;
    for (const ZoneVertex& v : zone.ring) {
        double x = 0.0, y = 0.0, z = 0.0;
        plane.Forward(v.latitude, v.longitude, 0.0, x, y, z);
        ring.addPoint(x, y);
    }
    ring.closeRings();
    OGRPolygon polygon;
    polygon.addRing(&ring);
    std::unique_ptr<OGRGeometry> buffered(polygon.Buffer(keep, kQuarterSegments));
    if (!buffered) return nullptr;
    return std::unique_ptr<OGRGeometry>(buffered->ConvexHull());
}

bool blocked(const OGRGeometry& inner, const Flat& a, const Flat& b) {
    OGRLineString line;
    line.addPoint(a.x, a.y);
    line.addPoint(b.x, b.y);
    return line.Intersects(&inner);
}

}  // namespace

std::optional<std::vector<FlightPosition>> aroundZone(const NoFlyZone& zone,
                                                      const FlightPosition& from,
                                                      const FlightPosition& to, double keep,
                                                      double altitude) {
    const ZoneVertex& first = zone.ring.front();
    const GeographicLib::LocalCartesian plane(first.latitude, first.longitude, 0.0);
    const std::unique_ptr<OGRGeometry> hull = outlineOf(zone, plane, keep);
    if (!hull || wkbFlatten(hull->getGeometryType()) != wkbPolygon) return std::nullopt;
    const std::unique_ptr<OGRGeometry> inner(hull->Buffer(-kTouching, kQuarterSegments));
    if (!inner) return std::nullopt;
    const auto flat = [&](const FlightPosition& p) {
        double x = 0.0, y = 0.0, z = 0.0;
        plane.Forward(p.latitude, p.longitude, 0.0, x, y, z);
        return Flat{x, y};
    };
    // Nodes: 0 the start, 1 the end, then the outline's corners.
    std::vector<Flat> nodes = {flat(from), flat(to)};
    for (const Flat& end : {nodes[0], nodes[1]}) {
        OGRPoint point(end.x, end.y);
        if (point.Intersects(inner.get())) return std::nullopt;
    }
    if (!blocked(*inner, nodes[0], nodes[1])) return std::vector<FlightPosition>{};
    const OGRLinearRing* ring = hull->toPolygon()->getExteriorRing();
    for (int i = 0; i + 1 < ring->getNumPoints(); ++i)
        nodes.push_back({ring->getX(i), ring->getY(i)});
    const std::size_t n = nodes.size();
    // Dijkstra over the ways between nodes that do not enter the outline.
    std::vector<double> cost(n, std::numeric_limits<double>::infinity());
    std::vector<std::size_t> previous(n, n);
    std::vector<bool> done(n, false);
    cost[0] = 0.0;
    for (std::size_t round = 0; round < n; ++round) {
        std::size_t u = n;
        for (std::size_t i = 0; i < n; ++i)
            if (!done[i] && (u == n || cost[i] < cost[u])) u = i;
        if (u == n || !std::isfinite(cost[u]) || u == 1) break;
        done[u] = true;
        for (std::size_t v = 0; v < n; ++v) {
            if (done[v] || v == u) continue;
            const double length = std::hypot(nodes[v].x - nodes[u].x, nodes[v].y - nodes[u].y);
            if (cost[u] + length >= cost[v] || blocked(*inner, nodes[u], nodes[v])) continue;
            cost[v] = cost[u] + length;
            previous[v] = u;
        }
    }
    if (previous[1] == n) return std::nullopt;
    std::vector<FlightPosition> corners;
    for (std::size_t v = previous[1]; v != 0; v = previous[v]) {
        FlightPosition p;
        double height = 0.0;
        plane.Reverse(nodes[v].x, nodes[v].y, 0.0, p.latitude, p.longitude, height);
        p.altitude = altitude;
        corners.insert(corners.begin(), p);
    }
    return corners;
}

}  // namespace tq::cpl::msn
