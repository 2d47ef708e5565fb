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
const double kStrayCost = 400.0;         // a label nearer another mark names the wrong one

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

// Pixels from the box to the edge of a round mark; 0 where they touch.
double gapToMark(const SvgBox& box, const SvgPoint& centre, double radius) {
    const double dx = std::max({box.left - centre.x, 0.0, centre.x - box.right});
    const double dy = std::max({box.top - centre.y, 0.0, centre.y - box.bottom});
    return std::max(std::hypot(dx, dy) - radius, 0.0);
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

namespace {

double textWidth(const std::string& text, double fontSize) {
    const SvgBox box = textBox({}, text, fontSize, TextAnchor::Start);
    return box.right - box.left;
}

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A word too wide for a line, cut between characters into pieces that fit (at least one
// character each).
std::vector<std::string> splitWord(const std::string& word, double fontSize, double width) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < word.size();) {
        std::size_t next = i + 1;
        while (next < word.size() && continuesCharacter(word[next])) ++next;
        const std::string character = word.substr(i, next - i);
        if (!pieces.back().empty() && textWidth(pieces.back() + character, fontSize) > width)
            pieces.emplace_back();
        pieces.back() += character;
        i = next;
    }
    return pieces;
}

}  // namespace

std::vector<std::string> wrapText(const std::string& text, double fontSize, double width) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        const std::size_t end = std::min(text.find(' ', start), text.size());
        at = end;
        const std::string word = text.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (textWidth(longer, fontSize) <= width) {
            line = longer;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line.clear();
        std::vector<std::string> pieces = splitWord(word, fontSize, width);
        line = pieces.back();
        pieces.pop_back();
        lines.insert(lines.end(), pieces.begin(), pieces.end());
    }
    if (!line.empty() || lines.empty()) lines.push_back(line);
    return lines;
}

LabelPlacer::LabelPlacer(const SvgBox& bounds) : bounds_(bounds) {}

void LabelPlacer::addLine(const std::vector<SvgPoint>& points, bool route) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        segments_.push_back({points[i], points[i + 1], route});
}

void LabelPlacer::addBox(const SvgBox& box) { take(box); }

void LabelPlacer::addMark(const SvgPoint& centre, double radius) {
    const SvgBox box{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius};
    take(box);
    if (!std::isfinite(box.left + box.right + box.top + box.bottom)) return;
    const CellRange range = cellRange(box);
    for (long long column = range.firstColumn; column <= range.lastColumn; ++column)
        for (long long row = range.firstRow; row <= range.lastRow; ++row)
            markCells_[cellKey(column, row)].push_back(marks_.size());
    marks_.push_back({centre, radius});
}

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
        const double c = cost(place.box, mark, markRadius);
        if (i == 0 || c < lowest) {
            chosen = place;
            lowest = c;
        }
        if (c == 0.0) break;
    }
    chosen.clear = lowest == 0.0;
    return chosen;
}

double LabelPlacer::cost(const SvgBox& box, const SvgPoint& mark, double markRadius) const {
    double total = inside(box, bounds_) ? 0.0 : kOutsideCost;
    for (const Segment& s : segments_)
        if (segmentTouchesBox(s.a, s.b, box))
            total += s.route ? kRouteCrossingCost : kLineCrossingCost;
    if (overlapsTaken(box)) total += kLabelOverlapCost;
    if (nearerAnotherMark(box, mark, markRadius)) total += kStrayCost;
    return total;
}

// Only the marks within the label's own gap can be nearer, so only their cells are searched.
bool LabelPlacer::nearerAnotherMark(const SvgBox& box, const SvgPoint& mark,
                                    double markRadius) const {
    if (marks_.empty() || !std::isfinite(box.left + box.right + box.top + box.bottom))
        return false;
    const double own = gapToMark(box, mark, markRadius);
    const CellRange range =
        cellRange({box.left - own, box.top - own, box.right + own, box.bottom + own});
    for (long long column = range.firstColumn; column <= range.lastColumn; ++column) {
        for (long long row = range.firstRow; row <= range.lastRow; ++row) {
            const auto found = markCells_.find(cellKey(column, row));
            if (found == markCells_.end()) continue;
            for (const std::size_t index : found->second) {
                const Mark& other = marks_[index];
                // A mark drawn on the label's own (a launch at its target) is the same place.
                const double apart = std::hypot(other.centre.x - mark.x, other.centre.y - mark.y);
                if (apart > std::max(other.radius, markRadius) &&
                    gapToMark(box, other.centre, other.radius) < own)
                    return true;
            }
        }
    }
    return false;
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
