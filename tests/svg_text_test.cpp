// Text in the SVG picture: names and failure texts with any bytes must come out as well-formed
// UTF-8 XML, valid text unchanged, every bad sequence as U+FFFD.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/kestrava_plan/sinks/picture/route_svg.h"
#include "cli/kestrava_plan/sinks/picture/svg_panel.h"
#include "fuzz/text_checks.h"

namespace tq::cpl::msn {
namespace {

using fuzz::xmlProblem;

const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

const EscapeCase kEscapeCases[] = {
    {"markup characters", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
    {"two-, three- and four-byte characters kept", "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80",
     "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80"},
    {"edges of the ranges kept",
     "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 "
     "\xF4\x8F\xBF\xBF",
     "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF0\x90\x80\x80 "
     "\xF4\x8F\xBF\xBF"},
    {"tab, newline, carriage return and DEL kept", "a\tb\nc\rd\x7F", "a\tb\nc\rd\x7F"},
    {"overlong two-byte slash", "\xC0\xAF", kBad + kBad},
    {"overlong three-byte slash", "\xE0\x80\xAF", kBad + kBad + kBad},
    {"overlong four-byte slash", "\xF0\x80\x80\xAF", kBad + kBad + kBad + kBad},
    {"overlong NUL", "a\xC0\x80z", "a" + kBad + kBad + "z"},
    {"high surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
    {"low surrogate", "x\xED\xBF\xBFy", "x" + kBad + kBad + kBad + "y"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
    {"bytes that start nothing", "\xF5\xFE\xFF", kBad + kBad + kBad},
    {"lone continuation bytes", "a\x80\xBF", "a" + kBad + kBad},
    {"cut at the end inside a three-byte character", "ab\xE6\x9D", "ab" + kBad},
    {"cut at the end inside a four-byte character", "\xF0\x9F\x98", kBad},
    {"cut at the end after a lead byte", "ab\xC3", "ab" + kBad},
    {"cut in the middle, then markup", "\xE6\x9D<\xC3&", kBad + "&lt;" + kBad + "&amp;"},
    {"cut then a whole character", "\xF0\x9F\xC3\xBC", kBad + "\xC3\xBC"},
    {"control characters", "a\x01" "b\x1F" "c\x1B[0m", "a" + kBad + "b" + kBad + "c" + kBad + "[0m"},
    {"NUL", std::string("a\0b", 3), "a" + kBad + "b"},
    {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", kBad + kBad},
    {"noncharacter outside the basic plane kept", "\xF0\x9F\xBF\xBE", "\xF0\x9F\xBF\xBE"},
};

class EscapeXml : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeXml, GivesTheExpectedText) {
    EXPECT_EQ(escapeXml(GetParam().text), GetParam().escaped);
}

TEST_P(EscapeXml, IsWellFormedAsTextAndAsAttribute) {
    const std::string escaped = escapeXml(GetParam().text);
    const std::string document = "<t a=\"" + escaped + "\" b='" + escaped + "'>" + escaped + "</t>";
    EXPECT_EQ(xmlProblem(document), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EscapeXml, ::testing::ValuesIn(kEscapeCases));

// Every text of one or two bytes, and every byte after a valid three-byte lead pair, escapes to
// a well-formed element: no byte sequence slips through.
TEST(EscapeXmlAllBytes, EveryShortTextIsWellFormed) {
    std::vector<std::string> texts;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            texts.push_back({static_cast<char>(first), static_cast<char>(second)});
            texts.push_back({'\xEF', static_cast<char>(first), static_cast<char>(second)});
        }
    }
    for (const std::string& text : texts) {
        const std::string escaped = escapeXml(text);
        ASSERT_EQ(xmlProblem("<t a=\"" + escaped + "\">" + escaped + "</t>"), "")
            << "bytes " << ::testing::PrintToString(text);
    }
}

PlannedTarget plannedWithName(const std::string& id, const std::string& name) {
    PlannedTarget planned;
    planned.id = id;
    planned.target.shape() = Geometry(GeometryType::PointZM, {Coordinate{8.5, 47.25, 400.0}});
    planned.target.properties()["name"] = CPLString(name);
    planned.target.properties()["k310SearchType"] = CPLString("3\x01\xC3");
    return planned;
}

TEST(SvgDocument, IsWellFormedWithBadBytesInNamesAndFailures) {
    std::vector<PlannedTarget> planned;
    planned.push_back(plannedWithName("1", "T\xC3\xBCrm \xE6\x9D\xB1 <&> \xC0\xAF\x07\xED\xA0\x80"));
    Route route = planned.back().plan.path();
    route.append(Waypoint(Coordinate{8.5, 47.25, 450.0}));
    route.append(Waypoint(Coordinate{8.501, 47.251, 450.0}));
    planned.push_back(plannedWithName("2 \xC3", "cut \xF0\x9F\x98"));
    planned.back().failure = std::string("no\0route \x1B[31m\xEF\xBF\xBE \xE6\x9D", 20);

    const std::string document = svgDocument(planned);
    EXPECT_EQ(xmlProblem(document), "");
    EXPECT_NE(document.find("T\xC3\xBCrm \xE6\x9D\xB1 &lt;&amp;&gt; "), std::string::npos);
    EXPECT_NE(document.find("cut " + kBad), std::string::npos);
    EXPECT_NE(document.find("data-target=\"2 " + kBad + "\""), std::string::npos);
}

// Text for drivers that escape markup themselves (GPX, KML, GML): only the characters change.
TEST(XmlCharacters, KeepMarkupForTheDriverAndReplaceWhatXmlForbids) {
    EXPECT_EQ(xmlCharacters("a<b & \"c\""), "a<b & \"c\"");
    EXPECT_EQ(xmlCharacters("pylon \xC3\xA9"), "pylon \xC3\xA9");
    EXPECT_EQ(xmlCharacters("cut \xC3"), "cut \xEF\xBF\xBD");
    EXPECT_EQ(xmlCharacters(std::string("bell\x07 nul") + '\0'),
              "bell\xEF\xBF\xBD nul\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tq::cpl::msn
