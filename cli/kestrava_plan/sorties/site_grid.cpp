#include "cli/kestrava_plan/sorties/site_grid.h"

#include <algorithm>
#include <cmath>

namespace tq::cpl::msn {
namespace {

// The shortest degree of latitude, metres (at the equator): points more degrees of latitude
// apart than a distance allows are farther apart than it. A margin covers rounding.
constexpr double kShortestDegree = 110574.0;
constexpr double kMargin = 1.01;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

SiteGrid::SiteGrid(const std::vector<FlightPosition>& sites, double radius) : sites_(sites) {
    cellDegrees_ = std::min(360.0, std::max(1e-4, radius / kShortestDegree * kMargin));
    columns_ = static_cast<long long>(std::ceil(360.0 / cellDegrees_));
    for (std::size_t i = 0; i < sites.size(); ++i)
        cells_[cellKey(rowOf(sites[i].latitude), columnOf(sites[i].longitude))].push_back(i);
}

long long SiteGrid::cellKey(long long row, long long column) const {
    return row * (columns_ + 1) + column;
}

long long SiteGrid::rowOf(double latitude) const {
    return static_cast<long long>(std::floor((latitude + 90.0) / cellDegrees_));
}

long long SiteGrid::columnOf(double longitude) const {
    const double east = std::fmod(std::fmod(longitude + 180.0, 360.0) + 360.0, 360.0);
    return std::min(columns_ - 1, static_cast<long long>(std::floor(east / cellDegrees_)));
}

std::vector<std::size_t> SiteGrid::near(const FlightPosition& a, const FlightPosition& b) const {
    std::vector<std::size_t> found;
    for (const FlightPosition* p : {&a, &b}) {
        const long long row = rowOf(p->latitude);
        // A degree of longitude shrinks with the cosine of the latitude: more cells of it.
        const double poleward = std::min(90.0, std::abs(p->latitude) + cellDegrees_);
        const double cosine = std::cos(poleward * kPi / 180.0);
        const long long span = cosine < 1e-3 ? columns_
                                             : static_cast<long long>(std::ceil(1.0 / cosine));
        const long long column = columnOf(p->longitude);
        for (long long r = row - 1; r <= row + 1; ++r)
            for (long long c = column - span; c <= column + span; ++c) {
                if (c - (column - span) >= columns_) break;
                const auto cell = cells_.find(cellKey(r, ((c % columns_) + columns_) % columns_));
                if (cell != cells_.end())
                    found.insert(found.end(), cell->second.begin(), cell->second.end());
            }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace tq::cpl::msn
