#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include <cpl_string.h>
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include "host/dubins.h"
#include "host/planner.h"

// The turn between two tracks is planned in the plane tangent to the ellipsoid at the geodesic
// midpoint of the two poses (east, north), where a turn of a few kilometres is exact to well below
// a millimetre anywhere on Earth, across the 180th meridian and next to the poles alike. The
// track headings are geodesic azimuths, turned into the plane's directions with the rotation
// between the local frame at each pose and the plane's frame.

namespace tq::cpl::msn {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
/// More points than this in one turn is taken for a bad orbit radius: sampling such a turn would
/// exhaust the host's memory (10000 points at a 32 m step is a turn of 320 km).
constexpr double kMaxTurnPoints = 10000.0;

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

bool isValidPosition(const Coordinate& point) {
    return std::isfinite(point.longitude) && std::isfinite(point.latitude) &&
           std::abs(point.latitude) <= 90.0;
}

// Longitude and latitude of all four points must be usable; altitudes and fourth values may be
// anything, they are only carried into the turn points.
void requireValidPoses(const TrackEnds& previous, const TrackEnds& current) {
    for (const Coordinate* point :
         {&previous.first, &previous.second, &current.first, &current.second}) {
        if (!isValidPosition(*point))
            throw std::invalid_argument(
                "planCornerRoute: a track end has a non-finite or out-of-range position");
    }
}

// A turn is flown only when asked for, with a usable radius and step; otherwise the tracks are
// joined directly. A negative or non-finite radius counts as none.
bool wantsFlyableTurn(bool flyable, double radius, double step) {
    return flyable && std::isfinite(radius) && radius > 0.0 && std::isfinite(step) && step > 0.0;
}

// The azimuths (degrees) of the geodesic along `track` at its first and at its second point.
// Equal points give an arbitrary but finite azimuth.
std::pair<double, double> trackAzimuths(const TrackEnds& track) {
    std::pair<double, double> azimuths;
    earth().Inverse(track.first.latitude, track.first.longitude, track.second.latitude,
                    track.second.longitude, azimuths.first, azimuths.second);
    return azimuths;
}

// The point halfway along the geodesic from `a` to `b`: the centre of the turn's plane.
GeographicLib::LocalCartesian planeBetween(const Coordinate& a, const Coordinate& b) {
    double distance = 0.0, azimuthFrom = 0.0, azimuthTo = 0.0;
    earth().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, distance, azimuthFrom,
                    azimuthTo);
    double latitude = 0.0, longitude = 0.0;
    earth().Direct(a.latitude, a.longitude, azimuthFrom, distance / 2.0, latitude, longitude);
    return GeographicLib::LocalCartesian(latitude, longitude, 0.0);
}

// The pose at `point` heading `azimuth` degrees, in the plane's coordinates.
dubins::Pose toPlane(const GeographicLib::LocalCartesian& plane, const Coordinate& point,
                     double azimuth) {
    double x = 0.0, y = 0.0, z = 0.0;
    std::vector<double> rotation(9);
    plane.Forward(point.latitude, point.longitude, 0.0, x, y, z, rotation);
    // The heading as a unit vector (east, north, up) at the point, rotated into the plane's frame.
    const double east = std::sin(azimuth * kDegree), north = std::cos(azimuth * kDegree);
    const double planeEast = rotation[0] * east + rotation[1] * north;
    const double planeNorth = rotation[3] * east + rotation[4] * north;
    const dubins::Pose pose{x, y, std::atan2(planeEast, planeNorth) / kDegree};
    if (!std::isfinite(pose.x) || !std::isfinite(pose.y) || !std::isfinite(pose.heading))
        throw std::invalid_argument("planCornerRoute: a track end has no finite heading");
    return pose;
}

Coordinate toEarth(const GeographicLib::LocalCartesian& plane, const dubins::Pose& pose) {
    Coordinate point;
    double height = 0.0;
    plane.Reverse(pose.x, pose.y, 0.0, point.latitude, point.longitude, height);
    return point;
}

}  // namespace

// The turn points leave the end of the previous track on its heading and reach the start of the
// current one on its heading. Their altitude runs linearly with path length from the previous
// track's end to the current track's start; their fourth value is the previous track's end's.
// Positions are checked whatever the flag, so a bad pose is reported even for a direct join.
std::vector<Waypoint> Planner::planCornerRoute(const TrackEnds& previous,
                                               const TrackEnds& current, bool flyable,
                                               double step) {
    requireValidPoses(previous, current);
    const double radius = result().performer().mecha().orbitRadius();
    if (!wantsFlyableTurn(flyable, radius, step)) return {};

    const Coordinate& from = previous.second;
    const Coordinate& to = current.first;
    const GeographicLib::LocalCartesian plane = planeBetween(from, to);
    const dubins::Path path =
        dubins::shortestPath(toPlane(plane, from, trackAzimuths(previous).second),
                             toPlane(plane, to, trackAzimuths(current).first), radius);

    if (path.length() / step > kMaxTurnPoints)
        throw std::length_error(CPLSPrintf(
            "planCornerRoute: a turn of %.15g m sampled every %.15g m needs more than %.0f points",
            path.length(), step, kMaxTurnPoints));
    const std::vector<double> distances = dubins::sampleDistances(path.length(), step);
    std::vector<Waypoint> turn;
    turn.reserve(distances.size());
    for (const double distance : distances) {
        Coordinate point = toEarth(plane, path.poseAt(distance));
        const double fraction = distance / path.length();
        point.altitude = from.altitude + (to.altitude - from.altitude) * fraction;
        point.measure = from.measure;
        turn.emplace_back(point);
    }
    return turn;
}

}  // namespace tq::cpl::msn
