// Search instructions: the number text, the member order and well-formed JSON for every value.
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <cpl_json.h>
#include <gtest/gtest.h>

#include "planner/search_instruction.h"

namespace tq::cpl::msn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The parsed root object; a parse failure fails the calling test.
CPLJSONObject parsed(const CPLString& text) {
    CPLJSONDocument document;
    EXPECT_TRUE(document.LoadMemory(text)) << "not JSON: " << text;
    return document.GetRoot();
}

std::vector<std::string> memberNames(const CPLJSONObject& object) {
    std::vector<std::string> names;
    for (const CPLJSONObject& child : object.GetChildren()) names.push_back(child.GetName());
    return names;
}

TEST(SearchInstructionNumbers, FifteenSignificantDigitsAndNullForNonFinite) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {30.5, "30.5"},
        {1e-20, "1e-20"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {-120.125, "-120.125"},
        {100.0, "100"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1e+15"},
        {123456789012345678.0, "1.23456789012346e+17"},
        {-0.0, "-0"},
        {kNaN, "null"},
        {kInf, "null"},
        {-kInf, "null"},
    };
    for (const Case& c : cases) {
        const CPLString text = formatJsonNumber(c.value);
        EXPECT_EQ(text, c.text) << "value " << c.value;
        const CPLJSONObject root = parsed("{\"v\":" + text + "}");
        if (std::isfinite(c.value))
            EXPECT_NEAR(root.GetDouble("v"), c.value, 1e-14 * std::fabs(c.value)) << text;
        else
            EXPECT_EQ(root.GetObj("v").GetType(), CPLJSONObject::Type::Null) << text;
    }
}

TEST(SearchInstructionNumbers, IntegersAreDecimalWithSignOnlyWhenNegative) {
    struct Case {
        int value;
        const char* text;
    };
    for (const Case& c : {Case{0, "0"}, Case{7, "7"}, Case{-1, "-1"}, Case{1200, "1200"},
                          Case{INT_MIN, "-2147483648"}, Case{INT_MAX, "2147483647"}})
        EXPECT_EQ(formatJsonInteger(c.value), c.text);
}

TEST(SearchInstruction, AreaAndTargetPointTexts) {
    struct Case {
        const char* name;
        CPLString instruction;
        const char* text;
    };
    const Case cases[] = {
        {"area", plainSearchInstruction(), R"({"k310SearchType":1})"},
        {"target point, latitude before longitude",
         targetPointSearchInstruction(3, Coordinate{120.25, 30.5, 1e-20, 7.0}),
         R"({"k310SearchType":2,"targetPointIndex":3,"targetLatitude":30.5,)"
         R"("targetLongitude":120.25,"targetAltitude":1e-20})"},
        {"target point, southern and western",
         targetPointSearchInstruction(-2, Coordinate{-73.9857, -40.75, -12.5, 0.0}),
         R"({"k310SearchType":2,"targetPointIndex":-2,"targetLatitude":-40.75,)"
         R"("targetLongitude":-73.9857,"targetAltitude":-12.5})"},
        {"target point of a default waypoint", targetPointSearchInstruction(-1, Coordinate{}),
         R"({"k310SearchType":2,"targetPointIndex":-1,"targetLatitude":null,)"
         R"("targetLongitude":null,"targetAltitude":null})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.instruction, c.text) << c.name;
        parsed(c.instruction);
    }

    const CPLJSONObject point = parsed(cases[1].instruction);
    EXPECT_EQ(memberNames(point),
              (std::vector<std::string>{"k310SearchType", "targetPointIndex", "targetLatitude",
                                        "targetLongitude", "targetAltitude"}));
    EXPECT_EQ(point.GetInteger("targetPointIndex"), 3);
    EXPECT_EQ(point.GetDouble("targetLatitude"), 30.5);
    EXPECT_EQ(point.GetDouble("targetLongitude"), 120.25);
    EXPECT_EQ(point.GetDouble("targetAltitude"), 1e-20);
}

TEST(SearchInstruction, TowerMembersFollowTheFixedOrderWhateverTheMap) {
    struct Case {
        const char* name;
        std::unordered_map<std::string, double> params;
        const char* text;
        std::vector<std::string> members;  // after "k310SearchType"
    };
    const std::vector<std::string> all = {"transTime",     "stareLength", "flightPathGap",
                                          "starePointGap", "stareTime",   "initTheta"};
    const Case cases[] = {
        {"all six, inserted backwards",
         {{"initTheta", std::atan(1.0)},
          {"stareTime", 3.0},
          {"starePointGap", 20.0},
          {"flightPathGap", 400.0 / 7.0},
          {"stareLength", 340.25},
          {"transTime", 12.5}},
         R"({"k310SearchType":3,"transTime":12.5,"stareLength":340.25,)"
         R"("flightPathGap":57.1428571428571,"starePointGap":20,"stareTime":3,)"
         R"("initTheta":0.785398163397448})",
         all},
        {"missing ones left out",
         {{"stareTime", 2.0}, {"transTime", 1e-20}, {"flightPathGap", 50.0}},
         R"({"k310SearchType":3,"transTime":1e-20,"flightPathGap":50,"stareTime":2})",
         {"transTime", "flightPathGap", "stareTime"}},
        {"names outside the list ignored",
         {{"uavSpeed", 30.0}, {"initTheta", -0.5}},
         R"({"k310SearchType":3,"initTheta":-0.5})",
         {"initTheta"}},
        {"non-finite values written as null",
         {{"stareLength", kNaN}, {"transTime", kInf}, {"initTheta", 1.5}},
         R"({"k310SearchType":3,"transTime":null,"stareLength":null,"initTheta":1.5})",
         {"transTime", "stareLength", "initTheta"}},
        {"empty", {}, R"({"k310SearchType":3})", {}},
    };
    for (const Case& c : cases) {
        const CPLString instruction = towerSearchInstruction(c.params);
        EXPECT_EQ(instruction, c.text) << c.name;

        const CPLJSONObject root = parsed(instruction);
        std::vector<std::string> expectedNames = {"k310SearchType"};
        expectedNames.insert(expectedNames.end(), c.members.begin(), c.members.end());
        EXPECT_EQ(memberNames(root), expectedNames) << c.name;
        EXPECT_EQ(root.GetInteger("k310SearchType"), 3) << c.name;
        for (const std::string& name : c.members) {
            const double value = c.params.at(name);
            if (std::isfinite(value))
                EXPECT_NEAR(root.GetDouble(name), value, 1e-14 * std::fabs(value)) << name;
            else
                EXPECT_EQ(root.GetObj(name).GetType(), CPLJSONObject::Type::Null) << name;
        }
    }
}

}  // namespace
}  // namespace tq::cpl::msn
