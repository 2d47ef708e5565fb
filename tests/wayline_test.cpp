// DJI wayline files read back through GDAL's /vsizip/ and XML parser, as the ground software
// reads them, and checked against the flight they were made from and against the format's
// rules: for one stripe, three stripes with turns, a route across the 180th meridian and a
// sortie of three towers; for every aircraft and payload; for the flights the format cannot
// carry; and the structure against DJI's own exports.
#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Math.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sinks/wayline/dji_models.h"
#include "cli/kestrava_plan/sinks/wayline/wayline_kmz.h"
#include "cli/kestrava_plan/sorties/sortie_flight.h"
#include "tests/flight_builders.h"
#include "wpml_reader.h"
#include "zip_headers.h"

namespace tq::cpl::msn {
namespace {

using testing::WaylineArchive;
using testing::XmlDocument;
using testing::XmlElement;

const GeographicLib::Geodesic& kWgs84 = GeographicLib::Geodesic::WGS84();
constexpr double kPi = 3.14159265358979323846;
constexpr double kCreated = 1767225600000.0;  // 2026-01-01, milliseconds
// Numbers are written to 9 decimals: 1e-9 degrees is about 0.1 mm on the ground.
constexpr double kWritten = 1e-9;
constexpr double kWrittenPlace = 1e-3;  // metres: a written place against the flight's

FlightPosition moved(const FlightPosition& from, double azimuth, double metres, double altitude) {
    FlightPosition to;
    kWgs84.Direct(from.latitude, from.longitude, azimuth, metres, to.latitude, to.longitude);
    to.altitude = altitude;
    return to;
}

double metresBetween(const FlightPosition& a, const FlightPosition& b) {
    double metres = 0.0;
    kWgs84.Inverse(a.latitude, a.longitude, b.latitude, b.longitude, metres);
    return metres;
}

using testing::action;
using testing::waypoint;

// One tower's route: parallel stripes, each photographed every `gap` metres from its start and
// once more at its end, joined by a turn of two points beyond the stripes' ends.
struct TowerRoute {
    FlightPosition tower;
    FlightPosition start;  // the first stripe's start
    double azimuth;        // of the first stripe
    double length;         // metres
    int stripes;
    double spacing;  // metres between stripes, to the right of the first
};

constexpr double kRouteAltitude = 520.0;
constexpr double kGap = 90.0;

struct Stripe {
    FlightPosition start, end;
};

std::vector<Stripe> stripesOf(const TowerRoute& route) {
    std::vector<Stripe> stripes;
    for (int i = 0; i < route.stripes; ++i) {
        const FlightPosition base =
            moved(route.start, route.azimuth + 90.0, i * route.spacing, kRouteAltitude);
        const FlightPosition far = moved(base, route.azimuth, route.length, kRouteAltitude);
        stripes.push_back(i % 2 == 0 ? Stripe{base, far} : Stripe{far, base});
    }
    return stripes;
}

std::vector<FlightWaypoint> routeWaypoints(const TowerRoute& route) {
    std::vector<FlightWaypoint> waypoints;
    const std::vector<Stripe> stripes = stripesOf(route);
    for (std::size_t i = 0; i < stripes.size(); ++i) {
        if (i > 0) {  // the turn: out beyond the last end, across, and back in
            const double out = i % 2 == 1 ? route.azimuth : route.azimuth + 180.0;
            waypoints.push_back(waypoint(moved(stripes[i - 1].end, out, 40.0, kRouteAltitude)));
            waypoints.push_back(waypoint(moved(stripes[i].start, out, 40.0, kRouteAltitude)));
        }
        waypoints.push_back(waypoint(stripes[i].start,
                                     {action(FlightAction::Kind::PhotoEvery, kGap)}));
        waypoints.push_back(waypoint(stripes[i].end, {action(FlightAction::Kind::StopPhotos),
                                                      action(FlightAction::Kind::Photo)}));
    }
    return waypoints;
}

// Take-off above the launch; for each tower a transit (from the second on) and its route,
// looking at the tower with the zoom at `focalLength`; the return and the landing.
Flight towerFlight(const FlightPosition& launch, const std::vector<TowerRoute>& routes,
                   double speed, double focalLength) {
    Flight flight;
    flight.launch = launch;
    FlightLeg takeoff;
    takeoff.kind = LegKind::Takeoff;
    takeoff.waypoints.push_back(waypoint({launch.latitude, launch.longitude, kRouteAltitude}));
    flight.legs.push_back(takeoff);
    for (std::size_t i = 0; i < routes.size(); ++i) {
        FlightTarget target;
        target.id = "tower " + std::to_string(41 + i);  // a space, made safe in file suffixes
        target.tower = routes[i].tower;
        target.focalLength = focalLength;
        target.photoGap = kGap;
        flight.targets.push_back(target);
        if (i > 0) {
            FlightLeg transit;
            transit.kind = LegKind::Transit;
            transit.speed = speed;
            transit.target = i;
            transit.actions.push_back(action(FlightAction::Kind::ClearLookAt));
            const FlightPosition& from = flight.legs.back().waypoints.back().position;
            const FlightPosition& to = routes[i].start;
            double azimuth = 0.0, reverse = 0.0, metres = 0.0;
            kWgs84.Inverse(from.latitude, from.longitude, to.latitude, to.longitude, metres,
                           azimuth, reverse);
            transit.waypoints.push_back(waypoint(moved(from, azimuth, metres / 2, kRouteAltitude)));
            transit.waypoints.push_back(waypoint(to));
            flight.legs.push_back(transit);
        }
        FlightLeg route;
        route.kind = LegKind::Route;
        route.speed = speed;
        route.target = i;
        FlightAction look = action(FlightAction::Kind::LookAt);
        look.position = routes[i].tower;
        route.actions = {look, action(FlightAction::Kind::Zoom, focalLength)};
        route.waypoints = routeWaypoints(routes[i]);
        flight.legs.push_back(route);
    }
    FlightLeg back;
    back.kind = LegKind::Return;
    back.speed = speed;
    back.actions.push_back(action(FlightAction::Kind::ClearLookAt));
    back.waypoints.push_back(waypoint({launch.latitude, launch.longitude, kRouteAltitude}));
    flight.legs.push_back(back);
    FlightLeg landing;
    landing.kind = LegKind::Landing;
    landing.waypoints.push_back(waypoint(launch));
    flight.legs.push_back(landing);
    return flight;
}

// A tower 200 m to the left of a stripe's middle, on the ground 100 m below it.
TowerRoute routeNear(const FlightPosition& start, double azimuth, double length, int stripes) {
    const FlightPosition middle = moved(start, azimuth, length / 2, kRouteAltitude);
    return {moved(middle, azimuth - 90.0, 200.0, 420.0), start, azimuth, length, stripes, 60.0};
}

// The EGM96 test point of the geoid's publisher: N = 17.329 m at 0.0023 E, 0.466744 S.
const FlightPosition kPublishedGeoidPoint{-0.4667440, 0.0023000, 0.0};
constexpr double kPublishedUndulation = 17.329;

struct FlightCase {
    const char* name;
    Flight flight;
};

void PrintTo(const FlightCase& flightCase, std::ostream* out) { *out << flightCase.name; }

std::vector<FlightCase> flightCases() {
    const FlightPosition published{kPublishedGeoidPoint.latitude, kPublishedGeoidPoint.longitude,
                                   kRouteAltitude};
    const FlightPosition newYork{40.7484, -73.9857, 10.0};
    const FlightPosition fiji{-16.5, 179.997, 5.0};
    const FlightPosition line{46.0, 7.0, 700.0};
    std::vector<TowerRoute> sortie;
    for (int i = 0; i < 3; ++i)
        sortie.push_back(routeNear(moved(line, 60.0, 1500.0 * i, kRouteAltitude), 150.0, 500.0,
                                   2));
    return {
        {"one_stripe", towerFlight(moved(published, 180.0, 300.0, 410.0),
                                   {routeNear(published, 90.0, 400.0, 1)}, 12.0, 12.8)},
        {"three_stripes_with_turns",
         towerFlight(newYork, {routeNear(moved(newYork, 0, 200, 0), 200.0, 799.0, 3)}, 18.0,
                     20.0)},
        {"across_180", towerFlight(fiji, {routeNear(moved(fiji, 0, 150, 0), 90.0, 700.0, 2)},
                                   14.0, 6.0)},
        {"sortie_of_three_towers", towerFlight({line.latitude, line.longitude, 400.0}, sortie,
                                               10.0, 9.5)},
    };
}

WaylineSettings settingsFor(const char* aircraft, const char* payload, int position = 0) {
    return {findAircraft(aircraft), findPayload(payload), position};
}

// The 35 mm-equivalent focal length from the camera model's published figure (4.3 mm gives a
// 63.7 degree horizontal field of view): the same field across the 36 mm frame.
double publishedEquivalent(double focalLength) {
    const double halfWidth = 4.3 * std::tan(63.7 / 2 * kPi / 180.0);
    return 18.0 * focalLength / halfWidth;
}

struct ReadBack {
    WaylineArchive archive;
    XmlDocument templateKml;
    XmlDocument waylines;
    std::vector<const XmlElement*> templatePoints;
    std::vector<const XmlElement*> waylinePoints;
};

ReadBack readBack(const std::string& bytes) {
    ReadBack read;
    read.archive = testing::readArchive(bytes);
    read.templateKml = testing::parseXml(read.archive.templateKml);
    read.waylines = testing::parseXml(read.archive.waylinesWpml);
    return read;
}

FlightPosition pointAt(const XmlElement& placemark, double altitude) {
    const std::string coordinates = placemark.child("Point")->value("coordinates");
    const std::size_t comma = coordinates.find(',');
    return {std::stod(coordinates.substr(comma + 1)), std::stod(coordinates.substr(0, comma)),
            altitude};
}

// The placemark's action groups, each as one line per action: function and parameters.
std::vector<std::string> groupsOf(const XmlElement& placemark) {
    std::vector<std::string> groups;
    for (const XmlElement* group : placemark.all("wpml:actionGroup")) {
        std::string text = group->value("wpml:actionGroupId") + " " +
                           group->value("wpml:actionGroupStartIndex") + "-" +
                           group->value("wpml:actionGroupEndIndex") + " " +
                           group->child("wpml:actionTrigger")->value("wpml:actionTriggerType");
        for (const XmlElement* act : group->all("wpml:action")) {
            text += "\n" + act->value("wpml:actionId") + " " +
                    act->value("wpml:actionActuatorFunc");
            for (const XmlElement& param : act->child("wpml:actionActuatorFuncParam")->children)
                text += " " + param.name + "=" + param.text;
        }
        groups.push_back(text);
    }
    return groups;
}

// Checks one read-back file against the rules of the format and the flight it was made from.
void checkWayline(const ReadBack& read, const Flight& flight, const WaylineSettings& settings) {
    const Egm96Geoid geoid;
    // The package: exactly the two documents under wpmz/, in one namespace version.
    EXPECT_EQ(read.archive.rootNames, std::vector<std::string>{"wpmz"});
    std::vector<std::string> names = read.archive.wpmzNames;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"template.kml", "waylines.wpml"}));
    EXPECT_EQ(read.templateKml.wpmlNamespace, "http://www.dji.com/wpmz/1.0.6");
    EXPECT_EQ(read.waylines.wpmlNamespace, "http://www.dji.com/wpmz/1.0.6");

    // One mission configuration; the template alone keeps the reference take-off point.
    const XmlElement& templateConfig = *read.templateKml.document().child("wpml:missionConfig");
    const XmlElement& waylineConfig = *read.waylines.document().child("wpml:missionConfig");
    std::vector<std::string> shared;
    for (const XmlElement& element : templateConfig.children)
        if (element.name.rfind("wpml:takeOffRefPoint", 0) != 0)
            shared.push_back(element.name + "=" + element.text);
    std::vector<std::string> executed;
    for (const XmlElement& element : waylineConfig.children)
        executed.push_back(element.name + "=" + element.text);
    EXPECT_EQ(shared, executed);
    EXPECT_EQ(waylineConfig.value("wpml:finishAction"), "goHome");
    EXPECT_EQ(waylineConfig.value("wpml:executeRCLostAction"), "goBack");
    EXPECT_EQ(waylineConfig.child("wpml:droneInfo")->number("wpml:droneEnumValue"),
              settings.aircraft->droneEnum);
    EXPECT_EQ(waylineConfig.child("wpml:payloadInfo")->number("wpml:payloadEnumValue"),
              settings.payload->payloadEnum);
    const double climb = kRouteAltitude - flight.launch.altitude;
    EXPECT_NEAR(waylineConfig.number("wpml:takeOffSecurityHeight"), climb, kWritten);
    EXPECT_NEAR(waylineConfig.number("wpml:globalRTHHeight"), climb, kWritten);
    EXPECT_LE(waylineConfig.number("wpml:globalTransitionalSpeed"), 15.0);

    const XmlElement& templateFolder = *read.templateKml.document().child("Folder");
    const XmlElement& waylineFolder = *read.waylines.document().child("Folder");
    EXPECT_EQ(templateFolder.child("wpml:waylineCoordinateSysParam")->value("wpml:heightMode"),
              "EGM96");
    EXPECT_EQ(waylineFolder.value("wpml:executeHeightMode"), "WGS84");
    const std::vector<const XmlElement*> templatePoints = templateFolder.all("Placemark");
    const std::vector<const XmlElement*> waylinePoints = waylineFolder.all("Placemark");
    ASSERT_EQ(templatePoints.size(), waylinePoints.size());
    ASSERT_GE(waylinePoints.size(), 2u);
    ASSERT_LE(waylinePoints.size(), 65535u);

    // Template and waylines point by point: place, heights in their relation, speed, heading,
    // turn and actions; indices and action group ids run from 0 without gaps.
    int groupId = 0;
    for (std::size_t i = 0; i < waylinePoints.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "point " << i);
        const XmlElement& plan = *templatePoints[i];
        const XmlElement& wayline = *waylinePoints[i];
        EXPECT_EQ(plan.number("wpml:index"), static_cast<double>(i));
        EXPECT_EQ(wayline.number("wpml:index"), static_cast<double>(i));
        EXPECT_EQ(plan.child("Point")->value("coordinates"),
                  wayline.child("Point")->value("coordinates"));
        EXPECT_EQ(plan.value("wpml:ellipsoidHeight"), wayline.value("wpml:executeHeight"));
        const FlightPosition at = pointAt(wayline, plan.number("wpml:height"));
        EXPECT_LE(std::abs(at.longitude), 180.0);
        EXPECT_NEAR(plan.number("wpml:ellipsoidHeight") - plan.number("wpml:height"),
                    geoid.height(at.longitude, at.latitude), 1e-6);
        EXPECT_EQ(plan.value("wpml:waypointSpeed"), wayline.value("wpml:waypointSpeed"));
        EXPECT_LE(wayline.number("wpml:waypointSpeed"), settings.aircraft->maxSpeed);
        for (const char* param : {"wpml:waypointHeadingParam", "wpml:waypointTurnParam"})
            EXPECT_EQ(plan.child(param)->childNames(), wayline.child(param)->childNames());
        EXPECT_EQ(plan.child("wpml:waypointHeadingParam")->value("wpml:waypointPoiPoint"),
                  wayline.child("wpml:waypointHeadingParam")->value("wpml:waypointPoiPoint"));
        EXPECT_EQ(groupsOf(plan), groupsOf(wayline));
        // Stopped at the ends and wherever actions are done; flown through elsewhere.
        const bool stops = i == 0 || i + 1 == waylinePoints.size() ||
                           !wayline.all("wpml:actionGroup").empty();
        const XmlElement& turn = *wayline.child("wpml:waypointTurnParam");
        EXPECT_EQ(turn.value("wpml:waypointTurnMode"),
                  stops ? "toPointAndStopWithDiscontinuityCurvature"
                        : "toPointAndPassWithContinuityCurvature");
        EXPECT_EQ(turn.value("wpml:waypointTurnMode"),
                  plan.child("wpml:waypointTurnParam")->value("wpml:waypointTurnMode"));
        if (stops) {
            EXPECT_EQ(turn.number("wpml:waypointTurnDampingDist"), 0.0);
        }
        for (const XmlElement* group : wayline.all("wpml:actionGroup")) {
            EXPECT_EQ(group->number("wpml:actionGroupId"), groupId++);
            EXPECT_EQ(group->number("wpml:actionGroupStartIndex"), static_cast<double>(i));
            EXPECT_EQ(group->number("wpml:actionGroupEndIndex"), static_cast<double>(i));
            const std::vector<const XmlElement*> actions = group->all("wpml:action");
            for (std::size_t a = 0; a < actions.size(); ++a) {
                EXPECT_EQ(actions[a]->number("wpml:actionId"), static_cast<double>(a));
                const XmlElement& params = *actions[a]->child("wpml:actionActuatorFuncParam");
                if (params.child("wpml:payloadPositionIndex")) {
                    EXPECT_EQ(params.number("wpml:payloadPositionIndex"),
                              settings.payloadPosition);
                }
            }
        }
    }
}

struct Visit {
    FlightPosition position;  // the wayline point, at its height above sea level
    const XmlElement* placemark;
};

std::vector<Visit> visits(const ReadBack& read) {
    std::vector<Visit> found;
    for (const XmlElement* placemark : read.templateKml.document().child("Folder")->all(
             "Placemark"))
        found.push_back({pointAt(*placemark, placemark->number("wpml:height")), placemark});
    return found;
}

bool samePlace(const FlightPosition& a, const FlightPosition& b, double metres) {
    return metresBetween(a, b) < metres && std::abs(a.altitude - b.altitude) < metres;
}

class WaylineFiles : public ::testing::TestWithParam<FlightCase> {};

// Every waypoint of the transits and routes in order, and between them only the points
// added for photographs, on the way; each photograph where the stripe has one due, at most
// the gap apart, aimed at the tower; the zoom of the flight; the heading towards the tower.
TEST_P(WaylineFiles, DescribeTheFlightThatTheyWereMadeFrom) {
    const Flight& flight = GetParam().flight;
    const WaylineSettings settings = settingsFor("m350", "h20t");
    const Egm96Geoid geoid;
    const WaylineFile file = waylineFile(flight, settings, geoid, kCreated);
    const ReadBack read = readBack(file.bytes);
    checkWayline(read, flight, settings);
    const std::vector<Visit> points = visits(read);

    std::size_t next = 0;
    for (const FlightLeg& leg : flight.legs) {
        if (leg.kind != LegKind::Transit && leg.kind != LegKind::Route) continue;
        for (const FlightWaypoint& wanted : leg.waypoints) {
            // A leg that begins where the last one ended shares its point.
            if (next > 0 && samePlace(points[next - 1].position, wanted.position, kWrittenPlace)) continue;
            const std::size_t from = next;
            while (next < points.size() && !samePlace(points[next].position, wanted.position,
                                                      kWrittenPlace))
                ++next;
            ASSERT_LT(next, points.size())
                << "a flight waypoint is missing: " << wanted.position.latitude << ", "
                << wanted.position.longitude << " after point " << from;
            // Points added between two waypoints lie on the geodesic between them.
            for (std::size_t i = from; i < next && from > 0; ++i) {
                const FlightPosition& a = points[from - 1].position;
                const double detour = metresBetween(a, points[i].position) +
                                      metresBetween(points[i].position, wanted.position) -
                                      metresBetween(a, wanted.position);
                EXPECT_LT(detour, 1e-3);
            }
            ++next;
        }
    }

    for (std::size_t t = 0; t < flight.targets.size(); ++t) {
        const FlightPosition& tower = *flight.targets[t].tower;
        const std::vector<FlightWaypoint>* route = nullptr;
        for (const FlightLeg& leg : flight.legs)
            if (leg.kind == LegKind::Route && leg.target == t) route = &leg.waypoints;
        ASSERT_NE(route, nullptr);
        // The photographs due on each stripe: from its start every gap, and at its end.
        std::vector<FlightPosition> due;
        for (std::size_t i = 0; i + 1 < route->size(); ++i) {
            if ((*route)[i].actions.empty() ||
                (*route)[i].actions[0].kind != FlightAction::Kind::PhotoEvery)
                continue;
            const FlightPosition& start = (*route)[i].position;
            const FlightPosition& end = (*route)[i + 1].position;
            const double length = metresBetween(start, end);
            double azimuth = 0.0, reverse = 0.0, metres = 0.0;
            kWgs84.Inverse(start.latitude, start.longitude, end.latitude, end.longitude, metres,
                           azimuth, reverse);
            for (double along = 0.0; along < length - 0.5; along += kGap)
                due.push_back(moved(start, azimuth, along, kRouteAltitude));
            due.push_back(end);
        }
        std::vector<std::size_t> photographed;  // indices into the points
        const std::string photo = "takePhoto wpml:fileSuffix=tower_" + std::to_string(41 + t);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::vector<std::string> groups = groupsOf(*points[i].placemark);
            if (!groups.empty() && groups[0].find(photo) != std::string::npos)
                photographed.push_back(i);
        }
        ASSERT_EQ(photographed.size(), due.size()) << "target " << t;
        for (std::size_t i = 0; i < due.size(); ++i) {
            const Visit& visit = points[photographed[i]];
            EXPECT_TRUE(samePlace(visit.position, due[i], 0.01)) << "photograph " << i;
            if (i > 0 && samePlace(points[photographed[i - 1]].position, due[i - 1], 0.01)) {
                EXPECT_LE(metresBetween(points[photographed[i - 1]].position, visit.position),
                          kGap + kWrittenPlace);
            }
            // Aimed at the tower: the aircraft arrives facing it (or turns to it there), the
            // gimbal pitched at it.
            const XmlElement& heading = photographed[i] > 0
                ? *points[photographed[i] - 1].placemark->child("wpml:waypointHeadingParam")
                : *visit.placemark->child("wpml:waypointHeadingParam");
            const bool turnsHere = groupsOf(*visit.placemark)[0].find("rotateYaw") !=
                                   std::string::npos;
            EXPECT_TRUE(turnsHere || heading.value("wpml:waypointHeadingMode") == "towardPOI");
            if (!turnsHere) {
                const std::string poi = heading.value("wpml:waypointPoiPoint");
                EXPECT_NEAR(std::stod(poi), tower.latitude, 1e-8);
                EXPECT_NEAR(
                    GeographicLib::Math::AngDiff(std::stod(poi.substr(poi.find(',') + 1)),
                                                 tower.longitude),
                    0.0, 1e-8);
            }
            // From where it is due: the written place is rounded to 0.1 mm.
            const double pitch = std::atan2(tower.altitude - due[i].altitude,
                                            metresBetween(due[i], tower)) *
                                 180.0 / kPi;
            const XmlElement* group = visit.placemark->child("wpml:actionGroup");
            bool aimed = false;
            for (const XmlElement* act : group->all("wpml:action")) {
                const XmlElement& params = *act->child("wpml:actionActuatorFuncParam");
                if (act->value("wpml:actionActuatorFunc") == "gimbalRotate") {
                    EXPECT_NEAR(params.number("wpml:gimbalPitchRotateAngle"), pitch, 1e-6);
                    aimed = true;
                }
                if (act->value("wpml:actionActuatorFunc") == "takePhoto") {
                    EXPECT_TRUE(aimed) << "the gimbal is pitched before the photograph";
                    EXPECT_EQ(params.value("wpml:payloadLensIndex"), "zoom");
                }
                if (act->value("wpml:actionActuatorFunc") == "zoom") {
                    const double focal = params.number("wpml:focalLength");
                    EXPECT_NEAR(focal, publishedEquivalent(flight.targets[t].focalLength),
                                0.003 * focal);
                    EXPECT_GE(focal, settings.payload->shortestFocalLength);
                    EXPECT_LE(focal, settings.payload->longestFocalLength);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flights, WaylineFiles, ::testing::ValuesIn(flightCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaylineHeights, TheTemplateIsEgm96AndTheWaylineEllipsoidalAtThePublishedPoint) {
    const Egm96Geoid geoid;
    const Flight flight = flightCases()[0].flight;
    const ReadBack read = readBack(waylineFile(flight, settingsFor("m350", "h20t"), geoid,
                                               kCreated).bytes);
    const XmlElement& first = *read.templateKml.document().child("Folder")->child("Placemark");
    const FlightPosition at = pointAt(first, 0.0);
    ASSERT_NEAR(at.latitude, kPublishedGeoidPoint.latitude, 1e-12);
    ASSERT_NEAR(at.longitude, kPublishedGeoidPoint.longitude, 1e-12);
    EXPECT_DOUBLE_EQ(first.number("wpml:height"), kRouteAltitude);
    EXPECT_NEAR(first.number("wpml:ellipsoidHeight"), kRouteAltitude + kPublishedUndulation,
                0.1);
    const XmlElement& executed = *read.waylines.document().child("Folder")->child("Placemark");
    EXPECT_NEAR(executed.number("wpml:executeHeight"), kRouteAltitude + kPublishedUndulation,
                0.1);
}

TEST(WaylineFlights, SpeedsAboveTheAircraftsLimitAreFlownAtItWithANote) {
    const Egm96Geoid geoid;
    const Flight flight = flightCases()[1].flight;  // at 18 m/s
    const WaylineFile file = waylineFile(flight, settingsFor("m300", "h20"), geoid, kCreated);
    ASSERT_EQ(file.notes.size(), 1u);
    EXPECT_NE(file.notes[0].find("15.0 m/s"), std::string::npos) << file.notes[0];
    EXPECT_NE(file.notes[0].find("18.0 m/s"), std::string::npos) << file.notes[0];
    const ReadBack read = readBack(file.bytes);
    for (const XmlElement* point : read.waylines.document().child("Folder")->all("Placemark"))
        EXPECT_EQ(point->value("wpml:waypointSpeed"), "15");
    EXPECT_TRUE(waylineFile(flightCases()[0].flight, settingsFor("m300", "h20"), geoid, kCreated)
                    .notes.empty());
}

// The enums of DJI's WPML reference, for every aircraft and the payloads it carries.
TEST(WaylineAircraft, EveryAircraftAndPayloadPairIsWrittenWithItsEnums) {
    struct Pair {
        const char* aircraft;
        const char* payload;
        int drone, subDrone, camera;
        const char* lens;
    };
    const Pair pairs[] = {
        {"m300", "h20", 60, 0, 42, "zoom"},      {"m300", "h20t", 60, 0, 43, "zoom"},
        {"m300", "h30", 60, 0, 82, "zoom"},      {"m300", "h30t", 60, 0, 83, "zoom"},
        {"m350", "h20", 89, 0, 42, "zoom"},      {"m350", "h20t", 89, 0, 43, "zoom"},
        {"m350", "h30", 89, 0, 82, "zoom"},      {"m350", "h30t", 89, 0, 83, "zoom"},
        {"m30", "m30", 67, 0, 52, "zoom"},       {"m30t", "m30t", 67, 1, 53, "zoom"},
        {"m3e", "m3e", 77, 0, 66, "zoom"},       {"m3t", "m3t", 77, 1, 67, "zoom"},
        {"m3m", "m3m", 77, 2, 68, "visable"},
    };
    const Egm96Geoid geoid;
    std::size_t fitting = 0;
    for (const DjiAircraft& aircraft : djiAircraft())
        for (const DjiPayload& payload : djiPayloads()) fitting += payloadFits(aircraft, payload);
    EXPECT_EQ(fitting, std::size(pairs));
    Flight flight = flightCases()[2].flight;  // 6 mm: 40 mm in 35 mm terms
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::string(pair.aircraft) + " with " + pair.payload);
        const WaylineSettings settings = settingsFor(pair.aircraft, pair.payload);
        ASSERT_TRUE(payloadFits(*settings.aircraft, *settings.payload));
        if (std::string(pair.payload) == "m3m") {  // no zoom lens: no focal length but 24 mm
            EXPECT_THROW(waylineFile(flight, settings, geoid, kCreated), std::runtime_error);
            continue;
        }
        const ReadBack read = readBack(waylineFile(flight, settings, geoid, kCreated).bytes);
        checkWayline(read, flight, settings);
        const XmlElement& config = *read.waylines.document().child("wpml:missionConfig");
        EXPECT_EQ(config.child("wpml:droneInfo")->number("wpml:droneEnumValue"), pair.drone);
        EXPECT_EQ(config.child("wpml:droneInfo")->number("wpml:droneSubEnumValue"),
                  pair.subDrone);
        EXPECT_EQ(config.child("wpml:payloadInfo")->number("wpml:payloadEnumValue"),
                  pair.camera);
        EXPECT_EQ(read.templateKml.document()
                      .child("Folder")
                      ->child("wpml:payloadParam")
                      ->value("wpml:imageFormat"),
                  pair.lens);
        // Only the M30 and Mavic 3 families read a reference take-off point.
        const XmlElement& planned = *read.templateKml.document().child("wpml:missionConfig");
        EXPECT_EQ(planned.child("wpml:takeOffRefPoint") != nullptr,
                  !settings.aircraft->gimbalMounts);
    }
    EXPECT_FALSE(payloadFits(*findAircraft("m30"), *findPayload("h20")));
    EXPECT_FALSE(payloadFits(*findAircraft("m350"), *findPayload("m3t")));
    EXPECT_FALSE(payloadFits(*findAircraft("m3e"), *findPayload("m3t")));
}

// What the format cannot carry is the flight's "no mission" line, never a clamped value.
TEST(WaylineFlights, FlightsTheFormatCannotCarryAreRefusedWithTheReason) {
    struct Refused {
        const char* name;
        const char* aircraft;
        const char* payload;
        void (*change)(Flight&);
        const char* reason;
    };
    const Refused cases[] = {
        {"zoom_past_the_payload", "m350", "h20t",
         [](Flight& f) { f.legs[1].actions[1].value = 100.0; }, "zoom range"},
        {"altitude_not_finite", "m350", "h20t",
         [](Flight& f) { f.legs[1].waypoints[1].position.altitude = std::nan(""); },
         "not finite"},
        {"one_point", "m350", "h20t",
         [](Flight& f) { f.legs[1].waypoints.resize(1); }, "at least 2 points"},
        {"climb_too_low", "m350", "h20t",
         [](Flight& f) { f.launch.altitude = kRouteAltitude - 1.0; }, "take-off climb"},
        {"gimbal_past_its_range", "m3e", "m3e",
         [](Flight& f) { f.legs[1].actions[0].position.altitude = kRouteAltitude + 900.0; },
         "gimbal pitch"},
        {"too_many_points", "m350", "h20t",
         [](Flight& f) { f.legs[1].waypoints[0].actions[0].value = 0.005; }, "65535"},
    };
    const Egm96Geoid geoid;
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.name);
        Flight flight = flightCases()[0].flight;
        refused.change(flight);
        try {
            waylineFile(flight, settingsFor(refused.aircraft, refused.payload), geoid, kCreated);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("no mission: ", 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find(refused.reason), std::string::npos)
                << error.what();
        }
    }
}

// Same elements in the same places as DJI's own exports: every element that all exports of a
// place share is written (bar the undocumented ones), and the elements both write come in the
// same order.
TEST(WaylineStructure, MatchesDjisOwnExports) {
    // Beside the project's clone, or where KESTRAVA_WAYLINE_SAMPLES says.
    const char* elsewhere = std::getenv("KESTRAVA_WAYLINE_SAMPLES");
    const std::filesystem::path samples = elsewhere ? elsewhere : KESTRAVA_WAYLINE_SAMPLES;
    if (!std::filesystem::is_directory(samples)) GTEST_SKIP() << "no samples in " << samples;
    const Egm96Geoid geoid;
    const ReadBack ours =
        readBack(waylineFile(flightCases()[1].flight, settingsFor("m3t", "m3t"), geoid, kCreated)
                     .bytes);
    // Places: a path of element names from the Document; "*" takes the first action of that
    // function.
    using Place = std::vector<std::string>;
    const std::vector<Place> places = {
        {"wpml:missionConfig"},
        {"Folder"},
        {"Folder", "Placemark"},
        {"Folder", "Placemark", "wpml:waypointHeadingParam"},
        {"Folder", "Placemark", "wpml:waypointTurnParam"},
        {"Folder", "Placemark", "wpml:actionGroup"},
        {"Folder", "Placemark", "wpml:actionGroup", "*takePhoto"},
        {"Folder", "Placemark", "wpml:actionGroup", "*gimbalRotate"},
        {"Folder", "Placemark", "wpml:actionGroup", "*zoom"},
    };
    const std::set<std::string> undocumented = {
        "wpml:isRisky",          "wpml:waypointHeadingPoiIndex", "wpml:waypointWorkType",
        "wpml:gimbalPitchAngle", "wpml:waypointHeadingAngleEnable",
        "wpml:waypointGimbalHeadingParam", "wpml:distance", "wpml:duration",
        "wpml:waylineAvoidLimitAreaMode"};
    // The first element at the place, searching every placemark and group.
    std::function<const XmlElement*(const XmlElement&, const Place&, std::size_t)> find =
        [&find](const XmlElement& from, const Place& place, std::size_t depth)
        -> const XmlElement* {
        if (depth == place.size()) return &from;
        const std::string& name = place[depth];
        for (const XmlElement& child : from.children) {
            if (name[0] == '*') {
                if (child.name == "wpml:action" &&
                    child.value("wpml:actionActuatorFunc") == name.substr(1))
                    return child.child("wpml:actionActuatorFuncParam");
                continue;
            }
            if (child.name != name) continue;
            if (const XmlElement* found = find(child, place, depth + 1)) return found;
        }
        return nullptr;
    };
    auto common = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::vector<std::string> kept;
        for (const std::string& name : a)
            if (std::find(b.begin(), b.end(), name) != b.end() &&
                (kept.empty() || kept.back() != name))
                kept.push_back(name);
        return kept;
    };
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.path().extension() != ".kmz") continue;
        const ReadBack theirs = readBack(testing::fileBytes(entry.path().string()));
        for (const bool isTemplate : {true, false}) {
            const XmlElement& mine = (isTemplate ? ours.templateKml : ours.waylines).document();
            const XmlElement& sample =
                (isTemplate ? theirs.templateKml : theirs.waylines).document();
            for (const Place& place : places) {
                const XmlElement* a = find(mine, place, 0);
                const XmlElement* b = find(sample, place, 0);
                if (b == nullptr) continue;
                SCOPED_TRACE(entry.path().filename().string() +
                             (isTemplate ? " template: " : " waylines: ") + place.back());
                ASSERT_NE(a, nullptr);
                const std::vector<std::string> ourNames = a->childNames();
                const std::vector<std::string> theirNames = b->childNames();
                EXPECT_EQ(common(ourNames, theirNames), common(theirNames, ourNames));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 40);
    // Every element that all the 1.0.6 waypoint exports write at a place is written too.
    const ReadBack pilot = readBack(testing::fileBytes(
        (samples / "qgis-geojson-pilot2_m3m_1.0.6.kmz").string()));
    const ReadBack hub = readBack(testing::fileBytes((samples / "wpml_codec_m3t_1.0.6.kmz").string()));
    for (const bool isTemplate : {true, false})
        for (const Place& place : places) {
            auto doc = [isTemplate](const ReadBack& read) -> const XmlElement& {
                return (isTemplate ? read.templateKml : read.waylines).document();
            };
            const XmlElement* p = find(doc(pilot), place, 0);
            const XmlElement* h = find(doc(hub), place, 0);
            const XmlElement* a = find(doc(ours), place, 0);
            if (p == nullptr || h == nullptr || a == nullptr) continue;
            const std::vector<std::string> mine = a->childNames();
            for (const std::string& name : common(p->childNames(), h->childNames()))
                if (undocumented.count(name) == 0) {
                    EXPECT_NE(std::find(mine.begin(), mine.end(), name), mine.end())
                        << (isTemplate ? "template " : "waylines ") << place.back() << ": "
                        << name;
                }
        }
}

// A sortie flies its transits at the transit speed it was timed at, the first one (to the
// wayline's first point) included, and its routes at their own speed.
TEST(WaylineFlights, SortieTransitsAreFlownAtTheTransitSpeed) {
    constexpr double kRouteSpeed = 5.0;
    constexpr double kTransitSpeed = 14.0;
    const FlightPosition line{46.0, 7.0, 700.0};
    const FlightPosition launch{line.latitude, line.longitude, 400.0};
    std::vector<Flight> own;
    for (int i = 0; i < 3; ++i) {
        const TowerRoute route =
            routeNear(moved(line, 60.0, 300.0 + 1500.0 * i, kRouteAltitude), 150.0, 500.0, 2);
        own.push_back(towerFlight(launch, {route}, kRouteSpeed, 9.5));
        own.back().targets[0].id = "tower " + std::to_string(41 + i);
    }
    const Flight sortie = sortieFlight(launch, {&own[0], &own[1], &own[2]}, kTransitSpeed);
    const WaylineSettings settings = settingsFor("m350", "h20t");
    const Egm96Geoid geoid;
    const ReadBack read = readBack(waylineFile(sortie, settings, geoid, kCreated).bytes);
    checkWayline(read, sortie, settings);
    EXPECT_EQ(read.waylines.document().child("wpml:missionConfig")->number(
                  "wpml:globalTransitionalSpeed"),
              kTransitSpeed);
    const std::vector<Visit> points = visits(read);
    auto indexOf = [&points](const FlightPosition& wanted) {
        for (std::size_t i = 0; i < points.size(); ++i)
            if (samePlace(points[i].position, wanted, kWrittenPlace)) return i;
        return points.size();
    };
    // The point before each waypoint of a leg flies to it at the leg's speed.
    int transitStretches = 0;
    for (const FlightLeg& leg : sortie.legs) {
        if (leg.kind != LegKind::Transit && leg.kind != LegKind::Route) continue;
        const double wanted = leg.kind == LegKind::Transit ? kTransitSpeed : kRouteSpeed;
        for (const FlightWaypoint& waypoint : leg.waypoints) {
            const std::size_t at = indexOf(waypoint.position);
            ASSERT_LT(at, points.size());
            if (at == 0) continue;
            const XmlElement& before = *points[at - 1].placemark;
            // A route's first waypoint is its transit's last: reached at the transit's speed.
            if (leg.kind == LegKind::Route && &waypoint == &leg.waypoints.front()) continue;
            EXPECT_EQ(before.number("wpml:waypointSpeed"), wanted) << "point " << at - 1;
            transitStretches += leg.kind == LegKind::Transit;
        }
    }
    EXPECT_GE(transitStretches, 2);
}

// Numbers as a person writes them: the rounding noise of the arithmetic (a 9.9 m climb from
// 510.1 m to 520 m is 9.89999999999998 in binary) never shows in either document.
TEST(WaylineNumbers, AreWrittenWithoutBinaryNoise) {
    Flight flight = flightCases()[0].flight;
    flight.launch.altitude = 510.1;
    const Egm96Geoid geoid;
    const ReadBack read =
        readBack(waylineFile(flight, settingsFor("m3t", "m3t"), geoid, kCreated).bytes);
    for (const XmlDocument* document : {&read.templateKml, &read.waylines}) {
        const XmlElement& config = *document->document().child("wpml:missionConfig");
        EXPECT_EQ(config.value("wpml:takeOffSecurityHeight"), "9.9");
        EXPECT_EQ(config.value("wpml:globalRTHHeight"), "9.9");
    }
    // Every number, alone or in a list: no run of six 0s or 9s before a last digit, no
    // exponent, no "-0".
    const std::regex noisy(R"(\.\d*(0{6,}|9{6,})\d|[eE][-+]?\d|^-0$|-0,|,-0$)");
    const std::regex numeric(R"(^[-0-9.,eE+]+$)");
    int numbers = 0;
    std::function<void(const XmlElement&)> check = [&](const XmlElement& element) {
        if (!element.text.empty() && std::regex_match(element.text, numeric)) {
            ++numbers;
            EXPECT_FALSE(std::regex_search(element.text, noisy))
                << element.name << " = " << element.text;
        }
        for (const XmlElement& child : element.children) check(child);
    };
    check(read.templateKml.kml);
    check(read.waylines.kml);
    EXPECT_GT(numbers, 100);
}

// The archive is made as DJI's exports are: deflated entries needing version 2.0, without
// ZIP64's extra fields or end records, the two documents whole.
TEST(WaylineArchive, IsAPlainZipAsDjisExportsAre) {
    const char* elsewhere = std::getenv("KESTRAVA_WAYLINE_SAMPLES");
    const std::filesystem::path samples = elsewhere ? elsewhere : KESTRAVA_WAYLINE_SAMPLES;
    if (!std::filesystem::is_directory(samples)) GTEST_SKIP() << "no samples in " << samples;
    // How an archive's entries are made; ZIP's UTF-8 name (11) and data descriptor (3) bits
    // vary among DJI's exports and change nothing for a reader.
    auto shape = [](const testing::ZipHeaders& headers) {
        std::set<std::string> shapes;
        for (const testing::ZipEntry& entry : headers.entries)
            shapes.insert("needs " + std::to_string(entry.versionNeeded) + "/" +
                          std::to_string(entry.localVersionNeeded) + ", method " +
                          std::to_string(entry.method) + ", flags " +
                          std::to_string(entry.flags & ~0x808u) + ", extra " +
                          std::to_string(entry.centralExtraLength) + "/" +
                          std::to_string(entry.localExtraLength) +
                          (headers.zip64End ? ", zip64 end" : ""));
        return shapes;
    };
    std::set<std::string> theirs;
    int exports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.path().extension() != ".kmz") continue;
        const testing::ZipHeaders headers =
            testing::zipHeaders(testing::fileBytes(entry.path().string()));
        EXPECT_EQ(headers.entries.size(), 2u) << entry.path();
        for (const std::string& made : shape(headers)) theirs.insert(made);
        ++exports;
    }
    ASSERT_GE(exports, 7);
    ASSERT_EQ(theirs.size(), 1u) << *theirs.begin();
    // A sortie of three towers makes documents of tens of kilobytes, as large as routes get.
    const Egm96Geoid geoid;
    const Flight flight = flightCases()[3].flight;
    const WaylineFile file = waylineFile(flight, settingsFor("m350", "h20t"), geoid, kCreated);
    const testing::ZipHeaders ours = testing::zipHeaders(file.bytes);
    EXPECT_EQ(shape(ours), theirs);
    const WaylineArchive archive = testing::readArchive(file.bytes);
    ASSERT_EQ(ours.entries.size(), 2u);
    EXPECT_EQ(ours.entries[0].name, "wpmz/template.kml");
    EXPECT_EQ(ours.entries[1].name, "wpmz/waylines.wpml");
    EXPECT_EQ(ours.entries[0].size, archive.templateKml.size());
    EXPECT_EQ(ours.entries[1].size, archive.waylinesWpml.size());
    EXPECT_GT(archive.waylinesWpml.size(), 20000u);
    EXPECT_LT(ours.entries[1].compressedSize, ours.entries[1].size);
}

}  // namespace
}  // namespace tq::cpl::msn
