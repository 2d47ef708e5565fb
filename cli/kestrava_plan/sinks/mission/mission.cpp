#include "cli/kestrava_plan/sinks/mission/mission.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_json.h>

#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/route_measures.h"
#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

// The planner's defaults for the settings a mission reads.
constexpr double kDefaultStareTime = 3.0;   // seconds
constexpr double kDefaultTransTime = 2.0;   // seconds

// MAV_CMD_DO_CHANGE_SPEED: the speed is a ground speed; the throttle is left as it is.
constexpr double kGroundSpeed = 1.0;
constexpr double kThrottleUnchanged = -1.0;
// SET_CAMERA_ZOOM zoom types: a percentage of the lens's range, a focal length in millimetres.
constexpr double kZoomRange = 2.0;
constexpr double kZoomFocalLength = 3.0;

[[noreturn]] void cannotMake(const std::string& why) {
    throw std::runtime_error("no mission: " + why);
}

double finiteOrFail(double value, const char* what) {
    if (!std::isfinite(value)) cannotMake(std::string(what) + " is not finite");
    return value;
}

// Heights of the route's reference as heights above mean sea level.
class SeaLevel {
public:
    SeaLevel(HeightReference reference, const Egm96Geoid* geoid)
        : geoid_(reference == HeightReference::Ellipsoid ? geoid : nullptr) {
        if (reference == HeightReference::Ellipsoid && geoid == nullptr)
            throw std::logic_error("ellipsoid heights need the geoid");
    }

    MissionPosition position(double longitude, double latitude, double height,
                             const char* what) const {
        finiteOrFail(longitude, what);
        finiteOrFail(latitude, what);
        finiteOrFail(height, what);
        double altitude = height;
        if (geoid_ != nullptr) {
            try {
                altitude = geoid_->seaLevelHeight(longitude, latitude, height);
            } catch (const std::runtime_error& error) {
                cannotMake(std::string(what) + ": " + error.what());
            }
        }
        return {latitude, longitude, finiteOrFail(altitude, what)};
    }

private:
    const Egm96Geoid* geoid_;
};

double settingOr(const PropertyMap& settings, const char* name, double fallback) {
    return doubleProperty(settings, name).value_or(fallback);
}

// The stare point spacing of the route's search instruction, or else as the planner derives it
// from the target's settings.
double starePointGap(const PropertyMap& route, const PropertyMap& settings) {
    if (const std::optional<std::string> instruction = stringProperty(route, "searchParams")) {
        const QuietErrors quiet;
        CPLJSONDocument document;
        if (document.LoadMemory(*instruction)) {
            const CPLJSONObject gap = document.GetRoot().GetObj("starePointGap");
            if (gap.IsValid() && (gap.GetType() == CPLJSONObject::Type::Double ||
                                  gap.GetType() == CPLJSONObject::Type::Integer))
                return gap.ToDouble();
        }
    }
    return (settingOr(settings, "transTime", kDefaultTransTime) +
            settingOr(settings, "stareTime", kDefaultStareTime)) *
           settingOr(settings, "uavSpeed", kDefaultUavSpeed);
}

double bearing(const MissionPosition& from, const MissionPosition& to) {
    double azimuth = 0.0;
    double reverse = 0.0;
    double distance = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, distance, azimuth, reverse);
    if (distance == 0.0) return 0.0;
    return azimuth < 0.0 ? azimuth + 360.0 : azimuth;
}

MissionItem doItem(int command, double p1 = 0.0, double p2 = 0.0, double p3 = 0.0) {
    MissionItem item;
    item.command = command;
    item.frame = mav_frame::kMission;
    item.params = {p1, p2, p3, 0.0, 0.0, 0.0, 0.0};
    return item;
}

MissionItem positionItem(int command, const MissionPosition& at, double yaw = 0.0) {
    MissionItem item;
    item.command = command;
    item.frame = mav_frame::kGlobal;
    item.params = {0.0, 0.0, 0.0, yaw, at.latitude, at.longitude, at.altitude};
    return item;
}

// The zoom item: ArduPilot executes only a percentage of the lens's range, PX4 a focal length.
MissionItem zoomItem(Firmware firmware, double focalLength) {
    if (firmware == Firmware::Px4) return doItem(mav_cmd::kSetCameraZoom, kZoomFocalLength,
                                                 focalLength);
    const double share = (focalLength - kShortestFocalLength) /
                         (kLongestFocalLength - kShortestFocalLength);
    const double percent = 100.0 * std::min(1.0, std::max(0.0, share));
    return doItem(mav_cmd::kSetCameraZoom, kZoomRange, percent);
}

struct RoutePoint {
    MissionPosition position;
    bool action = false;
};

std::vector<RoutePoint> routePoints(const Route& route, const SeaLevel& seaLevel) {
    std::vector<RoutePoint> points;
    points.reserve(route.waypoints().size());
    for (const Waypoint& point : route.waypoints()) {
        const Coordinate& p = point.position();
        points.push_back({seaLevel.position(p.longitude, p.latitude, p.altitude, "a route point"),
                          isActionPoint(point)});
    }
    return points;
}

// Where the vehicle looks from `point`: at the tower, or else along its leg of the route.
double headingAt(const std::vector<RoutePoint>& points, std::size_t i,
                 const std::optional<MissionPosition>& tower) {
    if (tower) return bearing(points[i].position, *tower);
    if (points.size() < 2) return 0.0;
    const std::size_t from = i + 1 < points.size() ? i : i - 1;
    return bearing(points[from].position, points[from + 1].position);
}

class MissionBuilder {
public:
    MissionBuilder(const PlannedTarget& planned, const MissionSettings& settings,
                   const Egm96Geoid* geoid)
        : planned_(planned),
          settings_(settings),
          seaLevel_(settings.altitudeReference, geoid),
          route_(planned.plan.path()),
          routeProperties_(route_.properties()),
          targetSettings_(planned.target.properties()) {}

    FlightMission build() {
        if (!planned_.succeeded() || route_.count() == 0) cannotMake("the target has no route");
        mission_.firmware = settings_.firmware;
        mission_.speed = speed();
        mission_.home = home();
        points_ = routePoints(route_, seaLevel_);
        tower_ = tower();
        // The take-off climbs to the route's altitude; one below home would be a descent.
        if (points_.front().position.altitude <= mission_.home.altitude)
            cannotMake("the route's altitude is not above the home position's");

        add(positionItem(mav_cmd::kTakeoff,
                         {mission_.home.latitude, mission_.home.longitude,
                          points_.front().position.altitude},
                         yaw(tower_ ? bearing(mission_.home, *tower_) : 0.0)));
        add(doItem(mav_cmd::kChangeSpeed, kGroundSpeed, mission_.speed, kThrottleUnchanged));
        if (tower_) add(positionItem(mav_cmd::kSetRoiLocation, *tower_));
        if (const std::optional<double> focal = doubleProperty(routeProperties_, "focalLength"))
            add(zoomItem(settings_.firmware, finiteOrFail(*focal, "focalLength")));
        addWaypoints();
        if (tower_) add(doItem(mav_cmd::kSetRoiNone));
        add(doItem(mav_cmd::kReturnToLaunch));
        return std::move(mission_);
    }

private:
    double speed() const {
        const double speed =
            finiteOrFail(settingOr(targetSettings_, "uavSpeed", kDefaultUavSpeed), "uavSpeed");
        if (speed <= 0.0) cannotMake("uavSpeed is not positive");
        return speed;
    }

    // The ground under the home position: the datum elevation, or else the anchor's own
    // altitude.
    double groundElevation() const {
        if (const std::optional<double> datum = doubleProperty(targetSettings_, "datumElevation"))
            return *datum;
        const std::vector<Coordinate>& vertices = planned_.target.shape().vertices();
        if (!vertices.empty() && std::isfinite(vertices[0].altitude)) return vertices[0].altitude;
        cannotMake("the target has neither a datumElevation nor an anchor altitude");
    }

    MissionPosition home() const {
        if (settings_.home) {
            const std::vector<double>& home = *settings_.home;
            const double height = home.size() > 2 ? home[2] : groundElevation();
            return seaLevel_.position(home[0], home[1], height, "the home position");
        }
        const std::vector<Coordinate>& vertices = planned_.target.shape().vertices();
        if (vertices.empty()) cannotMake("the target has no anchor point");
        return seaLevel_.position(vertices[0].longitude, vertices[0].latitude, groundElevation(),
                                  "the home position");
    }

    std::optional<MissionPosition> tower() const {
        const std::optional<std::vector<double>> location =
            doublesProperty(targetSettings_, "ironTowerLocation");
        if (!location || location->size() < 2) return std::nullopt;
        const double height =
            location->size() > 2 && std::isfinite((*location)[2]) ? (*location)[2]
                                                                 : groundElevation();
        return seaLevel_.position((*location)[0], (*location)[1], height, "ironTowerLocation");
    }

    // PX4 turns to the yaw of a position item; ArduPilot's copters ignore it (the region of
    // interest steers them), and 0 keeps the file free of NaN.
    double yaw(double heading) const {
        return settings_.firmware == Firmware::Px4 ? heading : 0.0;
    }

    void addWaypoints() {
        const double gap = finiteOrFail(starePointGap(routeProperties_, targetSettings_),
                                        "starePointGap");
        if (gap <= 0.0) cannotMake("starePointGap is not positive");
        for (std::size_t i = 0; i < points_.size(); ++i) {
            add(positionItem(mav_cmd::kWaypoint, points_[i].position,
                             yaw(headingAt(points_, i, tower_))));
            if (!points_[i].action) continue;
            const bool first = i == 0 || !points_[i - 1].action;
            const bool last = i + 1 == points_.size() || !points_[i + 1].action;
            if (first && last)
                add(doItem(mav_cmd::kImageStartCapture, 0.0, 0.0, 1.0));
            else if (first)
                add(doItem(mav_cmd::kSetCameraTriggerDistance, gap, 0.0, 1.0));
            else if (last)
                add(doItem(mav_cmd::kSetCameraTriggerDistance, 0.0));
        }
    }

    void add(MissionItem item) {
        for (double value : item.params) finiteOrFail(value, "a mission parameter");
        mission_.items.push_back(item);
    }

    const PlannedTarget& planned_;
    const MissionSettings& settings_;
    const SeaLevel seaLevel_;
    const Route route_;
    const PropertyMap routeProperties_;
    const PropertyMap targetSettings_;
    FlightMission mission_;
    std::vector<RoutePoint> points_;
    std::optional<MissionPosition> tower_;
};

}  // namespace

FlightMission buildMission(const PlannedTarget& planned, const MissionSettings& settings,
                     const Egm96Geoid* geoid) {
    return MissionBuilder(planned, settings, geoid).build();
}

}  // namespace tq::cpl::msn
