#include <stdexcept>

#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {

Tracks KestravaPlanner::moveCopy(const std::vector<Coordinate>& track, double bearing,
                                 double spacing, std::size_t count, bool alternate) {
    if (track.empty() || count == 0) return Tracks(1);

    Tracks tracks;
    // count + 1 must neither wrap around nor exceed what a list of tracks can hold.
    if (count >= tracks.max_size()) throw std::length_error("moveCopy: too many tracks");
    tracks.resize(count + 1);
    tracks[0] = track;

    for (std::size_t k = 1; k <= count; ++k) {
        std::vector<Coordinate> copy;
        copy.reserve(track.size());
        displacedCopy(track, bearing, spacing, k, alternate, copy);
        tracks[k] = std::move(copy);
    }
    return tracks;
}

void KestravaPlanner::displacedCopy(const std::vector<Coordinate>& track, double bearing,
                                    double spacing, std::size_t k, bool alternate,
                                    std::vector<Coordinate>& copy) {
    // Each copy is displaced from the base points, so errors do not add up across copies.
    const double distance = static_cast<double>(k) * spacing;
    const GeoSpheroid& geodesy = spheroid();
    copy.clear();
    auto displace = [&](const Coordinate& point) {
        copy.push_back(geodesy.getDestination(point, distance, bearing, 0.0));
    };
    if (alternate && k % 2 == 1) {
        for (auto point = track.rbegin(); point != track.rend(); ++point) displace(*point);
    } else {
        for (const Coordinate& point : track) displace(point);
    }
}

}  // namespace tq::cpl::msn
