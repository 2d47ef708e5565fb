#include "cli/kestrava_plan/obstacles/visibility_path.h"

#include <cmath>
#include <limits>
#include <memory>

#include <ogr_api.h>
#include <ogr_geometry.h>

namespace tq::cpl::msn {
namespace {

// A way that merely runs along the boundary does not enter it: the region is shrunk by this,
// metres, for the test.
constexpr double kTouching = 0.05;
constexpr int kShrinkSegments = 2;
// Cross products, square metres, this small count as collinear.
constexpr double kCollinear = 1e-6;

// A place the path may pass: an end, or a corner of the region with its neighbours along the
// boundary.
struct Node {
    PlanePoint at;
    bool corner = false;
    PlanePoint before;
    PlanePoint after;
};

double cross(const PlanePoint& o, const PlanePoint& a, const PlanePoint& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double distance(const PlanePoint& a, const PlanePoint& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The vertices of `ring` where the region's angle is below 180 degrees: the only places a
// shortest path bends. The region lies inside the ring, or outside it for a hole.
void addCorners(const OGRLinearRing& ring, bool hole, std::vector<Node>& nodes) {
    const int n = ring.getNumPoints() - 1;  // closed: the last point repeats the first
    if (n < 3) return;
    const bool regionOnLeft = ring.isClockwise() == hole;
    const auto point = [&](int i) { return PlanePoint{ring.getX(i), ring.getY(i)}; };
    for (int i = 0; i < n; ++i) {
        const PlanePoint before = point((i + n - 1) % n);
        const PlanePoint at = point(i);
        const PlanePoint after = point((i + 1) % n);
        const double turn = cross(before, at, after);
        if (regionOnLeft ? turn > kCollinear : turn < -kCollinear)
            nodes.push_back({at, true, before, after});
    }
}

void addCorners(const OGRPolygon& polygon, std::vector<Node>& nodes) {
    if (polygon.getExteriorRing()) addCorners(*polygon.getExteriorRing(), false, nodes);
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i)
        addCorners(*polygon.getInteriorRing(i), true, nodes);
}

// A shortest path touches a corner only along a line that keeps the corner's two boundary
// edges on one side: any other line through it would cut into the region there.
bool tangentAt(const Node& node, const PlanePoint& other) {
    if (!node.corner) return true;
    const double a = cross(other, node.at, node.before);
    const double b = cross(other, node.at, node.after);
    return !((a > kCollinear && b < -kCollinear) || (a < -kCollinear && b > kCollinear));
}

// Whether a straight way enters the (shrunk) region, through a GEOS prepared geometry.
class Region {
public:
    explicit Region(std::unique_ptr<OGRGeometry> inner)
        : inner_(std::move(inner)),
          prepared_(OGRCreatePreparedGeometry(OGRGeometry::ToHandle(inner_.get()))) {}

    bool meets(OGRGeometry& shape) const {
        return prepared_ ? OGRPreparedGeometryIntersects(prepared_.get(),
                                                         OGRGeometry::ToHandle(&shape))
                         : inner_->Intersects(&shape);
    }
    bool contains(const PlanePoint& p) const {
        OGRPoint point(p.x, p.y);
        return meets(point);
    }
    bool blocks(const PlanePoint& a, const PlanePoint& b) const {
        OGRLineString line;
        line.addPoint(a.x, a.y);
        line.addPoint(b.x, b.y);
        return meets(line);
    }

private:
    std::unique_ptr<OGRGeometry> inner_;
    OGRPreparedGeometryUniquePtr prepared_;
};

std::vector<Node> nodesOf(const OGRGeometry& blocked, const PlanePoint& from,
                          const PlanePoint& to) {
    std::vector<Node> nodes = {{from, false, {}, {}}, {to, false, {}, {}}};
    const OGRwkbGeometryType type = wkbFlatten(blocked.getGeometryType());
    if (type == wkbPolygon) {
        addCorners(*blocked.toPolygon(), nodes);
    } else if (type == wkbMultiPolygon) {
        for (const OGRPolygon* polygon : *blocked.toMultiPolygon()) addCorners(*polygon, nodes);
    }
    return nodes;
}

// A* from node 0 to node 1 over the straight ways between nodes that keep out of `region`,
// each tested only when it could shorten the way to the node it reaches. Returns each node's
// predecessor (nodes.size() where none).
std::vector<std::size_t> searchWays(const std::vector<Node>& nodes, const Region& region) {
    const std::size_t n = nodes.size();
    std::vector<double> cost(n, std::numeric_limits<double>::infinity());
    std::vector<std::size_t> previous(n, n);
    std::vector<bool> done(n, false);
    cost[0] = 0.0;
    const auto estimate = [&](std::size_t i) {
        return cost[i] + distance(nodes[i].at, nodes[1].at);
    };
    for (;;) {
        std::size_t u = n;
        for (std::size_t i = 0; i < n; ++i)
            if (!done[i] && std::isfinite(cost[i]) && (u == n || estimate(i) < estimate(u))) u = i;
        if (u == n || u == 1) break;
        done[u] = true;
        for (std::size_t v = 1; v < n; ++v) {
            if (done[v] || !tangentAt(nodes[v], nodes[u].at) || !tangentAt(nodes[u], nodes[v].at))
                continue;
            const double length = cost[u] + distance(nodes[u].at, nodes[v].at);
            if (length >= cost[v] || region.blocks(nodes[u].at, nodes[v].at)) continue;
            cost[v] = length;
            previous[v] = u;
        }
    }
    return previous;
}

}  // namespace

std::optional<std::vector<PlanePoint>> shortestPathAround(const OGRGeometry& blocked,
                                                          const PlanePoint& from,
                                                          const PlanePoint& to) {
    std::unique_ptr<OGRGeometry> inner(blocked.Buffer(-kTouching, kShrinkSegments));
    if (!inner) return std::nullopt;
    if (inner->IsEmpty()) return std::vector<PlanePoint>{};
    const Region region(std::move(inner));
    if (region.contains(from) || region.contains(to)) return std::nullopt;
    if (!region.blocks(from, to)) return std::vector<PlanePoint>{};
    const std::vector<Node> nodes = nodesOf(blocked, from, to);
    const std::vector<std::size_t> previous = searchWays(nodes, region);
    if (previous[1] == nodes.size()) return std::nullopt;
    std::vector<PlanePoint> corners;
    for (std::size_t v = previous[1]; v != 0; v = previous[v]) corners.push_back(nodes[v].at);
    return std::vector<PlanePoint>(corners.rbegin(), corners.rend());
}

}  // namespace tq::cpl::msn
