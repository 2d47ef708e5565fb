#include "cli/kestrava_plan/flight/geodesy.h"

#include <GeographicLib/Geodesic.hpp>

namespace tq::cpl::msn {

double metresBetween(const FlightPosition& from, const FlightPosition& to) {
    double metres = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, metres);
    return metres;
}

double azimuthBetween(const FlightPosition& from, const FlightPosition& to) {
    double metres = 0.0;
    double azimuth = 0.0;
    double reverse = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, metres, azimuth, reverse);
    return metres == 0.0 ? 0.0 : azimuth;
}

double bearingBetween(const FlightPosition& from, const FlightPosition& to) {
    const double azimuth = azimuthBetween(from, to);
    return azimuth < 0.0 ? azimuth + 360.0 : azimuth;
}

}  // namespace tq::cpl::msn
