#include <stdexcept>

#include "planner/kestrava_planner.h"
#include "route/displaced_copies.h"

namespace tq::cpl::msn {

Tracks KestravaPlanner::moveCopy(const std::vector<Coordinate>& track, double bearing,
                                 double spacing, std::size_t count, bool alternate) {
    if (track.empty() || count == 0) return Tracks(1);

    Tracks tracks;
    // count + 1 must neither wrap around nor exceed what a list of tracks can hold.
    if (count >= tracks.max_size()) throw std::length_error("moveCopy: too many tracks");
    tracks.resize(count + 1);
    tracks[0] = track;

    // Each copy is displaced from the base points, so errors do not add up across copies.
    const DisplacedCopies copies(track, bearing);
    for (std::size_t k = 1; k <= count; ++k)
        copies.copyAt(static_cast<double>(k) * spacing, alternate && k % 2 == 1, tracks[k]);
    return tracks;
}

}  // namespace tq::cpl::msn
