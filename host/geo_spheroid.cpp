/*
 * Passes coordinates to GeographicLib's shared WGS84 geodesic object, which takes latitude before
 * longitude. The inverse problem yields bearing or distance and the direct problem an end point;
 * no state is kept between calls.
 */
#include "host/geo_spheroid.h"

#include <GeographicLib/Geodesic.hpp>

namespace tq::cpl::msn {

double GeoSpheroid::getBearing(const Coordinate& from, const Coordinate& to) const {
    double azimuthFrom = 0.0, azimuthTo = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, azimuthFrom, azimuthTo);
    return azimuthFrom;
}

Coordinate GeoSpheroid::getDestination(const Coordinate& start, double distance, double bearing,
                                       double altitudeChange) const {
    // Copying the start carries its fourth value over; Direct then overwrites latitude and
    // longitude. It takes the bearing before the distance, the reverse of this method's
    // parameters.
    Coordinate end = start;
    GeographicLib::Geodesic::WGS84().Direct(start.latitude, start.longitude, bearing, distance,
                                            end.latitude, end.longitude);
    end.altitude = start.altitude + altitudeChange;
    return end;
}

double GeoSpheroid::getDistance(const Coordinate& from, const Coordinate& to) const {
    double distance = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, distance);
    return distance;
}

}  // namespace tq::cpl::msn
