#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// Launch sites in cells of latitude and longitude, so that the sites near a route are found
/// without measuring the distance to every site.
class SiteGrid {
public:
    /// `sites` must outlive the grid; `radius` is the farthest distance asked for, metres.
    SiteGrid(const std::vector<FlightPosition>& sites, double radius);

    /// The sites that may lie within the radius of `a` or `b` (every one that does, and some
    /// that do not), as indices into the sites, in increasing order.
    std::vector<std::size_t> near(const FlightPosition& a, const FlightPosition& b) const;

private:
    long long cellKey(long long row, long long column) const;
    long long rowOf(double latitude) const;
    long long columnOf(double longitude) const;

    const std::vector<FlightPosition>& sites_;
    double cellDegrees_;  // a cell's side in degrees; at most one cell a side when it is huge
    long long columns_;   // cells around a parallel
    std::unordered_map<long long, std::vector<std::size_t>> cells_;
};

}  // namespace tq::cpl::msn
