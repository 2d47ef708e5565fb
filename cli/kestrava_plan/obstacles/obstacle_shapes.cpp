/*
 * Measures how near a straight piece of a flight's path comes to a conductor span, a tower or a
 * no-fly zone. Constructors turn latitudes and longitudes into a local frame once; the distance
 * calls then project Earth-centred points into that frame and change nothing in the shape. Spans
 * and towers go through one shared search along the piece, while a zone, whose polygon may be
 * concave, is searched wall by wall and then over the stretches above its polygon. The bounding
 * boxes enclose their shapes with some slack, so the distance between two boxes is a cheap lower
 * bound for what they hold.
 */
#include "cli/kestrava_plan/obstacles/obstacle_shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/kestrava_plan/obstacles/golden_section.h"

namespace tq::cpl::msn {
namespace {

// sqrt(x^2 + y^2) without std::hypot's care for overflow, which costs a third of a distance:
// lengths here are metres on Earth.
double planeLength(double x, double y) { return std::sqrt(x * x + y * y); }

// Along a piece the distance to a convex obstacle is convex, so one golden-section search finds
// it, to within this many metres along the piece (the distance, being least there, changes by
// far less).
constexpr double kPieceTolerance = 0.005;
// Heights the boxes of unbounded zones are cut at: no flight goes below or above them.
constexpr double kLowestAltitude = -1000.0;
constexpr double kHighestAltitude = 20000.0;

// The tolerance for t in [0, 1] along a piece; 1 for a piece of no length, a point.
double pieceTolerance(const PathPiece& piece) {
    // goldenMinimum works in t, so metres are divided by the length: a 200 m piece gets 0.005 /
    // 200 = 0.000025. Pieces of 5 mm or less count as points, which also avoids dividing by zero.
    const double length = norm(piece.to - piece.from);
    return length > kPieceTolerance ? kPieceTolerance / length : 1.0;
}

// Shared by spans and towers. It needs shape.distance to be convex along the piece; with two
// separate dips the search could settle in the wrong one.
template <class Shape>
PieceDistance alongPiece(const Shape& shape, const PathPiece& piece) {
    const double tolerance = pieceTolerance(piece);
    // A point has nothing to search: it is measured at its start and reported at t = 0.
    if (tolerance >= 1.0) return {shape.distance(piece.from), 0.0};
    const Minimum m = goldenMinimum([&](double t) { return shape.distance(piece.at(t)); }, 0.0,
                                    1.0, tolerance);
    return {m.value, m.at};
}

double segmentDistance2d(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    // The foot of the perpendicular, clamped to the edge so that beyond an end the distance is to
    // that end. For the edge (0,0)-(10,0) and the point (13,4), t is 1.3 clamped to 1 and the
    // distance is 5. Two equal vertices give t = 0, the distance to that vertex.
    const double t =
        length2 > 0.0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0.0;
    return planeLength(px - ax - t * dx, py - ay - t * dy);
}

// Where along p(t) = p0 + t (p1 - p0), t in [0, 1], the segment crosses the edge a-b.
bool crossing(double p0x, double p0y, double p1x, double p1y, double ax, double ay, double bx,
              double by, double& t) {
    const double rx = p1x - p0x, ry = p1y - p0y;
    const double sx = bx - ax, sy = by - ay;
    const double denominator = rx * sy - ry * sx;
    // Parallel lines, and an edge or piece of no length, have no single crossing and leave t
    // unset.
    if (denominator == 0.0) return false;
    const double qx = ax - p0x, qy = ay - p0y;
    // Both parameters come from 2-D cross products: t along the piece, u along the edge. For
    // (0,0)-(10,0) against (4,-2)-(4,2) the denominator is 40, t = 16/40 = 0.4 and u = 20/40 =
    // 0.5, so they cross.
    t = (qx * sy - qy * sx) / denominator;
    const double u = (qx * ry - qy * rx) / denominator;
    return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
}

}  // namespace

void EarthBox::add(const Vec3& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

void EarthBox::grow(double metres) {
    low = low - Vec3{metres, metres, metres};
    high = high + Vec3{metres, metres, metres};
}

double EarthBox::distance(const EarthBox& other) const {
    const auto gap = [](double lo1, double hi1, double lo2, double hi2) {
        // At most one of the two differences is positive: [0, 10] against [13, 20] gives 3 in
        // either order, and overlapping ranges give 0.
        return std::max({0.0, lo2 - hi1, lo1 - hi2});
    };
    const double dx = gap(low.x, high.x, other.low.x, other.high.x);
    const double dy = gap(low.y, high.y, other.low.y, other.high.y);
    const double dz = gap(low.z, high.z, other.low.z, other.high.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

EarthBox PathPiece::bounds() const {
    // The piece is straight, so the box of its two ends holds all of it.
    EarthBox box{from, from};
    box.add(to);
    return box;
}

// curve_ starts with placeholder values because its length and end heights are known only once the
// frame has been worked out; the last statement replaces it.
SpanShape::SpanShape(const ConductorSpan& span)
    : origin_(earthCentred(span.a.latitude, span.a.longitude, span.a.altitude)),
      curve_(1.0, 0.0, 0.0, 0.0) {
    const double heightA = span.a.altitude;
    const Vec3 b = earthCentred(span.b.latitude, span.b.longitude, span.b.altitude);
    const Vec3 middle = 0.5 * (origin_ + b);
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    geodetic(middle, latitude, longitude, height);
    Vec3 east, north;
    localAxes(latitude, longitude, east, north, up_);
    const Vec3 chord = b - origin_;
    // Removing the vertical part of the chord leaves the horizontal run, whose length is the
    // curve's x range and whose direction is along_.
    const Vec3 level = chord - dot(chord, up_) * up_;
    const double length = norm(level);
    along_ = (1.0 / length) * level;
    // B's height is measured along the mid-span up_, as the distance calls measure points, so the
    // curve ends at B in this frame.
    curve_ = CatenarySpan(length, heightA, heightA + dot(chord, up_), span.sag);
}

Vec3 SpanShape::across() const { return cross(up_, along_); }

double SpanShape::distance(const Vec3& p) const {
    const Vec3 d = p - origin_;
    // The offset sideways from the span's plane and the distance within the plane are
    // perpendicular, so they combine as the sides of a right triangle.
    return planeLength(dot(d, across()),
                      curve_.planeDistance(dot(d, along_), curve_.heightA() + dot(d, up_)));
}

PieceDistance SpanShape::distance(const PathPiece& piece) const {
    return alongPiece(*this, piece);
}

bool SpanShape::heightsBeside(const Vec3& p, double reach, double& lowest,
                              double& highest) const {
    const Vec3 d = p - origin_;
    const double x = dot(d, along_);
    // Points before A, past B or farther sideways than reach fail here, with lowest and highest
    // left untouched; a point exactly at reach still counts.
    if (x < 0.0 || x > curve_.length() || std::abs(dot(d, across())) > reach) return false;
    lowest = curve_.lowest(x);
    highest = curve_.chord(x);
    return true;
}

EarthBox SpanShape::bounds() const {
    const double length = curve_.length();
    const auto point = [&](double x, double z) {
        return origin_ + x * along_ + (z - curve_.heightA()) * up_;
    };
    EarthBox box{origin_, origin_};
    const double bottom = curve_.bottom();
    // A, B and the two points at the curve's bottom height below them are the corners of a figure
    // around the sagging span. Boxing the attachments alone would leave the sag outside.
    box.add(point(length, curve_.chord(length)));
    box.add(point(0.0, bottom));
    box.add(point(length, bottom));
    box.grow(1.0);
    return box;
}

TowerShape::TowerShape(const TowerCylinder& tower)
    : base_(earthCentred(tower.latitude, tower.longitude, 0.0)),
      radius_(tower.radius),
      bottom_(tower.bottom),
      top_(tower.top) {
    Vec3 east, north;
    localAxes(tower.latitude, tower.longitude, east, north, up_);
}

// Splits the offset from the axis into height and radius, each 0 while within the cylinder's
// limits. With radius 6 and heights 100 to 130, a point 9 m from the axis at height 134 is 3 m out
// and 4 m above, so 5 m away; inside the cylinder the result is 0.
double TowerShape::distance(const Vec3& p) const {
    const Vec3 d = p - base_;
    const double height = dot(d, up_);
    const double radial = norm(d - height * up_);
    const double outward = std::max(0.0, radial - radius_);
    const double vertical = std::max({0.0, bottom_ - height, height - top_});
    return planeLength(outward, vertical);
}

PieceDistance TowerShape::distance(const PathPiece& piece) const {
    return alongPiece(*this, piece);
}

EarthBox TowerShape::bounds() const {
    EarthBox box{base_ + bottom_ * up_, base_ + bottom_ * up_};
    box.add(base_ + top_ * up_);
    // Growing by the radius in every direction covers the cylinder however its axis leans against
    // the Earth-centred axes.
    box.grow(radius_ + 1.0);
    return box;
}

ZoneShape::ZoneShape(const NoFlyZone& zone) : floor_(zone.floor), ceiling_(zone.ceiling) {
    Vec3 sum;
    for (const ZoneVertex& v : zone.ring)
        sum = sum + earthCentred(v.latitude, v.longitude, 0.0);
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    // The frame's origin is the mean of the vertices brought down to height 0, which keeps the
    // tangent plane near all of the ring.
    geodetic((1.0 / static_cast<double>(zone.ring.size())) * sum, latitude, longitude, height);
    origin_ = earthCentred(latitude, longitude, 0.0);
    Vec3 up;
    localAxes(latitude, longitude, east_, north_, up);
    // Only the box uses the cut heights, since an infinite floor or ceiling would give it infinite
    // coordinates; floor_ and ceiling_ keep their values for gap().
    const double low = std::max(floor_, kLowestAltitude);
    const double high = std::min(ceiling_, kHighestAltitude);
    bounds_ = EarthBox{origin_, origin_};
    double widest = 0.0;
    for (const ZoneVertex& v : zone.ring) {
        const Vec3 ground = earthCentred(v.latitude, v.longitude, 0.0);
        ring_.push_back(flat(ground));
        // The farthest vertex sets the allowance for the bulge below: 12 km gives 144e6 / 12e6 =
        // 12 m, plus 1 m of slack. Dividing by a little less than twice the Earth's radius errs
        // towards a larger box.
        widest = std::max(widest, norm(ground - origin_));
        bounds_.add(earthCentred(v.latitude, v.longitude, low));
        bounds_.add(earthCentred(v.latitude, v.longitude, high));
    }
    // The surface between the vertices bulges beyond their box by up to r^2 / 2R.
    bounds_.grow(widest * widest / 12.0e6 + 1.0);
}

// The height is dropped here; the zone's vertical test uses the piece's altitudes instead.
ZoneShape::Flat ZoneShape::flat(const Vec3& p) const {
    const Vec3 d = p - origin_;
    return {dot(d, east_), dot(d, north_)};
}

bool ZoneShape::inside(const Flat& p) const {
    bool in = false;
    for (std::size_t i = 0, j = ring_.size() - 1; i < ring_.size(); j = i++) {
        const Flat& a = ring_[i];
        const Flat& b = ring_[j];
        // Counts the edges crossed by a ray towards larger x; an odd count is inside. The strict
        // comparison on both ends counts a shared vertex once and skips level edges, which would
        // divide by zero.
        if ((a.y > p.y) != (b.y > p.y) &&
            p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

double ZoneShape::gap(double altitude) const {
    // An infinite floor or ceiling makes its term minus infinity, so that side never adds a gap.
    return std::max({0.0, floor_ - altitude, altitude - ceiling_});
}

// The prism's boundary is its walls and, over the polygon, its floor and ceiling: the least of
// the distance to each wall (convex, so one search each) and the vertical gap wherever the piece
// is over the polygon.
PieceDistance ZoneShape::distance(const PathPiece& piece) const {
    const Flat p0 = flat(piece.from);
    const Flat p1 = flat(piece.to);
    const auto flatAt = [&](double t) {
        return Flat{p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y)};
    };
    PieceDistance best{std::numeric_limits<double>::infinity(), 0.0};
    // The piece is cut where it crosses walls, so between neighbouring cuts it is wholly over the
    // polygon or wholly off it. Crossings at 0.3 and 0.7 give three stretches to test.
    std::vector<double> cuts = {0.0, 1.0};
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        const Flat& a = ring_[i];
        const Flat& b = ring_[(i + 1) % ring_.size()];
        double t = 0.0;
        if (crossing(p0.x, p0.y, p1.x, p1.y, a.x, a.y, b.x, b.y, t)) cuts.push_back(t);
        const Minimum wall = goldenMinimum(
            [&](double s) {
                const Flat q = flatAt(s);
                return planeLength(segmentDistance2d(q.x, q.y, a.x, a.y, b.x, b.y),
                                  gap(piece.altitude(s)));
            },
            0.0, 1.0, pieceTolerance(piece));
        if (wall.value < best.distance) best = {wall.value, wall.at};
    }
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double ta = cuts[i];
        const double tb = cuts[i + 1];
        // The middle is tested because the ends of a stretch may lie on a wall, where inside()
        // could answer either way.
        if (!inside(flatAt(0.5 * (ta + tb)))) continue;
        const double ha = piece.altitude(ta);
        const double hb = piece.altitude(tb);
        const bool passesThrough = std::max(ha, hb) >= floor_ && std::min(ha, hb) <= ceiling_;
        if (passesThrough) {
            // The first point inside the prism.
            double t = ta;
            // A stretch already between floor and ceiling enters at its start. Otherwise the
            // altitude is interpolated to the limit it crosses: from 90 m at t = 0.2 to 110 m at t
            // = 0.6 with a floor of 100 m, t = 0.2 + 0.4 * 10 / 20 = 0.4. The stretches are
            // sorted, so this is the first entry.
            if (gap(ha) > 0.0) {
                const double edge = ha < floor_ ? floor_ : ceiling_;
                t = ta + (tb - ta) * (edge - ha) / (hb - ha);
            }
            return {0.0, t};
        }
        const double ga = gap(ha);
        const double gb = gap(hb);
        // The whole stretch is below the floor or above the ceiling, so the gap changes linearly
        // and is least at one of its ends.
        if (std::min(ga, gb) < best.distance) best = ga <= gb ? PieceDistance{ga, ta}
                                                              : PieceDistance{gb, tb};
    }
    return best;
}

EarthBox ZoneShape::bounds() const { return bounds_; }

}  // namespace tq::cpl::msn
