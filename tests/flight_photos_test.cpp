// Photographs as an autopilot takes them from a mission: a small executor walks the mission's
// items (waypoints reached at their positions, distance triggering measured in a straight line
// from the last photograph, as both autopilots measure it) and the photographs it takes are
// compared with the route's action points, for stripes of several lengths against the gap,
// stripes joined by turns or directly, and a patrol of lone action points.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <gtest/gtest.h>

#include "cli/kestrava_plan/planning/planning.h"
#include "cli/kestrava_plan/flight/flight_builder.h"
#include "cli/kestrava_plan/route_properties.h"
#include "cli/kestrava_plan/sinks/mission/mission.h"
#include "host/planner_driver.h"
#include "planner/kestrava_planner.h"
#include "siblings/sibling_planners.h"

namespace tq::cpl::msn {
namespace {

const GeographicLib::Geodesic& kWgs84 = GeographicLib::Geodesic::WGS84();

// (2 s + 3 s) × 10 m/s: the stare point gap of every tower target here.
constexpr double kGap = 50.0;

struct LatLon {
    double lat = 0.0;
    double lon = 0.0;
};

double metres(const LatLon& a, const LatLon& b) {
    double s12 = 0.0;
    kWgs84.Inverse(a.lat, a.lon, b.lat, b.lon, s12);
    return s12;
}

// Walks a mission as an autopilot flies it and records where it photographs.
class MissionExecutor {
public:
    std::vector<LatLon> run(const FlightMission& mission) {
        at_ = {mission.home.latitude, mission.home.longitude};
        for (const MissionItem& item : mission.items) {
            const LatLon position{item.params[4], item.params[5]};
            switch (item.command) {
                case 22: at_ = position; break;
                case 16: flyTo(position); break;
                case 20: return photos_;  // the return to launch photographs nothing
                case 206:
                    triggerDistance_ = item.params[0];
                    if (item.params[2] == 1.0) photograph(at_);
                    break;
                case 2000:
                    if (item.params[2] == 1.0) photograph(at_);
                    break;
                case 203:
                    if (item.params[4] == 1.0) photograph(at_);
                    break;
                default: break;
            }
        }
        return photos_;
    }

private:
    void photograph(const LatLon& where) {
        photos_.push_back(where);
        lastPhoto_ = where;
    }

    // Flies the geodesic to `to` in steps of a metre; a photograph where the distance from
    // the last one reaches the trigger distance, found to a millimetre by bisection.
    void flyTo(const LatLon& to) {
        const GeographicLib::GeodesicLine line = kWgs84.InverseLine(at_.lat, at_.lon, to.lat,
                                                                    to.lon);
        const double length = line.Distance();
        double travelled = 0.0;
        while (triggerDistance_ > 0.0 && lastPhoto_ && travelled < length) {
            const double next = std::min(length, travelled + 1.0);
            if (metres(*lastPhoto_, pointAt(line, next)) < triggerDistance_) {
                travelled = next;
                continue;
            }
            double low = travelled, high = next;
            while (high - low > 1e-3) {
                const double middle = 0.5 * (low + high);
                (metres(*lastPhoto_, pointAt(line, middle)) < triggerDistance_ ? low : high) =
                    middle;
            }
            photograph(pointAt(line, high));
            travelled = high;
        }
        at_ = to;
    }

    static LatLon pointAt(const GeographicLib::GeodesicLine& line, double distance) {
        LatLon point;
        line.Position(distance, point.lat, point.lon);
        return point;
    }

    LatLon at_;
    double triggerDistance_ = 0.0;
    std::optional<LatLon> lastPhoto_;
    std::vector<LatLon> photos_;
};

struct PhotoCase {
    const char* name;
    int searchType;
    double featureSize;  // the stripes' length
    int stripes;
    std::optional<double> orbitRadius;  // 0 joins the stripes without turns
    int intervals;  // per stripe, worked out by hand: ceil(length / 50 m)
};

void PrintTo(const PhotoCase& c, std::ostream* os) { *os << c.name; }

const PhotoCase kCases[] = {
    {"length_a_multiple_of_the_gap", 3, 300.0, 2, std::nullopt, 6},
    {"just_over_a_multiple", 3, 301.0, 2, std::nullopt, 7},
    {"just_under_a_multiple", 3, 299.0, 2, std::nullopt, 6},
    {"shorter_than_one_gap", 3, 40.0, 2, std::nullopt, 1},
    {"three_stripes_with_turns", 3, 230.0, 3, std::nullopt, 5},
    {"stripes_joined_directly", 3, 230.0, 3, 0.0, 5},
    {"patrol_of_lone_action_points", 4, 0.0, 0, std::nullopt, 0},
};

PlannedTarget planned(const PhotoCase& c) {
    const double towerLon = 8.5417, towerLat = 47.3769;
    PlannedTarget planned;
    planned.id = c.name;
    Target& target = planned.target;
    if (c.searchType == 4) {
        // A pentagon around the tower, 100 to 200 m out, whose vertices the patrol visits.
        std::vector<Coordinate> ring;
        for (int k = 0; k < 5; ++k) {
            double lat = 0, lon = 0;
            kWgs84.Direct(towerLat, towerLon, 72.0 * k, 100.0 + 25.0 * k, lat, lon);
            ring.push_back({lon, lat, 412.5, 0.0});
        }
        target.shape() = Geometry(GeometryType::PolygonZM, ring);
    } else {
        double lat = 0, lon = 0;
        kWgs84.Direct(towerLat, towerLon, 45.0, 150.0, lat, lon);
        target.shape() = Geometry(GeometryType::PointZM, {Coordinate{lon, lat, 412.5, 0.0}});
        target.properties()["featureSize"] = c.featureSize;
        target.stripeCount() = c.stripes;
    }
    target.properties()["k310SearchType"] = c.searchType;
    target.properties()["ironTowerLocation"] = std::vector<double>{towerLon, towerLat, 415.0};
    target.properties()["uavSpeed"] = 10.0;
    target.properties()["transTime"] = 2.0;
    target.properties()["stareTime"] = 3.0;
    target.properties()["relativeHeight"] = 100.0;
    target.relativeHeight() = 100.0;
    target.datumElevation() = 412.5;
    Register_Kestrava();
    Register_Quillon();
    const PlannerDriver* driver = PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    Planner host;
    planTarget(*driver, host, planned, c.orbitRadius);
    return planned;
}

std::vector<LatLon> actionPoints(const PlannedTarget& planned) {
    std::vector<LatLon> points;
    for (const Waypoint& point : planned.plan.path().waypoints())
        if (isActionPoint(point)) points.push_back({point.position().latitude,
                                                   point.position().longitude});
    return points;
}

// The photographs within a millimetre of the geodesic from `a` to `b`, in the order taken.
std::vector<LatLon> photosOn(const std::vector<LatLon>& photos, const LatLon& a,
                             const LatLon& b) {
    std::vector<LatLon> on;
    for (const LatLon& photo : photos)
        if (metres(a, photo) + metres(photo, b) - metres(a, b) < 1e-3) on.push_back(photo);
    return on;
}

class StripePhotos : public testing::TestWithParam<std::tuple<PhotoCase, Firmware>> {};

TEST_P(StripePhotos, APhotographAtEveryActionPointAndEvenlyAlongEachStripeOnly) {
    const auto& [c, firmware] = GetParam();
    const PlannedTarget target = planned(c);
    ASSERT_TRUE(target.succeeded()) << target.failure;
    const FlightMission mission =
        buildMission(buildTargetFlight(target, FlightSettings{}, nullptr), firmware);
    const std::vector<LatLon> photos = MissionExecutor().run(mission);
    const std::vector<LatLon> points = actionPoints(target);
    ASSERT_FALSE(points.empty());

    for (const LatLon& point : points) {
        double nearest = INFINITY;
        for (const LatLon& photo : photos) nearest = std::min(nearest, metres(point, photo));
        EXPECT_LT(nearest, 0.01) << "an action point at " << point.lat << ", " << point.lon;
    }
    if (c.searchType == 4) {
        EXPECT_EQ(photos.size(), points.size());  // one each, and none between them
        return;
    }

    // A tower route's action points are its stripes' ends, two per stripe in flying order.
    ASSERT_EQ(points.size(), 2u * c.stripes);
    std::size_t onStripes = 0;
    for (int s = 0; s < c.stripes; ++s) {
        SCOPED_TRACE(testing::Message() << "stripe " << s);
        const LatLon& start = points[2 * s];
        const LatLon& end = points[2 * s + 1];
        const std::vector<LatLon> along = photosOn(photos, start, end);
        ASSERT_EQ(along.size(), static_cast<std::size_t>(c.intervals) + 1);
        onStripes += along.size();
        const double spacing = metres(start, end) / c.intervals;
        // At most the gap, but for the centimetre by which a stripe laid out at a whole
        // number of gaps may come back longer from the parallel offsets.
        EXPECT_LE(spacing, kGap + 0.01);
        for (std::size_t k = 0; k < along.size(); ++k)
            EXPECT_NEAR(metres(start, along[k]), k * spacing, 0.01) << "photograph " << k;
    }
    EXPECT_EQ(onStripes, photos.size()) << "photographs off the stripes";
}

INSTANTIATE_TEST_SUITE_P(
    Routes, StripePhotos,
    testing::Combine(testing::ValuesIn(kCases), testing::Values(Firmware::ArduPilot,
                                                                Firmware::Px4)),
    [](const testing::TestParamInfo<StripePhotos::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Firmware::Px4 ? "_px4" : "_ardupilot");
    });

}  // namespace
}  // namespace tq::cpl::msn
