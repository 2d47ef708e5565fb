#pragma once

#include <string>

#include "cli/kestrava_plan/sinks/picture/svg_panel.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/terrain/terrain_profile.h"

namespace tq::cpl::msn {

/// Pixels between a profile panel's box and its plot area: room for the title, the axes' tick
/// labels and their titles.
struct ProfileMargins {
    static constexpr double left = 64.0;
    static constexpr double right = 18.0;
    static constexpr double top = 30.0;
    static constexpr double bottom = 40.0;
};

/// The SVG markup of a route's terrain profile inside `box`: a <g class="profile"> with the
/// distance along the route across (0 at the plot's left edge, the route's length at its right)
/// and height up, both axes labelled in metres; the route's altitude (polyline
/// class="route-altitude"), the terrain (polylines class="terrain", broken where it is unknown,
/// unknown stretches shaded by rects class="unknown"), and the least clearance marked by a
/// <g class="least-clearance" data-clearance="C" data-distance="D"> holding a vertical line
/// from the terrain up to the route, a dot on the terrain and a label with the clearance.
/// Draws `profile.samples`: a profile made without them shows its frame and a note. With
/// `conductors` (may be null), the heights of the conductors beside the route's points are
/// vertical bars class="conductor-height" from the lowest to the highest, at their distances.
std::string drawProfile(const TerrainProfile& profile, const PanelBox& box,
                        const std::vector<ConductorsBeside>* conductors = nullptr);

/// The CSS rules for the classes that drawProfile uses, for the picture's <style>.
std::string profileStyle();

}  // namespace tq::cpl::msn
