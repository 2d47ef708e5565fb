#pragma once

// Where text labels go in the picture: beside their mark, off the route lines and off each
// other. Text size is estimated from its characters (no font is at hand), generously.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/kestrava_plan/sinks/picture/svg_draw.h"

namespace tq::cpl::msn {

/// A rectangle in SVG pixels, y downwards.
struct SvgBox {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

/// True when the two boxes share more than an edge.
bool boxesOverlap(const SvgBox& a, const SvgBox& b);

/// True when the segment from `a` to `b` has a point inside `box` or on its edge.
bool segmentTouchesBox(const SvgPoint& a, const SvgPoint& b, const SvgBox& box);

/// How a text's x relates to it, as SVG's text-anchor says.
enum class TextAnchor { Start, Middle, End };

/// The value of text-anchor for `anchor`.
const char* textAnchorName(TextAnchor anchor);

/// The box that one line of `text` (UTF-8, unescaped) at `fontSize` pixels takes when drawn at
/// `at` (x by `anchor`, y its baseline): 0.62 em a character, wider ones 1 em; 0.8 em above
/// the baseline, 0.25 em below it.
SvgBox textBox(const SvgPoint& at, const std::string& text, double fontSize, TextAnchor anchor);

/// `text` broken into lines that each fit `width` pixels at `fontSize` (by textBox): at spaces,
/// and inside a word only where the word alone is wider. Joined with single spaces (none
/// where a word was cut), the lines give the text back with its runs of spaces made one.
std::vector<std::string> wrapText(const std::string& text, double fontSize, double width);

/// A label's chosen place, relative to its mark.
struct LabelPlacement {
    SvgPoint offset;                       ///< the text's x and baseline, from the mark
    TextAnchor anchor = TextAnchor::Start;
    SvgBox box;                            ///< the text's box in the picture
    bool clear = false;                    ///< off every line, label and box, inside the bounds
};

/// Places labels one after another so that they keep off the lines given to it, the boxes and
/// marks given to it, the labels placed before them and the outside of `bounds`, and so that
/// each stays next to its own mark: a place nearer to another mark than to its own is not
/// clear. A label tries places around its mark (above-right first, then right, left, above,
/// below and the corners, near and then farther out) and takes the first clear one; with none
/// clear, the one that weighs least: each route line crossed weighs most, then lying outside
/// the bounds, then lying nearer another mark, then lying on a label or marker, then each other
/// line crossed.
class LabelPlacer {
public:
    /// Labels are to stay inside `bounds`.
    explicit LabelPlacer(const SvgBox& bounds);

    /// A polyline that labels keep off; crossing a route line weighs most.
    void addLine(const std::vector<SvgPoint>& points, bool route);
    /// A box that labels keep off, such as a marker.
    void addBox(const SvgBox& box);
    /// A mark that labels keep off (`radius` pixels around `centre`) and that no other mark's
    /// label may lie nearer to than to its own.
    void addMark(const SvgPoint& centre, double radius);
    /// The place of `text` by its mark at `mark` (taking `markRadius` pixels around it), which
    /// later labels keep off.
    LabelPlacement place(const SvgPoint& mark, double markRadius, const std::string& text,
                         double fontSize);
    /// The place of `text` when some place is clear (and then later labels keep off it);
    /// nothing is taken otherwise.
    std::optional<LabelPlacement> placeIfClear(const SvgPoint& mark, double markRadius,
                                               const std::string& text, double fontSize);
    /// The places tried for a label of `text`, in order, relative to the mark.
    static std::vector<LabelPlacement> candidates(double markRadius, const std::string& text,
                                                  double fontSize);

private:
    struct Segment {
        SvgPoint a;
        SvgPoint b;
        bool route;
    };

    LabelPlacement best(const SvgPoint& mark, double markRadius, const std::string& text,
                        double fontSize) const;
    double cost(const SvgBox& box, const SvgPoint& mark, double markRadius) const;
    bool nearerAnotherMark(const SvgBox& box, const SvgPoint& mark, double markRadius) const;
    bool overlapsTaken(const SvgBox& box) const;
    void take(const SvgBox& box);

    struct CellRange {
        long long firstColumn, lastColumn, firstRow, lastRow;
    };
    CellRange cellRange(const SvgBox& box) const;
    static long long cellKey(long long column, long long row);

    SvgBox bounds_;
    std::vector<Segment> segments_;
    std::vector<SvgBox> taken_;
    struct Mark {
        SvgPoint centre;
        double radius;
    };
    std::vector<Mark> marks_;
    /// Indices into marks_ by grid cell.
    std::unordered_map<long long, std::vector<std::size_t>> markCells_;
    /// Indices into taken_ by grid cell, so that many labels are checked against their
    /// neighbours only.
    std::unordered_map<long long, std::vector<std::size_t>> cells_;
};

}  // namespace tq::cpl::msn
