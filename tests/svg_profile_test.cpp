// The terrain profile panel: distance across and height up in the plot area inside the panel's
// margins, the terrain broken where it is unknown, the least clearance marked where it is.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <expat.h>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/sinks/picture/svg_profile.h"
#include "fuzz/text_checks.h"

namespace tq::cpl::msn {
namespace {

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
};

// Every element of the document, in order, with its attributes and text.
std::vector<Element> elementsOf(const std::string& document) {
    struct Reader {
        std::vector<Element> elements;
        std::vector<std::size_t> open;
    } reader;
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                    XML_ParserFree);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(
        parser.get(),
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* r = static_cast<Reader*>(data);
            Element e{name, {}, {}};
            for (const XML_Char** p = attributes; p[0]; p += 2) e.attributes[p[0]] = p[1];
            r->open.push_back(r->elements.size());
            r->elements.push_back(e);
        },
        [](void* data, const XML_Char*) { static_cast<Reader*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
        auto* r = static_cast<Reader*>(data);
        if (!r->open.empty())
            r->elements[r->open.back()].text.append(text, static_cast<std::size_t>(length));
    });
    EXPECT_EQ(XML_Parse(parser.get(), document.data(), static_cast<int>(document.size()), XML_TRUE),
              XML_STATUS_OK);
    return reader.elements;
}

std::vector<const Element*> withClass(const std::vector<Element>& elements, const char* name,
                                      const std::string& cssClass) {
    std::vector<const Element*> found;
    for (const Element& e : elements) {
        const auto c = e.attributes.find("class");
        if (e.name == name && c != e.attributes.end() && c->second == cssClass) found.push_back(&e);
    }
    return found;
}

// 1000 m of route at 500 m over a 100 m plain, a 480 m peak at 500 m along it and unknown
// terrain at 800 m.
TerrainProfile peakedProfile() {
    TerrainProfile p;
    p.length = 1000.0;
    for (int d = 0; d <= 1000; d += 100) {
        std::optional<double> terrain = d == 500 ? 480.0 : 100.0;
        if (d == 800) terrain.reset();
        p.samples.push_back({static_cast<double>(d), 500.0, terrain});
    }
    p.least = LeastClearance{20.0, {8.5, 47.5, 500.0}};
    return p;
}

TEST(SvgProfile, DrawsTheRouteTheTerrainAndItsLeastClearanceToScale) {
    const PanelBox box{100.0, 50.0, 600.0, 300.0};
    const std::string svg = drawProfile(peakedProfile(), box);
    ASSERT_EQ(fuzz::xmlProblem(svg), "") << svg;
    const std::vector<Element> elements = elementsOf(svg);
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements.front().attributes.at("class"), "profile");

    // The plot spans the box less its margins: x from 164 to 682, y from 80 to 310.
    const auto route = withClass(elements, "polyline", "route-altitude");
    ASSERT_EQ(route.size(), 1u);
    EXPECT_EQ(route[0]->attributes.at("points").substr(0, 7), "164.00,");
    const auto terrain = withClass(elements, "polyline", "terrain");
    ASSERT_EQ(terrain.size(), 2u);  // broken at the unknown sample
    EXPECT_EQ(withClass(elements, "rect", "unknown").size(), 1u);

    const auto least = withClass(elements, "g", "least-clearance");
    ASSERT_EQ(least.size(), 1u);
    EXPECT_EQ(least[0]->attributes.at("data-clearance"), "20");
    EXPECT_EQ(least[0]->attributes.at("data-distance"), "500");
    const Element* line = nullptr;
    for (const Element& e : elements)
        if (e.name == "line") line = &e;
    ASSERT_NE(line, nullptr);
    // Halfway across; the terrain below the route on the picture by 20 m's worth of pixels.
    EXPECT_EQ(line->attributes.at("x1"), "423.00");
    EXPECT_EQ(line->attributes.at("x2"), "423.00");
    EXPECT_GT(std::stod(line->attributes.at("y1")), std::stod(line->attributes.at("y2")));
    const auto label = withClass(elements, "text", "clearance-label");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0]->text, "least clearance 20.0 m");

    std::vector<std::string> titles;
    for (const Element* e : withClass(elements, "text", "axis-title")) titles.push_back(e->text);
    EXPECT_EQ(titles, (std::vector<std::string>{"distance along the route (m)", "height (m)"}));
    std::vector<std::string> across;
    for (const Element* e : withClass(elements, "text", "tick-label"))
        if (e->attributes.at("text-anchor") == "middle") across.push_back(e->text);
    EXPECT_EQ(across, (std::vector<std::string>{"0", "200", "400", "600", "800", "1000"}));
}

// Conductors beside the route at 250 m (their envelope from 400 to 520 m, above the route) and at
// 750 m (300 to 350 m): one bar each at its distance, the plot tall enough for them.
TEST(SvgProfile, ConductorsBesideTheRouteAreBarsOfTheirHeights) {
    const PanelBox box{100.0, 50.0, 600.0, 300.0};
    const std::vector<ConductorsBeside> beside = {{250.0, 400.0, 520.0}, {750.0, 300.0, 350.0}};
    const std::string svg = drawProfile(peakedProfile(), box, &beside);
    ASSERT_EQ(fuzz::xmlProblem(svg), "") << svg;
    // The elements stay alive while their pointers are read.
    const std::vector<Element> elements = elementsOf(svg);
    const auto bars = withClass(elements, "line", "conductor-height");
    ASSERT_EQ(bars.size(), 2u);
    // x from 164 to 682 across the route's 1000 m.
    EXPECT_EQ(bars[0]->attributes.at("x1"), "293.50");
    EXPECT_EQ(bars[1]->attributes.at("x2"), "552.50");
    for (const Element* bar : bars) {
        const double low = std::stod(bar->attributes.at("y1"));
        const double high = std::stod(bar->attributes.at("y2"));
        EXPECT_GT(low, high);  // down the picture is down
        EXPECT_GE(high, 80.0);
        EXPECT_LE(low, 310.0);
    }
    // 120 m of envelope and 50 m: the bars' lengths keep that ratio.
    const auto length = [](const Element* bar) {
        return std::stod(bar->attributes.at("y1")) - std::stod(bar->attributes.at("y2"));
    };
    EXPECT_NEAR(length(bars[0]) / length(bars[1]), 120.0 / 50.0, 0.01);
}

TEST(SvgProfile, AProfileWithoutSamplesSaysSo) {
    TerrainProfile p = peakedProfile();
    p.samples.clear();
    const std::string svg = drawProfile(p, PanelBox{0.0, 0.0, 400.0, 200.0});
    ASSERT_EQ(fuzz::xmlProblem(svg), "");
    const std::vector<Element> elements = elementsOf(svg);
    EXPECT_EQ(withClass(elements, "text", "note").size(), 1u);
    EXPECT_TRUE(withClass(elements, "g", "least-clearance").empty());
}

}  // namespace
}  // namespace tq::cpl::msn
