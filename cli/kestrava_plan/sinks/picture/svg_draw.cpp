#include "cli/kestrava_plan/sinks/picture/svg_draw.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {

PanelBox svgMapArea(const PanelBox& box, double titleHeight) {
    return {box.x + kSvgMargin, box.y + titleHeight + kSvgMargin / 2, box.width - 2 * kSvgMargin,
            box.height - titleHeight - kSvgFooterHeight - kSvgMargin};
}

std::string svgNumber(double value) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << value;
    return text.str();
}

std::string svgPoint(const SvgPoint& p) { return svgNumber(p.x) + "," + svgNumber(p.y); }

bool isDrawablePosition(const Coordinate& c) {
    return std::isfinite(c.longitude) && std::isfinite(c.latitude) && std::abs(c.latitude) <= 90.0;
}

std::optional<Coordinate> towerPosition(const Target& target) {
    const std::optional<std::vector<double>> values =
        doublesProperty(target.properties(), "ironTowerLocation");
    if (!values || values->size() < 2) return std::nullopt;
    Coordinate tower;
    tower.longitude = (*values)[0];
    tower.latitude = (*values)[1];
    if (isDrawablePosition(tower)) return tower;
    return std::nullopt;
}

std::optional<Coordinate> anchorPosition(const Target& target) {
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    if (vertices.empty() || !isDrawablePosition(vertices.front())) return std::nullopt;
    return vertices.front();
}

std::optional<Coordinate> targetPosition(const PlannedTarget& planned) {
    if (std::optional<Coordinate> anchor = anchorPosition(planned.target)) return anchor;
    if (std::optional<Coordinate> tower = towerPosition(planned.target)) return tower;
    for (const Waypoint& point : planned.plan.path().waypoints())
        if (isDrawablePosition(point.position())) return point.position();
    return std::nullopt;
}

std::string targetName(const PlannedTarget& planned) {
    if (!planned.name.empty()) return planned.name;
    const PropertyMap properties = planned.target.properties();
    const auto found = properties.find("name");
    if (found == properties.end() || found->second.type() != Property::Type::String) return {};
    return std::string(found->second.getAsString());
}

namespace {

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

// Cut on a character boundary, so that a valid name stays valid after the cut.
std::string cutText(const std::string& text, std::size_t maxBytes) {
    static const std::string kEllipsis = "\xE2\x80\xA6";
    if (text.size() <= maxBytes) return text;
    if (maxBytes < kEllipsis.size()) return {};
    std::size_t end = maxBytes - kEllipsis.size();
    while (end > 0 && continuesCharacter(text[end])) --end;
    return text.substr(0, end) + kEllipsis;
}

std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !continuesCharacter(c); }));
}

PlaneFit::PlaneFit(const std::vector<PlanePoint>& points, const PanelBox& area,
                   double minimumExtent) {
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const PlanePoint& p = points[i];
        minX = i == 0 ? p.x : std::min(minX, p.x);
        maxX = i == 0 ? p.x : std::max(maxX, p.x);
        minY = i == 0 ? p.y : std::min(minY, p.y);
        maxY = i == 0 ? p.y : std::max(maxY, p.y);
    }
    *this = PlaneFit(minX, maxX, minY, maxY, area, minimumExtent);
}

PlaneFit::PlaneFit(double minX, double maxX, double minY, double maxY, const PanelBox& area,
                   double minimumExtent) {
    const double width = std::max(maxX - minX, minimumExtent);
    const double height = std::max(maxY - minY, minimumExtent);
    pixelsPerMetre_ = std::min(area.width / width, area.height / height);
    centreX_ = (minX + maxX) / 2.0;
    centreY_ = (minY + maxY) / 2.0;
    pixelCentre_ = {area.x + area.width / 2.0, area.y + area.height / 2.0};
}

SvgPoint PlaneFit::toPixel(const PlanePoint& p) const {
    return {pixelCentre_.x + (p.x - centreX_) * pixelsPerMetre_,
            pixelCentre_.y - (p.y - centreY_) * pixelsPerMetre_};
}

namespace {

// The longest of 1, 2 or 5 times a power of ten metres that is at most `metres`.
double roundLength(double metres) {
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (const double step : {5.0, 2.0, 1.0})
        if (step * power <= metres) return step * power;
    return power;
}

}  // namespace

ScaleBar scaleBarFor(const PanelBox& area, double metresPerPixel, double footerHeight) {
    ScaleBar bar;
    bar.metres = roundLength(area.width / 4.0 * metresPerPixel);
    bar.pixels = bar.metres / metresPerPixel;
    bar.left = {area.x, area.y + area.height + footerHeight * 0.6};
    return bar;
}

std::string lengthLabel(double metres) {
    std::ostringstream text;
    if (metres >= 1000.0)
        text << metres / 1000.0 << " km";
    else
        text << metres << " m";
    return text.str();
}

std::string drawScaleBar(const ScaleBar& bar) {
    const double x = bar.left.x, y = bar.left.y, end = x + bar.pixels;
    std::ostringstream text;
    text << "<g class=\"scale-bar\" data-metres=\"" << bar.metres << "\">"
         << "<line x1=\"" << svgNumber(x) << "\" y1=\"" << svgNumber(y) << "\" x2=\""
         << svgNumber(end) << "\" y2=\"" << svgNumber(y) << "\"/>"
         << "<line x1=\"" << svgNumber(x) << "\" y1=\"" << svgNumber(y - 5) << "\" x2=\""
         << svgNumber(x) << "\" y2=\"" << svgNumber(y + 5) << "\"/>"
         << "<line x1=\"" << svgNumber(end) << "\" y1=\"" << svgNumber(y - 5) << "\" x2=\""
         << svgNumber(end) << "\" y2=\"" << svgNumber(y + 5) << "\"/>"
         << "<text x=\"" << svgNumber(end + 8) << "\" y=\"" << svgNumber(y + 4) << "\">"
         << lengthLabel(bar.metres) << "</text></g>\n";
    return text.str();
}

std::string drawNorthArrow(const SvgPoint& at) {
    return "<g class=\"north-arrow\" transform=\"translate(" + svgPoint(at) +
           ")\">"
           "<path d=\"M0,-14 L7,6 L0,2 L-7,6 Z\"/>"
           "<text x=\"-14\" y=\"6\" text-anchor=\"end\">N</text></g>\n";
}

}  // namespace tq::cpl::msn
