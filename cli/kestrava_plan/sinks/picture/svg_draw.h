#pragma once

// Drawing pieces shared by the picture's panels: pixel points, numbers as SVG writes them, where
// a target's landmarks are, the fit of metres into pixels, the scale bar and the north arrow.

#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/target/planned_target.h"
#include "cli/kestrava_plan/sinks/picture/svg_panel.h"

namespace tq::cpl::msn {

/// Pixels above a panel's map area for its title lines.
inline constexpr double kSvgTitleHeight = 44.0;
/// Pixels below a panel's map area for its scale bar.
inline constexpr double kSvgFooterHeight = 40.0;
/// Pixels around a panel's map area.
inline constexpr double kSvgMargin = 18.0;

/// The map area of a panel in `box`: inside the margins, between a title `titleHeight` pixels
/// tall and the footer.
PanelBox svgMapArea(const PanelBox& box, double titleHeight = kSvgTitleHeight);

/// A point in SVG user units (pixels), y downwards.
struct SvgPoint {
    double x = 0.0;
    double y = 0.0;
};

/// A point in a plane in metres: x east, y north.
struct PlanePoint {
    double x = 0.0;
    double y = 0.0;
};

/// `value` with two decimals, as coordinates are written.
std::string svgNumber(double value);

/// "X,Y" with two decimals each.
std::string svgPoint(const SvgPoint& p);

/// True when the position can be drawn: a finite longitude and a latitude within [-90, 90]
/// (GeographicLib gives NaN beyond the poles).
bool isDrawablePosition(const Coordinate& c);

/// The tower ("ironTowerLocation": longitude, latitude[, height]) when it is finite.
std::optional<Coordinate> towerPosition(const Target& target);

/// The anchor (the shape's first vertex) when it is finite.
std::optional<Coordinate> anchorPosition(const Target& target);

/// Where the overview shows the target: the anchor, else the tower, else the first finite route
/// point; none when it has none of them.
std::optional<Coordinate> targetPosition(const PlannedTarget& planned);

/// The target's name: PlannedTarget::name when set, else its "name" text property, else "".
std::string targetName(const PlannedTarget& planned);

/// `text` cut to at most `maxBytes` bytes, not inside a UTF-8 character; cut text ends in "…"
/// (counted in the bytes).
std::string cutText(const std::string& text, std::size_t maxBytes);

/// The number of characters `text` shows (bytes that do not continue a UTF-8 character).
std::size_t characterCount(const std::string& text);

/// Plane points fitted into a pixel area: centred, one scale for both axes, north up.
class PlaneFit {
public:
    /// Fits the extent of `points` (at least `minimumExtent` metres each way) into `area`.
    PlaneFit(const std::vector<PlanePoint>& points, const PanelBox& area, double minimumExtent);
    /// Fits the extent from minX to maxX and minY to maxY (metres) into `area`.
    PlaneFit(double minX, double maxX, double minY, double maxY, const PanelBox& area,
             double minimumExtent);

    /// The pixel of a plane point.
    SvgPoint toPixel(const PlanePoint& p) const;
    /// Metres of the plane per pixel.
    double metresPerPixel() const { return 1.0 / pixelsPerMetre_; }

private:
    double pixelsPerMetre_ = 1.0;
    double centreX_ = 0.0;
    double centreY_ = 0.0;
    SvgPoint pixelCentre_;
};

/// Where the scale bar's text goes for a map area: the bar's left end and its length in pixels.
struct ScaleBar {
    double metres = 0.0;  ///< the length it stands for: 1, 2 or 5 times a power of ten
    double pixels = 0.0;
    SvgPoint left;        ///< the left end of the bar
};

/// A bar about a quarter of the area wide, under the area, `footerHeight` pixels tall below it.
ScaleBar scaleBarFor(const PanelBox& area, double metresPerPixel, double footerHeight);

/// "N m" or "N km".
std::string lengthLabel(double metres);

/// The markup of the scale bar: <g class="scale-bar" data-metres="..."> with its label.
std::string drawScaleBar(const ScaleBar& bar);

/// The markup of a north arrow at `at`, pointing straight up.
std::string drawNorthArrow(const SvgPoint& at);

}  // namespace tq::cpl::msn
