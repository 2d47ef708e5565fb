// The SVG picture of a batch: the overview marks every target to scale, failed ones apart, and
// labels only as many as fit; labels in the route panels keep off the route lines; names show
// in titles and tooltips; the document is well-formed XML.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <expat.h>
#include <gtest/gtest.h>
#include <GeographicLib/Geodesic.hpp>

#include "cli/kestrava_plan/sinks/picture/route_svg.h"
#include "cli/kestrava_plan/sinks/picture/svg_labels.h"
#include "cli/kestrava_plan/sinks/picture/svg_overview.h"
#include "cli/kestrava_plan/sorties/sortie_stage.h"
#include "fuzz/text_checks.h"

namespace tq::cpl::msn {
namespace {

using fuzz::xmlProblem;

// ---- Reading the picture back ----

struct DrawnText {
    std::string section;  ///< "overview", or the data-target of the panel it is in
    std::string cssClass;
    std::string content;
    std::string tooltip;  ///< the <title> of the group around it
    SvgPoint at;
    TextAnchor anchor = TextAnchor::Start;
};

struct DrawnLine {
    std::string section;
    std::string cssClass;
    std::vector<SvgPoint> points;
};

struct DrawnMark {
    std::string cssClass;  ///< "planned" or "failed"
    std::string target;
    SvgPoint at;
};

struct DrawnSquare {
    std::string cssClass;
    SvgBox box;
};

struct Picture {
    std::string problem;  ///< why it is not well-formed; "" when it is
    std::vector<DrawnText> texts;
    std::vector<DrawnText> legend;      ///< the legend's texts
    std::vector<DrawnSquare> launches;  ///< the overview's launch squares
    std::vector<DrawnSquare> legendSquares;
    std::vector<DrawnLine> lines;
    std::vector<DrawnMark> marks;
    std::map<std::string, std::string> overview;  ///< the overview group's attributes
    /// Where the panels' markers are, by "SECTION/CLASS" (tower, anchor, start, end).
    std::map<std::string, SvgPoint> markers;
};

std::vector<double> numbersIn(const std::string& text) {
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',' || c == '(' || c == ')' || std::isalpha(static_cast<unsigned char>(c)))
            c = ' ';
    std::istringstream in(spaced);
    std::vector<double> numbers;
    for (double value = 0.0; in >> value;) numbers.push_back(value);
    return numbers;
}

// Reads texts (with their translation and tooltip), polylines and overview marks by expat.
class PictureReader {
public:
    explicit PictureReader(const std::string& document) {
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                        XML_ParserFree);
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &PictureReader::start, &PictureReader::end);
        XML_SetCharacterDataHandler(parser.get(), &PictureReader::characters);
        frames_.push_back(Frame{});
        if (XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()),
                      XML_TRUE) != XML_STATUS_OK)
            picture_.problem = XML_ErrorString(XML_GetErrorCode(parser.get()));
    }

    const Picture& picture() const { return picture_; }

private:
    struct Frame {
        SvgPoint offset;
        std::string section;
        std::string tooltip;
        bool legend = false;
    };

    static void XMLCALL start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<PictureReader*>(data);
        std::map<std::string, std::string> a;
        for (const XML_Char** p = attributes; p[0]; p += 2) a[p[0]] = p[1];
        self->open(name, a);
    }

    static void XMLCALL end(void* data, const XML_Char* name) {
        static_cast<PictureReader*>(data)->close(name);
    }

    static void XMLCALL characters(void* data, const XML_Char* text, int length) {
        auto* self = static_cast<PictureReader*>(data);
        if (self->inTitle_)
            self->title_.append(text, static_cast<std::size_t>(length));
        else if (self->text_)
            self->text_->content.append(text, static_cast<std::size_t>(length));
    }

    void open(const std::string& name, std::map<std::string, std::string>& a) {
        Frame frame = frames_.back();
        frame.tooltip.clear();
        if (a["class"] == "panel") frame.section = a["data-target"];
        if (a["class"] == "legend") frame.legend = true;
        if (a["class"] == "overview") {
            frame.section = "overview";
            picture_.overview = a;
        }
        const std::vector<double> moved = numbersIn(a["transform"]);
        if (a["transform"].rfind("translate(", 0) == 0 && moved.size() >= 2)
            frame.offset = {frame.offset.x + moved[0], frame.offset.y + moved[1]};
        frames_.push_back(frame);
        if (name == "rect" && !a["width"].empty() && a["width"].back() != '%')
            openSquare(a);
        if (frame.legend) {
            if (name == "text") openText(a);
            return;
        }
        openMarker(name, a);
        if (name == "title") {
            inTitle_ = true;
            title_.clear();
        } else if (name == "text") {
            openText(a);
        } else if (name == "polyline") {
            std::vector<SvgPoint> line = points(numbersIn(a["points"]));
            for (SvgPoint& p : line) p = {p.x + frame.offset.x, p.y + frame.offset.y};
            picture_.lines.push_back({frame.section, a["class"], line});
        } else if (a["class"] == "planned" || a["class"] == "failed") {
            openMark(name, a);
        }
    }

    void openText(std::map<std::string, std::string>& a) {
        const Frame& frame = frames_.back();
        legendText_ = frame.legend;
        text_.emplace();
        text_->section = frame.section;
        text_->cssClass = a["class"];
        text_->tooltip = frames_[frames_.size() - 2].tooltip;
        text_->at = {frame.offset.x + std::stod(a["x"]), frame.offset.y + std::stod(a["y"])};
        text_->anchor = a["text-anchor"] == "end"      ? TextAnchor::End
                        : a["text-anchor"] == "middle" ? TextAnchor::Middle
                                                       : TextAnchor::Start;
    }

    void openSquare(std::map<std::string, std::string>& a) {
        const Frame& frame = frames_.back();
        const double x = frame.offset.x + std::stod(a["x"].empty() ? "0" : a["x"]);
        const double y = frame.offset.y + std::stod(a["y"].empty() ? "0" : a["y"]);
        const DrawnSquare square{a["class"],
                                 {x, y, x + std::stod(a["width"]), y + std::stod(a["height"])}};
        if (frame.legend)
            picture_.legendSquares.push_back(square);
        else if (a["class"] == "launch")
            picture_.launches.push_back(square);
    }

    // A panel's tower and anchor are groups translated to them; its start a circle, its end a
    // square 8 pixels wide.
    void openMarker(const std::string& name, std::map<std::string, std::string>& a) {
        const Frame& frame = frames_.back();
        const std::string& cssClass = a["class"];
        if (frame.section.empty() || frame.section == "overview") return;
        const std::string key = frame.section + "/" + cssClass;
        if (name == "g" && (cssClass == "tower" || cssClass == "anchor"))
            picture_.markers[key] = frame.offset;
        if (name == "circle" && cssClass == "start")
            picture_.markers[key] = {frame.offset.x + std::stod(a["cx"]),
                                     frame.offset.y + std::stod(a["cy"])};
        if (name == "rect" && cssClass == "end")
            picture_.markers[key] = {frame.offset.x + std::stod(a["x"]) + 4.0,
                                     frame.offset.y + std::stod(a["y"]) + 4.0};
    }

    // A circle's centre, or the middle of a cross's four ends.
    void openMark(const std::string& name, std::map<std::string, std::string>& a) {
        const Frame& frame = frames_.back();
        SvgPoint at{std::stod(a["cx"].empty() ? "0" : a["cx"]),
                    std::stod(a["cy"].empty() ? "0" : a["cy"])};
        if (name == "path") {
            const std::vector<SvgPoint> ends = points(numbersIn(a["d"]));
            at = {};
            for (const SvgPoint& p : ends)
                at = {at.x + p.x / static_cast<double>(ends.size()),
                      at.y + p.y / static_cast<double>(ends.size())};
        }
        picture_.marks.push_back(
            {a["class"], a["data-target"], {frame.offset.x + at.x, frame.offset.y + at.y}});
    }

    void close(const std::string& name) {
        frames_.pop_back();
        if (name == "title") {
            inTitle_ = false;
            frames_.back().tooltip = title_;
        } else if (name == "text" && text_) {
            (legendText_ ? picture_.legend : picture_.texts).push_back(*text_);
            text_.reset();
        }
    }

    static std::vector<SvgPoint> points(const std::vector<double>& numbers) {
        std::vector<SvgPoint> result;
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
            result.push_back({numbers[i], numbers[i + 1]});
        return result;
    }

    Picture picture_;
    std::vector<Frame> frames_;
    std::optional<DrawnText> text_;
    bool legendText_ = false;
    bool inTitle_ = false;
    std::string title_;
};

Picture readPicture(const std::string& document) { return PictureReader(document).picture(); }

double fontSize(const std::string& cssClass) {
    if (cssClass == "title") return 15.0;
    if (cssClass == "marker-label") return 12.0;
    if (cssClass == "target-label") return 11.0;
    return 13.0;
}

SvgBox boxOf(const DrawnText& text) {
    return textBox(text.at, text.content, fontSize(text.cssClass), text.anchor);
}

// Whether the segment comes into the box, by points every tenth of a pixel along it: a check
// independent of the placer's clipping.
bool sampledSegmentTouches(const SvgPoint& a, const SvgPoint& b, const SvgBox& box) {
    const int steps = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) * 10.0));
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
        if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return true;
    }
    return false;
}

bool lineTouches(const std::vector<SvgPoint>& line, const SvgBox& box) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (sampledSegmentTouches(line[i], line[i + 1], box)) return true;
    return false;
}

std::vector<const DrawnMark*> marksOf(const Picture& picture, const std::string& target) {
    std::vector<const DrawnMark*> found;
    for (const DrawnMark& mark : picture.marks)
        if (mark.target == target) found.push_back(&mark);
    return found;
}

// Pixels from a box to the edge of a round mark, 0 where they touch.
double gapToMark(const SvgBox& box, const SvgPoint& centre, double radius) {
    const double dx = std::max({box.left - centre.x, 0.0, centre.x - box.right});
    const double dy = std::max({box.top - centre.y, 0.0, centre.y - box.bottom});
    return std::max(std::hypot(dx, dy) - radius, 0.0);
}

// The failure lines of a panel's title, in order.
std::vector<const DrawnText*> failureLines(const Picture& picture, const std::string& section) {
    std::vector<const DrawnText*> lines;
    for (const DrawnText& text : picture.texts)
        if (text.section == section && text.cssClass == "failure") lines.push_back(&text);
    return lines;
}

std::string joined(const std::vector<const DrawnText*>& lines) {
    std::string text;
    for (const DrawnText* line : lines) text += (text.empty() ? "" : " ") + line->content;
    return text;
}

// ---- Targets ----

Coordinate coordinate(double lon, double lat) { return Coordinate{lon, lat, 500.0, kDefaultMeasure}; }

Coordinate moved(const Coordinate& from, double azimuth, double metres) {
    double lat = 0.0, lon = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, azimuth, metres, lat,
                                            lon);
    return coordinate(lon, lat);
}

PlannedTarget pointTarget(const std::string& id, const Coordinate& anchor) {
    PlannedTarget planned;
    planned.id = id;
    planned.target.shape() = Geometry(GeometryType::PointZM, {anchor});
    return planned;
}

std::string documentOf(PlannedTarget planned) {
    std::vector<PlannedTarget> targets;
    targets.push_back(std::move(planned));
    return svgDocument(targets);
}

void addRoute(PlannedTarget& planned, const std::vector<Coordinate>& points) {
    Route route = planned.plan.path();
    for (const Coordinate& c : points) route.append(Actpoint(c, 0, 0, EulerAngles{}, -1, Coordinate{}));
}

// ---- The overview ----

const Coordinate kZurich = coordinate(8.55, 47.37);

std::smatch firstMatch(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    std::regex_search(text, match, pattern);
    return match;
}

// 30 targets, every 7th failed, the picture holding 4 panels: the overview has a mark for each,
// crosses for the failed and dots for the others; the 4 failed ones have the panels.
TEST(Overview, MarksEveryTargetAlsoBeyondThePanelsAndFailedOnesApart) {
    SvgPicture picture(4);
    std::set<std::string> failed;
    for (int i = 0; i < 30; ++i) {
        PlannedTarget planned = pointTarget(std::to_string(i), moved(kZurich, 12.0 * i, 40.0 * i));
        if (i % 7 == 3) {
            planned.failure = "boom";
            failed.insert(planned.id);
        } else {
            addRoute(planned, {moved(kZurich, 12.0 * i, 40.0 * i + 30.0)});
        }
        picture.add(planned);
    }
    const std::string document = picture.document();
    const Picture read = readPicture(document);
    ASSERT_EQ(read.problem, "");
    for (int i = 0; i < 30; ++i) {
        const std::string id = std::to_string(i);
        const std::vector<const DrawnMark*> marks = marksOf(read, id);
        ASSERT_EQ(marks.size(), 1u) << "target " << id;
        EXPECT_EQ(marks[0]->cssClass, failed.count(id) ? "failed" : "planned") << "target " << id;
    }
    std::set<std::string> panels;
    for (const DrawnText& text : read.texts)
        if (text.section != "overview" && !text.section.empty()) panels.insert(text.section);
    // The failed targets take the panels first.
    EXPECT_EQ(panels, (std::set<std::string>{"3", "10", "17", "24"}));
    EXPECT_NE(document.find("26 more targets not drawn"), std::string::npos);
}

// The conductors and no-fly zones lie under the marks, drawn where they are: a conductor from
// one target's anchor to the other's passes through both marks' centres.
TEST(Overview, ConductorsAndZonesAreDrawnWhereTheyAreWithTheirNames) {
    SvgPicture picture(2);
    const Coordinate far = moved(kZurich, 90.0, 800.0);
    // A zone between the two, 22 m south of the conductor.
    const Coordinate west = moved(kZurich, 90.0, 300.0);
    const Coordinate east = moved(kZurich, 90.0, 500.0);
    picture.addObstacles(
        {{"L7 <380 kV>", {{kZurich.longitude, kZurich.latitude}, {far.longitude, far.latitude}}}},
        {{"Range", {{west.longitude, west.latitude - 0.0002},
                    {east.longitude, east.latitude - 0.0002},
                    {east.longitude, east.latitude - 0.0004}}}});
    for (const auto& [id, at] : {std::pair{"1", kZurich}, std::pair{"2", far}}) {
        PlannedTarget planned = pointTarget(id, at);
        addRoute(planned, {moved(at, 0.0, 30.0)});
        picture.add(planned);
    }
    const std::string document = picture.document();
    const Picture read = readPicture(document);
    ASSERT_EQ(read.problem, "");
    const SvgPoint a = marksOf(read, "1").at(0)->at;
    const SvgPoint b = marksOf(read, "2").at(0)->at;
    const std::string line = "<polyline class=\"conductor\" points=\"" + svgPoint(a) + " " +
                             svgPoint(b) + "\"><title>L7 &lt;380 kV&gt;</title>";
    EXPECT_NE(document.find(line), std::string::npos) << document.substr(0, 3000);
    EXPECT_NE(document.find("<polygon class=\"no-fly\""), std::string::npos);
    EXPECT_NE(document.find(">Range</text>"), std::string::npos);
    // Under the marks, and clipped to the overview's map.
    EXPECT_LT(document.find("class=\"conductor\""), document.find("class=\"marks\""));
    EXPECT_NE(document.find("clip-path=\"url(#overview-map)\""), std::string::npos);
    // Each route panel draws the conductor through its anchor, named.
    for (const char* id : {"1", "2"}) {
        const std::size_t panel = document.find(std::string("class=\"panel\" data-target=\"") + id);
        ASSERT_NE(panel, std::string::npos) << id;
        const std::size_t end = document.find("</g>\n<g", panel);
        const std::string markup = document.substr(panel, end - panel);
        EXPECT_NE(markup.find("<line class=\"conductor\""), std::string::npos) << id;
        EXPECT_NE(markup.find(">L7 &lt;380 kV&gt;</text>"), std::string::npos) << id;
    }
}

// A target whose route failed a later check (the terrain, its mission) is a failed one: a cross
// in the overview, its panel first, saying why. The overview is as wide as the picture.
TEST(Overview, RouteThatFailedALaterCheckIsDrawnAsFailed) {
    SvgPicture picture(2);
    PlannedTarget planned = pointTarget("1", kZurich);
    addRoute(planned, {moved(kZurich, 0.0, 30.0)});
    PlannedTarget terrain = pointTarget("2", moved(kZurich, 90.0, 500.0));
    addRoute(terrain, {moved(kZurich, 90.0, 530.0)});
    terrain.terrain.failure = "terrain clearance 12.3 m at 8.55, 47.37";
    PlannedTarget mission = pointTarget("3", moved(kZurich, 90.0, 1000.0));
    addRoute(mission, {moved(kZurich, 90.0, 1030.0)});
    mission.mission.failure = "no mission: --home is 97.0 km from the route, farther than 5 km";
    for (PlannedTarget* target : {&planned, &terrain, &mission}) picture.add(*target);
    const std::string document = picture.document();
    const Picture read = readPicture(document);
    ASSERT_EQ(read.problem, "");
    const std::pair<const char*, const char*> expected[] = {
        {"1", "planned"}, {"2", "failed"}, {"3", "failed"}};
    for (const auto& [id, cssClass] : expected) {
        const std::vector<const DrawnMark*> marks = marksOf(read, id);
        ASSERT_EQ(marks.size(), 1u) << "target " << id;
        EXPECT_EQ(marks[0]->cssClass, cssClass) << "target " << id;
    }
    const std::vector<std::string> panels = {"data-target=\"2\"", "data-target=\"3\""};
    EXPECT_LT(document.find(panels[0]), document.find(panels[1]));
    EXPECT_EQ(document.find("class=\"panel\" data-target=\"1\""), std::string::npos)
        << "two panels, both for the failed targets";
    EXPECT_NE(document.find("data-status=\"terrain\""), std::string::npos);
    EXPECT_NE(joined(failureLines(read, "2")).find("failed: terrain clearance 12.3 m"),
              std::string::npos);
    EXPECT_NE(joined(failureLines(read, "3"))
                  .find("failed: no mission: --home is 97.0 km from the route, farther than 5 km"),
              std::string::npos);
    EXPECT_NE(document.find("1 planned (dots), 2 failed (crosses)"), std::string::npos);
    // The overview's frame spans the picture.
    const std::smatch width = firstMatch(document, std::regex("<svg [^>]*width=\"(\\d+)\""));
    const std::smatch frame = firstMatch(
        document, std::regex("<g class=\"overview\"[^>]*>\n<rect class=\"frame\" x=\"0[.0]*\" "
                             "y=\"[0-9.]+\" width=\"([0-9.]+)\""));
    ASSERT_FALSE(width.empty());
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(std::stod(frame[1]), std::stod(width[1]));
}

// Where a target is marked: its anchor, else its tower, else its first route point; one without
// any of them is counted as without a position.
TEST(Overview, MarksTheAnchorElseTheTowerElseTheFirstRoutePoint) {
    const Coordinate anchor = kZurich, tower = moved(kZurich, 90.0, 3000.0),
                     first = moved(kZurich, 180.0, 2000.0);
    PlannedTarget withAll = pointTarget("anchor", anchor);
    withAll.target.properties()["ironTowerLocation"] =
        std::vector<double>{tower.longitude, tower.latitude, 400.0};
    addRoute(withAll, {first});
    PlannedTarget towerOnly;
    towerOnly.id = "tower";
    towerOnly.target.properties()["ironTowerLocation"] =
        std::vector<double>{tower.longitude, tower.latitude, 400.0};
    addRoute(towerOnly, {first});
    PlannedTarget routeOnly;
    routeOnly.id = "route";
    addRoute(routeOnly, {first});
    PlannedTarget nothing;
    nothing.id = "nothing";
    nothing.failure = "no shape";
    std::vector<PlannedTarget> targets;
    for (PlannedTarget* planned : {&withAll, &towerOnly, &routeOnly, &nothing})
        targets.push_back(std::move(*planned));
    const std::string document = svgDocument(targets);
    const Picture read = readPicture(document);
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(marksOf(read, "anchor").size(), 1u);
    ASSERT_EQ(marksOf(read, "tower").size(), 1u);
    ASSERT_EQ(marksOf(read, "route").size(), 1u);
    EXPECT_TRUE(marksOf(read, "nothing").empty());
    const SvgPoint a = marksOf(read, "anchor")[0]->at, t = marksOf(read, "tower")[0]->at,
                   r = marksOf(read, "route")[0]->at;
    const double metresPerPixel = std::stod(read.overview.at("data-metres-per-pixel"));
    EXPECT_NEAR((t.x - a.x) * metresPerPixel, 3000.0, 5.0);  // east
    EXPECT_NEAR((r.y - a.y) * metresPerPixel, 2000.0, 5.0);  // south, y downwards
    EXPECT_NE(document.find("1 without a position"), std::string::npos);
}

struct ScaleCase {
    const char* name;
    Coordinate from;
    double azimuth;
    double metres;
    const char* projection;
    double tolerance;  ///< of the distance, relative
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

const ScaleCase kScaleCases[] = {
    {"1 km north-east", kZurich, 60.0, 1000.0, "local", 1e-4},
    {"40 km south-west", kZurich, 225.0, 40000.0, "local", 1e-4},
    {"3 km east across 180 degrees", coordinate(179.99, -16.5), 90.0, 3000.0, "local", 1e-4},
    {"far north", coordinate(10.0, 80.0), 30.0, 20000.0, "local", 1e-4},
    {"800 km north", coordinate(2.0, 40.0), 0.0, 800000.0, "equirectangular", 1e-3},
    {"800 km east", kZurich, 90.0, 800000.0, "equirectangular", 1e-2},
    {"1500 km east across 180 degrees", coordinate(170.0, -40.0), 80.0, 1500000.0,
     "equirectangular", 2e-2},
};

class OverviewScale : public ::testing::TestWithParam<ScaleCase> {};

// Two targets a known geodesic distance apart are that far apart by the overview's scale, in
// the direction of the geodesic at its middle, north up.
TEST_P(OverviewScale, TwoTargetsAreTheirDistanceApart) {
    const ScaleCase& c = GetParam();
    const Coordinate to = moved(c.from, c.azimuth, c.metres);
    std::vector<PlannedTarget> planned;
    planned.push_back(pointTarget("a", c.from));
    planned.push_back(pointTarget("b", to));
    const Picture read = readPicture(svgDocument(planned));
    ASSERT_EQ(read.problem, "");
    EXPECT_EQ(read.overview.at("data-projection"), c.projection);
    const double metresPerPixel = std::stod(read.overview.at("data-metres-per-pixel"));
    ASSERT_EQ(marksOf(read, "a").size(), 1u);
    ASSERT_EQ(marksOf(read, "b").size(), 1u);
    const SvgPoint a = marksOf(read, "a")[0]->at, b = marksOf(read, "b")[0]->at;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Marks are written to 0.01 pixel.
    const double pixelError = 0.02 * metresPerPixel;
    EXPECT_NEAR(std::hypot(dx, dy) * metresPerPixel, c.metres, c.metres * c.tolerance + pixelError);
    double midLat = 0.0, midLon = 0.0, midAzimuth = 0.0;
    GeographicLib::Geodesic::WGS84().Direct(c.from.latitude, c.from.longitude, c.azimuth,
                                            c.metres / 2.0, midLat, midLon, midAzimuth);
    const double drawn = std::atan2(dx, -dy) * 180.0 / M_PI;
    EXPECT_NEAR(std::remainder(drawn - midAzimuth, 360.0), 0.0, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverviewScale, ::testing::ValuesIn(kScaleCases));

struct LabelCountCase {
    const char* name;
    int columns;
    int rows;
    double spacing;  ///< metres between neighbours
    int failEvery;   ///< every target whose number is a multiple of this fails; 0 for none
    bool all;        ///< every target labelled
};

void PrintTo(const LabelCountCase& c, std::ostream* os) { *os << c.name; }

const LabelCountCase kLabelCountCases[] = {
    {"300 spread out", 20, 15, 5000.0, 0, true},
    {"2000 crowded", 50, 40, 400.0, 0, false},
    {"power line of 2000 towers, 40 failed", 2000, 1, 250.0, 50, false},
    {"6000 crowded", 100, 60, 30.0, 0, false},
};

class OverviewLabels : public ::testing::TestWithParam<LabelCountCase> {};

bool isFailed(const LabelCountCase& c, int number) {
    return c.failEvery > 0 && number % c.failEvery == 0;
}

// Every target has its mark and every failed one its label; the other labels go only where
// they cover no other label and no mark, and the subtitle says how many there are. The marks
// are drawn over the labels, so that a label's outline never hides a tower.
TEST_P(OverviewLabels, MarksEveryTargetAndLabelsOnlyWhereTheyCoverNothing) {
    const LabelCountCase& c = GetParam();
    SvgPicture picture(1);
    std::set<std::string> failed;
    for (int row = 0; row < c.rows; ++row)
        for (int column = 0; column < c.columns; ++column) {
            const int number = row * c.columns + column;
            PlannedTarget target = pointTarget(
                std::to_string(number),
                moved(moved(kZurich, 90.0, column * c.spacing), 0.0, row * c.spacing));
            if (isFailed(c, number)) {
                target.failure = "boom";
                failed.insert(target.id);
            }
            picture.add(target);
        }
    const std::string document = picture.document();
    const Picture read = readPicture(document);
    ASSERT_EQ(read.problem, "");
    const std::size_t count = static_cast<std::size_t>(c.columns * c.rows);
    EXPECT_EQ(read.marks.size(), count);
    EXPECT_LT(document.find("<g class=\"labels\">"), document.find("<g class=\"marks\">"));
    std::vector<SvgBox> labels;
    std::set<std::string> labelled;
    for (const DrawnText& text : read.texts)
        if (text.cssClass == "target-label") {
            labels.push_back(boxOf(text));
            labelled.insert(text.content);
        }
    for (const std::string& id : failed) EXPECT_EQ(labelled.count(id), 1u) << "target " << id;
    if (c.all) {
        EXPECT_EQ(labels.size(), count);
        return;
    }
    EXPECT_LT(labels.size(), count);
    EXPECT_LE(labels.size(), SvgOverview::kAllLabels + failed.size());
    EXPECT_NE(document.find("; " + std::to_string(labels.size()) + " labelled"), std::string::npos);
    // Failed targets' labels go where they fit best, which may be on a crowd.
    std::vector<SvgBox> clear;
    for (const DrawnText& text : read.texts)
        if (text.cssClass == "target-label" && failed.count(text.content) == 0)
            clear.push_back(boxOf(text));
    ASSERT_GT(clear.size(), 0u);
    // Each of them next to its own mark: no other mark is nearer to it.
    std::map<std::string, SvgPoint> markAt;
    for (const DrawnMark& mark : read.marks) markAt[mark.target] = mark.at;
    for (const DrawnText& text : read.texts) {
        if (text.cssClass != "target-label" || failed.count(text.content)) continue;
        const SvgBox box = boxOf(text);
        const SvgPoint at = markAt.at(text.content);
        const double own = gapToMark(box, at, 4.0);
        for (const DrawnMark& mark : read.marks) {
            if (std::hypot(mark.at.x - at.x, mark.at.y - at.y) <= 4.0) continue;  // on its own
            ASSERT_GE(gapToMark(box, mark.at, 4.0), own - 0.05)
                << "the label of " << text.content << " is nearer the mark of " << mark.target;
        }
    }
    for (std::size_t i = 0; i < clear.size(); ++i) {
        for (std::size_t j = i + 1; j < labels.size() && j < clear.size(); ++j)
            ASSERT_FALSE(boxesOverlap(clear[i], clear[j])) << "labels " << i << " and " << j;
        for (const DrawnMark& mark : read.marks)
            ASSERT_FALSE(boxesOverlap(clear[i], {mark.at.x - 4, mark.at.y - 4, mark.at.x + 4,
                                                 mark.at.y + 4}))
                << "label " << i << " on the mark of target " << mark.target;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OverviewLabels, ::testing::ValuesIn(kLabelCountCases));

// A long id and name are kept cut: the overview's label and tooltip stay short whatever the
// input holds.
TEST(Overview, KeepsIdsAndNamesCut) {
    PlannedTarget planned = pointTarget(std::string(5000, '7'), kZurich);
    planned.name = std::string(20000, 'n');
    const Picture read = readPicture(documentOf(std::move(planned)));
    ASSERT_EQ(read.problem, "");
    bool labelled = false;
    for (const DrawnText& text : read.texts) {
        if (text.cssClass != "target-label") continue;
        labelled = true;
        EXPECT_LE(text.content.size(), SvgOverview::kIdBytes);
        EXPECT_EQ(text.content.substr(text.content.size() - 3), "\xE2\x80\xA6");
        EXPECT_LE(text.tooltip.size(), 20 + SvgOverview::kIdBytes + SvgOverview::kNameBytes);
    }
    EXPECT_TRUE(labelled);
}

// ---- Names ----

struct NameCase {
    const char* name;
    std::string inputName;                 ///< PlannedTarget::name
    std::optional<std::string> property;   ///< the "name" property
    std::string shown;                     ///< after "target 9", in title and tooltip
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const NameCase kNameCases[] = {
    {"the input's name", "Pylon 9", std::string("old name"), ": Pylon 9"},
    {"the name property without one", "", std::string("Pylon <9> & co"), ": Pylon <9> & co"},
    {"neither", "", std::nullopt, ""},
    {"bad bytes", "Z\xC3\xBCrich \xC0\xAF\x01", std::nullopt, ": Z\xC3\xBCrich \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
};

class TargetName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TargetName, ShowsInThePanelTitleAndTheOverviewTooltip) {
    const NameCase& c = GetParam();
    PlannedTarget planned = pointTarget("9", kZurich);
    planned.name = c.inputName;
    if (c.property) planned.target.properties()["name"] = CPLString(*c.property);
    addRoute(planned, {moved(kZurich, 0.0, 100.0), moved(kZurich, 90.0, 100.0)});
    const Picture read = readPicture(documentOf(std::move(planned)));
    ASSERT_EQ(read.problem, "");
    std::string title, tooltip;
    for (const DrawnText& text : read.texts) {
        if (text.section == "9" && text.cssClass == "title") title = text.content;
        if (text.cssClass == "target-label") tooltip = text.tooltip;
    }
    EXPECT_EQ(title, "target 9" + c.shown);
    EXPECT_EQ(tooltip, "target 9" + c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetName, ::testing::ValuesIn(kNameCases));

// A title too long for the panel is cut to its width and keeps the whole text as a tooltip.
TEST(PanelTitle, LongNameIsCutToThePanelAndWholeInItsTooltip) {
    PlannedTarget planned = pointTarget("9", kZurich);
    planned.name = std::string(300, 'W');
    const Picture read = readPicture(documentOf(std::move(planned)));
    ASSERT_EQ(read.problem, "");
    bool found = false;
    for (const DrawnText& text : read.texts) {
        if (text.section != "9" || text.cssClass != "title") continue;
        found = true;
        EXPECT_LE(boxOf(text).right, 560.0 - 18.0);
        EXPECT_EQ(text.tooltip, "target 9: " + std::string(300, 'W'));
    }
    EXPECT_TRUE(found);
}

struct WrapCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  ///< at 13 pixels in 100: 12 narrow characters, 7 wide
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

const std::string kWide = "\xE6\x9D\xB1";  // one character, 1 em wide

std::string repeated(const std::string& text, int times) {
    std::string made;
    for (int i = 0; i < times; ++i) made += text;
    return made;
}

const WrapCase kWrapCases[] = {
    {"empty", "", {""}},
    {"fits", "one two", {"one two"}},
    {"breaks at spaces", "aaaa bbbb cccc dddd", {"aaaa bbbb", "cccc dddd"}},
    {"runs of spaces made one", "  aaaa   bbbb  ", {"aaaa bbbb"}},
    {"a word wider than a line", std::string(30, 'x'),
     {std::string(12, 'x'), std::string(12, 'x'), std::string(6, 'x')}},
    {"a wide word after a short one", "ab " + std::string(20, 'x'),
     {"ab", std::string(12, 'x'), std::string(8, 'x')}},
    {"wide characters kept whole", repeated(kWide, 10), {repeated(kWide, 7), repeated(kWide, 3)}},
};

class WrappedText : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappedText, BreaksAtSpacesAndInsideOnlyWordsWiderThanALine) {
    const WrapCase& c = GetParam();
    EXPECT_EQ(wrapText(c.text, 13.0, 100.0), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrappedText, ::testing::ValuesIn(kWrapCases));

struct FailureTitleCase {
    const char* name;
    std::string failure;
    bool routeFailedLater;  ///< the target has a route, failed by its mission
    bool wordsFit;          ///< every word fits a line, so lines break only at spaces
};

void PrintTo(const FailureTitleCase& c, std::ostream* os) { *os << c.name; }

const FailureTitleCase kFailureTitleCases[] = {
    {"short", "boom", false, true},
    {"no route, a long reason",
     "the route leaves the allowed area: its stripe 3 of 7 runs 41.2 m beyond the boundary of "
     "the flight zone at 8.55312, 47.37101 and again at 8.55409, 47.37188, where the terrain "
     "rises to 612 m; widen the zone, lower \"routeSpacing\" or give the tower a smaller "
     "\"featureSize\" so that every stripe stays inside",
     false, true},
    {"route failed its mission, a long reason",
     "no mission: the take-off climb of 1612.4 m above the launch is outside the 1.2 to 1500 m "
     "that waylines allow; give --home a site nearer the route's altitude or fly the target from "
     "a launch site on the ridge",
     true, true},
    {"a path without spaces",
     "cannot write /srv/missions/" + std::string(150, 'x') + "/tower-41.kmz", false, false},
};

class FailedPanelTitle : public ::testing::TestWithParam<FailureTitleCase> {};

// A failed panel says its whole reason, wrapped to the panel's width in lines that keep off
// each other, and the map (route, markers and their labels) starts below them.
TEST_P(FailedPanelTitle, SaysTheWholeReasonWrappedAboveTheMap) {
    const FailureTitleCase& c = GetParam();
    PlannedTarget planned = pointTarget("7", kZurich);
    planned.target.properties()["ironTowerLocation"] =
        std::vector<double>{kZurich.longitude, kZurich.latitude, 400.0};
    addRoute(planned, {moved(kZurich, 0.0, 60.0), moved(kZurich, 0.0, 400.0),
                       moved(moved(kZurich, 0.0, 400.0), 90.0, 50.0)});
    if (c.routeFailedLater)
        planned.mission.failure = c.failure;
    else
        planned.failure = c.failure;
    const Picture read = readPicture(documentOf(std::move(planned)));
    ASSERT_EQ(read.problem, "");
    const std::vector<const DrawnText*> lines = failureLines(read, "7");
    ASSERT_FALSE(lines.empty());
    const std::string said = c.routeFailedLater ? "failed: " : "no route: ";
    const std::string whole = joined(lines);
    const std::size_t at = whole.find(said);
    ASSERT_NE(at, std::string::npos) << whole;
    // Every character of the reason in order; the spaces where it was wrapped.
    std::string shown = whole.substr(at + said.size()), reason = c.failure;
    if (c.wordsFit) {
        EXPECT_EQ(shown, reason);
    }
    shown.erase(std::remove(shown.begin(), shown.end(), ' '), shown.end());
    reason.erase(std::remove(reason.begin(), reason.end(), ' '), reason.end());
    EXPECT_EQ(shown, reason);
    EXPECT_EQ(lines.size() > 1, c.failure.size() > 40);
    double bottom = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SvgBox box = boxOf(*lines[i]);
        EXPECT_LE(box.right, 560.0 - 18.0) << "line " << i;
        EXPECT_GE(box.top, bottom) << "line " << i << " on the one above";
        bottom = box.bottom;
    }
    // Below the title: the route lines, every marker and every marker label.
    for (const DrawnLine& line : read.lines) {
        if (line.section != "7") continue;
        for (const SvgPoint& p : line.points) EXPECT_GT(p.y, bottom) << line.cssClass;
    }
    for (const auto& [key, at] : read.markers) {
        if (key.rfind("7/", 0) == 0) {
            EXPECT_GT(at.y - 9.0, bottom) << key;
        }
    }
    for (const DrawnText& text : read.texts) {
        if (text.section == "7" && text.cssClass == "marker-label") {
            EXPECT_GE(boxOf(text).top, bottom) << text.content;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedPanelTitle, ::testing::ValuesIn(kFailureTitleCases));

// ---- Sorties in the overview ----

// A sortie from `launch` through the targets' anchors (each its own route) and back.
PlannedSortie sortieThrough(std::size_t number, const Coordinate& launch,
                            const std::vector<Coordinate>& targets) {
    PlannedSortie sortie;
    sortie.number = number;
    sortie.flight.launch = {launch.latitude, launch.longitude, 500.0};
    for (const Coordinate& at : targets) {
        FlightLeg route;
        route.kind = LegKind::Route;
        FlightWaypoint waypoint;
        waypoint.position = {at.latitude, at.longitude, 500.0};
        route.waypoints = {waypoint, waypoint};
        sortie.flight.legs.push_back(route);
    }
    sortie.duration = 600.0;
    sortie.budget = 1200.0;
    return sortie;
}

// A line of towers with each sortie launched just north-east of a tower, where the tower's
// label would go: no label lies on a launch square, the squares are drawn over the labels, and
// the legend names the sortie lines and the launch squares (only when there are sorties), its
// entries apart and above the overview.
TEST(OverviewSorties, LaunchesAreNeverUnderALabelAndTheLegendNamesThem) {
    for (const bool withSorties : {true, false}) {
        SCOPED_TRACE(withSorties ? "with sorties" : "without");
        SvgPicture picture(1);
        std::vector<Coordinate> towers;
        for (int i = 0; i < 40; ++i) {
            towers.push_back(moved(kZurich, 90.0, 250.0 * i));
            picture.add(pointTarget(std::to_string(100 + i), towers.back()));
        }
        for (std::size_t i = 0; withSorties && i < towers.size(); i += 2)
            picture.addSortie(sortieThrough(i / 2 + 1, moved(towers[i], 60.0, 120.0),
                                            {towers[i], towers[i + 1]}));
        const std::string document = picture.document();
        const Picture read = readPicture(document);
        ASSERT_EQ(read.problem, "");
        EXPECT_EQ(read.launches.size(), withSorties ? 20u : 0u);
        std::size_t labels = 0;
        for (const DrawnText& text : read.texts) {
            if (text.cssClass != "target-label") continue;
            ++labels;
            for (const DrawnSquare& launch : read.launches)
                EXPECT_FALSE(boxesOverlap(boxOf(text), launch.box))
                    << "the label of " << text.content << " on a launch";
        }
        EXPECT_GT(labels, 20u);
        if (withSorties) {
            EXPECT_LT(document.find("<g class=\"labels\">"),
                      document.find("<g class=\"launches\">"));
        }

        std::string legend;
        for (const DrawnText& text : read.legend) legend += text.content + "; ";
        EXPECT_EQ(legend.find("sortie") != std::string::npos, withSorties) << legend;
        EXPECT_EQ(legend.find("launch") != std::string::npos, withSorties) << legend;
        const bool square = std::any_of(read.legendSquares.begin(), read.legendSquares.end(),
                                        [](const DrawnSquare& s) { return s.cssClass == "launch"; });
        EXPECT_EQ(square, withSorties);
        const double overviewTop = std::stod(
            firstMatch(document, std::regex("<g class=\"overview\"[^>]*>\n<rect class=\"frame\" "
                                            "x=\"[0-9.]+\" y=\"([0-9.]+)\""))[1]);
        const double width = std::stod(
            firstMatch(document, std::regex("<svg [^>]*width=\"(\\d+)\""))[1]);
        std::vector<SvgBox> entries;
        for (const DrawnText& text : read.legend) entries.push_back(boxOf(text));
        for (const DrawnSquare& s : read.legendSquares) entries.push_back(s.box);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_LE(entries[i].bottom, overviewTop) << "legend entry " << i;
            EXPECT_LE(entries[i].right, width) << "legend entry " << i;
            for (std::size_t j = i + 1; j < entries.size(); ++j)
                EXPECT_FALSE(boxesOverlap(entries[i], entries[j]))
                    << "legend entries " << i << " and " << j;
        }
    }
}

// ---- Labels off the route ----

struct PlacementCase {
    const char* name;
    std::vector<std::vector<SvgPoint>> routes;  ///< around a mark at (300, 300)
    std::string label;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

std::vector<SvgPoint> square(double half) {
    return {{300 - half, 300 - half}, {300 + half, 300 - half}, {300 + half, 300 + half},
            {300 - half, 300 + half}, {300 - half, 300 - half}};
}

const PlacementCase kPlacementCases[] = {
    {"stripe just above", {{{100, 290}, {500, 290}}}, "tower"},
    {"leg leaving up and to the right", {{{300, 300}, {500, 100}}}, "start"},
    {"two legs crossing at the mark", {{{200, 200}, {400, 400}}, {{200, 400}, {400, 200}}}, "anchor"},
    {"boxed in near the mark", {square(20.0)}, "tower"},
    {"stripes above and on both sides",
     {{{100, 290}, {500, 290}}, {{310, 100}, {310, 500}}, {{290, 100}, {290, 500}}},
     "end"},
    {"long label beside a turn", {{{250, 285}, {600, 285}, {600, 320}, {320, 320}}},
     "a label of some length"},
};

class LabelPlacing : public ::testing::TestWithParam<PlacementCase> {};

// The place a label would take without looking (above-right of its mark) is crossed by a route
// line; the place chosen is not.
TEST_P(LabelPlacing, KeepsOffTheRouteWhereTheFirstPlaceIsCrossed) {
    const PlacementCase& c = GetParam();
    const SvgPoint mark{300, 300};
    const double radius = 9.0, size = 12.0;
    LabelPlacer placer({0, 0, 600, 600});
    for (const auto& route : c.routes) placer.addLine(route, true);
    SvgBox naive = LabelPlacer::candidates(radius, c.label, size).front().box;
    naive = {naive.left + mark.x, naive.top + mark.y, naive.right + mark.x, naive.bottom + mark.y};
    bool naiveCrossed = false;
    for (const auto& route : c.routes) naiveCrossed = naiveCrossed || lineTouches(route, naive);
    ASSERT_TRUE(naiveCrossed) << "the case does not cross the first place";

    const LabelPlacement place = placer.place(mark, radius, c.label, size);
    EXPECT_TRUE(place.clear);
    const SvgBox expected = textBox({mark.x + place.offset.x, mark.y + place.offset.y}, c.label,
                                    size, place.anchor);
    EXPECT_NEAR(place.box.left, expected.left, 1e-9);
    EXPECT_NEAR(place.box.top, expected.top, 1e-9);
    for (const auto& route : c.routes) EXPECT_FALSE(lineTouches(route, place.box));
    EXPECT_FALSE(boxesOverlap(place.box, {mark.x - radius, mark.y - radius, mark.x + radius,
                                          mark.y + radius}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelPlacing, ::testing::ValuesIn(kPlacementCases));

// The clipping test against boxes agrees with points sampled along segments, at the corners,
// edges and just outside.
TEST(SegmentTouchesBox, AgreesWithSampledPoints) {
    const SvgBox box{10, 20, 30, 40};
    const struct {
        SvgPoint a, b;
    } segments[] = {{{0, 0}, {9.9, 45}},   {{0, 0}, {10, 20}},  {{0, 30}, {50, 30}},
                    {{20, 0}, {20, 19.9}}, {{15, 25}, {16, 26}}, {{0, 51}, {31, 20.5}},
                    {{0, 50.1}, {31, 19}}, {{31, 0}, {31, 60}},  {{5, 45}, {35, 15}}};
    for (const auto& s : segments)
        EXPECT_EQ(segmentTouchesBox(s.a, s.b, box), sampledSegmentTouches(s.a, s.b, box))
            << s.a.x << "," << s.a.y << " to " << s.b.x << "," << s.b.y;
}

// Route panels drawn where a route runs through the first place of the tower's or the start's
// label: no text of the panel (titles, marker labels, scale bar) touches a route line.
struct PanelCase {
    const char* name;
    double stripeNorth;    ///< metres north of the tower of an east-west stripe
    double legAzimuth;     ///< of a leg from the tower outwards
    const char* crossed;   ///< the marker whose first label place the route crosses
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

const PanelCase kPanelCases[] = {
    {"stripe just north of the tower", 20.0, 200.0, "tower"},
    {"leg from the tower north-east", -300.0, 45.0, "start"},
    {"leg from the tower east-north-east", -300.0, 70.0, "start"},
};

class PanelLabels : public ::testing::TestWithParam<PanelCase> {};

PlannedTarget crossingTarget(const PanelCase& c) {
    const Coordinate tower = kZurich;
    PlannedTarget planned = pointTarget("5", moved(tower, 150.0, 150.0));
    planned.target.properties()["ironTowerLocation"] =
        std::vector<double>{tower.longitude, tower.latitude, 400.0};
    const Coordinate north = moved(tower, 0.0, c.stripeNorth);
    addRoute(planned, {tower, moved(tower, c.legAzimuth, 500.0), moved(north, 90.0, 400.0),
                       moved(north, 270.0, 300.0)});
    return planned;
}

TEST_P(PanelLabels, NoTextTouchesARouteLine) {
    const PanelCase& c = GetParam();
    const Picture read = readPicture(documentOf(crossingTarget(c)));
    ASSERT_EQ(read.problem, "");
    std::vector<std::vector<SvgPoint>> routes;
    for (const DrawnLine& line : read.lines)
        if (line.section == "5" && (line.cssClass == "stripe" || line.cssClass == "turn"))
            routes.push_back(line.points);
    ASSERT_FALSE(routes.empty());

    // The case is one where the marker's label, put above-right as it once was, sits on a line.
    const auto marker = read.markers.find(std::string("5/") + c.crossed);
    ASSERT_NE(marker, read.markers.end());
    const double radius = std::string(c.crossed) == "tower" ? 9.0 : 8.0;
    const SvgBox first = LabelPlacer::candidates(radius, c.crossed, 12.0).front().box;
    const SvgPoint at = marker->second;
    bool firstCrossed = false;
    for (const auto& route : routes)
        firstCrossed = firstCrossed || lineTouches(route, {first.left + at.x, first.top + at.y,
                                                           first.right + at.x,
                                                           first.bottom + at.y});
    ASSERT_TRUE(firstCrossed);

    std::set<std::string> seen;
    bool scaleText = false;
    for (const DrawnText& text : read.texts) {
        if (text.section != "5") continue;
        seen.insert(text.cssClass + " " + text.content.substr(0, 6));
        const std::size_t unit = text.content.rfind(' ');
        scaleText = scaleText || (unit != std::string::npos && (text.content.substr(unit) == " m" ||
                                                                text.content.substr(unit) == " km"));
        for (const auto& route : routes)
            EXPECT_FALSE(lineTouches(route, boxOf(text))) << "text \"" << text.content << "\"";
    }
    for (const char* expected : {"title target", "marker-label tower", "marker-label anchor",
                                 "marker-label start", "marker-label end"})
        EXPECT_TRUE(seen.count(expected)) << expected;
    EXPECT_TRUE(scaleText);
    // Each marker's label next to it: no other marker nearer to the label.
    const std::map<std::string, double> radii = {
        {"tower", 9.0}, {"anchor", 7.0}, {"start", 8.0}, {"end", 5.0}};
    for (const DrawnText& text : read.texts) {
        if (text.section != "5" || text.cssClass != "marker-label") continue;
        const SvgBox box = boxOf(text);
        const SvgPoint at = read.markers.at("5/" + text.content);
        const double ownRadius = radii.at(text.content);
        const double own = gapToMark(box, at, ownRadius);
        for (const auto& [name, radius] : radii) {
            const SvgPoint other = read.markers.at("5/" + name);
            // A marker drawn on its own one (the route starting at the tower) is one place.
            if (std::hypot(other.x - at.x, other.y - at.y) <= std::max(radius, ownRadius))
                continue;
            EXPECT_GE(gapToMark(box, other, radius), own - 0.05)
                << "the " << text.content << " label is nearer the " << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelLabels, ::testing::ValuesIn(kPanelCases));

// ---- Well-formed ----

// Ids and names with any bytes, cut or not, in the overview and the panels: the document parses.
TEST(PictureDocument, ParsesWhateverTheIdsAndNames) {
    const std::string nasty[] = {"<&>\"'", std::string("a\0b", 3), "\xC0\xAF\xED\xA0\x80\xF4\x90",
                                 std::string(39, 'x') + "\xE6\x9D\xB1\xE6\x9D\xB1",
                                 std::string(79, 'y') + "\xF0\x9F\x98\x80", "\x1B[31m\xEF\xBF\xBE"};
    SvgPicture picture(3);
    int i = 0;
    for (const std::string& text : nasty) {
        PlannedTarget planned = pointTarget(text, moved(kZurich, 30.0 * i, 500.0 * i));
        planned.name = text + text;
        if (i % 2) planned.failure = text;
        picture.add(planned);
        ++i;
    }
    const std::string document = picture.document();
    EXPECT_EQ(xmlProblem(document), "");
    const Picture read = readPicture(document);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.marks.size(), std::size(nasty));
}

}  // namespace
}  // namespace tq::cpl::msn
