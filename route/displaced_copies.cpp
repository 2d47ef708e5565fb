#include "route/displaced_copies.h"

#include <GeographicLib/Geodesic.hpp>

namespace tq::cpl::msn {
namespace {

// What a direct problem asks of its geodesic and of the position on it (the distance is given,
// latitude and longitude are wanted); the same mask on both keeps the numbers identical.
constexpr unsigned kDirectMask = GeographicLib::Geodesic::LATITUDE |
                                 GeographicLib::Geodesic::LONGITUDE |
                                 GeographicLib::Geodesic::DISTANCE_IN;

}  // namespace

DisplacedCopies::DisplacedCopies(const std::vector<Coordinate>& track, double bearing)
    : track_(track) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    lines_.reserve(track_.size());
    for (const Coordinate& point : track_)
        lines_.emplace_back(earth, point.latitude, point.longitude, bearing, kDirectMask);
}

Coordinate DisplacedCopies::moved(std::size_t point, double distance) const {
    Coordinate end = track_[point];
    double unused = 0.0;
    lines_[point].GenPosition(false, distance, kDirectMask, end.latitude, end.longitude, unused,
                              unused, unused, unused, unused, unused);
    // As a point moved with no change of altitude: + 0.0 turns an altitude of -0 into +0.
    end.altitude = track_[point].altitude + 0.0;
    return end;
}

void DisplacedCopies::copyAt(double distance, bool reversed, std::vector<Coordinate>& copy) const {
    const std::size_t size = track_.size();
    copy.clear();
    copy.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        copy.push_back(moved(reversed ? size - 1 - i : i, distance));
}

}  // namespace tq::cpl::msn
