#include "cli/kestrava_plan/sinks/picture/svg_labels.h"

#include <algorithm>
#include <cmath>

namespace tq::cpl::msn {
namespace {

const double kCellSize = 48.0;            // pixels: the grid of placed labels
const double kRouteCrossingCost = 1000.0;
const double kOutsideCost = 500.0;
const double kLineCrossingCost = 100.0;
const double kLabelOverlapCost = 300.0;  // labels on each other cannot be read at all

// Liang-Barsky: narrows [t0, t1] to where p t <= q holds; false when nothing is left.
bool clip(double p, double q, double& t0, double& t1) {
    if (p == 0.0) return q >= 0.0;
    const double t = q / p;
    if (p < 0.0) {
        if (t > t1) return false;
        t0 = std::max(t0, t);
    } else {
        if (t < t0) return false;
        t1 = std::min(t1, t);
    }
    return true;
}

bool inside(const SvgBox& box, const SvgBox& bounds) {
    return box.left >= bounds.left && box.right <= bounds.right && box.top >= bounds.top &&
           box.bottom <= bounds.bottom;
}

SvgBox moved(const SvgBox& box, const SvgPoint& by) {
    return {box.left + by.x, box.top + by.y, box.right + by.x, box.bottom + by.y};
}

}  // namespace

bool boxesOverlap(const SvgBox& a, const SvgBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool segmentTouchesBox(const SvgPoint& a, const SvgPoint& b, const SvgBox& box) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    double t0 = 0.0, t1 = 1.0;
    return clip(-dx, a.x - box.left, t0, t1) && clip(dx, box.right - a.x, t0, t1) &&
           clip(-dy, a.y - box.top, t0, t1) && clip(dy, box.bottom - a.y, t0, t1);
}

const char* textAnchorName(TextAnchor anchor) {
    switch (anchor) {
        case TextAnchor::Start: return "start";
        case TextAnchor::Middle: return "middle";
        case TextAnchor::End: return "end";
    }
    return "start";
}

SvgBox textBox(const SvgPoint& at, const std::string& text, double fontSize, TextAnchor anchor) {
    std::size_t narrow = 0, wide = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80)
            ++narrow;
        else if ((byte & 0xC0) != 0x80)
            ++wide;
    }
    const double width = (0.62 * static_cast<double>(narrow) + static_cast<double>(wide)) * fontSize;
    const double left = anchor == TextAnchor::Start ? at.x
                        : anchor == TextAnchor::End ? at.x - width
                                                    : at.x - width / 2.0;
    return {left, at.y - 0.8 * fontSize, left + width, at.y + 0.25 * fontSize};
}

LabelPlacer::LabelPlacer(const SvgBox& bounds) : bounds_(bounds) {}

void LabelPlacer::addLine(const std::vector<SvgPoint>& points, bool route) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        segments_.push_back({points[i], points[i + 1], route});
}

void LabelPlacer::addBox(const SvgBox& box) { take(box); }

// Above-right of the mark first, where labels have always been; then the other sides; each
// ring of places a little farther out than the last.
std::vector<LabelPlacement> LabelPlacer::candidates(double markRadius, const std::string& text,
                                                    double fontSize) {
    std::vector<LabelPlacement> places;
    for (const double step : {0.0, 12.0, 28.0, 48.0}) {
        const double distance = markRadius + step;
        const double side = distance + 3.0, drop = 0.3 * fontSize;
        const double low = distance + 0.8 * fontSize;
        const struct {
            double x, y;
            TextAnchor anchor;
        } ring[] = {{distance + 1.0, 1.0 - distance, TextAnchor::Start},
                    {side, drop, TextAnchor::Start},
                    {-distance - 1.0, 1.0 - distance, TextAnchor::End},
                    {-side, drop, TextAnchor::End},
                    {0.0, -distance - 4.0, TextAnchor::Middle},
                    {0.0, low + 4.0, TextAnchor::Middle},
                    {distance + 1.0, low, TextAnchor::Start},
                    {-distance - 1.0, low, TextAnchor::End}};
        for (const auto& p : ring) {
            LabelPlacement place;
            place.offset = {p.x, p.y};
            place.anchor = p.anchor;
            place.box = textBox(place.offset, text, fontSize, p.anchor);
            places.push_back(place);
        }
    }
    return places;
}

LabelPlacement LabelPlacer::place(const SvgPoint& mark, double markRadius,
                                  const std::string& text, double fontSize) {
    const LabelPlacement chosen = best(mark, markRadius, text, fontSize);
    take(chosen.box);
    return chosen;
}

std::optional<LabelPlacement> LabelPlacer::placeIfClear(const SvgPoint& mark, double markRadius,
                                                        const std::string& text,
                                                        double fontSize) {
    const LabelPlacement chosen = best(mark, markRadius, text, fontSize);
    if (!chosen.clear) return std::nullopt;
    take(chosen.box);
    return chosen;
}

LabelPlacement LabelPlacer::best(const SvgPoint& mark, double markRadius,
                                 const std::string& text, double fontSize) const {
    LabelPlacement chosen;
    double lowest = 0.0;
    const std::vector<LabelPlacement> places = candidates(markRadius, text, fontSize);
    for (std::size_t i = 0; i < places.size(); ++i) {
        LabelPlacement place = places[i];
        place.box = moved(place.box, mark);
        const double c = cost(place.box);
        if (i == 0 || c < lowest) {
            chosen = place;
            lowest = c;
        }
        if (c == 0.0) break;
    }
    chosen.clear = lowest == 0.0;
    return chosen;
}

double LabelPlacer::cost(const SvgBox& box) const {
    double total = inside(box, bounds_) ? 0.0 : kOutsideCost;
    for (const Segment& s : segments_)
        if (segmentTouchesBox(s.a, s.b, box))
            total += s.route ? kRouteCrossingCost : kLineCrossingCost;
    if (overlapsTaken(box)) total += kLabelOverlapCost;
    return total;
}

bool LabelPlacer::overlapsTaken(const SvgBox& box) const {
    if (!std::isfinite(box.left + box.right + box.top + box.bottom)) return false;
    const CellRange range = cellRange(box);
    for (long long column = range.firstColumn; column <= range.lastColumn; ++column) {
        for (long long row = range.firstRow; row <= range.lastRow; ++row) {
            const auto found = cells_.find(cellKey(column, row));
            if (found == cells_.end()) continue;
            for (const std::size_t index : found->second)
                if (boxesOverlap(box, taken_[index])) return true;
        }
    }
    return false;
}

void LabelPlacer::take(const SvgBox& box) {
    if (!std::isfinite(box.left + box.right + box.top + box.bottom)) return;
    const std::size_t index = taken_.size();
    taken_.push_back(box);
    const CellRange range = cellRange(box);
    for (long long column = range.firstColumn; column <= range.lastColumn; ++column)
        for (long long row = range.firstRow; row <= range.lastRow; ++row)
            cells_[cellKey(column, row)].push_back(index);
}

// Clamped to the cells of the bounds and one ring round them: two boxes that overlap share a
// cell even when they lie outside the bounds, and a box far away costs no more than one inside.
LabelPlacer::CellRange LabelPlacer::cellRange(const SvgBox& box) const {
    const auto cell = [](double pixels, double low, double high) {
        const double clamped = std::min(std::max(pixels, low - kCellSize), high + kCellSize);
        return static_cast<long long>(std::floor(clamped / kCellSize));
    };
    return {cell(box.left, bounds_.left, bounds_.right), cell(box.right, bounds_.left, bounds_.right),
            cell(box.top, bounds_.top, bounds_.bottom),
            cell(box.bottom, bounds_.top, bounds_.bottom)};
}

long long LabelPlacer::cellKey(long long column, long long row) {
    return column * 1000003LL + row;  // a collision only costs a box comparison
}

}  // namespace tq::cpl::msn
