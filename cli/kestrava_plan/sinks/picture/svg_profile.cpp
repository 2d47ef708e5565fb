#include "cli/kestrava_plan/sinks/picture/svg_profile.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "cli/kestrava_plan/sinks/picture/svg_draw.h"
#include "cli/kestrava_plan/xml_text.h"

namespace tq::cpl::msn {
namespace {

constexpr double kLeastHeightExtent = 10.0;  // metres: the least height range a plot shows
constexpr double kTickCount = 5.0;           // about this many ticks per axis

// The plot's mapping of (distance, height) in metres to pixels.
class ProfilePlot {
public:
    ProfilePlot(const PanelBox& box, double length, double low, double high)
        : left_(box.x + ProfileMargins::left),
          right_(box.x + box.width - ProfileMargins::right),
          top_(box.y + ProfileMargins::top),
          bottom_(box.y + box.height - ProfileMargins::bottom),
          length_(length > 0.0 ? length : 1.0),
          low_(low),
          high_(high) {}

    double x(double distance) const { return left_ + distance / length_ * (right_ - left_); }
    double y(double height) const {
        return bottom_ - (height - low_) / (high_ - low_) * (bottom_ - top_);
    }
    SvgPoint at(double distance, double height) const { return {x(distance), y(height)}; }

    double left() const { return left_; }
    double right() const { return right_; }
    double top() const { return top_; }
    double bottom() const { return bottom_; }
    double length() const { return length_; }
    double low() const { return low_; }
    double high() const { return high_; }

private:
    double left_, right_, top_, bottom_;
    double length_, low_, high_;
};

// A round step (1, 2 or 5 times a power of ten) giving about kTickCount ticks over `extent`.
double tickStep(double extent) {
    const double rough = extent / kTickCount;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough) return factor * power;
    return 10.0 * power;
}

// The heights the plot spans: all of the route and the known terrain, a little more.
void heightRange(const std::vector<ProfileSample>& samples, double& low, double& high) {
    low = INFINITY;
    high = -INFINITY;
    for (const ProfileSample& s : samples) {
        for (double h : {s.altitude, s.terrainHeight.value_or(s.altitude)}) {
            if (!std::isfinite(h)) continue;
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    if (!(low <= high)) low = high = 0.0;
    const double pad = std::max(kLeastHeightExtent, high - low) * 0.05;
    const double middle = 0.5 * (low + high);
    const double half = 0.5 * std::max(kLeastHeightExtent, high - low) + pad;
    low = middle - half;
    high = middle + half;
}

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string textAt(const char* cssClass, const SvgPoint& at, const char* anchor,
                   const std::string& content) {
    return std::string("<text class=\"") + cssClass + "\" x=\"" + svgNumber(at.x) + "\" y=\"" +
           svgNumber(at.y) + "\" text-anchor=\"" + anchor + "\">" + escapeXml(content) +
           "</text>\n";
}

std::string polyline(const std::vector<SvgPoint>& points, const char* cssClass) {
    std::string text = std::string("<polyline class=\"") + cssClass + "\" points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) text += (i ? " " : "") + svgPoint(points[i]);
    return text + "\"/>\n";
}

std::string drawAxes(const ProfilePlot& plot) {
    std::string text = polyline({{plot.left(), plot.top()},
                                 {plot.left(), plot.bottom()},
                                 {plot.right(), plot.bottom()}},
                                "axis");
    const double across = tickStep(plot.length());
    for (double d = 0.0; d <= plot.length() + 1e-9 * plot.length(); d += across)
        text += textAt("tick-label", {plot.x(d), plot.bottom() + 14.0}, "middle", number(d));
    const double up = tickStep(plot.high() - plot.low());
    for (double h = std::ceil(plot.low() / up) * up; h <= plot.high(); h += up)
        text += textAt("tick-label", {plot.left() - 6.0, plot.y(h) + 4.0}, "end", number(h));
    text += textAt("axis-title", {0.5 * (plot.left() + plot.right()), plot.bottom() + 32.0},
                   "middle", "distance along the route (m)");
    const SvgPoint side{plot.left() - 48.0, 0.5 * (plot.top() + plot.bottom())};
    return text + "<text class=\"axis-title\" x=\"" + svgNumber(side.x) + "\" y=\"" +
           svgNumber(side.y) + "\" text-anchor=\"middle\" transform=\"rotate(-90 " +
           svgNumber(side.x) + " " + svgNumber(side.y) + ")\">height (m)</text>\n";
}

std::string drawRouteAltitude(const std::vector<ProfileSample>& samples, const ProfilePlot& plot) {
    std::vector<SvgPoint> points;
    for (const ProfileSample& s : samples) points.push_back(plot.at(s.distance, s.altitude));
    return polyline(points, "route-altitude");
}

// The terrain line, broken at unknown samples, and a shaded band over each unknown stretch.
std::string drawTerrain(const std::vector<ProfileSample>& samples, const ProfilePlot& plot) {
    std::string lines, shades;
    std::vector<SvgPoint> run;
    auto endRun = [&] {
        if (run.size() > 1) lines += polyline(run, "terrain");
        run.clear();
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ProfileSample& s = samples[i];
        if (s.terrainHeight) {
            run.push_back(plot.at(s.distance, *s.terrainHeight));
            continue;
        }
        endRun();
        const double from = plot.x(i > 0 ? samples[i - 1].distance : s.distance);
        const double to = plot.x(i + 1 < samples.size() ? samples[i + 1].distance : s.distance);
        shades += "<rect class=\"unknown\" x=\"" + svgNumber(from) + "\" y=\"" +
                  svgNumber(plot.top()) + "\" width=\"" + svgNumber(to - from) + "\" height=\"" +
                  svgNumber(plot.bottom() - plot.top()) + "\"/>\n";
    }
    endRun();
    return shades + lines;
}

std::string drawLeastClearance(const TerrainProfile& profile, const ProfilePlot& plot) {
    if (!profile.least) return {};
    const LeastClearance& least = *profile.least;
    const ProfileSample* at = nullptr;
    for (const ProfileSample& s : profile.samples)
        if (s.terrainHeight && s.distance == least.place.distance) at = &s;
    if (!at) return {};
    const SvgPoint ground = plot.at(at->distance, *at->terrainHeight);
    const SvgPoint route = plot.at(at->distance, at->altitude);
    std::ostringstream label;
    label.setf(std::ios::fixed);
    label.precision(1);
    label << "least clearance " << least.clearance << " m";
    const bool labelLeft = ground.x > 0.5 * (plot.left() + plot.right());
    const SvgPoint textAnchorPoint{ground.x + (labelLeft ? -6.0 : 6.0),
                                   0.5 * (ground.y + route.y) + 4.0};
    return "<g class=\"least-clearance\" data-clearance=\"" + number(least.clearance) +
           "\" data-distance=\"" + number(least.place.distance) + "\">\n<line x1=\"" +
           svgNumber(ground.x) + "\" y1=\"" + svgNumber(ground.y) + "\" x2=\"" +
           svgNumber(route.x) + "\" y2=\"" + svgNumber(route.y) + "\"/>\n<circle cx=\"" +
           svgNumber(ground.x) + "\" cy=\"" + svgNumber(ground.y) + "\" r=\"3\"/>\n" +
           textAt("clearance-label", textAnchorPoint, labelLeft ? "end" : "start", label.str()) +
           "</g>\n";
}

std::string frame(const PanelBox& box) {
    return "<rect class=\"frame\" x=\"" + svgNumber(box.x) + "\" y=\"" + svgNumber(box.y) +
           "\" width=\"" + svgNumber(box.width) + "\" height=\"" + svgNumber(box.height) +
           "\"/>\n";
}

}  // namespace

// The conductors' heights beside the route's points, as vertical bars.
std::string drawConductors(const std::vector<ConductorsBeside>& beside, const ProfilePlot& plot) {
    std::string text;
    for (const ConductorsBeside& c : beside) {
        const SvgPoint low = plot.at(c.distance, c.lowest);
        const SvgPoint high = plot.at(c.distance, c.highest);
        text += "<line class=\"conductor-height\" x1=\"" + svgNumber(low.x) + "\" y1=\"" +
                svgNumber(low.y) + "\" x2=\"" + svgNumber(high.x) + "\" y2=\"" +
                svgNumber(high.y) + "\"/>\n";
    }
    return text;
}

std::string drawProfile(const TerrainProfile& profile, const PanelBox& box,
                        const std::vector<ConductorsBeside>* conductors) {
    std::string text = "<g class=\"profile\">\n" + frame(box) +
                       textAt("title", {box.x + 12.0, box.y + 20.0}, "start", "terrain profile");
    if (profile.samples.empty())
        return text + textAt("note", {box.x + 0.5 * box.width, box.y + 0.5 * box.height},
                             "middle", "no terrain samples") + "</g>\n";
    double low = 0.0, high = 0.0;
    std::vector<ProfileSample> extent = profile.samples;
    if (conductors != nullptr)
        for (const ConductorsBeside& c : *conductors) {
            extent.push_back({c.distance, c.lowest, std::nullopt});
            extent.push_back({c.distance, c.highest, std::nullopt});
        }
    heightRange(extent, low, high);
    const ProfilePlot plot(box, profile.length, low, high);
    return text + drawAxes(plot) + drawTerrain(profile.samples, plot) +
           (conductors != nullptr ? drawConductors(*conductors, plot) : std::string()) +
           drawRouteAltitude(profile.samples, plot) + drawLeastClearance(profile, plot) + "</g>\n";
}

std::string profileStyle() {
    return ".profile .axis { fill: none; stroke: #444; stroke-width: 1; }\n"
           ".profile .tick-label, .profile .axis-title { font-size: 11px; fill: #444; }\n"
           ".profile .terrain { fill: none; stroke: #8b5a2b; stroke-width: 1.5; }\n"
           ".profile .route-altitude { fill: none; stroke: #1f5fbf; stroke-width: 1.5; }\n"
           ".profile .conductor-height { stroke: #6a3d9a; stroke-width: 3; }\n"
           ".profile .unknown { fill: #d0d0d0; fill-opacity: 0.5; stroke: none; }\n"
           ".profile .least-clearance line { stroke: #c00; stroke-width: 1.5; }\n"
           ".profile .least-clearance circle { fill: #c00; }\n"
           ".profile .clearance-label { font-size: 12px; font-weight: bold; fill: #c00; }\n";
}

}  // namespace tq::cpl::msn
