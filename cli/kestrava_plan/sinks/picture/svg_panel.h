#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/xml_text.h"

namespace tq::cpl::msn {

/// A panel's place in the picture, in SVG user units (pixels), y downwards.
struct PanelBox {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

/// A line or a ring drawn under a map: a conductor or a no-fly zone.
struct MapShape {
    std::string name;
    std::vector<std::pair<double, double>> lonLat;  ///< its vertices, WGS84 degrees
};

/// What the maps draw under the routes: the conductors (runs of connected spans) and the
/// no-fly zones.
struct MapObstacles {
    std::vector<MapShape> conductors;
    std::vector<MapShape> zones;
};

/// The SVG markup of one target's panel inside `box`: a <g class="panel"> whose attribute
/// data-metres-per-pixel gives the drawing's scale. Positions are drawn in a local east-north
/// plane (GeographicLib LocalCartesian at the anchor), north up, one scale for both axes.
/// `obstacles` (may be null) are drawn under the route where they cross the map, cut at its
/// edges, each named once.
std::string drawPanel(const PlannedTarget& planned, const PanelBox& box,
                      const MapObstacles* obstacles = nullptr);



}  // namespace tq::cpl::msn
