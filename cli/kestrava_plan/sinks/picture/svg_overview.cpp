#include "cli/kestrava_plan/sinks/picture/svg_overview.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/LocalCartesian.hpp>

#include "cli/kestrava_plan/duration_text.h"
#include "cli/kestrava_plan/sinks/picture/svg_labels.h"
#include "cli/kestrava_plan/sorties/sortie_report.h"
#include "cli/kestrava_plan/xml_text.h"
#include "cli/kestrava_plan/sorties/sortie_split.h"

namespace tq::cpl::msn {
namespace {

const double kLocalPlaneExtent = 200000.0;  // metres: wider batches are drawn equirectangular
const double kMinimumExtent = 200.0;        // metres: the least width and height shown
const double kMarkRadius = 4.0;             // pixels
const double kLabelSize = 11.0;             // pixels, the font size of the ids
const double kLaunchHalf = 4.0;             // pixels: half the side of a launch's square

double radians(double degrees) { return degrees * M_PI / 180.0; }

// The middle of the shortest arc of longitude that holds every mark: the arc opposite the
// widest gap between neighbouring longitudes, so that a batch across 180 degrees stays whole.
double centralLongitude(const std::vector<OverviewMark>& marks) {
    std::vector<double> longitudes;
    longitudes.reserve(marks.size());
    for (const OverviewMark& mark : marks)
        longitudes.push_back(std::remainder(mark.longitude, 360.0));
    std::sort(longitudes.begin(), longitudes.end());
    double widestGap = longitudes.front() + 360.0 - longitudes.back();
    double arcStart = longitudes.front();
    for (std::size_t i = 0; i + 1 < longitudes.size(); ++i) {
        if (longitudes[i + 1] - longitudes[i] > widestGap) {
            widestGap = longitudes[i + 1] - longitudes[i];
            arcStart = longitudes[i + 1];
        }
    }
    return std::remainder(arcStart + (360.0 - widestGap) / 2.0, 360.0);
}

double meanLatitude(const std::vector<OverviewMark>& marks) {
    double sum = 0.0;
    for (const OverviewMark& mark : marks) sum += mark.latitude;
    return sum / static_cast<double>(marks.size());
}

// The overview's plane: a local east-north plane at the marks' centre when they lie within
// kLocalPlaneExtent, else an equirectangular projection true to scale at their mean latitude
// (the ellipsoid's radii of curvature there, so that both axes keep one scale).
class OverviewProjection {
public:
    explicit OverviewProjection(const std::vector<OverviewMark>& marks)
        : longitude0_(centralLongitude(marks)), latitude0_(meanLatitude(marks)) {
        const double a = GeographicLib::Constants::WGS84_a();
        const double f = GeographicLib::Constants::WGS84_f();
        const double e2 = f * (2.0 - f);
        const double s = std::sin(radians(latitude0_));
        const double w = std::sqrt(1.0 - e2 * s * s);
        eastMetresPerRadian_ = a / w * std::cos(radians(latitude0_));
        northMetresPerRadian_ = a * (1.0 - e2) / (w * w * w);
        const Extent extent = extentOf(marks);
        if (std::max(extent.maxX - extent.minX, extent.maxY - extent.minY) <= kLocalPlaneExtent)
            local_.emplace(latitude0_, longitude0_, 0.0);
    }

    PlanePoint toPlane(const OverviewMark& mark) const {
        if (local_) {
            double x = 0.0, y = 0.0, z = 0.0;
            local_->Forward(mark.latitude, mark.longitude, 0.0, x, y, z);
            return {x, y};
        }
        return {eastMetresPerRadian_ * radians(std::remainder(mark.longitude - longitude0_, 360.0)),
                northMetresPerRadian_ * radians(mark.latitude - latitude0_)};
    }

    // The marks fitted into `area`.
    PlaneFit fit(const std::vector<OverviewMark>& marks, const PanelBox& area) const {
        const Extent e = extentOf(marks);
        return PlaneFit(e.minX, e.maxX, e.minY, e.maxY, area, kMinimumExtent);
    }

    const char* name() const { return local_ ? "local" : "equirectangular"; }

private:
    struct Extent {
        double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    };

    Extent extentOf(const std::vector<OverviewMark>& marks) const {
        Extent e;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const PlanePoint p = toPlane(marks[i]);
            e.minX = i == 0 ? p.x : std::min(e.minX, p.x);
            e.maxX = i == 0 ? p.x : std::max(e.maxX, p.x);
            e.minY = i == 0 ? p.y : std::min(e.minY, p.y);
            e.maxY = i == 0 ? p.y : std::max(e.maxY, p.y);
        }
        return e;
    }

    double longitude0_;
    double latitude0_;
    double eastMetresPerRadian_ = 0.0;
    double northMetresPerRadian_ = 0.0;
    std::optional<GeographicLib::LocalCartesian> local_;
};

std::string drawMark(const OverviewMark& mark, const SvgPoint& at) {
    const std::string id = escapeXml(mark.id);
    if (mark.planned)
        return "<circle class=\"planned\" data-target=\"" + id + "\" cx=\"" + svgNumber(at.x) +
               "\" cy=\"" + svgNumber(at.y) + "\" r=\"3.5\"/>\n";
    const double r = kMarkRadius;
    return "<path class=\"failed\" data-target=\"" + id + "\" d=\"M" +
           svgPoint({at.x - r, at.y - r}) + " L" + svgPoint({at.x + r, at.y + r}) + " M" +
           svgPoint({at.x - r, at.y + r}) + " L" + svgPoint({at.x + r, at.y - r}) + "\"/>\n";
}

std::string tooltip(const OverviewMark& mark) {
    std::string text = "target " + mark.id;
    if (!mark.name.empty()) text += ": " + mark.name;
    if (!mark.planned) text += " (failed)";
    return text;
}

std::string drawLabel(const OverviewMark& mark, const SvgPoint& at, const LabelPlacement& place) {
    return "<g class=\"label\" data-target=\"" + escapeXml(mark.id) + "\"><title>" +
           escapeXml(tooltip(mark)) + "</title><text class=\"target-label\" x=\"" +
           svgNumber(at.x + place.offset.x) + "\" y=\"" + svgNumber(at.y + place.offset.y) +
           "\" text-anchor=\"" + textAnchorName(place.anchor) + "\">" + escapeXml(mark.id) +
           "</text></g>\n";
}

OverviewMark markAt(const FlightPosition& p) { return {p.longitude, p.latitude, "", "", true}; }

std::string sortieText(const OverviewSortie& sortie) {
    const std::string name = "sortie " + std::to_string(sortie.number);
    if (!sortie.reason.empty()) return name + " failed: " + sortie.reason;
    return name + ": " + durationText(sortie.duration) + " of " +
           durationText(sortie.budget);
}

// A failed sortie is drawn in the failures' colour, dashed.
std::string sortieStroke(const OverviewSortie& sortie) {
    return sortie.reason.empty() ? "stroke=\"" + sortieColour(sortie.number) + "\""
                                 : "stroke=\"#b00020\" stroke-dasharray=\"6 3\"";
}

std::string sortieFill(const OverviewSortie& sortie) {
    return sortie.reason.empty() ? sortieColour(sortie.number) : "#b00020";
}

}  // namespace

// The hues a golden angle apart, so that neighbours differ.
std::string sortieColour(std::size_t number) {
    const double hue = std::fmod(static_cast<double>(number) * 137.508, 360.0);
    return "hsl(" + svgNumber(hue) + ",70%,40%)";
}

void SvgOverview::addSortie(const PlannedSortie& sortie) {
    ++sortieCount_;
    if (sorties_.size() >= kMostSorties) return;
    OverviewSortie kept{sortie.number, {markAt(sortie.flight.launch)}, sortie.duration,
                        sortie.budget, sortie.reason};
    for (const FlightLeg& leg : sortie.flight.legs)
        if (leg.kind == LegKind::Route && !leg.waypoints.empty()) {
            kept.path.push_back(markAt(leg.waypoints.front().position));
            kept.path.push_back(markAt(leg.waypoints.back().position));
        }
    kept.path.push_back(kept.path.front());
    sorties_.push_back(std::move(kept));
}

// Each sortie's launch square, drawn over the labels (which keep off them) and under the marks.
std::string SvgOverview::drawLaunches(const std::vector<SvgPoint>& launches) const {
    std::string text = "<g class=\"launches\">\n";
    for (std::size_t i = 0; i < sorties_.size(); ++i)
        text += "<rect class=\"launch\" data-sortie=\"" + std::to_string(sorties_[i].number) +
                "\" x=\"" + svgNumber(launches[i].x - kLaunchHalf) + "\" y=\"" +
                svgNumber(launches[i].y - kLaunchHalf) + "\" width=\"" +
                svgNumber(2 * kLaunchHalf) + "\" height=\"" + svgNumber(2 * kLaunchHalf) +
                "\" fill=\"" + sortieFill(sorties_[i]) + "\"/>\n";
    return text + "</g>\n";
}

// Each sortie's line, and the first sorties' times listed under the title.
std::string SvgOverview::drawSorties(const std::vector<OverviewMark>& all, const PlaneFit& fit,
                                     const PanelBox& box) const {
    const OverviewProjection projection(all);
    std::string text = "<g class=\"sorties\">\n";
    for (const OverviewSortie& sortie : sorties_) {
        std::string points;
        for (const OverviewMark& at : sortie.path)
            points += (points.empty() ? "" : " ") + svgPoint(fit.toPixel(projection.toPlane(at)));
        text += std::string("<g class=\"sortie") + (sortie.reason.empty() ? "" : " failed-sortie") +
                "\" data-sortie=\"" + std::to_string(sortie.number) + "\"><title>" +
                escapeXml(sortieText(sortie)) + "</title><polyline points=\"" + points +
                "\" fill=\"none\" " + sortieStroke(sortie) + " stroke-width=\"1.5\"/></g>\n";
    }
    // The failed sorties listed first, apart from the flown ones.
    std::vector<const OverviewSortie*> order;
    for (const bool failedPass : {true, false})
        for (const OverviewSortie& sortie : sorties_)
            if (sortie.reason.empty() != failedPass) order.push_back(&sortie);
    const std::size_t listed = std::min(sorties_.size(), kListedSorties);
    for (std::size_t i = 0; i < listed; ++i)
        text += std::string("<text class=\"sortie-time") +
                (order[i]->reason.empty() ? "" : " failed-sortie") + "\" x=\"" +
                svgNumber(box.x + kSvgMargin) + "\" y=\"" +
                svgNumber(box.y + 54 + 14 * static_cast<double>(i)) + "\" fill=\"" +
                sortieFill(*order[i]) + "\">" + escapeXml(sortieText(*order[i])) + "</text>\n";
    if (sortieCount_ > listed)
        text += "<text class=\"sortie-time\" x=\"" + svgNumber(box.x + kSvgMargin) + "\" y=\"" +
                svgNumber(box.y + 54 + 14 * static_cast<double>(listed)) + "\">and " +
                std::to_string(sortieCount_ - listed) + " more sorties" +
                (sortieCount_ > sorties_.size() ? " (the first " +
                                                      std::to_string(sorties_.size()) + " drawn)"
                                                : std::string()) +
                "</text>\n";
    return text + "</g>\n";
}

void SvgOverview::add(const PlannedTarget& planned) {
    const std::optional<Coordinate> position = targetPosition(planned);
    const bool ok = std::string(planned.status()) == "ok";
    if (!ok) ++failed_;
    if (!position) {
        ++unplaced_;
        return;
    }
    marks_.push_back({position->longitude, position->latitude, cutText(planned.id, kIdBytes),
                      cutText(targetName(planned), kNameBytes), ok});
}

double SvgOverview::aspect() const {
    if (marks_.empty()) return 1.0;
    const OverviewProjection projection(marks_);
    double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        const PlanePoint p = projection.toPlane(marks_[i]);
        minX = i == 0 ? p.x : std::min(minX, p.x);
        maxX = i == 0 ? p.x : std::max(maxX, p.x);
        minY = i == 0 ? p.y : std::min(minY, p.y);
        maxY = i == 0 ? p.y : std::max(maxY, p.y);
    }
    return std::max(maxY - minY, kMinimumExtent) / std::max(maxX - minX, kMinimumExtent);
}

// Labels only where they cover no other label and no mark, so that crowded marks stay visible:
// a crowd is thinned to the labels that fit. Failed targets come first and are always
// labelled, where they fit best.
std::string SvgOverview::drawLabels(const std::vector<SvgPoint>& pixels,
                                    const std::vector<SvgPoint>& launches, const PanelBox& box,
                                    std::size_t& labels) const {
    LabelPlacer placer({box.x, box.y + kSvgTitleHeight, box.x + box.width,
                        box.y + box.height - kSvgFooterHeight});
    for (const SvgPoint& at : pixels) placer.addMark(at, kMarkRadius);
    // The square's corners reach its half side times the square root of 2.
    for (const SvgPoint& at : launches) placer.addMark(at, kLaunchHalf * M_SQRT2);
    std::string text = "<g class=\"labels\">\n";
    for (const bool failedPass : {true, false}) {
        for (std::size_t i = 0; i < marks_.size(); ++i) {
            if (marks_[i].planned == failedPass) continue;
            std::optional<LabelPlacement> place;
            if (failedPass)
                place = placer.place(pixels[i], kMarkRadius, marks_[i].id, kLabelSize);
            else if (labels < kAllLabels)
                place = placer.placeIfClear(pixels[i], kMarkRadius, marks_[i].id, kLabelSize);
            if (!place) continue;
            text += drawLabel(marks_[i], pixels[i], *place);
            ++labels;
        }
    }
    return text + "</g>\n";
}

std::string SvgOverview::drawTitle(const PanelBox& box, std::size_t labels) const {
    const std::size_t targets = marks_.size() + unplaced_;
    std::string second = std::to_string(targets - failed_) + " planned (dots), " +
                         std::to_string(failed_) + " failed (crosses)";
    if (unplaced_ > 0) second += ", " + std::to_string(unplaced_) + " without a position";
    if (labels < marks_.size()) second += "; " + std::to_string(labels) + " labelled";
    return "<text class=\"title\" x=\"" + svgNumber(box.x + kSvgMargin) + "\" y=\"" +
           svgNumber(box.y + 20) + "\">overview of " + std::to_string(targets) +
           (targets == 1 ? " target" : " targets") + "</text>\n<text class=\"subtitle\" x=\"" +
           svgNumber(box.x + kSvgMargin) + "\" y=\"" + svgNumber(box.y + 37) + "\">" + second +
           "</text>\n";
}

void SvgOverview::addObstacles(std::vector<OverviewShape> conductors,
                               std::vector<OverviewShape> zones) {
    for (OverviewShape& shape : conductors) shape.name = cutText(shape.name, kNameBytes);
    for (OverviewShape& shape : zones) shape.name = cutText(shape.name, kNameBytes);
    conductors_ = std::move(conductors);
    zones_ = std::move(zones);
}

// The conductors and zones, clipped to the map area; a name at the first vertex of each that
// falls inside it.
std::string SvgOverview::drawObstacles(const std::function<SvgPoint(double, double)>& pixel,
                                       const PanelBox& area) const {
    if (conductors_.empty() && zones_.empty()) return "";
    std::string text = "<clipPath id=\"overview-map\"><rect x=\"" + svgNumber(area.x) +
                       "\" y=\"" + svgNumber(area.y) + "\" width=\"" + svgNumber(area.width) +
                       "\" height=\"" + svgNumber(area.height) + "\"/></clipPath>\n" +
                       "<g class=\"obstacles\" clip-path=\"url(#overview-map)\">\n";
    const auto inside = [&](const SvgPoint& p) {
        return p.x >= area.x && p.x <= area.x + area.width && p.y >= area.y &&
               p.y <= area.y + area.height;
    };
    const auto shape = [&](const OverviewShape& s, const char* element, const char* cssClass) {
        std::string points;
        std::optional<SvgPoint> label;
        for (const auto& [longitude, latitude] : s.lonLat) {
            const SvgPoint p = pixel(longitude, latitude);
            if (!label && inside(p)) label = p;
            points += (points.empty() ? "" : " ") + svgPoint(p);
        }
        text += std::string("<") + element + " class=\"" + cssClass + "\" points=\"" + points +
                "\"><title>" + escapeXml(s.name) + "</title></" + element + ">\n";
        if (label)
            text += "<text class=\"" + std::string(cssClass) + "-name\" x=\"" +
                    svgNumber(label->x + 4) + "\" y=\"" + svgNumber(label->y - 4) + "\">" +
                    escapeXml(s.name) + "</text>\n";
    };
    for (const OverviewShape& zone : zones_) shape(zone, "polygon", "no-fly");
    for (const OverviewShape& line : conductors_) shape(line, "polyline", "conductor");
    return text + "</g>\n";
}

std::string SvgOverview::draw(const PanelBox& box) const {
    const PanelBox area = svgMapArea(box);
    std::string body;
    double metresPerPixel = 1.0;
    const char* projectionName = "local";
    std::size_t labels = 0;
    if (!marks_.empty()) {
        // The sorties' launches are in the picture too.
        std::vector<OverviewMark> all = marks_;
        for (const OverviewSortie& sortie : sorties_) all.push_back(sortie.path.front());
        const OverviewProjection projection(all);
        const PlaneFit fit = projection.fit(all, area);
        metresPerPixel = fit.metresPerPixel();
        projectionName = projection.name();
        std::vector<SvgPoint> pixels;
        pixels.reserve(marks_.size());
        std::string marks = "<g class=\"marks\">\n";
        for (const OverviewMark& mark : marks_) {
            pixels.push_back(fit.toPixel(projection.toPlane(mark)));
            marks += drawMark(mark, pixels.back());
        }
        std::vector<SvgPoint> launches;
        for (const OverviewSortie& sortie : sorties_)
            launches.push_back(fit.toPixel(projection.toPlane(sortie.path.front())));
        const auto pixel = [&](double longitude, double latitude) {
            OverviewMark at;
            at.longitude = longitude;
            at.latitude = latitude;
            return fit.toPixel(projection.toPlane(at));
        };
        // The obstacles and the sorties' lines under everything; the labels next; the
        // launches and marks over the labels, whose white outlines would hide them.
        body = drawObstacles(pixel, area) +
               (sorties_.empty() ? std::string() : drawSorties(all, fit, box)) +
               drawLabels(pixels, launches, box, labels) +
               (sorties_.empty() ? std::string() : drawLaunches(launches)) + marks + "</g>\n" +
                drawScaleBar(scaleBarFor(area, metresPerPixel, kSvgFooterHeight)) +
                drawNorthArrow({box.x + box.width - kSvgMargin - 12.0,
                                box.y + box.height - kSvgFooterHeight * 0.5});
    }
    std::ostringstream head;
    head.precision(17);
    head << "<g class=\"overview\" data-projection=\"" << projectionName
         << "\" data-metres-per-pixel=\"" << metresPerPixel << "\">\n<rect class=\"frame\" x=\""
         << svgNumber(box.x) << "\" y=\"" << svgNumber(box.y) << "\" width=\""
         << svgNumber(box.width) << "\" height=\"" << svgNumber(box.height) << "\"/>\n";
    return head.str() + drawTitle(box, labels) + body + "</g>\n";
}

}  // namespace tq::cpl::msn
