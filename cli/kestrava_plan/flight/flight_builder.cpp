#include "cli/kestrava_plan/flight/flight_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <cpl_json.h>
#include <cpl_string.h>

#include "cli/kestrava_plan/flight/flight_points.h"
#include "cli/kestrava_plan/flight/geodesy.h"
#include "cli/kestrava_plan/flight/stripe_photos.h"
#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/route_measures.h"
#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

// The planner's defaults for the settings a flight reads.
constexpr double kDefaultStareTime = 3.0;  // seconds
constexpr double kDefaultTransTime = 2.0;  // seconds
// The search type of a tower route, whose action points pair up into stripes.
constexpr int kTowerSearchType = 3;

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

    FlightPosition position(double longitude, double latitude, double height,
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

FlightAction action(FlightAction::Kind kind, double value = 0.0) {
    FlightAction made;
    made.kind = kind;
    made.value = value;
    return made;
}

FlightLeg leg(LegKind kind, double speed, std::size_t target = FlightLeg::kNoTarget) {
    FlightLeg made;
    made.kind = kind;
    made.speed = speed;
    made.target = target;
    return made;
}

class TargetFlightBuilder {
public:
    TargetFlightBuilder(const PlannedTarget& planned, const FlightSettings& settings,
                        const Egm96Geoid* geoid)
        : planned_(planned),
          settings_(settings),
          seaLevel_(settings.altitudeReference, geoid),
          route_(planned.plan.path()),
          routeProperties_(route_.properties()),
          targetSettings_(planned.target.properties()) {}

    Flight build() {
        if (!planned_.succeeded() || route_.count() == 0) cannotMake("the target has no route");
        const double planned = plannedSpeed();
        flight_.launch = launch();
        flight_.climbRate = settings_.climbRate;
        flight_.descentRate = settings_.descentRate;
        flight_.targets.push_back(target());
        const double speed = commandedSpeed(planned);
        FlightLeg route = routeLeg(speed);
        // The take-off climbs to the route's altitude and the landing descends from it; a route
        // that starts or ends below the launch would descend after take-off or climb to land.
        if (route.waypoints.front().position.altitude <= flight_.launch.altitude ||
            route.waypoints.back().position.altitude <= flight_.launch.altitude)
            cannotMake("the route's altitude is not above the home position's");
        flight_.legs.push_back(takeoffLeg(route, speed));
        FlightLeg back = returnLeg(route, speed);
        FlightLeg landing = landingLeg(route, speed);
        flight_.legs.push_back(std::move(route));
        flight_.legs.push_back(std::move(back));
        flight_.legs.push_back(std::move(landing));
        return std::move(flight_);
    }

private:
    // The planned speed, or the airframe's top speed when it is lower: then a note says so.
    double commandedSpeed(double planned) {
        const double speed = cappedSpeed(planned, settings_.maxSpeed);
        if (speed == planned) return planned;
        flight_.targets.front().notes.push_back(
            {CPLString().Printf("flown at %.15g m/s: its uavSpeed of %.15g m/s is above %s",
                                *settings_.maxSpeed, planned, settings_.maxSpeedSource.c_str()),
             CPLString().Printf("flown at %.15g m/s, their uavSpeed above %s",
                                *settings_.maxSpeed, settings_.maxSpeedSource.c_str())});
        return *settings_.maxSpeed;
    }

    // Straight up from the launch to the route's first altitude, facing the tower.
    FlightLeg takeoffLeg(const FlightLeg& route, double speed) const {
        const std::optional<FlightPosition>& tower = flight_.targets.front().tower;
        FlightLeg takeoff = leg(LegKind::Takeoff, speed);
        takeoff.waypoints.push_back(
            waypointAt(above(flight_.launch, route.waypoints.front().position.altitude),
                       tower ? bearingBetween(flight_.launch, *tower) : 0.0));
        return takeoff;
    }

    // Back above the launch at the route's last altitude, no longer looking at the tower.
    FlightLeg returnLeg(const FlightLeg& route, double speed) const {
        FlightLeg back = leg(LegKind::Return, speed);
        if (flight_.targets.front().tower)
            back.actions.push_back(action(FlightAction::Kind::ClearLookAt));
        const FlightWaypoint& last = route.waypoints.back();
        back.waypoints.push_back(
            waypointAt(above(flight_.launch, last.position.altitude), last.heading));
        return back;
    }

    FlightLeg landingLeg(const FlightLeg& route, double speed) const {
        FlightLeg landing = leg(LegKind::Landing, speed);
        landing.waypoints.push_back(waypointAt(flight_.launch, route.waypoints.back().heading));
        return landing;
    }

    double plannedSpeed() const {
        const double speed =
            finiteOrFail(settingOr(targetSettings_, "uavSpeed", kDefaultUavSpeed), "uavSpeed");
        if (speed <= 0.0) cannotMake("uavSpeed is not positive");
        return speed;
    }

    // The ground under the launch: the datum elevation, or else the anchor's own altitude.
    double groundElevation() const {
        if (const std::optional<double> datum = doubleProperty(targetSettings_, "datumElevation"))
            return *datum;
        const std::vector<Coordinate>& vertices = planned_.target.shape().vertices();
        if (!vertices.empty() && std::isfinite(vertices[0].altitude)) return vertices[0].altitude;
        cannotMake("the target has neither a datumElevation nor an anchor altitude");
    }

    FlightPosition launch() const {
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

    std::optional<FlightPosition> tower() const {
        const std::optional<std::vector<double>> location =
            doublesProperty(targetSettings_, "ironTowerLocation");
        if (!location || location->size() < 2) return std::nullopt;
        const double height =
            location->size() > 2 && std::isfinite((*location)[2]) ? (*location)[2]
                                                                 : groundElevation();
        return seaLevel_.position((*location)[0], (*location)[1], height, "ironTowerLocation");
    }

    FlightTarget target() const {
        FlightTarget target;
        target.id = planned_.id;
        target.name = planned_.name;
        target.tower = tower();
        if (const std::optional<double> focal = doubleProperty(routeProperties_, "focalLength"))
            target.focalLength = finiteOrFail(*focal, "focalLength");
        target.photoGap =
            finiteOrFail(starePointGap(routeProperties_, targetSettings_), "starePointGap");
        if (target.photoGap <= 0.0) cannotMake("starePointGap is not positive");
        return target;
    }

    FlightLeg routeLeg(double speed) const {
        const FlightTarget& target = flight_.targets.front();
        FlightLeg route = leg(LegKind::Route, speed, 0);
        if (target.tower) {
            FlightAction lookAt = action(FlightAction::Kind::LookAt);
            lookAt.position = *target.tower;
            route.actions.push_back(lookAt);
        }
        if (!std::isnan(target.focalLength))
            route.actions.push_back(action(FlightAction::Kind::Zoom, target.focalLength));
        route.waypoints = routeWaypoints();
        addHeadings(route.waypoints, target.tower);
        addPhotographs(route.waypoints, target.photoGap, isTowerRoute());
        return route;
    }

    bool isTowerRoute() const {
        return integerProperty(targetSettings_, "k310SearchType") == kTowerSearchType;
    }

    std::vector<FlightWaypoint> routeWaypoints() const {
        std::vector<FlightWaypoint> waypoints;
        waypoints.reserve(route_.waypoints().size());
        for (const Waypoint& point : route_.waypoints()) {
            const Coordinate& p = point.position();
            FlightWaypoint waypoint;
            waypoint.position =
                seaLevel_.position(p.longitude, p.latitude, p.altitude, "a route point");
            waypoint.actionPoint = isActionPoint(point);
            waypoints.push_back(std::move(waypoint));
        }
        return waypoints;
    }

    // Where the aircraft looks from each point: at the tower, or else along its leg.
    static void addHeadings(std::vector<FlightWaypoint>& waypoints,
                            const std::optional<FlightPosition>& tower) {
        for (std::size_t i = 0; i < waypoints.size(); ++i) {
            if (tower) {
                waypoints[i].heading = bearingBetween(waypoints[i].position, *tower);
            } else if (waypoints.size() > 1) {
                const std::size_t from = i + 1 < waypoints.size() ? i : i - 1;
                waypoints[i].heading =
                    bearingBetween(waypoints[from].position, waypoints[from + 1].position);
            }
        }
    }

    const PlannedTarget& planned_;
    const FlightSettings& settings_;
    const SeaLevel seaLevel_;
    const Route route_;
    const PropertyMap routeProperties_;
    const PropertyMap targetSettings_;
    Flight flight_;
};

}  // namespace

double cappedSpeed(double planned, std::optional<double> maxSpeed) {
    return maxSpeed && planned > *maxSpeed ? *maxSpeed : planned;
}

Flight buildTargetFlight(const PlannedTarget& planned, const FlightSettings& settings,
                         const Egm96Geoid* geoid) {
    return TargetFlightBuilder(planned, settings, geoid).build();
}

}  // namespace tq::cpl::msn
