#include "cli/kestrava_plan/sinks/picture/route_svg.h"

#include <algorithm>
#include <cmath>

#include "cli/kestrava_plan/run_error.h"
#include "cli/kestrava_plan/sinks/picture/svg_labels.h"
#include "cli/kestrava_plan/sinks/picture/svg_panel.h"
#include "cli/kestrava_plan/sinks/picture/svg_profile.h"

namespace tq::cpl::msn {
namespace {

const double kPanelSize = 560.0;    // pixels, width and height of a panel
const double kProfileHeight = 220.0;  // pixels under a panel for its terrain profile
const double kLegendHeight = 34.0;  // pixels above the panels for one row of the legend
const double kLegendRow = 18.0;     // pixels more for each further row
const double kLegendLeft = 12.0;    // pixels from the picture's edges to the legend
const double kLegendBaseline = 22.0;  // pixels down to the first row's baseline
const double kLegendFontSize = 13.0;  // pixels, the font size of its words
const double kSwatchGap = 6.0;        // pixels between a sample and its words
const double kEntryGap = 16.0;        // pixels between entries
const double kNoteHeight = 22.0;    // pixels for the line on targets not drawn
const double kLeastWidth = 660.0;   // pixels: the legend's width
const double kLargestOverview = 2 * kPanelSize;  // pixels, the most height
const double kLeastOverview = kPanelSize * 0.75;  // pixels, the least height

const char* const kStyle = R"(<style>
text { font-family: sans-serif; font-size: 13px; fill: #222; }
.title { font-size: 15px; font-weight: bold; }
.subtitle { fill: #444; }
.failure { fill: #b00020; }
.frame { fill: #fcfcf8; stroke: #999; stroke-width: 1; }
.stripe { fill: none; stroke: #1f5fbf; stroke-width: 3; stroke-linejoin: round; }
.turn { fill: none; stroke: #e07b00; stroke-width: 2; stroke-linejoin: round; }
.arrow { fill: #102a55; }
.action-point { fill: #fff; stroke: #1f5fbf; stroke-width: 1.2; }
.start { fill: #2e9e44; stroke: #fff; stroke-width: 1.5; }
.end { fill: #b00020; stroke: #fff; stroke-width: 1.5; }
.shape { fill: none; stroke: #8a8a8a; stroke-width: 1.5; stroke-dasharray: 2 3; }
.axis { fill: none; stroke: #777; stroke-width: 1; stroke-dasharray: 6 4; }
.tower path { fill: #111; }
.anchor path { fill: #c2188b; }
.marker-label { font-size: 12px; font-weight: bold; }
.marker-label, .title, .subtitle, .failure, .target-label, .scale-bar text {
  paint-order: stroke; stroke: #fff; stroke-width: 3px; stroke-linejoin: round; }
.overview .planned { fill: #1f5fbf; stroke: #fff; stroke-width: 1; }
.overview .failed { fill: none; stroke: #b00020; stroke-width: 2.2; stroke-linecap: round; }
.target-label { font-size: 11px; }
.scale-bar line { stroke: #222; stroke-width: 2; }
.conductor { fill: none; stroke: #6a3d9a; stroke-width: 1.5; }
.no-fly { fill: #b00020; fill-opacity: 0.12; stroke: #b00020; stroke-width: 1; stroke-dasharray: 4 2; }
.conductor-name, .no-fly-name { font-size: 10px; fill: #555; }
.north-arrow path { fill: #222; }
.north-arrow text { font-weight: bold; }
</style>
)";

// One entry of the legend: a sample of what is drawn, `swatch` pixels wide, and its words.
struct LegendEntry {
    std::string swatch;  ///< markup drawn with the baseline at y 0, from x 0
    double swatchWidth;
    const char* words;
};

std::vector<LegendEntry> legendEntries(bool sorties) {
    std::vector<LegendEntry> entries = {
        {"<line class=\"stripe\" x1=\"0\" y1=\"-4\" x2=\"28\" y2=\"-4\"/>", 28.0,
         "stripe (between action points)"},
        {"<line class=\"turn\" x1=\"0\" y1=\"-4\" x2=\"28\" y2=\"-4\"/>", 28.0,
         "turn or other leg"},
        {"<path class=\"arrow\" d=\"M5,0 L-6,-5 L-3,0 L-6,5 Z\" transform=\"translate(6,-4)\"/>",
         12.0, "direction of flight"},
        {"<circle class=\"start\" cx=\"6\" cy=\"-4\" r=\"6\"/>", 12.0, "start"},
        {"<rect class=\"end\" x=\"0\" y=\"-9\" width=\"10\" height=\"10\"/>", 10.0, "end"}};
    if (sorties) {
        const std::string colour = sortieColour(1);
        entries.push_back({"<line x1=\"0\" y1=\"-4\" x2=\"28\" y2=\"-4\" stroke=\"" + colour +
                               "\" stroke-width=\"1.5\"/>",
                           28.0, "sortie (a colour each)"});
        entries.push_back({"<rect class=\"launch\" x=\"0\" y=\"-8\" width=\"8\" height=\"8\" "
                           "fill=\"" + colour + "\"/>",
                           8.0, "launch of a sortie"});
    }
    return entries;
}

// The legend: its entries in rows that fit `width`, none on another.
struct Legend {
    std::string markup;
    double height = kLegendHeight;
};

Legend legend(double width, bool sorties) {
    Legend made;
    made.markup = "<g class=\"legend\">";
    double x = kLegendLeft;
    double y = kLegendBaseline;
    for (const LegendEntry& entry : legendEntries(sorties)) {
        const SvgBox words = textBox({}, entry.words, kLegendFontSize, TextAnchor::Start);
        const double entryWidth = entry.swatchWidth + kSwatchGap + words.right;
        if (x > kLegendLeft && x + entryWidth > width - kLegendLeft) {
            x = kLegendLeft;
            y += kLegendRow;
        }
        made.markup += "<g transform=\"translate(" + svgNumber(x) + "," + svgNumber(y) + ")\">" +
                       entry.swatch + "<text x=\"" + svgNumber(entry.swatchWidth + kSwatchGap) +
                       "\" y=\"0\">" + entry.words + "</text></g>";
        x += entryWidth + kEntryGap;
    }
    made.markup += "</g>\n";
    made.height = y - kLegendBaseline + kLegendHeight;
    return made;
}

std::string header(double width, double height) {
    const std::string w = std::to_string(static_cast<int>(width));
    const std::string h = std::to_string(static_cast<int>(height));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
}

// The profile under a panel, or a line saying why there is none.
std::string profileUnder(const PlannedTarget& planned) {
    const std::string place = "<g transform=\"translate(0," + std::to_string(kPanelSize) + ")\">";
    if (planned.terrain.profile)
        return place +
               drawProfile(*planned.terrain.profile,
                           PanelBox{0.0, 0.0, kPanelSize, kProfileHeight},
                           planned.obstacles.beside.empty() ? nullptr
                                                            : &planned.obstacles.beside) +
               "</g>";
    return place + "<text class=\"subtitle\" x=\"12\" y=\"24\">no terrain profile: the target has "
                   "no route</text></g>";
}

}  // namespace

SvgPicture::SvgPicture(std::size_t maxPanels, bool profiles)
    : maxPanels_(maxPanels), profiles_(profiles) {}

void SvgPicture::add(const PlannedTarget& planned) {
    ++targets_;
    overview_.add(planned);
    const bool failed = std::string(planned.status()) != "ok";
    if (panels_.size() >= maxPanels_) {
        // A failed target takes the panel of the last planned one drawn.
        const auto lastPlanned = std::find_if(panels_.rbegin(), panels_.rend(),
                                              [](const Panel& panel) { return !panel.failed; });
        if (!failed || lastPlanned == panels_.rend()) return;
        panels_.erase(std::next(lastPlanned).base());
    }
    const bool obstacles = !obstacles_.conductors.empty() || !obstacles_.zones.empty();
    std::string panel = drawPanel(planned, PanelBox{0.0, 0.0, kPanelSize, kPanelSize},
                                  obstacles ? &obstacles_ : nullptr);
    if (profiles_) panel += profileUnder(planned);
    panels_.push_back({failed, std::move(panel)});
}

std::string SvgPicture::document() const {
    const std::size_t count = std::max<std::size_t>(panels_.size(), 1);
    const auto columns = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const std::size_t rows = panels_.empty() ? 0 : (count + columns - 1) / columns;
    const std::size_t undrawn = targets_ - panels_.size();
    const double width = std::max(columns * kPanelSize, kLeastWidth);
    // As wide as the picture; as high as the targets' spread needs, within limits.
    const double overviewHeight = std::clamp(
        width * overview_.aspect() + kSvgTitleHeight + kSvgFooterHeight, kLeastOverview,
        std::min(width, kLargestOverview));
    const Legend drawnLegend = legend(width, overview_.hasSorties());
    const double top = drawnLegend.height + (undrawn > 0 ? kNoteHeight : 0.0);
    const double panelsTop = top + overviewHeight;
    const double cellHeight = kPanelSize + (profiles_ ? kProfileHeight : 0.0);
    const double height = panelsTop + rows * cellHeight;
    std::string text = header(width, height) + kStyle;
    if (profiles_) text += "<style>\n" + profileStyle() + "</style>\n";
    text += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n" + drawnLegend.markup;
    if (undrawn > 0)
        text += "<text class=\"more\" x=\"12\" y=\"" + std::to_string(drawnLegend.height + 14.0) +
                "\">" + std::to_string(undrawn) + " more targets not drawn (" +
                std::to_string(panels_.size()) + " of " + std::to_string(targets_) +
                " are, the failed ones first)</text>\n";
    text += overview_.draw(PanelBox{0.0, top, width, overviewHeight});
    std::size_t cell = 0;
    for (const bool failedPass : {true, false}) {
        for (const Panel& panel : panels_) {
            if (panel.failed != failedPass) continue;
            const double x = static_cast<double>(cell % columns) * kPanelSize;
            const double y = panelsTop + static_cast<double>(cell / columns) * cellHeight;
            text += "<g transform=\"translate(" + std::to_string(x) + "," + std::to_string(y) +
                    ")\">" + panel.markup + "</g>\n";
            ++cell;
        }
    }
    return text + "</svg>\n";
}

void SvgPicture::write(const OutputFile& file) const { file.write(document()); }

std::string svgDocument(const std::vector<PlannedTarget>& planned) {
    SvgPicture picture(planned.size());
    for (const PlannedTarget& target : planned) picture.add(target);
    return picture.document();
}

}  // namespace tq::cpl::msn
