// kestrava-plan writing DJI waylines for the examples: one .kmz per target at the route's
// altitudes in either height reference, the camera's limits as a target's "no mission" line,
// and the options that do not go together refused before anything is written.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "wpml_reader.h"

namespace tq::cpl::msn {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::ScratchDir;
using testing::XmlElement;

const std::string kExamples =
    std::string(KESTRAVA_TEST_DATA_DIR) + "/../../examples/towers.geojson";
// Tower 1 of the examples flies its route at relativeHeight 120 m above its datum of 450 m.
constexpr double kTower1Altitude = 570.0;

std::vector<const XmlElement*> placemarks(const testing::XmlDocument& document) {
    return document.document().child("Folder")->all("Placemark");
}

TEST(WaylinesInTheProgram, OneFilePerTargetAtTheRoutesAltitudeInEitherReference) {
    struct Reference {
        const char* option;
        const char* template_;  // the element that holds the route's altitude as given
    };
    for (const Reference& reference : {Reference{"msl", "wpml:height"},
                                       Reference{"ellipsoid", "wpml:ellipsoidHeight"}}) {
        SCOPED_TRACE(reference.option);
        const ScratchDir dir;
        const ProgramRun run = runProgram(
            {kExamples, "-q", "-o", dir.out("routes.geojson").string(), "--mission",
             dir.out("{id}.kmz").string(), "--aircraft", "m30t", "--altitude-reference",
             reference.option},
            dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(dir.outputs(), (std::set<std::string>{"1.kmz", "2.kmz", "3.kmz", "4.kmz",
                                                        "5.kmz", "6.kmz", "routes.geojson"}));
        // uavSpeed 18 m/s (and the examples' others), above what waylines fly: the routes are
        // planned at 15 m/s, said once for the six.
        EXPECT_NE(run.err.find("flown at 15 m/s, their uavSpeed above the M30T's top speed: 6 "
                               "targets (1, 2, 3, ...)\n"),
                  std::string::npos)
            << run.err;
        const testing::WaylineArchive archive =
            testing::readArchive(testing::fileBytes(dir.out("1.kmz").string()));
        const testing::XmlDocument plan = testing::parseXml(archive.templateKml);
        const testing::XmlDocument flown = testing::parseXml(archive.waylinesWpml);
        const XmlElement& drone =
            *flown.document().child("wpml:missionConfig")->child("wpml:droneInfo");
        EXPECT_EQ(drone.value("wpml:droneEnumValue"), "67");
        EXPECT_EQ(drone.value("wpml:droneSubEnumValue"), "1");
        const std::vector<const XmlElement*> planned = placemarks(plan);
        const std::vector<const XmlElement*> executed = placemarks(flown);
        ASSERT_GT(planned.size(), 10u);
        ASSERT_EQ(planned.size(), executed.size());
        // To a millimetre: the geoid grid, passed there and back, loses hundredths of one.
        for (std::size_t i = 0; i < planned.size(); ++i) {
            EXPECT_NEAR(planned[i]->number(reference.template_), kTower1Altitude, 1e-3);
            // The aircraft flies ellipsoid heights: the route's own in that reference.
            if (std::string(reference.option) == "ellipsoid") {
                EXPECT_NEAR(executed[i]->number("wpml:executeHeight"), kTower1Altitude, 1e-3);
            }
        }
    }
}

TEST(WaylinesInTheProgram, AFocalLengthPastTheCamerasZoomIsThatTargetsNoMissionLine) {
    const ScratchDir dir;
    const ProgramRun run =
        runProgram({kExamples, "-q", "-o", dir.out("routes.geojson").string(), "--mission",
                    dir.out("{id}.kmz").string(), "--aircraft", "m3m"},
                   dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("target 1 (Tower 41, anchor 150 m north-east, 3 stripes): no "
                           "mission: the focal length"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("outside the Mavic 3M camera's zoom range, 24.0 to 24.0 mm"),
              std::string::npos)
        << run.err;
    // The targets without a zoom still get their waylines.
    EXPECT_EQ(dir.outputs().count("1.kmz"), 0u);
    EXPECT_EQ(dir.outputs().count("4.kmz"), 1u);
}

TEST(WaylinesInTheProgram, OptionsThatDoNotGoTogetherEndTheRunBeforeAnythingIsWritten) {
    struct Refused {
        std::vector<std::string> options;
        std::string extension;
        std::vector<std::string> named;  // what the message names
    };
    const Refused cases[] = {
        {{"--aircraft", "m30", "--payload", "h20"}, "kmz", {"Zenmuse H20", "M30"}},
        {{"--aircraft", "m350", "--payload", "m3t"}, "kmz", {"Mavic 3T camera", "M350 RTK"}},
        {{"--aircraft", "m3e", "--payload-position", "2"}, "kmz", {"--payload-position 2"}},
        {{"--firmware", "px4"}, "kmz", {"--firmware", ".kmz"}},
        {{"--aircraft", "m30"}, "plan", {"--aircraft", ".kmz"}},
        {{"--payload", "h30"}, "waypoints", {"--payload", ".kmz"}},
    };
    for (const Refused& refused : cases) {
        const ScratchDir dir;
        std::vector<std::string> arguments = {kExamples, "-q", "-o",
                                              dir.out("routes.geojson").string(), "--mission",
                                              dir.out("{id}." + refused.extension).string()};
        arguments.insert(arguments.end(), refused.options.begin(), refused.options.end());
        const ProgramRun run = runProgram(arguments, dir);
        SCOPED_TRACE(refused.options[0] + " " + refused.options[1]);
        EXPECT_EQ(run.exitCode, 2);
        for (const std::string& name : refused.named)
            EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_TRUE(dir.outputs().empty());
    }
}

}  // namespace
}  // namespace tq::cpl::msn
