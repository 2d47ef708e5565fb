/*
 * Converts between geodetic and Earth-centred coordinates through GeographicLib's WGS84 ellipsoid,
 * and builds the local axes by hand.
 */
#include "cli/kestrava_plan/obstacles/earth_frame.h"

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/Math.hpp>

namespace tq::cpl::msn {

Vec3 earthCentred(double latitude, double longitude, double height) {
    Vec3 p;
    GeographicLib::Geocentric::WGS84().Forward(latitude, longitude, height, p.x, p.y, p.z);
    return p;
}

void geodetic(const Vec3& point, double& latitude, double& longitude, double& height) {
    GeographicLib::Geocentric::WGS84().Reverse(point.x, point.y, point.z, latitude, longitude,
                                               height);
}

// The axes depend on direction alone, so no height is needed. At latitude 0, longitude 0 they are
// east (0, 1, 0), north (0, 0, 1) and up (1, 0, 0).
void localAxes(double latitude, double longitude, Vec3& east, Vec3& north, Vec3& up) {
    double sinPhi = 0.0, cosPhi = 0.0, sinLambda = 0.0, cosLambda = 0.0;
    GeographicLib::Math::sincosd(latitude, sinPhi, cosPhi);
    GeographicLib::Math::sincosd(longitude, sinLambda, cosLambda);
    east = {-sinLambda, cosLambda, 0.0};
    north = {-sinPhi * cosLambda, -sinPhi * sinLambda, cosPhi};
    up = {cosPhi * cosLambda, cosPhi * sinLambda, sinPhi};
}

}  // namespace tq::cpl::msn
