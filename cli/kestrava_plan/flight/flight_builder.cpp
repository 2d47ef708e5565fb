#include "cli/kestrava_plan/flight/flight_builder.h"

#include <cmath>
#include <stdexcept>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_json.h>

#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/route_measures.h"
#include "cli/kestrava_plan/route_properties.h"

namespace tq::cpl::msn {
namespace {

// The planner's defaults for the settings a flight reads.
constexpr double kDefaultStareTime = 3.0;  // seconds
constexpr double kDefaultTransTime = 2.0;  // seconds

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

double bearing(const FlightPosition& from, const FlightPosition& to) {
    double azimuth = 0.0;
    double reverse = 0.0;
    double distance = 0.0;
    GeographicLib::Geodesic::WGS84().Inverse(from.latitude, from.longitude, to.latitude,
                                             to.longitude, distance, azimuth, reverse);
    if (distance == 0.0) return 0.0;
    return azimuth < 0.0 ? azimuth + 360.0 : azimuth;
}

FlightAction action(FlightAction::Kind kind, double value = 0.0) {
    FlightAction made;
    made.kind = kind;
    made.value = value;
    return made;
}

FlightWaypoint waypointAt(const FlightPosition& position, double heading) {
    FlightWaypoint waypoint;
    waypoint.position = position;
    waypoint.heading = heading;
    return waypoint;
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
        const double speed = routeSpeed();
        flight_.launch = launch();
        flight_.climbRate = settings_.climbRate;
        flight_.descentRate = settings_.descentRate;
        flight_.targets.push_back(target());
        const std::optional<FlightPosition>& tower = flight_.targets.front().tower;
        FlightLeg route = routeLeg(speed);
        // The take-off climbs to the route's altitude; one below the launch would be a descent.
        const double firstAltitude = route.waypoints.front().position.altitude;
        if (firstAltitude <= flight_.launch.altitude)
            cannotMake("the route's altitude is not above the home position's");

        FlightLeg takeoff = leg(LegKind::Takeoff, speed);
        takeoff.waypoints.push_back(waypointAt(above(flight_.launch, firstAltitude),
                                               tower ? bearing(flight_.launch, *tower) : 0.0));
        FlightLeg back = leg(LegKind::Return, speed);
        if (tower) back.actions.push_back(action(FlightAction::Kind::ClearLookAt));
        const FlightWaypoint& last = route.waypoints.back();
        back.waypoints.push_back(
            waypointAt(above(flight_.launch, last.position.altitude), last.heading));
        FlightLeg landing = leg(LegKind::Landing, speed);
        landing.waypoints.push_back(waypointAt(flight_.launch, last.heading));

        flight_.legs.push_back(std::move(takeoff));
        flight_.legs.push_back(std::move(route));
        flight_.legs.push_back(std::move(back));
        flight_.legs.push_back(std::move(landing));
        return std::move(flight_);
    }

private:
    static FlightPosition above(const FlightPosition& ground, double altitude) {
        return {ground.latitude, ground.longitude, altitude};
    }

    double routeSpeed() const {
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
        addPhotographs(route.waypoints, target.photoGap);
        return route;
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
                waypoints[i].heading = bearing(waypoints[i].position, *tower);
            } else if (waypoints.size() > 1) {
                const std::size_t from = i + 1 < waypoints.size() ? i : i - 1;
                waypoints[i].heading =
                    bearing(waypoints[from].position, waypoints[from + 1].position);
            }
        }
    }

    // Photographs every `gap` metres along each stripe (a run of action points): from its first
    // action point to its last; a lone action point takes one photograph.
    static void addPhotographs(std::vector<FlightWaypoint>& waypoints, double gap) {
        for (std::size_t i = 0; i < waypoints.size(); ++i) {
            if (!waypoints[i].actionPoint) continue;
            const bool first = i == 0 || !waypoints[i - 1].actionPoint;
            const bool last = i + 1 == waypoints.size() || !waypoints[i + 1].actionPoint;
            std::vector<FlightAction>& actions = waypoints[i].actions;
            if (first && last)
                actions.push_back(action(FlightAction::Kind::Photo));
            else if (first)
                actions.push_back(action(FlightAction::Kind::PhotoEvery, gap));
            else if (last)
                actions.push_back(action(FlightAction::Kind::StopPhotos));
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

Flight buildTargetFlight(const PlannedTarget& planned, const FlightSettings& settings,
                         const Egm96Geoid* geoid) {
    return TargetFlightBuilder(planned, settings, geoid).build();
}

}  // namespace tq::cpl::msn
