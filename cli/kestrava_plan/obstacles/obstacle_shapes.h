#pragma once

// Each obstacle in a frame of its own, measured against straight pieces of a flight's path.

#include <vector>

#include "cli/kestrava_plan/obstacles/catenary.h"
#include "cli/kestrava_plan/obstacles/earth_frame.h"
#include "cli/kestrava_plan/obstacles/obstacles.h"

namespace tq::cpl::msn {

/// An axis-aligned box in Earth-centred coordinates, metres.
struct EarthBox {
    Vec3 low;
    Vec3 high;

    void add(const Vec3& p);
    void grow(double metres);
    /// The least distance between two boxes (0 when they overlap).
    double distance(const EarthBox& other) const;
};

/// A straight piece of a flight's path: short enough (a few hundred metres) that its geodesic
/// and the straight line between its ends differ by millimetres.
struct PathPiece {
    Vec3 from;              ///< Earth-centred
    Vec3 to;
    double fromAltitude = 0.0;  ///< metres above mean sea level
    double toAltitude = 0.0;

    Vec3 at(double t) const { return from + t * (to - from); }
    double altitude(double t) const { return fromAltitude + t * (toAltitude - fromAltitude); }
    EarthBox bounds() const;
};

/// The least distance from a piece to an obstacle, and where along the piece (0 to 1).
struct PieceDistance {
    double distance = 0.0;
    double t = 0.0;
};

/// A span in the vertical plane through its attachments, "up" taken at mid-span.
class SpanShape {
public:
    explicit SpanShape(const ConductorSpan& span);
    double distance(const Vec3& p) const;
    PieceDistance distance(const PathPiece& piece) const;
    EarthBox bounds() const;
    /// The envelope's lowest and highest heights (metres above mean sea level) where `p` lies
    /// beside the span, at most `reach` metres from its vertical plane; false elsewhere.
    bool heightsBeside(const Vec3& p, double reach, double& lowest, double& highest) const;

private:
    // Kept small (10^5 spans are common): the horizontal normal to the span's plane is
    // recomputed from up and along where needed, and A's height is the curve's.
    Vec3 across() const;

    Vec3 origin_;  ///< attachment A
    Vec3 along_;   ///< horizontal unit vector from A towards B
    Vec3 up_;
    CatenarySpan curve_;
};

/// A tower's vertical cylinder.
class TowerShape {
public:
    explicit TowerShape(const TowerCylinder& tower);
    double distance(const Vec3& p) const;
    PieceDistance distance(const PathPiece& piece) const;
    EarthBox bounds() const;

private:
    Vec3 base_;  ///< the axis at height 0
    Vec3 up_;
    double radius_;
    double bottom_;
    double top_;
};

/// A zone's prism: its polygon in the tangent plane at its first vertex, from floor to ceiling.
class ZoneShape {
public:
    explicit ZoneShape(const NoFlyZone& zone);
    PieceDistance distance(const PathPiece& piece) const;
    EarthBox bounds() const;

private:
    struct Flat {
        double x;
        double y;
    };
    Flat flat(const Vec3& p) const;
    bool inside(const Flat& p) const;
    double gap(double altitude) const;

    Vec3 origin_;
    Vec3 east_;
    Vec3 north_;
    std::vector<Flat> ring_;
    double floor_;
    double ceiling_;
    EarthBox bounds_;
};

}  // namespace tq::cpl::msn
