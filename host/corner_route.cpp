#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <cpl_string.h>
#include <GeographicLib/LocalCartesian.hpp>

#include "host/dubins.h"
#include "host/planner.h"

// The turn between two tracks is planned in the plane tangent to the ellipsoid at the end of the
// previous track (east, north), where a turn of a few kilometres is exact to well below a
// millimetre anywhere on Earth, across the 180th meridian and next to the poles alike. Each
// track's heading is the direction of its two points in that plane: for tracks up to 100 km long
// it differs from the geodesic azimuth by less than 1e-5 degrees, and no geodesic problem is
// solved per turn, only the conversions into and out of the plane.

namespace tq::cpl::msn {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
/// Samples whose plane positions are worked out together.
constexpr std::size_t kSampleBatch = 32;
/// More points than this in one turn is taken for a bad orbit radius: sampling such a turn would
/// exhaust the host's memory (10000 points at a 32 m step is a turn of 320 km).
constexpr double kMaxTurnPoints = 10000.0;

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

// Tracks shorter than this (metres) have no heading to leave or join them on.
constexpr double kShortestTrack = 1e-3;

// A pose in the plane at `a` (or at `b` when not `atStart`) heading from `a` towards `b`, or
// nothing when the two points are too close together to give a heading.
std::optional<dubins::Pose> chordPose(double ax, double ay, double bx, double by, bool atStart) {
    const double dx = bx - ax, dy = by - ay;
    if (dx * dx + dy * dy < kShortestTrack * kShortestTrack) return std::nullopt;
    return dubins::Pose{atStart ? ax : bx, atStart ? ay : by,
                        std::atan2(bx - ax, by - ay) / kDegree};
}

// The point's east and north coordinates in the plane.
std::pair<double, double> toPlane(const GeographicLib::LocalCartesian& plane,
                                  const Coordinate& point) {
    double x = 0.0, y = 0.0, z = 0.0;
    plane.Forward(point.latitude, point.longitude, 0.0, x, y, z);
    return {x, y};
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
    const double radius = result().performerOrbitRadius();
    if (!wantsFlyableTurn(flyable, radius, step)) return {};

    const Coordinate& from = previous.second;
    const Coordinate& to = current.first;
    // The plane's origin is the previous track's end.
    const GeographicLib::LocalCartesian plane(from.latitude, from.longitude, 0.0);
    const auto [backX, backY] = toPlane(plane, previous.first);
    const auto [toX, toY] = toPlane(plane, to);
    const auto [aheadX, aheadY] = toPlane(plane, current.second);
    const std::optional<dubins::Pose> leave = chordPose(backX, backY, 0.0, 0.0, false);
    const std::optional<dubins::Pose> join = chordPose(toX, toY, aheadX, aheadY, true);
    if (!leave || !join) return {};
    const dubins::Path path = dubins::shortestPath(*leave, *join, radius);

    if (path.length() / step > kMaxTurnPoints)
        throw std::length_error(CPLSPrintf(
            "planCornerRoute: a turn of %.15g m sampled every %.15g m needs more than %.0f points",
            path.length(), step, kMaxTurnPoints));
    const double length = path.length();
    const std::size_t samples = dubins::sampleCount(length, step);
    std::vector<Waypoint> turn;
    if (samples == 0) return turn;
    turn.reserve(samples);
    // The turn's points are allocated together: a turn is made and dropped as a whole.
    PointMaker points(samples);
    const double perLength = 1.0 / length;
    // The samples' plane positions, a few dozen at a time.
    double xy[2 * kSampleBatch];
    for (std::size_t first = 1; first <= samples; first += kSampleBatch) {
        const std::size_t count = std::min(kSampleBatch, samples - first + 1);
        path.samplePositions(step, first, count, xy);
        for (std::size_t j = 0; j < count; ++j) {
            const double distance = static_cast<double>(first + j) * step;
            Coordinate point;
            double height = 0.0;
            plane.Reverse(xy[2 * j], xy[2 * j + 1], 0.0, point.latitude, point.longitude, height);
            const double fraction = distance * perLength;
            point.altitude = from.altitude + (to.altitude - from.altitude) * fraction;
            point.measure = from.measure;
            turn.push_back(points.waypoint(point));
        }
    }
    return turn;
}

}  // namespace tq::cpl::msn
