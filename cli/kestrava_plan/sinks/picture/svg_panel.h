#pragma once

#include <string>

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

/// The SVG markup of one target's panel inside `box`: a <g class="panel"> whose attribute
/// data-metres-per-pixel gives the drawing's scale. Positions are drawn in a local east-north
/// plane (GeographicLib LocalCartesian at the anchor), north up, one scale for both axes.
std::string drawPanel(const PlannedTarget& planned, const PanelBox& box);



}  // namespace tq::cpl::msn
