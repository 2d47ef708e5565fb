#include "cli/kestrava_plan/obstacles/flight_fence.h"

#include <cmath>
#include <memory>

#include <GeographicLib/LocalCartesian.hpp>
#include <ogr_geometry.h>

namespace tq::cpl::msn {
namespace {

using Geometry = std::unique_ptr<OGRGeometry>;

constexpr int kQuarterSegments = 4;
// The widenings tried, as fractions of the margin, before the convex hull.
constexpr double kTolerances[] = {0.1, 0.25, 0.5, 1.0, 2.0};

class Plane {
public:
    explicit Plane(const FlightPosition& origin)
        : frame_(origin.latitude, origin.longitude, 0.0) {}
    void add(OGRLineString& line, double latitude, double longitude) const {
        double x = 0.0, y = 0.0, z = 0.0;
        frame_.Forward(latitude, longitude, 0.0, x, y, z);
        line.addPoint(x, y);
    }
    FenceVertex vertex(double x, double y) const {
        FenceVertex v;
        double height = 0.0;
        frame_.Reverse(x, y, 0.0, v.latitude, v.longitude, height);
        return v;
    }

private:
    GeographicLib::LocalCartesian frame_;
};

std::size_t vertexCount(const OGRGeometry& g) {
    if (wkbFlatten(g.getGeometryType()) != wkbPolygon) return 0;
    const OGRLinearRing* ring = g.toPolygon()->getExteriorRing();
    return ring == nullptr ? 0 : static_cast<std::size_t>(ring->getNumPoints()) - 1;
}

// The outer ring alone: a hole would be a place the fence keeps the aircraft out of.
Geometry outerOnly(const OGRGeometry& g) {
    if (wkbFlatten(g.getGeometryType()) != wkbPolygon) return nullptr;
    auto polygon = std::make_unique<OGRPolygon>();
    polygon->addRingDirectly(new OGRLinearRing(*g.toPolygon()->getExteriorRing()));
    return polygon;
}

bool fits(const Geometry& g, const OGRGeometry& inner, std::size_t maxPoints) {
    const std::size_t count = g ? vertexCount(*g) : 0;
    return count >= 3 && count <= maxPoints && g->IsValid() && g->Contains(&inner);
}

// A polygon of at most maxPoints vertices that contains `inner`: `shape` (which contains it)
// widened by a tolerance and simplified by it, the least tolerance that fits; else the convex
// hull of `inner`; else its bounding rectangle.
Geometry containing(const OGRGeometry& shape, const OGRGeometry& inner, double scale,
                    std::size_t maxPoints) {
    Geometry exact = outerOnly(shape);
    if (fits(exact, inner, maxPoints)) return exact;
    for (const double fraction : kTolerances) {
        const double tolerance = fraction * scale;
        const Geometry wider(shape.Buffer(tolerance, kQuarterSegments));
        if (!wider) continue;
        const Geometry simpler(wider->SimplifyPreserveTopology(tolerance));
        if (!simpler) continue;
        Geometry candidate = outerOnly(*simpler);
        if (fits(candidate, inner, maxPoints)) return candidate;
    }
    Geometry hull(inner.ConvexHull());
    if (fits(hull, inner, maxPoints)) return hull;
    OGREnvelope box;
    inner.getEnvelope(&box);
    OGRLinearRing ring;
    ring.addPoint(box.MinX - 1.0, box.MinY - 1.0);
    ring.addPoint(box.MaxX + 1.0, box.MinY - 1.0);
    ring.addPoint(box.MaxX + 1.0, box.MaxY + 1.0);
    ring.addPoint(box.MinX - 1.0, box.MaxY + 1.0);
    ring.closeRings();
    auto rectangle = std::make_unique<OGRPolygon>();
    rectangle->addRing(&ring);
    return rectangle;
}

// GEOS's union and simplification leave vertices a hair apart where buffers meet: an edge of
// no length, which autopilots take for a degenerate polygon (and which the mission's 1e-7
// degree items may even round to one point). Such a vertex moves the outline by less than
// kLeastEdge, nothing beside the margin.
constexpr double kLeastEdge = 0.05;  // metres

FencePolygon toFence(const OGRGeometry& g, const Plane& plane, bool inclusion) {
    FencePolygon fence;
    fence.inclusion = inclusion;
    const OGRLinearRing* ring = g.toPolygon()->getExteriorRing();
    const int n = ring->getNumPoints() - 1;  // the ring repeats its first point at its end
    int kept = -1;
    for (int i = 0; i < n; ++i) {
        const bool apart =
            kept < 0 || std::hypot(ring->getX(i) - ring->getX(kept),
                                   ring->getY(i) - ring->getY(kept)) >= kLeastEdge;
        const bool beforeFirst =
            i == n - 1 && kept >= 0 &&
            std::hypot(ring->getX(i) - ring->getX(0), ring->getY(i) - ring->getY(0)) < kLeastEdge;
        if (!apart || beforeFirst) continue;
        fence.vertices.push_back(plane.vertex(ring->getX(i), ring->getY(i)));
        kept = i;
    }
    return fence;
}

OGRLineString flightPath(const Flight& flight, const Plane& plane) {
    OGRLineString path;
    plane.add(path, flight.launch.latitude, flight.launch.longitude);
    for (const FlightLeg& leg : flight.legs)
        for (const FlightWaypoint& w : leg.waypoints)
            plane.add(path, w.position.latitude, w.position.longitude);
    // A flight that never moves sideways still has a fence around its launch.
    if (path.getNumPoints() < 2) plane.add(path, flight.launch.latitude, flight.launch.longitude);
    return path;
}

}  // namespace

std::vector<FencePolygon> flightFence(const Flight& flight, const std::vector<NoFlyZone>& zones,
                                      const FenceSettings& settings) {
    const Plane plane(flight.launch);
    const OGRLineString path = flightPath(flight, plane);
    // The buffer's arcs are drawn as chords: drawn wider so that the chords keep the margin.
    const double drawn = settings.margin / std::cos(M_PI / (4.0 * kQuarterSegments));
    const Geometry legs(path.Buffer(drawn, kQuarterSegments));
    std::vector<FencePolygon> fence;
    if (!legs) return fence;
    const Geometry inclusion = containing(*legs, *legs, settings.margin, settings.maxPoints);
    fence.push_back(toFence(*inclusion, plane, true));
    for (const NoFlyZone& zone : zones) {
        OGRLinearRing ring;
        for (const ZoneVertex& v : zone.ring) plane.add(ring, v.latitude, v.longitude);
        ring.closeRings();
        OGRPolygon outline;
        outline.addRing(&ring);
        // A fence has no floor or ceiling: a zone the flight passes over is left out, as its
        // polygon would fence the flight itself out.
        if (outline.Distance(&path) > settings.exclusionReach || outline.Intersects(&path))
            continue;
        OGREnvelope box;
        outline.getEnvelope(&box);
        const double scale = 0.01 * std::max(box.MaxX - box.MinX, box.MaxY - box.MinY) + 1.0;
        const Geometry kept = containing(outline, outline, scale, settings.maxPoints);
        fence.push_back(toFence(*kept, plane, false));
    }
    return fence;
}

}  // namespace tq::cpl::msn
