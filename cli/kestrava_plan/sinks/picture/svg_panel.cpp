#include "cli/kestrava_plan/sinks/picture/svg_panel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include <GeographicLib/LocalCartesian.hpp>

#include "cli/kestrava_plan/route_properties.h"
#include "cli/kestrava_plan/sinks/picture/svg_draw.h"
#include "cli/kestrava_plan/sinks/picture/svg_labels.h"

namespace tq::cpl::msn {
namespace {

const double kMinimumExtent = 50.0;       // metres: the least width and height a panel shows
const double kArrowSpacing = 140.0;       // pixels of route between direction arrows
const double kShortestArrowedRun = 24.0;  // pixels: shorter runs get no arrow
const double kMarkerLabelSize = 12.0;     // pixels, the font size of .marker-label
const double kTitleSize = 15.0;           // pixels, the font size of .title
const double kSubtitleSize = 13.0;        // pixels, the font size of .subtitle and .failure
const double kSubtitleLeading = 16.0;     // pixels between the baselines of wrapped lines
const std::size_t kMostFailureLines = 12;  // a longer failure is cut, whole in its tooltip
const std::size_t kTooltipBytes = 400;    // the most bytes of a title's tooltip

// The local east-north plane of a panel and its fit into the map area.
class PanelProjection {
public:
    explicit PanelProjection(const Coordinate& origin)
        : plane_(origin.latitude, origin.longitude, 0.0) {}

    std::optional<PlanePoint> toPlane(const Coordinate& c) const {
        if (!isDrawablePosition(c)) return std::nullopt;
        double x = 0.0, y = 0.0, z = 0.0;
        plane_.Forward(c.latitude, c.longitude, 0.0, x, y, z);
        return PlanePoint{x, y};
    }

    // Centres the points' extent in `area` at one scale for both axes.
    void fit(const std::vector<PlanePoint>& points, const PanelBox& area) {
        fit_ = PlaneFit(points, area, kMinimumExtent);
    }

    SvgPoint toPixel(const PlanePoint& p) const { return fit_.toPixel(p); }

    double metresPerPixel() const { return fit_.metresPerPixel(); }

private:
    GeographicLib::LocalCartesian plane_;
    PlaneFit fit_{std::vector<PlanePoint>{}, PanelBox{0.0, 0.0, 1.0, 1.0}, kMinimumExtent};
};

// What a panel shows, in the local plane.
struct PanelScene {
    std::vector<std::optional<PlanePoint>> route;  ///< per route point; none when not finite
    std::vector<bool> action;                      ///< per route point: an action point
    std::optional<PlanePoint> tower;
    std::optional<PlanePoint> anchor;
    std::vector<PlanePoint> shape;  ///< the target's vertices, drawn when it is not a point
    bool closedShape = false;
};

// A stretch of consecutive legs of one kind, in pixels.
struct Run {
    bool stripe = false;
    std::vector<SvgPoint> points;
};

// The plane's origin: the anchor, else the first finite route point, else the tower.
std::optional<Coordinate> panelOrigin(const PlannedTarget& planned) {
    if (std::optional<Coordinate> anchor = anchorPosition(planned.target)) return anchor;
    for (const Waypoint& point : planned.plan.path().waypoints())
        if (isDrawablePosition(point.position())) return point.position();
    return towerPosition(planned.target);
}

PanelScene buildScene(const PlannedTarget& planned, const PanelProjection& projection) {
    PanelScene scene;
    for (const Waypoint& point : planned.plan.path().waypoints()) {
        scene.route.push_back(projection.toPlane(point.position()));
        scene.action.push_back(isActionPoint(point));
    }
    if (std::optional<Coordinate> tower = towerPosition(planned.target))
        scene.tower = projection.toPlane(*tower);
    if (std::optional<Coordinate> anchor = anchorPosition(planned.target))
        scene.anchor = projection.toPlane(*anchor);
    const Geometry& shape = planned.target.shape();
    if (shape.type() != GeometryType::PointZM && shape.vertices().size() > 1) {
        for (const Coordinate& c : shape.vertices())
            if (std::optional<PlanePoint> p = projection.toPlane(c)) scene.shape.push_back(*p);
        scene.closedShape = shape.type() == GeometryType::PolygonZM;
    }
    return scene;
}

std::vector<PlanePoint> sceneExtentPoints(const PanelScene& scene) {
    std::vector<PlanePoint> points = scene.shape;
    for (const auto& p : scene.route)
        if (p) points.push_back(*p);
    if (scene.tower) points.push_back(*scene.tower);
    if (scene.anchor) points.push_back(*scene.anchor);
    if (points.empty()) points.push_back(PlanePoint{});
    return points;
}

// Consecutive legs of the same kind (stripe: both ends are action points), split where a point
// is not finite.
std::vector<Run> routeRuns(const PanelScene& scene, const PanelProjection& projection) {
    std::vector<Run> runs;
    bool open = false;
    for (std::size_t i = 0; i + 1 < scene.route.size(); ++i) {
        if (!scene.route[i] || !scene.route[i + 1]) {
            open = false;
            continue;
        }
        const bool stripe = scene.action[i] && scene.action[i + 1];
        if (!open || runs.back().stripe != stripe) {
            runs.push_back(Run{stripe, {projection.toPixel(*scene.route[i])}});
            open = true;
        }
        runs.back().points.push_back(projection.toPixel(*scene.route[i + 1]));
    }
    return runs;
}

double legLength(const SvgPoint& a, const SvgPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

std::string polyline(const std::vector<SvgPoint>& points, const char* cssClass) {
    std::string text = std::string("<polyline class=\"") + cssClass + "\" points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) text += (i ? " " : "") + svgPoint(points[i]);
    return text + "\"/>\n";
}

std::string arrowAt(const SvgPoint& at, const SvgPoint& from, const SvgPoint& to) {
    const double degrees = std::atan2(to.y - from.y, to.x - from.x) * 180.0 / M_PI;
    return "<path class=\"arrow\" d=\"M5,0 L-6,-5 L-3,0 L-6,5 Z\" transform=\"translate(" +
           svgPoint(at) + ") rotate(" + svgNumber(degrees) + ")\"/>\n";
}

// Arrowheads every kArrowSpacing pixels along the run, pointing the way it is flown.
std::string runArrows(const Run& run) {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < run.points.size(); ++i)
        total += legLength(run.points[i], run.points[i + 1]);
    if (total < kShortestArrowedRun) return {};
    const int count = std::max(1, static_cast<int>(total / kArrowSpacing));
    std::string text;
    double walked = 0.0;
    int next = 0;
    for (std::size_t i = 0; i + 1 < run.points.size() && next < count; ++i) {
        const SvgPoint& a = run.points[i];
        const SvgPoint& b = run.points[i + 1];
        const double length = legLength(a, b);
        while (next < count && (next + 0.5) * total / count <= walked + length) {
            const double t = length > 0.0 ? ((next + 0.5) * total / count - walked) / length : 0.0;
            text += arrowAt({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, a, b);
            ++next;
        }
        walked += length;
    }
    return text;
}

std::string drawRoute(const PanelScene& scene, const std::vector<Run>& runs,
                      const PanelProjection& projection) {
    std::string text;
    for (const Run& run : runs) text += polyline(run.points, run.stripe ? "stripe" : "turn");
    for (const Run& run : runs) text += runArrows(run);
    for (std::size_t i = 0; i < scene.route.size(); ++i)
        if (scene.route[i] && scene.action[i])
            text += "<circle class=\"action-point\" cx=\"" +
                    svgNumber(projection.toPixel(*scene.route[i]).x) + "\" cy=\"" +
                    svgNumber(projection.toPixel(*scene.route[i]).y) + "\" r=\"2.5\"/>\n";
    return text;
}

std::optional<SvgPoint> firstFinite(const PanelScene& scene, const PanelProjection& projection,
                                    bool fromEnd) {
    for (std::size_t k = 0; k < scene.route.size(); ++k) {
        const auto& p = scene.route[fromEnd ? scene.route.size() - 1 - k : k];
        if (p) return projection.toPixel(*p);
    }
    return std::nullopt;
}

// The pixels of what a panel marks, each with the room its marker takes.
struct PanelMarks {
    std::optional<SvgPoint> tower;
    std::optional<SvgPoint> anchor;
    std::optional<SvgPoint> start;
    std::optional<SvgPoint> end;
};

const double kTowerRadius = 9.0;
const double kAnchorRadius = 7.0;
const double kStartRadius = 8.0;
const double kEndRadius = 5.0;

PanelMarks panelMarks(const PanelScene& scene, const PanelProjection& projection) {
    PanelMarks marks;
    if (scene.tower) marks.tower = projection.toPixel(*scene.tower);
    if (scene.anchor) marks.anchor = projection.toPixel(*scene.anchor);
    marks.start = firstFinite(scene, projection, false);
    marks.end = firstFinite(scene, projection, true);
    return marks;
}

// The map's outline, the tower-anchor axis and every route run: what labels keep off, with
// the markers.
LabelPlacer labelPlacer(const PanelBox& box, double titleHeight, const PanelScene& scene,
                        const std::vector<Run>& runs, const PanelProjection& projection,
                        const PanelMarks& marks) {
    LabelPlacer placer({box.x, box.y + titleHeight, box.x + box.width,
                        box.y + box.height - kSvgFooterHeight});
    for (const Run& run : runs) placer.addLine(run.points, true);
    if (scene.shape.size() > 1) {
        std::vector<SvgPoint> outline;
        for (const PlanePoint& p : scene.shape) outline.push_back(projection.toPixel(p));
        if (scene.closedShape) outline.push_back(outline.front());
        placer.addLine(outline, false);
    }
    if (marks.tower && marks.anchor) placer.addLine({*marks.tower, *marks.anchor}, false);
    const std::pair<const std::optional<SvgPoint>*, double> markers[] = {
        {&marks.tower, kTowerRadius},
        {&marks.anchor, kAnchorRadius},
        {&marks.start, kStartRadius},
        {&marks.end, kEndRadius}};
    for (const auto& [at, radius] : markers)
        if (*at) placer.addMark(**at, radius);
    return placer;
}

std::string labelText(const LabelPlacement& place, const std::string& text, const SvgPoint& at) {
    return "<text class=\"marker-label\" x=\"" + svgNumber(at.x + place.offset.x) + "\" y=\"" +
           svgNumber(at.y + place.offset.y) + "\" text-anchor=\"" + textAnchorName(place.anchor) +
           "\">" + escapeXml(text) + "</text>";
}

// A marker drawn at its place, its label where the placer finds room.
std::string labelledMarker(const char* cssClass, const SvgPoint& at, double radius,
                           const char* shape, LabelPlacer& placer) {
    const LabelPlacement place = placer.place(at, radius, cssClass, kMarkerLabelSize);
    return std::string("<g class=\"") + cssClass + "\" transform=\"translate(" + svgPoint(at) +
           ")\">" + shape + labelText(place, cssClass, SvgPoint{}) + "</g>\n";
}

std::string drawLandmarkLines(const PanelScene& scene, const PanelProjection& projection) {
    std::string text;
    if (scene.shape.size() > 1) {
        std::vector<SvgPoint> outline;
        for (const PlanePoint& p : scene.shape) outline.push_back(projection.toPixel(p));
        if (scene.closedShape) outline.push_back(outline.front());
        text += polyline(outline, "shape");
    }
    if (scene.tower && scene.anchor)
        text +=
            polyline({projection.toPixel(*scene.tower), projection.toPixel(*scene.anchor)}, "axis");
    return text;
}

// The markers over the route, each label placed off the lines: anchor, tower, start, end.
std::string drawMarkers(const PanelMarks& marks, LabelPlacer& placer) {
    std::string text;
    if (marks.anchor)
        text += labelledMarker("anchor", *marks.anchor, kAnchorRadius,
                               "<path d=\"M0,-7 L7,0 L0,7 L-7,0 Z\"/>", placer);
    if (marks.tower)
        text += labelledMarker("tower", *marks.tower, kTowerRadius,
                               "<path d=\"M0,-9 L8,6 L-8,6 Z\"/>", placer);
    if (marks.start)
        text += "<circle class=\"start\" cx=\"" + svgNumber(marks.start->x) + "\" cy=\"" +
                svgNumber(marks.start->y) + "\" r=\"8\"/>\n";
    if (marks.end)
        text += "<rect class=\"end\" x=\"" + svgNumber(marks.end->x - 4) + "\" y=\"" +
                svgNumber(marks.end->y - 4) + "\" width=\"8\" height=\"8\"/>\n";
    if (marks.start)
        text += labelText(placer.place(*marks.start, kStartRadius, "start", kMarkerLabelSize),
                          "start", *marks.start) + "\n";
    if (marks.end)
        text += labelText(placer.place(*marks.end, kEndRadius, "end", kMarkerLabelSize), "end",
                          *marks.end) + "\n";
    return text;
}

std::string searchTypeText(const Target& target) {
    const std::optional<std::string> type = stringProperty(target.properties(), "k310SearchType");
    if (!type) return "no search type";
    return "search type " + *type;
}

std::string spacingText(const Target& target) {
    const std::optional<double> spacing = doubleProperty(target.properties(), "routeSpacing");
    if (!spacing) return {};
    std::ostringstream text;
    text.precision(4);
    text << ", stripes " << *spacing << " m apart";
    return text.str();
}

// One line of title text cut to the panel's width; cut text keeps all of it in a tooltip.
std::string titleLine(const std::string& text, const char* cssClass, double fontSize,
                      const PanelBox& box, double y) {
    const double room = box.width - 2 * kSvgMargin;
    std::string shown = text;
    std::size_t bytes = text.size();
    while (!shown.empty() && textBox({}, shown, fontSize, TextAnchor::Start).right > room) {
        bytes = bytes * 9 / 10;
        shown = cutText(text, bytes);
    }
    const std::string line = std::string("<text class=\"") + cssClass + "\" x=\"" +
                             svgNumber(box.x + kSvgMargin) + "\" y=\"" + svgNumber(box.y + y) +
                             "\">" + escapeXml(shown) + "</text>";
    if (shown == text) return line + "\n";
    return "<g><title>" + escapeXml(cutText(text, kTooltipBytes)) + "</title>" + line + "</g>\n";
}

// The panel's title: its markup and how many pixels it takes above the map.
struct PanelTitle {
    std::string markup;
    double height = kSvgTitleHeight;
};

// A failure wrapped to the panel's width, every word of it shown; past kMostFailureLines the
// last line is cut, and the whole text is its tooltip.
PanelTitle failureLines(const std::string& text, const PanelBox& box, double firstBaseline) {
    const double room = box.width - 2 * kSvgMargin;
    std::vector<std::string> lines = wrapText(text, kSubtitleSize, room);
    const bool cut = lines.size() > kMostFailureLines;
    if (cut) lines.resize(kMostFailureLines);
    PanelTitle title;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double y = firstBaseline + kSubtitleLeading * static_cast<double>(i);
        std::string shown = lines[i];
        if (cut && i + 1 == lines.size()) shown = cutText(shown, shown.size() - 1);  // "…"
        title.markup += "<text class=\"failure\" x=\"" + svgNumber(box.x + kSvgMargin) +
                        "\" y=\"" + svgNumber(box.y + y) + "\">" + escapeXml(shown) + "</text>";
        title.height = std::max(title.height, y + kSvgTitleHeight - firstBaseline);
    }
    const std::string tooltip =
        cut ? "<title>" + escapeXml(cutText(text, kTooltipBytes)) + "</title>" : "";
    title.markup = "<g class=\"failure-lines\">" + tooltip + title.markup + "</g>\n";
    return title;
}

PanelTitle drawTitle(const PlannedTarget& planned, const PanelBox& box) {
    const std::string name = targetName(planned);
    const std::string first = "target " + planned.id + (name.empty() ? "" : ": " + name);
    std::string second = searchTypeText(planned.target) + ", ";
    const char* secondClass = "subtitle";
    if (planned.succeeded()) {
        second += std::to_string(planned.plan.path().count()) + " route points" +
                  spacingText(planned.target);
        if (!planned.reason().empty()) {
            second += ", failed: " + planned.reason();
            secondClass = "failure";
        }
    } else {
        second += "no route: " + planned.failure;
        secondClass = "failure";
    }
    const std::string firstLine = titleLine(first, "title", kTitleSize, box, 20.0);
    if (std::string(secondClass) != "failure")
        return {firstLine + titleLine(second, secondClass, kSubtitleSize, box, 37.0)};
    PanelTitle title = failureLines(second, box, 37.0);
    title.markup = firstLine + title.markup;
    return title;
}

// The part of the segment a-b inside `area` (Liang-Barsky); none when it misses it.
std::optional<std::pair<SvgPoint, SvgPoint>> clipped(SvgPoint a, SvgPoint b, const PanelBox& area) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - area.x, area.x + area.width - a.x, a.y - area.y,
                         area.y + area.height - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return std::nullopt;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return std::nullopt;
    }
    return std::make_pair(SvgPoint{a.x + t0 * dx, a.y + t0 * dy},
                          SvgPoint{a.x + t1 * dx, a.y + t1 * dy});
}

// The obstacles' segments that cross the map, cut at its edges: those whose ends lie far
// outside the map's longitudes and latitudes are passed over without projecting them.
std::string drawMapObstacles(const MapObstacles& obstacles, const Coordinate& origin,
                             const PanelProjection& projection, const PanelBox& area) {
    const double reach = projection.metresPerPixel() * std::max(area.width, area.height);
    const double dLat = reach / 111000.0;
    const double dLon = reach / (111000.0 * std::max(0.01, std::cos(origin.latitude * M_PI / 180.0)));
    const auto near = [&](const std::pair<double, double>& a, const std::pair<double, double>& b) {
        const double lonA = std::remainder(a.first - origin.longitude, 360.0);
        const double lonB = std::remainder(b.first - origin.longitude, 360.0);
        return std::max(lonA, lonB) >= -dLon && std::min(lonA, lonB) <= dLon &&
               std::max(a.second, b.second) >= origin.latitude - dLat &&
               std::min(a.second, b.second) <= origin.latitude + dLat;
    };
    const auto pixel = [&](const std::pair<double, double>& v) -> std::optional<SvgPoint> {
        const std::optional<PlanePoint> p = projection.toPlane(Coordinate{v.first, v.second, 0.0});
        if (!p) return std::nullopt;
        return projection.toPixel(*p);
    };
    std::string text;
    const auto shape = [&](const MapShape& s, bool closed, const char* cssClass) {
        std::optional<SvgPoint> label;
        const std::size_t n = s.lonLat.size();
        const std::size_t segments = closed ? n : (n > 0 ? n - 1 : 0);
        for (std::size_t i = 0; i < segments; ++i) {
            const auto& a = s.lonLat[i];
            const auto& b = s.lonLat[(i + 1) % n];
            if (!near(a, b)) continue;
            const std::optional<SvgPoint> pa = pixel(a), pb = pixel(b);
            if (!pa || !pb) continue;
            const auto cut = clipped(*pa, *pb, area);
            if (!cut) continue;
            text += std::string("<line class=\"") + cssClass + "\" x1=\"" + svgNumber(cut->first.x) +
                    "\" y1=\"" + svgNumber(cut->first.y) + "\" x2=\"" + svgNumber(cut->second.x) +
                    "\" y2=\"" + svgNumber(cut->second.y) + "\"/>\n";
            if (!label)
                label = SvgPoint{(cut->first.x + cut->second.x) / 2, (cut->first.y + cut->second.y) / 2};
        }
        if (label)
            text += std::string("<text class=\"") + cssClass + "-name\" x=\"" +
                    svgNumber(label->x + 4) + "\" y=\"" + svgNumber(label->y - 4) + "\">" +
                    escapeXml(s.name) + "</text>\n";
    };
    for (const MapShape& zone : obstacles.zones) shape(zone, true, "no-fly");
    for (const MapShape& line : obstacles.conductors) shape(line, false, "conductor");
    return text.empty() ? text : "<g class=\"obstacles\">\n" + text + "</g>\n";
}

// Title, route, markers with their labels, scale bar and north arrow of a target with a
// position; the metres per pixel in `metresPerPixel`.
std::string drawMap(const PlannedTarget& planned, const Coordinate& origin, const PanelBox& box,
                    double titleHeight, double& metresPerPixel, const MapObstacles* obstacles) {
    const PanelBox area = svgMapArea(box, titleHeight);
    PanelProjection projection(origin);
    const PanelScene scene = buildScene(planned, projection);
    projection.fit(sceneExtentPoints(scene), area);
    metresPerPixel = projection.metresPerPixel();
    const std::vector<Run> runs = routeRuns(scene, projection);
    const PanelMarks marks = panelMarks(scene, projection);
    LabelPlacer placer = labelPlacer(box, titleHeight, scene, runs, projection, marks);
    const std::string under =
        obstacles != nullptr ? drawMapObstacles(*obstacles, origin, projection, area) : "";
    return under + drawLandmarkLines(scene, projection) + drawRoute(scene, runs, projection) +
           drawMarkers(marks, placer) +
           drawScaleBar(scaleBarFor(area, metresPerPixel, kSvgFooterHeight)) +
           drawNorthArrow({box.x + box.width - kSvgMargin - 12.0,
                           box.y + box.height - kSvgFooterHeight * 0.5});
}

}  // namespace

std::string drawPanel(const PlannedTarget& planned, const PanelBox& box,
                      const MapObstacles* obstacles) {
    std::string body;
    double metresPerPixel = 1.0;
    const PanelTitle title = drawTitle(planned, box);
    if (std::optional<Coordinate> origin = panelOrigin(planned))
        body = drawMap(planned, *origin, box, title.height, metresPerPixel, obstacles);
    std::ostringstream head;
    head.precision(17);
    const std::string id = escapeXml(planned.id);
    head << "<g class=\"panel\" data-target=\"" << id << "\" data-metres-per-pixel=\""
         << metresPerPixel << "\" data-status=\"" << planned.status()
         << "\">\n<rect class=\"frame\" x=\"" << svgNumber(box.x) << "\" y=\""
         << svgNumber(box.y) << "\" width=\"" << svgNumber(box.width) << "\" height=\""
         << svgNumber(box.height) << "\"/>\n";
    return head.str() + title.markup + body + "</g>\n";
}

}  // namespace tq::cpl::msn
