#pragma once

// The fence a mission carries: where the autopilot lets the aircraft go.

#include <vector>

namespace tq::cpl::msn {

/// A vertex of a fence polygon: WGS84 degrees.
struct FenceVertex {
    double latitude = 0.0;
    double longitude = 0.0;
};

/// A polygon the aircraft must stay inside (inclusion) or out of (exclusion): at least three
/// vertices, not closed (the last is not the first), not crossing itself.
struct FencePolygon {
    bool inclusion = true;
    std::vector<FenceVertex> vertices;
};

}  // namespace tq::cpl::msn
