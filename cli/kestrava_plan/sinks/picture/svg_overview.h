#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/sinks/picture/svg_draw.h"

namespace tq::cpl::msn {

struct PlannedSortie;

/// The colour of sortie `number`'s line and launch, as SVG writes colours.
std::string sortieColour(std::size_t number);

/// What the overview keeps of a target.
struct OverviewMark {
    double longitude = 0.0;
    double latitude = 0.0;
    std::string id;    ///< cut to SvgOverview::kIdBytes
    std::string name;  ///< cut to SvgOverview::kNameBytes
    bool planned = false;  ///< its route passed every check (status "ok")
};

/// A line or a ring the overview draws under its marks: a conductor or a no-fly zone (its name
/// cut to SvgOverview::kNameBytes).
using OverviewShape = MapShape;

/// What the overview keeps of a sortie: its launch, its routes' ends in the order flown, and
/// its time against the budget.
struct OverviewSortie {
    std::size_t number = 0;
    std::vector<OverviewMark> path;  ///< the launch, each route's start and end, the launch
    double duration = 0.0;           ///< seconds
    double budget = 0.0;             ///< seconds
    std::string reason;              ///< why it is not flown; "" when it is
};

/// The overview panel of a picture: every target of the run as a mark at its position (see
/// targetPosition), a dot when its route passed every check and a cross when it failed (also
/// when its route failed a later check), with a scale bar and a north arrow. It keeps a few
/// numbers and two cut texts per target, never the routes, so any batch fits. Labels (the id; a
/// tooltip gives the name) go next to their own mark, only where they cover no other label,
/// mark or launch, at most kAllLabels, except that every failed target is labelled; marks are
/// drawn over the labels.
class SvgOverview {
public:
    /// The most labels of planned targets drawn.
    static constexpr std::size_t kAllLabels = 2000;
    /// The most bytes of an id kept (cut ids end in "…").
    static constexpr std::size_t kIdBytes = 40;
    /// The most bytes of a name kept.
    static constexpr std::size_t kNameBytes = 80;

    /// The most sorties drawn (the others are counted in the title).
    static constexpr std::size_t kMostSorties = 1000;
    /// The most sorties listed with their time under the title.
    static constexpr std::size_t kListedSorties = 12;

    /// Takes the target's position, id, name and whether it was planned.
    void add(const PlannedTarget& planned);
    /// Takes a sortie: drawn as a line of its own colour from its launch (a square that labels
    /// keep off, drawn over them) through its routes' ends and back, with its time against the
    /// budget as its tooltip.
    void addSortie(const PlannedSortie& sortie);
    /// True once a sortie was taken.
    bool hasSorties() const { return sortieCount_ > 0; }
    /// Takes the conductors (each run of connected spans one line) and the no-fly zones, drawn
    /// under the marks and clipped to the map, each with its name (a tooltip, and a label
    /// where one fits).
    void addObstacles(std::vector<OverviewShape> conductors, std::vector<OverviewShape> zones);
    /// The height of the marks' extent over its width, as drawn (at least 200 m each way).
    double aspect() const;
    /// The markup of the overview in `box`: a <g class="overview"> whose attributes
    /// data-projection ("local" or "equirectangular") and data-metres-per-pixel give how it is
    /// drawn.
    std::string draw(const PanelBox& box) const;

private:
    std::string drawTitle(const PanelBox& box, std::size_t labels) const;
    std::string drawLabels(const std::vector<SvgPoint>& pixels,
                           const std::vector<SvgPoint>& launches, const PanelBox& box,
                           std::size_t& labels) const;
    std::string drawLaunches(const std::vector<SvgPoint>& launches) const;

    std::string drawSorties(const std::vector<OverviewMark>& all, const PlaneFit& fit,
                            const PanelBox& box) const;

    std::string drawObstacles(const std::function<SvgPoint(double, double)>& pixel,
                              const PanelBox& area) const;

    std::vector<OverviewMark> marks_;
    std::vector<OverviewShape> conductors_;
    std::vector<OverviewShape> zones_;
    std::vector<OverviewSortie> sorties_;
    std::size_t sortieCount_ = 0;
    std::size_t failed_ = 0;
    std::size_t unplaced_ = 0;  ///< targets without a position
};

}  // namespace tq::cpl::msn
