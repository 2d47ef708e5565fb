#include "bench/geodesic_floor.h"

#include <algorithm>
#include <limits>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/LocalCartesian.hpp>

namespace tq::cpl::msn::bench {
namespace {

constexpr double kNoMatch = std::numeric_limits<double>::infinity();

const GeographicLib::Geodesic& earth() { return GeographicLib::Geodesic::WGS84(); }

bool isActionPoint(const Waypoint& point) { return point.entityType() == "ENT_Actpoint"; }

// The point halfway along the geodesic between two route points.
void midpoint(const Coordinate& a, const Coordinate& b, double& latitude, double& longitude) {
    double distance = 0.0, azimuth = 0.0, azimuthAtEnd = 0.0;
    earth().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, distance, azimuth,
                    azimuthAtEnd);
    earth().Direct(a.latitude, a.longitude, azimuth, distance / 2.0, latitude, longitude);
}

}  // namespace

GeodesicFloor::GeodesicFloor(const TowerLayout& layout, const std::vector<Waypoint>& route,
                             bool sharedLines)
    : layout_(layout), sharedLines_(sharedLines) {
    // Every run of plain waypoints between two action points is one turn.
    std::size_t actionPoints = 0;
    for (std::size_t i = 0; i < route.size(); ++i) {
        if (isActionPoint(route[i])) {
            ++actionPoints;
            continue;
        }
        const std::size_t first = i;
        while (i < route.size() && !isActionPoint(route[i])) ++i;
        if (first == 0 || i == route.size()) continue;
        Turn turn;
        turn.lastStripePoint = actionPoints - 1;
        midpoint(route[first - 1].position(), route[i].position(), turn.originLatitude,
                 turn.originLongitude);
        const GeographicLib::LocalCartesian plane(turn.originLatitude, turn.originLongitude, 0.0);
        for (std::size_t j = first; j < i; ++j) {
            double east = 0.0, north = 0.0, up = 0.0;
            plane.Forward(route[j].position().latitude, route[j].position().longitude, 0.0, east,
                          north, up);
            turn.eastNorth.insert(turn.eastNorth.end(), {east, north});
        }
        turns_.push_back(std::move(turn));
    }
    stripeLatLon_.resize(2 * 2 * static_cast<std::size_t>(std::max(layout_.stripes, 0)));
    std::size_t turnPoints = 0;
    for (const Turn& turn : turns_) turnPoints += turn.eastNorth.size() / 2;
    turnLatLon_.resize(2 * turnPoints);
    turnEndsPlane_.resize(4 * turns_.size());
}

void GeodesicFloor::run() {
    computeStripes();
    convertTurns();
}

void GeodesicFloor::computeStripes() {
    if (layout_.stripes < 1) return;
    const Coordinate& tower = layout_.tower;
    const Coordinate& anchor = layout_.anchor;
    double distance = 0.0, bearing = 0.0, azimuthAtAnchor = 0.0;
    earth().Inverse(tower.latitude, tower.longitude, anchor.latitude, anchor.longitude, distance,
                    bearing, azimuthAtAnchor);
    const double halfSwath = (layout_.stripes - 1) * layout_.gap * 0.5;

    double base[4];
    earth().Direct(anchor.latitude, anchor.longitude, bearing, -halfSwath, base[0], base[1]);
    earth().Direct(anchor.latitude, anchor.longitude, bearing, layout_.featureSize - halfSwath,
                   base[2], base[3]);
    double* out = stripeLatLon_.data();
    for (int end = 0; end < 2; ++end)
        earth().Direct(base[2 * end], base[2 * end + 1], bearing + 90.0, halfSwath, out[2 * end],
                       out[2 * end + 1]);

    const double first[4] = {out[0], out[1], out[2], out[3]};
    if (sharedLines_) {
        const unsigned mask = GeographicLib::Geodesic::LATITUDE |
                              GeographicLib::Geodesic::LONGITUDE |
                              GeographicLib::Geodesic::DISTANCE_IN;
        const GeographicLib::GeodesicLine lines[2] = {
            {earth(), first[0], first[1], bearing - 90.0, mask},
            {earth(), first[2], first[3], bearing - 90.0, mask}};
        for (int k = 1; k < layout_.stripes; ++k) {
            out += 4;
            for (int end = 0; end < 2; ++end)
                lines[k % 2 == 1 ? 1 - end : end].Position(k * layout_.gap, out[2 * end],
                                                           out[2 * end + 1]);
        }
        return;
    }
    for (int k = 1; k < layout_.stripes; ++k) {
        out += 4;
        const double offset = k * layout_.gap;
        for (int end = 0; end < 2; ++end) {
            // Serpentine order: odd stripes are flown from the far end back.
            const int from = k % 2 == 1 ? 1 - end : end;
            earth().Direct(first[2 * from], first[2 * from + 1], bearing - 90.0, offset,
                           out[2 * end], out[2 * end + 1]);
        }
    }
}

void GeodesicFloor::convertTurns() {
    GeographicLib::LocalCartesian plane;
    double* out = turnLatLon_.data();
    double* ends = turnEndsPlane_.data();
    for (const Turn& turn : turns_) {
        plane.Reset(turn.originLatitude, turn.originLongitude, 0.0);
        // The last point of one stripe and the first of the next: both turn ends, into the plane.
        const double* from = stripeLatLon_.data() + 2 * turn.lastStripePoint;
        double up = 0.0;
        plane.Forward(from[0], from[1], 0.0, ends[0], ends[1], up);
        plane.Forward(from[2], from[3], 0.0, ends[2], ends[3], up);
        ends += 4;
        for (std::size_t j = 0; j < turn.eastNorth.size(); j += 2) {
            double height = 0.0;
            plane.Reverse(turn.eastNorth[j], turn.eastNorth[j + 1], 0.0, out[0], out[1], height);
            out += 2;
        }
    }
}

double GeodesicFloor::largestStripeMismatch(const std::vector<Waypoint>& route) const {
    double largest = 0.0;
    std::size_t stripePoint = 0;
    for (const Waypoint& point : route) {
        if (!isActionPoint(point)) continue;
        if (stripePoint == stripePointCount()) return kNoMatch;
        double distance = 0.0;
        earth().Inverse(stripeLatLon_[2 * stripePoint], stripeLatLon_[2 * stripePoint + 1],
                        point.position().latitude, point.position().longitude, distance);
        largest = std::max(largest, distance);
        ++stripePoint;
    }
    return stripePoint == stripePointCount() ? largest : kNoMatch;
}

}  // namespace tq::cpl::msn::bench
