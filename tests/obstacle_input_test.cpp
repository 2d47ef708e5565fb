// Reading conductors and no-fly zones: lines in any reference system become spans and towers
// with their clearances; 2-D lines are placed on the ground; and every input that cannot be
// checked against stops the run with one line naming file, feature and field.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/UTMUPS.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/obstacles/conductor_reader.h"
#include "cli/kestrava_plan/run_error.h"
#include "tests/temp_dir.h"

namespace tq::cpl::msn {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement, before the
// path is returned: a reader that opens the path next sees the whole text.
std::string writeFile(const testing::TempDir& dir, const std::string& name,
                      const std::string& text) {
    const std::string path = dir.path(name);
    std::ofstream(path) << text;
    return path;
}

// `features` is pasted in as raw JSON, so a caller with several features joins them with commas,
// and an empty string gives a collection that holds none. Without `crs` the member is left out
// altogether, and the coordinates are then longitude and latitude in degrees, as GeoJSON has them
// by default.
std::string featureCollection(const std::string& features, const std::string& crs = "") {
    return "{\"type\": \"FeatureCollection\"," +
           (crs.empty() ? std::string()
                        : "\"crs\": {\"type\": \"name\", \"properties\": {\"name\": \"" + crs +
                              "\"}},") +
           "\"features\": [" + features + "]}";
}

// `properties` and `coordinates` are raw JSON without their outer brackets. The id is the
// feature's own top-level member, not a property; it is the number that error messages and default
// names show as "feature N".
std::string lineFeature(int id, const std::string& properties, const std::string& coordinates) {
    return "{\"type\": \"Feature\", \"id\": " + std::to_string(id) + ", \"properties\": {" +
           properties + "}, \"geometry\": {\"type\": \"LineString\", \"coordinates\": [" +
           coordinates + "]}}";
}

// `ring` becomes the polygon's only ring and must already be closed, its first position repeated
// at the end, since nothing here adds it.
std::string polygonFeature(int id, const std::string& properties, const std::string& ring) {
    return "{\"type\": \"Feature\", \"id\": " + std::to_string(id) + ", \"properties\": {" +
           properties + "}, \"geometry\": {\"type\": \"Polygon\", \"coordinates\": [[" + ring +
           "]]}}";
}

// Three towers in UTM zone 32 north, 300 m apart eastwards, attachments at 520, 530 and 515 m;
// a second phase 2 m north of the first on the same towers.
TEST(ConductorInput, ProjectedLinesBecomeSpansAndSharedTowers) {
    const testing::TempDir dir;
    // Only the second phase carries a sag, so one file exercises both the default ratio and a
    // given value.
    const std::string phases =
        lineFeature(1, "\"name\": \"L7 phase 1\", \"voltage\": 220",
                    "[500000, 5200000, 520], [500300, 5200000, 530], [500600, 5200000, 515]") +
        "," +
        lineFeature(2, "\"name\": \"L7 phase 2\", \"voltage\": 220, \"sag\": 9",
                    "[500000, 5200002, 522], [500300, 5200002, 532], [500600, 5200002, 517]");
    ObstacleSettings settings;
    settings.conductors = writeFile(dir, "lines.geojson",
                                    featureCollection(phases, "urn:ogc:def:crs:EPSG::32632"));
    // Every vertex has its own Z, so no ground is needed and null will do.
    const Obstacles o = readConductors(settings, nullptr);
    // Two lines of three vertices give two spans each, in file order: 0 and 1 belong to phase 1, 2
    // and 3 to phase 2.
    ASSERT_EQ(o.spans.size(), 4u);
    double latitude = 0.0, longitude = 0.0, gamma = 0.0, k = 0.0;
    // The expected position comes from a separate inverse projection of the second vertex; 1e-8
    // degree is about a millimetre on the ground.
    GeographicLib::UTMUPS::Reverse(32, true, 500300.0, 5200000.0, latitude, longitude, gamma, k);
    EXPECT_NEAR(o.spans[0].b.latitude, latitude, 1e-8);
    EXPECT_NEAR(o.spans[0].b.longitude, longitude, 1e-8);
    EXPECT_EQ(o.spans[0].b.altitude, 530.0);
    EXPECT_EQ(o.spans[1].span, "2-3");
    EXPECT_EQ(o.spans[1].conductor, "L7 phase 1");
    double length = 0.0;
    // The default sag follows the geodesic length, not the grid length. Near the central meridian
    // the UTM scale is 0.9996, so 300 m on the grid is about 300.12 m on the ellipsoid and the sag
    // about 12.005 m; a sag of 12 m taken from the grid would miss the tolerance.
    GeographicLib::Geodesic::WGS84().Inverse(o.spans[0].a.latitude, o.spans[0].a.longitude,
                                             o.spans[0].b.latitude, o.spans[0].b.longitude,
                                             length);
    EXPECT_NEAR(o.spans[0].sag, 0.04 * length, 1e-9);  // the default ratio
    EXPECT_EQ(o.spans[2].sag, 9.0);
    // 220 kV: 6.10 m, plus the 5 m position margin.
    EXPECT_NEAR(o.spans[0].clearance, 11.10, 1e-9);
    // Six vertices make three towers: attachments 2 m apart on different lines are merged into
    // one.
    ASSERT_EQ(o.towers.size(), 3u);
    EXPECT_EQ(o.towers[1].name, "tower 2 of \"L7 phase 1\"");
    // A merged tower takes its top from the highest attachment, 532 m from phase 2, plus 6 m,
    // though its name comes from phase 1.
    EXPECT_NEAR(o.towers[1].top, 532.0 + 6.0, 1e-9);
    // With no ground given, the foot is put 100 m below the lowest attachment, here 530 m from
    // phase 1.
    EXPECT_NEAR(o.towers[1].bottom, 530.0 - 100.0, 1e-9);
    EXPECT_EQ(o.towers[1].radius, 6.0);
}

// A 2-D line at "height" above ground that rises 1 m per 0.001 degree of longitude eastwards.
TEST(ConductorInput, FlatLinesArePlacedOnTheGroundAtTheirAttachmentHeight) {
    const testing::TempDir dir;
    ObstacleSettings settings;
    settings.conductors = writeFile(
        dir, "flat.geojson",
        featureCollection(lineFeature(4, "\"height\": 25, \"kv\": 30",
                                      "[8.001, 47.0], [8.004, 47.0]")));
    // Each entry reads "expected field=field in the file", so the reader finds its attachment
    // height under "height" and its voltage under "kv".
    settings.conductorFields = {"attachHeight=height", "voltage=kv"};
    // Longitude comes first in this callback. At 8.001 it gives 400 + 0.001 * 1000 = 401 m, at
    // 8.004 it gives 404 m.
    const GroundHeights ground{"the test ground", [](double longitude, double) {
                                   return std::optional<double>(400.0 + (longitude - 8.0) * 1000.0);
                               }};
    const Obstacles o = readConductors(settings, &ground);
    ASSERT_EQ(o.spans.size(), 1u);
    EXPECT_NEAR(o.spans[0].a.altitude, 401.0 + 25.0, 1e-6);
    EXPECT_NEAR(o.spans[0].b.altitude, 404.0 + 25.0, 1e-6);
    // A line without a name is called after its feature id.
    EXPECT_EQ(o.spans[0].conductor, "feature 4");
    EXPECT_NEAR(o.spans[0].clearance, 3.05 + 5.0, 1e-9);
    ASSERT_EQ(o.towers.size(), 2u);
    // Where the ground is known the tower stands on it, instead of reaching a fixed depth below
    // the attachment.
    EXPECT_NEAR(o.towers[0].bottom, 401.0, 1e-6);
    EXPECT_NEAR(o.towers[0].top, 401.0 + 25.0 + 6.0, 1e-6);
}

// Each class of the table includes its upper voltage: 50 kV still needs 3.05 m, while 50.1 kV
// already needs 4.57 m.
TEST(ConductorInput, ClearanceTableByVoltageAndTheUsersFigure) {
    const struct {
        double kilovolts;
        double metres;
    } rows[] = {{0.4, 3.05}, {50, 3.05}, {50.1, 4.57}, {132, 4.57}, {200, 4.57}, {275, 6.10},
                {400, 7.62}, {500, 7.62}, {735, 10.67}, {765, 13.72}, {1000, 13.72}};
    for (const auto& row : rows) EXPECT_EQ(voltageClearance(row.kilovolts), row.metres) << row.kilovolts;
    // An unknown voltage gets the table's largest clearance, whereas one above 1000 kV gets none
    // at all.
    EXPECT_EQ(voltageClearance(std::nullopt), 13.72);
    EXPECT_FALSE(voltageClearance(1100.0));

    const testing::TempDir dir;
    ObstacleSettings settings;
    settings.conductors = writeFile(
        dir, "l.geojson",
        featureCollection(lineFeature(1, "\"voltage\": 1100", "[8, 47, 500], [8.003, 47, 500]")));
    // The user's figure replaces both the table and the margin: 1100 kV, which the table does not
    // cover, is accepted, and the result is exactly 20 m with no 5 m added.
    settings.minConductorClearance = 20.0;
    const Obstacles o = readConductors(settings, nullptr);
    EXPECT_EQ(o.spans.at(0).clearance, 20.0);
    EXPECT_EQ(o.towers.at(0).clearance, 20.0);
}

// `message` need only be the start of the text after the path, so a row can stop before figures
// that are awkward to predict, as the one for the oversized sag does at its bracket.
struct BadInput {
    const char* name;
    bool zones;          // a no-fly file, else conductors
    std::string content;
    bool withGround;
    std::string message;  // after "conductors PATH: " or "no-fly zones PATH: "
};

// Five positions but four corners, as the last closes the ring. It must stay above `kBad`, whose
// initialisers read it: both are built at start-up in the order they are written.
const std::string kSquare = "[8, 47], [8.01, 47], [8.01, 47.01], [8, 47.01], [8, 47]";

// Some rows rest on their numbers. 1e999 overflows a double and so reads as infinity; 0.001 degree
// of longitude at 47 north is about 76 m, so a sag of 300 m is far beyond half the span; and the
// two-vertex ring has three positions, of which the last repeats the first.
const BadInput kBad[] = {
    {"OneVertex", false, featureCollection(lineFeature(3, "", "[8, 47, 500]")), false,
     "feature 3: a conductor of 1 vertex needs at least two"},
    {"InfiniteZ", false, featureCollection(lineFeature(3, "", "[8, 47, 500], [8.01, 47, 1e999]")),
     false, "feature 3: vertex 2: its altitude (Z) is not a finite number"},
    {"AbsurdZ", false, featureCollection(lineFeature(3, "", "[8, 47, 500], [8.01, 47, 52000]")),
     false, "feature 3: vertex 2: its altitude (Z) 52000 m is not a height above mean sea level"},
    {"NegativeSag", false,
     featureCollection(lineFeature(5, "\"sag\": -2", "[8, 47, 500], [8.01, 47, 500]")), false,
     "feature 5: field \"sag\": negative (-2)"},
    {"TextSag", false,
     featureCollection(lineFeature(5, "\"sag\": \"deep\"", "[8, 47, 500], [8.01, 47, 500]")),
     false, "feature 5: field \"sag\": \"deep\" is not a number"},
    {"NegativeVoltage", false,
     featureCollection(lineFeature(6, "\"voltage\": -11", "[8, 47, 500], [8.01, 47, 500]")),
     false, "feature 6: field \"voltage\": negative (-11)"},
    {"VoltageOffTheTable", false,
     featureCollection(lineFeature(6, "\"voltage\": 1200", "[8, 47, 500], [8.01, 47, 500]")),
     false,
     "feature 6: field \"voltage\": 1200 kV is above the table of clearances (1000 kV): give "
     "--min-conductor-clearance"},
    {"FlatWithoutHeight", false, featureCollection(lineFeature(7, "", "[8, 47], [8.01, 47]")),
     true, "feature 7: field \"attachHeight\": a line without Z needs its attachment height"},
    {"FlatWithoutDem", false,
     featureCollection(lineFeature(7, "\"attachHeight\": 30", "[8, 47], [8.01, 47]")), false,
     "feature 7: field \"attachHeight\": a line without Z is placed on the ground: give --dem"},
    {"FlatOffTheDem", false,
     featureCollection(lineFeature(7, "\"attachHeight\": 30", "[8, 47], [9.5, 47]")), true,
     "feature 7: field \"attachHeight\": vertex 2 lies where the test DEM has no height"},
    {"SagOverHalfTheSpan", false,
     featureCollection(lineFeature(8, "\"sag\": 300", "[8, 47, 500], [8.001, 47, 500]")), false,
     "feature 8: field \"sag\": a sag of 300 m is more than half of span 1-2 ("},
    {"NotALine", false,
     featureCollection(polygonFeature(9, "", kSquare)), false,
     "feature 9: a POLYGON, not a line"},
    {"NoConductor", false, featureCollection(""), false,
     "holds no conductor: nothing to check against"},
    {"Unreadable", false, "this is not a vector file", false,
     "not a vector source that GDAL can read"},
    {"SelfIntersectingZone", true,
     featureCollection(polygonFeature(2, "", "[8, 47], [8.01, 47.01], [8.01, 47], [8, 47.01], [8, 47]")),
     false, "feature 2: the zone's boundary crosses itself"},
    {"FloorAboveCeiling", true,
     featureCollection(polygonFeature(4, "\"floor\": 300, \"ceiling\": 120", kSquare)), false,
     "feature 4: field \"floor\": 300 m is above the ceiling, 120 m"},
    {"TextCeiling", true,
     featureCollection(polygonFeature(4, "\"ceiling\": \"high\"", kSquare)), false,
     "feature 4: field \"ceiling\": \"high\" is not a number"},
    {"TwoVertexZone", true,
     featureCollection(polygonFeature(4, "", "[8, 47], [8.01, 47], [8, 47]")), false,
     "feature 4: a zone needs at least 3 vertices"},
    {"UnreadableZones", true, "[1, 2", false, "not a vector source that GDAL can read"},
};

class BadObstacleInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadObstacleInput, StopsTheRunNamingFileFeatureAndField) {
    const BadInput& c = GetParam();
    const testing::TempDir dir;
    const std::string path = writeFile(dir, "input.geojson", c.content);
    ObstacleSettings settings;
    (c.zones ? settings.noFly : settings.conductors) = path;
    // Heights exist only west of longitude 9, so a vertex at 8 is placed while one at 9.5 gets
    // nullopt.
    const GroundHeights ground{"the test DEM", [](double longitude, double) {
                                   return longitude < 9.0 ? std::optional<double>(400.0)
                                                          : std::nullopt;
                               }};
    try {
        if (c.zones)
            readNoFlyZones(settings);
        else
            readConductors(settings, c.withGround ? &ground : nullptr);
        // Reached only if the reader returned normally. FAIL() records the failure and returns
        // from the test rather than throwing, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const RunError& e) {
        const std::string expected =
            std::string(c.zones ? "no-fly zones " : "conductors ") + path + ": " + c.message;
        // Only the beginning is compared; `substr` shortens itself when the actual text is the
        // shorter, so a brief message shows up as a mismatch.
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);
        // Searches the whole message, including the tail that the comparison above leaves out.
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Obstacles, BadObstacleInput, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoFlyInput, ZonesKeepFloorCeilingNameAndTheMargin) {
    const testing::TempDir dir;
    ObstacleSettings settings;
    settings.positionMargin = 7.0;
    settings.noFly = writeFile(
        dir, "zones.geojson",
        featureCollection(polygonFeature(1, "\"name\": \"Airfield\", \"ceiling\": 600", kSquare) +
                          "," + polygonFeature(2, "\"floor\": 100, \"ceiling\": 200", kSquare)));
    const std::vector<NoFlyZone> zones = readNoFlyZones(settings);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].name, "Airfield");
    // The ring is kept open: the closing position is dropped, leaving four of the five.
    EXPECT_EQ(zones[0].ring.size(), 4u);
    // A zone without a floor reaches down without limit. The sign is checked too, as isinf also
    // accepts plus infinity.
    EXPECT_TRUE(std::isinf(zones[0].floor) && zones[0].floor < 0);
    EXPECT_EQ(zones[0].ceiling, 600.0);
    // A zone's clearance is the position margin alone, with no table added.
    EXPECT_EQ(zones[0].clearance, 7.0);
    EXPECT_EQ(zones[1].name, "feature 2");
    EXPECT_EQ(zones[1].floor, 100.0);
}

}  // namespace
}  // namespace tq::cpl::msn
