#include "cli/kestrava_plan/svg_panel.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include <GeographicLib/LocalCartesian.hpp>

#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

const double kTitleHeight = 44.0;         // pixels above the map area for the title lines
const double kFooterHeight = 40.0;        // pixels below it for the scale bar
const double kMargin = 18.0;              // pixels around the map area
const double kMinimumExtent = 50.0;       // metres: the least width and height a panel shows
const double kArrowSpacing = 140.0;       // pixels of route between direction arrows
const double kShortestArrowedRun = 24.0;  // pixels: shorter runs get no arrow

struct PlanePoint {
    double x = 0.0;  ///< metres east of the origin
    double y = 0.0;  ///< metres north of the origin
};

struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

bool isFinite(const Coordinate& c) {
    return std::isfinite(c.longitude) && std::isfinite(c.latitude);
}

std::string number(double value) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << value;
    return text.str();
}

std::string point(const PixelPoint& p) { return number(p.x) + "," + number(p.y); }

// The local east-north plane of a panel and its fit into the map area.
class PanelProjection {
public:
    explicit PanelProjection(const Coordinate& origin)
        : plane_(origin.latitude, origin.longitude, 0.0) {}

    std::optional<PlanePoint> toPlane(const Coordinate& c) const {
        if (!isFinite(c)) return std::nullopt;
        double x = 0.0, y = 0.0, z = 0.0;
        plane_.Forward(c.latitude, c.longitude, 0.0, x, y, z);
        return PlanePoint{x, y};
    }

    // Centres the points' extent in `area` at one scale for both axes.
    void fit(const std::vector<PlanePoint>& points, const PanelBox& area) {
        double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const PlanePoint& p = points[i];
            minX = i == 0 ? p.x : std::min(minX, p.x);
            maxX = i == 0 ? p.x : std::max(maxX, p.x);
            minY = i == 0 ? p.y : std::min(minY, p.y);
            maxY = i == 0 ? p.y : std::max(maxY, p.y);
        }
        const double width = std::max(maxX - minX, kMinimumExtent);
        const double height = std::max(maxY - minY, kMinimumExtent);
        pixelsPerMetre_ = std::min(area.width / width, area.height / height);
        centreX_ = (minX + maxX) / 2.0;
        centreY_ = (minY + maxY) / 2.0;
        pixelCentre_ = {area.x + area.width / 2.0, area.y + area.height / 2.0};
    }

    PixelPoint toPixel(const PlanePoint& p) const {
        return {pixelCentre_.x + (p.x - centreX_) * pixelsPerMetre_,
                pixelCentre_.y - (p.y - centreY_) * pixelsPerMetre_};
    }

    double metresPerPixel() const { return 1.0 / pixelsPerMetre_; }

private:
    GeographicLib::LocalCartesian plane_;
    double pixelsPerMetre_ = 1.0;
    double centreX_ = 0.0;
    double centreY_ = 0.0;
    PixelPoint pixelCentre_;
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
    std::vector<PixelPoint> points;
};

std::optional<Coordinate> towerPosition(const Target& target) {
    const std::optional<std::vector<double>> values =
        doublesProperty(target.properties(), "ironTowerLocation");
    if (!values || values->size() < 2) return std::nullopt;
    Coordinate tower;
    tower.longitude = (*values)[0];
    tower.latitude = (*values)[1];
    if (isFinite(tower)) return tower;
    return std::nullopt;
}

std::optional<Coordinate> anchorPosition(const Target& target) {
    const std::vector<Coordinate>& vertices = target.shape().vertices();
    if (vertices.empty() || !isFinite(vertices.front())) return std::nullopt;
    return vertices.front();
}

// The plane's origin: the anchor, else the first finite route point, else the tower.
std::optional<Coordinate> panelOrigin(const PlannedTarget& planned) {
    if (std::optional<Coordinate> anchor = anchorPosition(planned.target)) return anchor;
    for (const Waypoint& point : planned.plan.path().waypoints())
        if (isFinite(point.position())) return point.position();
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

double legLength(const PixelPoint& a, const PixelPoint& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

std::string polyline(const std::vector<PixelPoint>& points, const char* cssClass) {
    std::string text = std::string("<polyline class=\"") + cssClass + "\" points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) text += (i ? " " : "") + point(points[i]);
    return text + "\"/>\n";
}

std::string arrowAt(const PixelPoint& at, const PixelPoint& from, const PixelPoint& to) {
    const double degrees = std::atan2(to.y - from.y, to.x - from.x) * 180.0 / M_PI;
    return "<path class=\"arrow\" d=\"M5,0 L-6,-5 L-3,0 L-6,5 Z\" transform=\"translate(" +
           point(at) + ") rotate(" + number(degrees) + ")\"/>\n";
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
        const PixelPoint& a = run.points[i];
        const PixelPoint& b = run.points[i + 1];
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

std::string drawRoute(const PanelScene& scene, const PanelProjection& projection) {
    std::string text;
    const std::vector<Run> runs = routeRuns(scene, projection);
    for (const Run& run : runs) text += polyline(run.points, run.stripe ? "stripe" : "turn");
    for (const Run& run : runs) text += runArrows(run);
    for (std::size_t i = 0; i < scene.route.size(); ++i)
        if (scene.route[i] && scene.action[i])
            text += "<circle class=\"action-point\" cx=\"" +
                    number(projection.toPixel(*scene.route[i]).x) + "\" cy=\"" +
                    number(projection.toPixel(*scene.route[i]).y) + "\" r=\"2.5\"/>\n";
    return text;
}

std::optional<PixelPoint> firstFinite(const PanelScene& scene, const PanelProjection& projection,
                                      bool fromEnd) {
    for (std::size_t k = 0; k < scene.route.size(); ++k) {
        const auto& p = scene.route[fromEnd ? scene.route.size() - 1 - k : k];
        if (p) return projection.toPixel(*p);
    }
    return std::nullopt;
}

std::string drawStartAndEnd(const PanelScene& scene, const PanelProjection& projection) {
    std::string text;
    if (std::optional<PixelPoint> start = firstFinite(scene, projection, false))
        text += "<circle class=\"start\" cx=\"" + number(start->x) + "\" cy=\"" + number(start->y) +
                "\" r=\"8\"/>\n";
    if (std::optional<PixelPoint> end = firstFinite(scene, projection, true))
        text += "<rect class=\"end\" x=\"" + number(end->x - 4) + "\" y=\"" + number(end->y - 4) +
                "\" width=\"8\" height=\"8\"/>\n";
    return text;
}

// A marker with its label on the side away from the nearer edge of the map area.
std::string labelledMarker(const char* cssClass, const PixelPoint& at, const char* shape,
                           const char* label, const PanelBox& area) {
    const bool labelLeft = at.x > area.x + area.width * 0.6;
    return std::string("<g class=\"") + cssClass + "\" transform=\"translate(" + point(at) +
           ")\">" + shape + "<text class=\"marker-label\" x=\"" + (labelLeft ? "-10" : "10") +
           "\" y=\"-8\" text-anchor=\"" + (labelLeft ? "end" : "start") + "\">" + label +
           "</text></g>\n";
}

std::string drawLandmarks(const PanelScene& scene, const PanelProjection& projection,
                          const PanelBox& area) {
    std::string text;
    if (scene.shape.size() > 1) {
        std::vector<PixelPoint> outline;
        for (const PlanePoint& p : scene.shape) outline.push_back(projection.toPixel(p));
        if (scene.closedShape) outline.push_back(outline.front());
        text += polyline(outline, "shape");
    }
    if (scene.tower && scene.anchor)
        text +=
            polyline({projection.toPixel(*scene.tower), projection.toPixel(*scene.anchor)}, "axis");
    if (scene.anchor)
        text += labelledMarker("anchor", projection.toPixel(*scene.anchor),
                               "<path d=\"M0,-7 L7,0 L0,7 L-7,0 Z\"/>", "anchor", area);
    if (scene.tower)
        text += labelledMarker("tower", projection.toPixel(*scene.tower),
                               "<path d=\"M0,-9 L8,6 L-8,6 Z\"/>", "tower", area);
    return text;
}

// The longest of 1, 2 or 5 times a power of ten metres that is at most `metres`.
double roundLength(double metres) {
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (const double step : {5.0, 2.0, 1.0})
        if (step * power <= metres) return step * power;
    return power;
}

std::string lengthLabel(double metres) {
    std::ostringstream text;
    if (metres >= 1000.0)
        text << metres / 1000.0 << " km";
    else
        text << metres << " m";
    return text.str();
}

std::string drawScaleBar(const PanelBox& area, double metresPerPixel) {
    const double metres = roundLength(area.width / 4.0 * metresPerPixel);
    const double pixels = metres / metresPerPixel;
    const double x = area.x;
    const double y = area.y + area.height + kFooterHeight * 0.6;
    std::ostringstream text;
    text << "<g class=\"scale-bar\" data-metres=\"" << metres << "\">"
         << "<line x1=\"" << number(x) << "\" y1=\"" << number(y) << "\" x2=\""
         << number(x + pixels) << "\" y2=\"" << number(y) << "\"/>"
         << "<line x1=\"" << number(x) << "\" y1=\"" << number(y - 5) << "\" x2=\"" << number(x)
         << "\" y2=\"" << number(y + 5) << "\"/>"
         << "<line x1=\"" << number(x + pixels) << "\" y1=\"" << number(y - 5) << "\" x2=\""
         << number(x + pixels) << "\" y2=\"" << number(y + 5) << "\"/>"
         << "<text x=\"" << number(x + pixels + 8) << "\" y=\"" << number(y + 4) << "\">"
         << lengthLabel(metres) << "</text></g>\n";
    return text.str();
}

// North is straight up: the plane's y axis points north at its origin.
std::string drawNorthArrow(const PanelBox& box) {
    const PixelPoint at{box.x + box.width - kMargin - 12.0,
                        box.y + box.height - kFooterHeight * 0.5};
    return "<g class=\"north-arrow\" transform=\"translate(" + point(at) +
           ")\">"
           "<path d=\"M0,-14 L7,6 L0,2 L-7,6 Z\"/>"
           "<text x=\"-14\" y=\"6\" text-anchor=\"end\">N</text></g>\n";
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

// The target's own "name", when it has one.
std::string nameText(const Target& target) {
    const PropertyMap properties = target.properties();
    const auto found = properties.find("name");
    if (found == properties.end() || found->second.type() != Property::Type::String) return {};
    return ": " + std::string(found->second.getAsString());
}

std::string drawTitle(const PlannedTarget& planned, const PanelBox& box) {
    const std::string first = "target " + planned.id + nameText(planned.target);
    std::string second = searchTypeText(planned.target) + ", ";
    const char* secondClass = "subtitle";
    if (planned.succeeded()) {
        second += std::to_string(planned.plan.path().count()) + " route points" +
                  spacingText(planned.target);
    } else {
        second += "no route: " + planned.failure;
        secondClass = "failure";
    }
    return "<text class=\"title\" x=\"" + number(box.x + kMargin) + "\" y=\"" + number(box.y + 20) +
           "\">" + escapeXml(first) + "</text>\n<text class=\"" + secondClass + "\" x=\"" +
           number(box.x + kMargin) + "\" y=\"" + number(box.y + 37) + "\">" + escapeXml(second) +
           "</text>\n";
}

PanelBox mapArea(const PanelBox& box) {
    return {box.x + kMargin, box.y + kTitleHeight + kMargin / 2, box.width - 2 * kMargin,
            box.height - kTitleHeight - kFooterHeight - kMargin};
}

}  // namespace

namespace {

// ---- Text for XML ----

constexpr char32_t kReplacement = 0xFFFD;

// What a lead byte says of its UTF-8 sequence: the length (0 for a byte that starts none) and
// the range of the second byte. The ranges leave out overlong forms, surrogates (U+D800 to
// U+DFFF) and values past U+10FFFF.
struct LeadByte {
    int length;
    unsigned char low;
    unsigned char high;
};

LeadByte leadByte(unsigned char byte) {
    if (byte < 0x80) return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// The character that starts at `pos`, moving `pos` past it. A sequence that is not valid UTF-8
// gives U+FFFD once for its longest valid start (at least one byte), as Unicode recommends, so
// that the bytes after it are read again on their own.
char32_t nextCharacter(const std::string& text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    const LeadByte form = leadByte(lead);
    if (form.length == 1) return lead;
    if (form.length == 0) return kReplacement;
    char32_t code = lead & (0xFFu >> (form.length + 1));
    for (int i = 1; i < form.length; ++i) {
        if (pos == text.size()) return kReplacement;
        const auto next = static_cast<unsigned char>(text[pos]);
        if (next < (i == 1 ? form.low : 0x80) || next > (i == 1 ? form.high : 0xBF))
            return kReplacement;
        code = (code << 6) | (next & 0x3Fu);
        ++pos;
    }
    return code;
}

// Characters that XML 1.0 allows in a document (surrogates never come out of nextCharacter).
bool isXmlCharacter(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendEscaped(std::string& out, char32_t c) {
    switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: appendUtf8(out, isXmlCharacter(c) ? c : kReplacement);
    }
}

}  // namespace

// Names and failure texts come from input files and plug-ins in any encoding; the picture must
// stay well-formed UTF-8 XML whatever they hold.
std::string escapeXml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) appendEscaped(escaped, nextCharacter(text, pos));
    return escaped;
}

std::string drawPanel(const PlannedTarget& planned, const PanelBox& box) {
    const PanelBox area = mapArea(box);
    std::string body;
    double metresPerPixel = 1.0;
    if (std::optional<Coordinate> origin = panelOrigin(planned)) {
        PanelProjection projection(*origin);
        const PanelScene scene = buildScene(planned, projection);
        projection.fit(sceneExtentPoints(scene), area);
        metresPerPixel = projection.metresPerPixel();
        body = drawLandmarks(scene, projection, area) + drawRoute(scene, projection) +
               drawStartAndEnd(scene, projection) + drawScaleBar(area, metresPerPixel) +
               drawNorthArrow(box);
    }
    std::ostringstream head;
    head.precision(17);
    const std::string id = escapeXml(planned.id);
    head << "<g class=\"panel\" data-target=\"" << id << "\" data-metres-per-pixel=\""
         << metresPerPixel << "\">\n<rect class=\"frame\" x=\"" << number(box.x) << "\" y=\""
         << number(box.y) << "\" width=\"" << number(box.width) << "\" height=\""
         << number(box.height) << "\"/>\n";
    return head.str() + drawTitle(planned, box) + body + "</g>\n";
}

}  // namespace tq::cpl::msn
