#pragma once

#include <string>
#include <vector>

#include "cli/kestrava_plan/commit/output_file.h"
#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/sinks/picture/svg_overview.h"

namespace tq::cpl::msn {

/// Draws targets into one SVG picture under a legend (in rows that fit the picture's width;
/// with the sortie lines and launch squares once a sortie is drawn): first an overview of every
/// target at its position (see SvgOverview), then a panel per target in a grid showing its
/// route: stripes (legs between action points), turns and other legs, arrows in the direction
/// of flight, start and end, the tower ("ironTowerLocation") and the anchor (the shape's first
/// vertex), the target's shape when it is not a point, a scale bar and a north arrow. A target
/// without a route, or whose route failed a later check, gets a panel whose title says why in
/// full, wrapped to the panel's width above its map. Targets are added as they are planned; at
/// most `maxPanels` get a panel, failed targets before planned ones, each in input order (a
/// line under the legend says how many more there were); past them a target costs the
/// overview's few numbers and not its route, so big batches draw in little memory. The overview
/// is as wide as the picture.
/// Labels keep off the route lines where they can, and have a white halo where they cannot;
/// each stays next to its own marker.
/// With profiles, each panel has under it the route's altitude and the terrain along the route.
class SvgPicture {
public:
    /// At most `maxPanels` route panels; with `profiles`, each with the terrain profile of its
    /// route under it.
    explicit SvgPicture(std::size_t maxPanels, bool profiles = false);

    /// Marks the target in the overview and draws its panel, or counts it when the picture is
    /// full.
    void add(const PlannedTarget& planned);
    /// Draws the conductors and no-fly zones into the overview.
    void addObstacles(std::vector<OverviewShape> conductors, std::vector<OverviewShape> zones) {
        obstacles_.conductors = conductors;
        obstacles_.zones = zones;
        overview_.addObstacles(std::move(conductors), std::move(zones));
    }
    /// Draws a sortie into the overview.
    void addSortie(const PlannedSortie& sortie) { overview_.addSortie(sortie); }
    /// The whole SVG document.
    std::string document() const;
    /// Writes the document to the temporary name of `file` (the caller commits it); throws
    /// RunError naming the file when it cannot be written.
    void write(const OutputFile& file) const;

private:
    struct Panel {
        bool failed;         ///< the target failed (its panel comes first)
        std::string markup;  ///< drawn at the origin, placed by document()
    };
    std::vector<Panel> panels_;
    SvgOverview overview_;
    MapObstacles obstacles_;  ///< drawn in the panels too
    std::size_t maxPanels_;
    bool profiles_;
    std::size_t targets_ = 0;
};

/// The whole SVG document for the targets: the overview and a panel each.
std::string svgDocument(const std::vector<PlannedTarget>& planned);

}  // namespace tq::cpl::msn
