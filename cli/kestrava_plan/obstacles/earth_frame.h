#pragma once

// Earth-centred, Earth-fixed coordinates (WGS84, metres) and the small vector algebra the
// obstacle model measures in. Altitudes above mean sea level are used as heights above the
// ellipsoid: both the flight and the obstacles are given that way, and over the few hundred
// metres between them the geoid's slope changes distances by far less than a centimetre.

#include <cmath>

namespace tq::cpl::msn {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// The Earth-centred position of a point given in degrees and metres.
Vec3 earthCentred(double latitude, double longitude, double height);
/// The geodetic position (degrees, metres) of an Earth-centred point.
void geodetic(const Vec3& point, double& latitude, double& longitude, double& height);
/// The unit vectors east, north and up (the ellipsoid's normal) at a position.
void localAxes(double latitude, double longitude, Vec3& east, Vec3& north, Vec3& up);

}  // namespace tq::cpl::msn
