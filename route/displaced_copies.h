#pragma once

// Copies of a track moved along the geodesics that leave its points at one bearing.

#include <vector>

#include <GeographicLib/GeodesicLine.hpp>

#include "host/coordinate.h"

namespace tq::cpl::msn {

/// The copies of a track whose every point is moved the same distance along the geodesic that
/// leaves it at one bearing. Each point's geodesic is set up once, so a copy costs one position
/// per point: the very numbers of a direct geodesic problem per point, which sets up the same
/// geodesic and takes the same position on it, at less than half its cost.
class DisplacedCopies {
public:
    /// The geodesics from every point of `track` at `bearing` degrees (clockwise from north).
    DisplacedCopies(const std::vector<Coordinate>& track, double bearing);

    /// The track moved `distance` metres (a negative distance goes the opposite way), in the
    /// track's order or, with `reversed`, backwards, written over `copy` (its storage reused).
    /// Every point keeps its altitude and fourth value.
    void copyAt(double distance, bool reversed, std::vector<Coordinate>& copy) const;

private:
    Coordinate moved(std::size_t point, double distance) const;

    std::vector<Coordinate> track_;
    std::vector<GeographicLib::GeodesicLine> lines_;
};

}  // namespace tq::cpl::msn
