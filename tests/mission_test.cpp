// Mission files read back as the ground stations' loaders read them, and compared with the route
// point by point: for each firmware and format, routes of one stripe, of several stripes with
// turns, and across the 180th meridian; values that do not fit a mission's fields.
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_json.h>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/flight/flight_builder.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "cli/kestrava_plan/sinks/mission/mission_formats.h"
#include "cli/kestrava_plan/route_properties.h"
#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"

namespace tq::cpl::msn {
namespace {

const GeographicLib::Geodesic& kWgs84 = GeographicLib::Geodesic::WGS84();

struct Site {
    const char* name;
    double towerLon, towerLat;
    double anchorBearing;  // degrees from the tower to the anchor
    int stripes;
};

const Site kSites[] = {
    {"one_stripe", 8.5417, 47.3769, 45.0, 1},
    {"three_stripes_with_turns", -73.9857, 40.7484, 200.0, 3},
    {"across_180", 179.998, -16.5, 90.0, 4},  // stripes run east over the meridian
};

// A tower target whose anchor lies 150 m from the tower, at the default camera settings but
// the speed set to its default: 100 m above a datum of 412.5 m, the tower's base at 415 m.
PlannedTarget plannedTower(const Site& site) {
    PlannedTarget planned;
    planned.id = site.name;
    Target& target = planned.target;
    double anchorLat = 0, anchorLon = 0;
    kWgs84.Direct(site.towerLat, site.towerLon, site.anchorBearing, 150.0, anchorLat, anchorLon);
    target.shape() = Geometry(GeometryType::PointZM, {Coordinate{anchorLon, anchorLat, 7.0, 5.0}});
    target.properties()["k310SearchType"] = 3;
    target.properties()["ironTowerLocation"] =
        std::vector<double>{site.towerLon, site.towerLat, 415.0};
    target.properties()["featureSize"] = 300.0;
    target.properties()["uavSpeed"] = 18.0;
    target.relativeHeight() = 100.0;
    target.datumElevation() = 412.5;
    target.stripeCount() = site.stripes;
    Register_Kestrava();
    const PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    Planner host;
    planTarget(*driver, host, planned, std::nullopt);
    return planned;
}

// The mission of `planned`'s own flight.
FlightMission missionOf(const PlannedTarget& planned, Firmware firmware = Firmware::ArduPilot,
                        const FlightSettings& settings = {}, const Egm96Geoid* geoid = nullptr) {
    return buildMission(buildTargetFlight(planned, settings, geoid), firmware);
}

// One item as a loader reads it back.
struct ReadItem {
    int command = 0;
    int frame = 0;
    std::vector<double> params;
};

// A mission read back: the planned home (latitude, longitude, altitude) and the items.
struct ReadMission {
    std::vector<double> home;
    std::vector<ReadItem> items;
};

bool isInteger(const CPLJSONObject& value) {
    return value.GetType() == CPLJSONObject::Type::Integer ||
           value.GetType() == CPLJSONObject::Type::Long;
}

bool isNumber(const CPLJSONObject& value) {
    return isInteger(value) || value.GetType() == CPLJSONObject::Type::Double;
}

// Reads a plan, checking the rules its loader applies on the way.
ReadMission readPlan(const std::string& text, Firmware firmware) {
    ReadMission read;
    CPLJSONDocument document;
    EXPECT_TRUE(document.LoadMemory(text));
    const CPLJSONObject root = document.GetRoot();
    EXPECT_EQ(root.GetString("fileType"), "Plan");
    EXPECT_EQ(root.GetObj("groundStation").GetType(), CPLJSONObject::Type::String);
    EXPECT_TRUE(isInteger(root.GetObj("version")));
    EXPECT_EQ(root.GetInteger("version"), 1);
    for (const char* section : {"mission", "geoFence", "rallyPoints"})
        EXPECT_EQ(root.GetObj(section).GetType(), CPLJSONObject::Type::Object) << section;
    const CPLJSONObject fence = root.GetObj("geoFence");
    EXPECT_EQ(fence.GetInteger("version"), 2);
    EXPECT_EQ(fence.GetArray("circles").Size(), 0);
    EXPECT_EQ(fence.GetArray("polygons").Size(), 0);
    EXPECT_EQ(root.GetObj("rallyPoints").GetInteger("version"), 2);
    EXPECT_EQ(root.GetObj("rallyPoints").GetArray("points").Size(), 0);

    const CPLJSONObject mission = root.GetObj("mission");
    EXPECT_EQ(mission.GetInteger("firmwareType"), firmware == Firmware::Px4 ? 12 : 3);
    for (const char* key : {"vehicleType", "cruiseSpeed", "hoverSpeed", "globalPlanAltitudeMode"})
        EXPECT_TRUE(isNumber(mission.GetObj(key))) << key;
    const CPLJSONArray home = mission.GetArray("plannedHomePosition");
    EXPECT_EQ(home.Size(), 3);
    for (int i = 0; i < home.Size(); ++i) {
        EXPECT_TRUE(isNumber(home[i]));
        read.home.push_back(home[i].ToDouble());
    }
    const CPLJSONArray items = mission.GetArray("items");
    EXPECT_TRUE(items.IsValid());
    for (int i = 0; i < items.Size(); ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        const CPLJSONObject item = items[i];
        EXPECT_EQ(item.GetString("type"), "SimpleItem");
        EXPECT_TRUE(isInteger(item.GetObj("frame")));
        EXPECT_TRUE(isInteger(item.GetObj("command")));
        EXPECT_EQ(item.GetObj("autoContinue").GetType(), CPLJSONObject::Type::Boolean);
        EXPECT_TRUE(item.GetBool("autoContinue"));
        EXPECT_EQ(item.GetInteger("doJumpId"), i + 1);
        const int altitudeKeys = item.GetObj("AltitudeMode").IsValid() +
                                 item.GetObj("Altitude").IsValid() +
                                 item.GetObj("AMSLAltAboveTerrain").IsValid();
        EXPECT_TRUE(altitudeKeys == 0 || altitudeKeys == 3);
        if (altitudeKeys == 3) {
            EXPECT_EQ(item.GetInteger("AltitudeMode"), 2);  // above mean sea level
            EXPECT_TRUE(isNumber(item.GetObj("Altitude")));
            EXPECT_TRUE(isNumber(item.GetObj("AMSLAltAboveTerrain")));
        }
        ReadItem readItem{item.GetInteger("command"), item.GetInteger("frame"), {}};
        const CPLJSONArray params = item.GetArray("params");
        EXPECT_EQ(params.Size(), 7);
        for (int p = 0; p < params.Size(); ++p) {
            EXPECT_TRUE(isNumber(params[p])) << "param " << p + 1;
            readItem.params.push_back(params[p].ToDouble());
        }
        if (altitudeKeys == 3) {
            EXPECT_EQ(item.GetDouble("Altitude"), readItem.params[6]);
        }
        read.items.push_back(readItem);
    }
    return read;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) return parts;
        at = end + 1;
    }
}

// Reads QGC WPL 110 text as the strictest of its loaders does.
ReadMission readWaypoints(const std::string& text, Firmware firmware) {
    // The current item: the home line for ArduPilot, the first real item for PX4.
    const std::size_t currentLine = firmware == Firmware::Px4 ? 2 : 1;
    ReadMission read;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines = split(text.substr(0, text.size() - 1), '\n');
    EXPECT_EQ(split(lines.at(0), ' '), (std::vector<std::string>{"QGC", "WPL", "110"}));
    const std::regex integer("-?[0-9]+");
    const std::regex decimal("-?[0-9]+\\.[0-9]{8,}");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i + 1 << ": " << lines[i]);
        const std::vector<std::string> fields = split(lines[i], '\t');
        EXPECT_EQ(fields.size(), 12u);
        if (fields.size() != 12u) continue;
        for (int f : {0, 1, 2, 3, 11}) EXPECT_TRUE(std::regex_match(fields[f], integer)) << f;
        for (int f = 4; f <= 10; ++f) EXPECT_TRUE(std::regex_match(fields[f], decimal)) << f;
        EXPECT_EQ(std::stoi(fields[0]), static_cast<int>(i) - 1);
        EXPECT_EQ(fields[1], i == currentLine ? "1" : "0");
        EXPECT_EQ(fields[11], "1");
        ReadItem item{std::stoi(fields[3]), std::stoi(fields[2]), {}};
        for (int f = 4; f <= 10; ++f) item.params.push_back(std::stod(fields[f]));
        if (i == 1) {
            EXPECT_EQ(item.command, 16);  // the home position
            EXPECT_EQ(item.frame, 0);
            read.home = {item.params[4], item.params[5], item.params[6]};
        } else {
            read.items.push_back(item);
        }
    }
    return read;
}

ReadMission readBack(const std::string& text, MissionFormat format, Firmware firmware) {
    EXPECT_FALSE(std::regex_search(text, std::regex("nan|inf|null", std::regex::icase)));
    return format == MissionFormat::Plan ? readPlan(text, firmware)
                                         : readWaypoints(text, firmware);
}

// What both autopilots accept of each command's frame and parameters.
void expectAutopilotsAccept(const ReadMission& mission, Firmware firmware) {
    for (const ReadItem& item : mission.items) {
        SCOPED_TRACE(testing::Message() << "command " << item.command);
        const bool positional = item.command == 16 || item.command == 22 || item.command == 195;
        EXPECT_EQ(item.frame, positional ? 0 : 2);
        // ArduPilot reads parameters 5 and 6 of every command as a position, but for a few
        // such as DO_DIGICAM_CONTROL (203), whose parameter 5 shoots.
        if (!positional && item.command != 203) {
            EXPECT_EQ(item.params[4], 0.0);
            EXPECT_EQ(item.params[5], 0.0);
        }
        if (item.command == 203) {
            EXPECT_EQ(item.params[4], 1.0);  // one picture
        }
        if (item.command == 2000) {
            EXPECT_EQ(item.params[2], 1.0);  // one picture
        }
        if (firmware == Firmware::ArduPilot && item.command == 531) {
            EXPECT_EQ(item.params[0], 2.0);  // it executes only a zoom by percentage
        }
        // PX4's mission parser refuses SET_CAMERA_ZOOM, and with it the whole mission.
        if (firmware == Firmware::Px4) {
            EXPECT_NE(item.command, 531);
        }
        // ArduCopter stores parameter 1 of a waypoint only: anything else would not come back.
        if (firmware == Firmware::ArduPilot && item.command == 16) {
            EXPECT_EQ(item.params[1], 0.0);
        }
    }
}

struct Encoding {
    Firmware firmware;
    MissionFormat format;
    const char* name;
};

const Encoding kEncodings[] = {
    {Firmware::ArduPilot, MissionFormat::Plan, "ardupilot_plan"},
    {Firmware::ArduPilot, MissionFormat::Waypoints, "ardupilot_waypoints"},
    {Firmware::Px4, MissionFormat::Plan, "px4_plan"},
    {Firmware::Px4, MissionFormat::Waypoints, "px4_waypoints"},
};

class MissionReadBack : public testing::TestWithParam<std::tuple<Site, Encoding>> {};

double normalisedBearing(double azimuth) { return azimuth < 0 ? azimuth + 360.0 : azimuth; }

TEST_P(MissionReadBack, FliesTheRoutePointByPointLookingAtTheTower) {
    const auto& [site, encoding] = GetParam();
    const PlannedTarget planned = plannedTower(site);
    ASSERT_TRUE(planned.succeeded()) << planned.failure;
    const std::string text = missionText(missionOf(planned, encoding.firmware), encoding.format);
    const ReadMission read = readBack(text, encoding.format, encoding.firmware);
    expectAutopilotsAccept(read, encoding.firmware);

    // Home: the anchor at the datum elevation.
    const Coordinate anchor = planned.target.shape().vertices()[0];
    ASSERT_EQ(read.home.size(), 3u);
    EXPECT_NEAR(read.home[0], anchor.latitude, 1e-10);
    EXPECT_NEAR(read.home[1], anchor.longitude, 1e-10);
    EXPECT_DOUBLE_EQ(read.home[2], 412.5);

    const Route route = planned.plan.path();
    const std::vector<Waypoint>& points = route.waypoints();
    const std::vector<ReadItem>& items = read.items;
    ASSERT_GE(items.size(), 6u);
    std::size_t i = 0;
    EXPECT_EQ(items[i].command, 22);  // take-off to the route altitude
    EXPECT_DOUBLE_EQ(items[i++].params[6], 512.5);
    EXPECT_EQ(items[i].command, 178);  // the speed, as a ground speed
    EXPECT_EQ(items[i].params[0], 1.0);
    EXPECT_EQ(items[i++].params[1], 18.0);
    EXPECT_EQ(items[i].command, 195);  // the region of interest at the tower's base
    EXPECT_NEAR(items[i].params[4], site.towerLat, 1e-10);
    EXPECT_NEAR(items[i].params[5], site.towerLon, 1e-10);
    EXPECT_EQ(items[i++].params[6], 415.0);
    // The zoom: 11.8 mm at 100 m with the default camera; PX4 missions carry none.
    if (encoding.firmware == Firmware::ArduPilot) {
        EXPECT_EQ(items[i].command, 531);
        EXPECT_NEAR(items[i++].params[1], 100.0 * (11.8 - 4.3) / (129.3 - 4.3), 1e-9);
    }

    // Every route point as a waypoint. Each stripe is a pair of action points 300 m apart (the
    // feature size), photographed every 5 s × 18 m/s = 90 m at most: ceil(300 / 90) = 4
    // intervals of 75 m, by distance from its start and explicitly at its end.
    int stripesOn = 0;
    for (std::size_t p = 0; p < points.size(); ++p) {
        SCOPED_TRACE(testing::Message() << "route point " << p);
        ASSERT_LT(i, items.size());
        const ReadItem& waypoint = items[i++];
        const Coordinate& expected = points[p].position();
        EXPECT_EQ(waypoint.command, 16);
        EXPECT_NEAR(waypoint.params[4], expected.latitude, 1e-9);
        EXPECT_NEAR(waypoint.params[5], expected.longitude, 1e-9);
        EXPECT_NEAR(waypoint.params[6], 512.5, 1e-9);
        const bool action = isActionPoint(points[p]);
        if (encoding.firmware == Firmware::Px4) {
            double s12 = 0, azi1 = 0, azi2 = 0;
            kWgs84.Inverse(expected.latitude, expected.longitude, site.towerLat, site.towerLon,
                           s12, azi1, azi2);
            EXPECT_NEAR(waypoint.params[3], normalisedBearing(azi1), 1e-6);  // facing the tower
            EXPECT_EQ(waypoint.params[1], action ? 2.0 : 0.0);  // the acceptance radius
        }
        const bool first = action && (p == 0 || !isActionPoint(points[p - 1]));
        const bool last = action && (p + 1 == points.size() || !isActionPoint(points[p + 1]));
        if (first) {
            ASSERT_LT(i, items.size());
            EXPECT_EQ(items[i].command, 206);
            // The gap, stretched by a fraction of a metre so that the last photograph by
            // distance falls past the stripe's end rather than on it.
            EXPECT_GT(items[i].params[0], 75.0);
            EXPECT_LT(items[i].params[0], 75.5);
            EXPECT_EQ(items[i].params[2], 1.0);  // one photograph at once
            ++i;
            ++stripesOn;
        }
        if (last) {
            ASSERT_LT(i + 1, items.size());
            // One picture: the command each firmware's camera driver executes.
            EXPECT_EQ(items[i++].command, encoding.firmware == Firmware::Px4 ? 203 : 2000);
            EXPECT_EQ(items[i].command, 206);
            EXPECT_EQ(items[i++].params[0], 0.0);
        }
    }
    EXPECT_EQ(stripesOn, site.stripes);
    if (std::string(site.name) == "across_180") {
        bool east = false, west = false;
        for (const ReadItem& item : items) {
            if (item.command != 16) continue;
            east = east || item.params[5] > 179.0;
            west = west || item.params[5] < -179.0;
        }
        EXPECT_TRUE(east && west) << "the route does not cross the meridian";
    }
    ASSERT_EQ(items.size(), i + 2);
    EXPECT_EQ(items[i].command, 197);      // the region of interest cleared
    EXPECT_EQ(items[i + 1].command, 20);   // back to launch
}

INSTANTIATE_TEST_SUITE_P(
    Routes, MissionReadBack, testing::Combine(testing::ValuesIn(kSites),
                                               testing::ValuesIn(kEncodings)),
    [](const testing::TestParamInfo<MissionReadBack::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A published EGM96 geoid height (the publisher's test point at 38.6281550 N, 90.2208450 W,
// N = -31.628 m): ellipsoid heights there lie 31.63 m below heights above mean sea level.
TEST(MissionAltitudes, EllipsoidHeightsAreMovedByTheGeoidHeight) {
    const Site site{"geoid_test_point", -90.2208450, 38.6281550, 0.0, 1};
    PlannedTarget planned = plannedTower(site);
    ASSERT_TRUE(planned.succeeded()) << planned.failure;
    FlightSettings settings;
    settings.altitudeReference = HeightReference::Ellipsoid;
    const Egm96Geoid geoid;
    const FlightMission mission = missionOf(planned, Firmware::ArduPilot, settings, &geoid);
    constexpr double kPublishedHeight = -31.628;
    EXPECT_NEAR(mission.home.altitude, 412.5 - kPublishedHeight, 0.1);
    for (const MissionItem& item : mission.items) {
        if (item.command == 16) {
            EXPECT_NEAR(item.params[6], 512.5 - kPublishedHeight, 0.1);
        }
        if (item.command == 195) {
            EXPECT_NEAR(item.params[6], 415.0 - kPublishedHeight, 0.1);
        }
    }
}

TEST(MissionAltitudes, HomeOptionWinsOverTheAnchor) {
    PlannedTarget planned = plannedTower(kSites[0]);
    FlightSettings settings;
    settings.home = std::vector<double>{8.54, 47.375, 420.0};
    EXPECT_EQ(missionOf(planned, Firmware::ArduPilot, settings).home.altitude, 420.0);
    settings.home = std::vector<double>{8.54, 47.375};  // at the datum elevation
    const FlightMission mission = missionOf(planned, Firmware::ArduPilot, settings);
    EXPECT_EQ(mission.home.latitude, 47.375);
    EXPECT_EQ(mission.home.longitude, 8.54);
    EXPECT_EQ(mission.home.altitude, 412.5);
    EXPECT_EQ(mission.items.front().params[4], 47.375);  // the take-off is at home
}

TEST(MissionFailures, NoMissionWithoutARouteOrWithAValueThatDoesNotFitItsField) {
    struct Case {
        const char* name;
        void (*spoil)(PlannedTarget&);
        const char* reason;
    };
    // 1e39 is finite as a double and beyond the largest 32-bit float (about 3.4028e38).
    const Case cases[] = {
        {"speed beyond a float",
         [](PlannedTarget& t) { t.target.properties()["uavSpeed"] = 1e39; },
         "no mission: parameter 2 of command 178, 1e+39, does not fit a mission's 32-bit "
         "number"},
        {"route altitude beyond a float",
         [](PlannedTarget& t) {
             Route route = t.plan.path();
             for (int p = 0; p < route.count(); ++p) route[p].position().altitude = 1e39;
         },
         "no mission: parameter 7 of command 22, 1e+39, does not fit a mission's 32-bit "
         "number"},
        {"tower altitude beyond a float",
         [](PlannedTarget& t) {
             t.target.properties()["ironTowerLocation"] =
                 std::vector<double>{-73.9857, 40.7484, -1e39};
         },
         "no mission: parameter 7 of command 195, -1e+39, does not fit a mission's 32-bit "
         "number"},
        {"failed target", [](PlannedTarget& t) { t.failure = "empty route"; },
         "no mission: the target has no route"},
        {"speed not finite", [](PlannedTarget& t) { t.target.properties()["uavSpeed"] = NAN; },
         "no mission: uavSpeed is not finite"},
        {"speed zero", [](PlannedTarget& t) { t.target.properties()["uavSpeed"] = 0.0; },
         "no mission: uavSpeed is not positive"},
        {"tower not finite",
         [](PlannedTarget& t) {
             t.target.properties()["ironTowerLocation"] = std::vector<double>{INFINITY, 47.0};
         },
         "no mission: ironTowerLocation is not finite"},
        {"route point not finite",
         [](PlannedTarget& t) { t.plan.path()[0].position().altitude = NAN; },
         "no mission: a route point is not finite"},
        {"route below home",
         [](PlannedTarget& t) { t.target.properties()["datumElevation"] = 600.0; },
         "no mission: the route's altitude is not above the home position's"},
        // The landing would climb to the home position.
        {"route ending below home",
         [](PlannedTarget& t) {
             Route route = t.plan.path();
             route[route.count() - 1].position().altitude = -1000.0;
         },
         "no mission: the route's altitude is not above the home position's"},
    };
    for (const Case& c : cases) {
        PlannedTarget planned = plannedTower(kSites[1]);
        c.spoil(planned);
        try {
            missionOf(planned);
            ADD_FAILURE() << c.name << ": a mission was made";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.reason) << c.name;
        }
    }
}

// Values that a double holds and a mission's field does not: what a loader would turn into
// infinity is refused, what fits is written.
TEST(MissionFields, EveryNumberFitsItsFieldOrTheMissionIsRefused) {
    struct Case {
        const char* name;
        void (*spoil)(PlannedTarget&);
        std::vector<double> home;  // --home, or empty for the anchor
        const char* reason;        // nullptr when a mission is made
    };
    const Case cases[] = {
        // A stare point gap of 1.8e301 m: each 300 m stripe is one interval, photographed at
        // its ends, and no trigger distance is written.
        {"stare time 1e300", [](PlannedTarget& t) { t.target.properties()["stareTime"] = 1e300; },
         {}, nullptr},
        {"speed at the largest float",
         [](PlannedTarget& t) { t.target.properties()["uavSpeed"] = 3.4e38; }, {}, nullptr},
        {"home north of the pole", [](PlannedTarget&) {}, {8.54, 95.0, 400.0},
         "no mission: a latitude of 95 is outside -90 to 90 degrees"},
        {"home beyond the antimeridian", [](PlannedTarget&) {}, {181.0, 47.0, 400.0},
         "no mission: a longitude of 181 is outside -180 to 180 degrees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlannedTarget planned = plannedTower(kSites[1]);
        c.spoil(planned);
        FlightSettings settings;
        if (!c.home.empty()) settings.home = c.home;
        try {
            const FlightMission mission = missionOf(planned, Firmware::ArduPilot, settings);
            EXPECT_EQ(c.reason, nullptr) << "a mission was made";
            for (const MissionItem& item : mission.items)
                for (double value : item.params)
                    EXPECT_TRUE(std::isfinite(static_cast<float>(value))) << item.command;
        } catch (const std::runtime_error& error) {
            ASSERT_NE(c.reason, nullptr) << error.what();
            EXPECT_EQ(std::string(error.what()), c.reason);
        }
    }
}

}  // namespace
}  // namespace tq::cpl::msn

// A sortie's transit ends where its route starts. ArduCopter reaches a waypoint that repeats
// the one before at once and drops the commands queued between them but the first, so the
// zoom after the region of interest was lost: its mission flies to that place once, the route's
// commands after it. PX4 runs every command in turn, and keeps the route's own waypoint.
namespace tq::cpl::msn {
namespace {

FlightWaypoint at(const FlightPosition& position) {
    FlightWaypoint made;
    made.position = position;
    return made;
}

FlightAction actionOf(FlightAction::Kind kind, double value = 0.0) {
    FlightAction made;
    made.kind = kind;
    made.value = value;
    return made;
}

Flight transitToTheRouteStart() {
    const FlightPosition launch{48.0, 10.985, 400.0};
    const FlightPosition start{47.999, 10.999, 500.0};
    const FlightPosition end{47.997, 11.002, 500.0};
    Flight flight;
    flight.launch = launch;
    FlightTarget target;
    target.id = "0";
    flight.targets.push_back(target);
    FlightLeg takeoff;
    takeoff.kind = LegKind::Takeoff;
    takeoff.waypoints = {at({launch.latitude, launch.longitude, 500.0})};
    FlightLeg transit;
    transit.kind = LegKind::Transit;
    transit.speed = 10.0;
    transit.target = 0;
    transit.waypoints = {at(start)};
    FlightLeg route;
    route.kind = LegKind::Route;
    route.speed = 10.0;
    route.target = 0;
    FlightAction look = actionOf(FlightAction::Kind::LookAt);
    look.position = {48.0, 11.0, 30.0};
    route.actions = {look, actionOf(FlightAction::Kind::Zoom, 10.0)};
    route.waypoints = {at(start), at(end)};
    flight.legs = {takeoff, transit, route};
    return flight;
}

TEST(MissionWaypoints, ATransitEndingAtTheRouteStartIsFlownToOnceOnArduPilot) {
    const Flight flight = transitToTheRouteStart();
    for (const Firmware firmware : {Firmware::ArduPilot, Firmware::Px4}) {
        SCOPED_TRACE(firmware == Firmware::ArduPilot ? "ArduPilot" : "PX4");
        const FlightMission mission = buildMission(flight, firmware);
        std::vector<const MissionItem*> waypoints;
        for (const MissionItem& item : mission.items)
            if (item.command == mav_cmd::kWaypoint) waypoints.push_back(&item);
        ASSERT_EQ(waypoints.size(), firmware == Firmware::ArduPilot ? 2u : 3u);
        if (firmware == Firmware::Px4) continue;
        // No waypoint repeats the place of the one before it.
        EXPECT_NE(waypoints[0]->params[4], waypoints[1]->params[4]);
        // The region of interest and the zoom lie between the first two waypoints.
        int between = 0;
        bool afterFirst = false;
        for (const MissionItem& item : mission.items) {
            if (&item == waypoints[0]) afterFirst = true;
            if (&item == waypoints[1]) break;
            if (afterFirst && (item.command == mav_cmd::kSetRoiLocation ||
                               item.command == mav_cmd::kSetCameraZoom))
                ++between;
        }
        EXPECT_EQ(between, 2);
    }
}

}  // namespace
}  // namespace tq::cpl::msn
