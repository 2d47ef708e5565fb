#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/output_file.h"
#include "cli/kestrava_plan/planning.h"

namespace tq::cpl::msn {

/// Draws every target into one SVG picture at `path`, one panel each in a grid under a legend:
/// stripes (legs between action points), turns and other legs, arrows in the direction of
/// flight, start and end, the tower ("ironTowerLocation") and the anchor (the shape's first
/// vertex), the target's shape when it is not a point, a scale bar and a north arrow. A target
/// without a route gets a panel that says why. Written to the temporary name of `file` (the
/// caller commits it); throws RunError naming the file when it cannot be written.
void writeSvg(const std::vector<PlannedTarget>& planned, const OutputFile& file);

/// The whole SVG document for the targets.
std::string svgDocument(const std::vector<PlannedTarget>& planned);

}  // namespace tq::cpl::msn
