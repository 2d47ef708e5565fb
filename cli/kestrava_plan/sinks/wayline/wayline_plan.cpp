#include "cli/kestrava_plan/sinks/wayline/wayline_plan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <GeographicLib/Math.hpp>
#include <cpl_string.h>

#include "cli/kestrava_plan/flight/geodesy.h"

namespace tq::cpl::msn {
namespace {

// Two waypoints closer than this, horizontally and vertically, are one wayline point.
constexpr double kSameSpot = 0.05;  // metres
// A photograph due within this distance of the next waypoint is taken there instead.
constexpr double kPhotoAtWaypoint = 0.5;  // metres
// The format's ranges: the safe take-off height for a remote controller, the transition speed
// and the number of points an aircraft accepts.
constexpr double kLowestSecurityHeight = 1.2;
constexpr double kHighestSecurityHeight = 1500.0;
constexpr double kFastestTransition = 15.0;
constexpr std::size_t kFewestPoints = 2;
constexpr std::size_t kMostPoints = 65535;
constexpr double kDegreesPerRadian = 57.29577951308232;
// A turn flown through starts this far before its point, or at most this share of the shorter
// leg beside it, so that no leg is shorter than the turns at its two ends.
constexpr double kTurnDamping = 0.2;  // metres
constexpr double kTurnDampingShare = 0.45;

[[noreturn]] void cannotMake(const std::string& why) {
    throw std::runtime_error("no mission: " + why);
}

double finiteOrFail(double value, const char* what) {
    if (!std::isfinite(value)) cannotMake(std::string(what) + " is not finite");
    return value;
}

std::string figure(double value) { return CPLString().Printf("%.1f", value); }

FlightPosition positionOf(const WaylinePoint& point) {
    return {point.latitude, point.longitude, point.altitude};
}

// The position `along` metres from `from` towards `to` on the geodesic, its altitude in
// proportion.
FlightPosition between(const FlightPosition& from, const FlightPosition& to, double along,
                       double length) {
    const GeographicLib::GeodesicLine line = GeographicLib::Geodesic::WGS84().InverseLine(
        from.latitude, from.longitude, to.latitude, to.longitude);
    FlightPosition at;
    line.Position(along, at.latitude, at.longitude);
    at.altitude = from.altitude + (to.altitude - from.altitude) * along / length;
    return at;
}

void checkPosition(const FlightPosition& position, const char* what) {
    finiteOrFail(position.latitude, what);
    finiteOrFail(position.longitude, what);
    finiteOrFail(position.altitude, what);
    if (std::abs(position.latitude) > 90.0) cannotMake(std::string(what) + " is past a pole");
}

// Ids become file name parts of the photographs: letters, digits, '.', '-' and '_' only.
std::string fileSuffix(const std::string& id) {
    std::string suffix = id;
    for (char& c : suffix)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return suffix;
}

class WaylineBuilder {
public:
    WaylineBuilder(const Flight& flight, const WaylineSettings& settings, const Egm96Geoid& geoid)
        : flight_(flight), aircraft_(*settings.aircraft), payload_(*settings.payload),
          geoid_(geoid) {}

    WaylinePlan build() {
        checkPosition(flight_.launch, "the launch position");
        plan_.launch = flight_.launch;
        plan_.launchEllipsoidHeight = ellipsoidHeight(flight_.launch, "the launch position");
        for (leg_ = 0; leg_ < flight_.legs.size(); ++leg_) {
            const FlightLeg& leg = flight_.legs[leg_];
            if (leg.kind == LegKind::Takeoff) takeOff(leg);
            else if (leg.kind == LegKind::Return || leg.kind == LegKind::Landing) goHome(leg);
            else fly(leg);
        }
        finish();
        return std::move(plan_);
    }

private:
    // The climb is the safe take-off height; what is done on it is done at the first point.
    void takeOff(const FlightLeg& leg) {
        pending_.insert(pending_.end(), leg.actions.begin(), leg.actions.end());
        for (const FlightWaypoint& waypoint : leg.waypoints) {
            checkPosition(waypoint.position, "a take-off waypoint");
            climbTo_ = waypoint.position.altitude;
            pending_.insert(pending_.end(), waypoint.actions.begin(), waypoint.actions.end());
        }
    }

    // The return and the landing are the finish action's; their actions end the last point.
    void goHome(const FlightLeg& leg) {
        for (const FlightWaypoint& waypoint : leg.waypoints) {
            checkPosition(waypoint.position, "a return waypoint");
            if (leg.kind == LegKind::Return)
                returnAltitude_ = std::max(returnAltitude_.value_or(-HUGE_VAL),
                                           waypoint.position.altitude);
        }
        if (plan_.points.empty()) return;
        apply(leg.actions, plan_.points.back());
        for (const FlightWaypoint& waypoint : leg.waypoints)
            apply(waypoint.actions, plan_.points.back());
    }

    void fly(const FlightLeg& leg) {
        if (leg.target < flight_.targets.size())
            suffix_ = fileSuffix(flight_.targets[leg.target].id);
        const double speed = cappedSpeed(leg.speed);
        if (leg.kind == LegKind::Route && plan_.routeSpeed == 0.0) plan_.routeSpeed = speed;
        // Done before flying to the leg's first waypoint: at the point before it.
        if (plan_.points.empty())
            pending_.insert(pending_.end(), leg.actions.begin(), leg.actions.end());
        else
            apply(leg.actions, plan_.points.back());
        for (const FlightWaypoint& waypoint : leg.waypoints) {
            checkPosition(waypoint.position, "a waypoint");
            if (!plan_.points.empty()) photographOnTheWayTo(waypoint.position, speed);
            // The aircraft flies to the first point at the transition speed: the speed of
            // the leg that leads there (a sortie's first transit, or a target's own route).
            if (plan_.points.empty()) plan_.transitionalSpeed = speed;
            if (plan_.points.empty() || !coincides(plan_.points.back(), waypoint.position))
                addPoint(waypoint.position, speed);
            WaylinePoint& point = plan_.points.back();
            if (point.leg != leg_ && &waypoint == &leg.waypoints.front())
                point.startsNextLeg = true;
            if (!pending_.empty()) {
                const std::vector<FlightAction> pending = std::move(pending_);
                pending_.clear();
                apply(pending, point);
            }
            apply(waypoint.actions, point);
        }
    }

    bool coincides(const WaylinePoint& point, const FlightPosition& position) const {
        return std::abs(point.altitude - position.altitude) < kSameSpot &&
               metresBetween(positionOf(point), position) < kSameSpot;
    }

    WaylinePoint& addPoint(const FlightPosition& position, double speed) {
        WaylinePoint point;
        point.latitude = position.latitude;
        point.longitude = GeographicLib::Math::AngNormalize(position.longitude);
        point.altitude = position.altitude;
        point.ellipsoidHeight = ellipsoidHeight(position, "a waypoint");
        point.speed = speed;
        point.poi = lookAt_;
        point.leg = leg_;
        if (plan_.points.size() == kMostPoints)
            cannotMake("a wayline holds at most 65535 points, the flight has more");
        // The point before flies to this one at this leg's speed.
        if (!plan_.points.empty()) plan_.points.back().speed = speed;
        plan_.points.push_back(point);
        return plan_.points.back();
    }

    // While photographs are taken by distance, a point with a photograph every gap metres of
    // the path: each photograph is then aimed and taken where it is due.
    void photographOnTheWayTo(const FlightPosition& to, double speed) {
        if (!photoGap_) return;
        const FlightPosition from = positionOf(plan_.points.back());
        const double length = metresBetween(from, to);
        double along = *photoGap_ - sincePhoto_;
        while (along < length - kPhotoAtWaypoint) {
            addPoint(between(from, to, along, length), speed);
            photograph(plan_.points.back());
            along += *photoGap_;
        }
        sincePhoto_ = length - (along - *photoGap_);
        if (along <= length + kPhotoAtWaypoint) photoDueAtNext_ = true;
    }

    void apply(const std::vector<FlightAction>& actions, WaylinePoint& point) {
        for (const FlightAction& action : actions) {
            switch (action.kind) {
            case FlightAction::Kind::LookAt:
                checkPosition(action.position, "the point looked at");
                lookAt_ = action.position;
                point.actions.push_back({WaylineAction::Kind::RotateYaw,
                                         azimuthBetween(positionOf(point), action.position), {}});
                break;
            case FlightAction::Kind::ClearLookAt:
                lookAt_.reset();
                break;
            case FlightAction::Kind::Zoom:
                point.actions.push_back({WaylineAction::Kind::Zoom, zoomFor(action.value), {}});
                break;
            case FlightAction::Kind::Photo:
                photograph(point);
                break;
            case FlightAction::Kind::PhotoEvery:
                if (!(finiteOrFail(action.value, "the photograph spacing") > 0.0))
                    cannotMake("the photograph spacing is not positive");
                photoGap_ = action.value;
                photograph(point);
                break;
            case FlightAction::Kind::StopPhotos:
                photoGap_.reset();
                break;
            }
        }
        if (photoDueAtNext_ && &point == &plan_.points.back()) photograph(point);
        point.poi = lookAt_;
    }

    // A photograph at the point, once: aimed at the point looked at first.
    void photograph(WaylinePoint& point) {
        photoDueAtNext_ = false;
        sincePhoto_ = 0.0;
        for (const WaylineAction& action : point.actions)
            if (action.kind == WaylineAction::Kind::Photo) return;
        if (lookAt_) point.actions.push_back({WaylineAction::Kind::GimbalPitch,
                                              pitchAt(positionOf(point), *lookAt_), {}});
        point.actions.push_back({WaylineAction::Kind::Photo, 0.0, suffix_});
    }

    double pitchAt(const FlightPosition& from, const FlightPosition& target) const {
        const double pitch =
            std::atan2(target.altitude - from.altitude, metresBetween(from, target)) *
            kDegreesPerRadian;
        if (pitch < payload_.lowestPitch || pitch > payload_.highestPitch)
            cannotMake("the gimbal pitch " + figure(pitch) + " degrees is outside the " +
                       payload_.label + "'s range, " + figure(payload_.lowestPitch) + " to " +
                       figure(payload_.highestPitch));
        return pitch;
    }

    double zoomFor(double focalLength) const {
        if (!(finiteOrFail(focalLength, "the focal length") > 0.0))
            cannotMake("the focal length is not positive");
        const double equivalent = equivalentFocalLength(focalLength);
        if (equivalent < payload_.shortestFocalLength - 1e-9 ||
            equivalent > payload_.longestFocalLength + 1e-9)
            cannotMake("the focal length " + figure(focalLength) + " mm (" + figure(equivalent) +
                       " mm in 35 mm terms) is outside the " + payload_.label +
                       "'s zoom range, " + figure(payload_.shortestFocalLength) + " to " +
                       figure(payload_.longestFocalLength) + " mm");
        return equivalent;
    }

    double cappedSpeed(double speed) {
        if (!(finiteOrFail(speed, "a speed") > 0.0)) cannotMake("a speed is not positive");
        if (speed <= aircraft_.maxSpeed) return speed;
        fastestAsked_ = std::max(fastestAsked_, speed);
        return aircraft_.maxSpeed;
    }

    double ellipsoidHeight(const FlightPosition& position, const char* what) const {
        try {
            return finiteOrFail(geoid_.ellipsoidHeight(position.longitude, position.latitude,
                                                       position.altitude),
                                what);
        } catch (const std::runtime_error& error) {
            cannotMake(std::string(what) + ": " + error.what());
        }
    }

    void finish() {
        std::vector<WaylinePoint>& points = plan_.points;
        if (points.size() < kFewestPoints)
            cannotMake("a wayline needs at least 2 points, the flight has " +
                       std::to_string(points.size()));
        if (points.size() > kMostPoints)
            cannotMake("a wayline holds at most 65535 points, the flight has " +
                       std::to_string(points.size()));
        if (!pending_.empty()) apply(pending_, points.back());
        for (std::size_t i = 0; i < points.size(); ++i) points[i].heading = headingAt(i);
        for (std::size_t i = 0; i < points.size(); ++i) settleTurn(i);
        if (plan_.transitionalSpeed > kFastestTransition)
            cannotMake("the transition speed " + figure(plan_.transitionalSpeed) +
                       " m/s is above the 15 m/s that waylines allow");
        if (plan_.routeSpeed == 0.0) plan_.routeSpeed = points.front().speed;
        const double climb = climbTo_.value_or(points.front().altitude) - plan_.launch.altitude;
        plan_.takeOffSecurityHeight = heightInRange(climb, "the take-off climb");
        double highest = points.front().altitude;
        for (const WaylinePoint& point : points) highest = std::max(highest, point.altitude);
        plan_.returnHeight = heightInRange(returnAltitude_.value_or(highest) -
                                               plan_.launch.altitude,
                                           "the return height");
        if (fastestAsked_ > 0.0)
            plan_.notes.push_back("the wayline flies at " + figure(aircraft_.maxSpeed) +
                                  " m/s, the " + aircraft_.label + "'s limit, instead of " +
                                  figure(fastestAsked_) + " m/s");
    }

    double headingAt(std::size_t i) const {
        const std::vector<WaylinePoint>& points = plan_.points;
        const FlightPosition here = positionOf(points[i]);
        if (points[i].poi) return azimuthBetween(here, *points[i].poi);
        if (i + 1 < points.size()) return azimuthBetween(here, positionOf(points[i + 1]));
        return azimuthBetween(positionOf(points[i - 1]), here);
    }

    // Where the aircraft stops, which way it turns to a new heading there, and how early it
    // turns at a point flown through.
    void settleTurn(std::size_t i) {
        std::vector<WaylinePoint>& points = plan_.points;
        WaylinePoint& point = points[i];
        const FlightPosition here = positionOf(point);
        point.stops = i == 0 || i + 1 == points.size() || !point.actions.empty();
        if (!point.stops) {
            const double shorter = std::min(metresBetween(positionOf(points[i - 1]), here),
                                            metresBetween(here, positionOf(points[i + 1])));
            point.turnDamping = std::min(kTurnDamping, kTurnDampingShare * shorter);
        }
        double facing = i == 0              ? azimuthBetween(plan_.launch, here)
                        : points[i - 1].poi ? azimuthBetween(here, *points[i - 1].poi)
                                            : azimuthBetween(positionOf(points[i - 1]), here);
        for (WaylineAction& action : point.actions) {
            if (action.kind != WaylineAction::Kind::RotateYaw) continue;
            action.clockwise = GeographicLib::Math::AngDiff(facing, action.value) >= 0.0;
            facing = action.value;
        }
    }

    static double heightInRange(double height, const char* what) {
        finiteOrFail(height, what);
        if (height < kLowestSecurityHeight || height > kHighestSecurityHeight)
            cannotMake(std::string(what) + " of " + figure(height) +
                       " m above the launch is outside the 1.2 to 1500 m that waylines allow");
        return height;
    }

    const Flight& flight_;
    const DjiAircraft& aircraft_;
    const DjiPayload& payload_;
    const Egm96Geoid& geoid_;
    WaylinePlan plan_;
    std::vector<FlightAction> pending_;  ///< to be done at the first point
    std::optional<FlightPosition> lookAt_;
    std::optional<double> photoGap_;  ///< metres between photographs taken by distance
    double sincePhoto_ = 0.0;         ///< metres flown since the last of them
    bool photoDueAtNext_ = false;     ///< one falls due at the point just added
    std::optional<double> climbTo_;
    std::optional<double> returnAltitude_;
    double fastestAsked_ = 0.0;
    std::string suffix_;
    std::size_t leg_ = 0;  ///< the flight's leg being added
};

}  // namespace

WaylinePlan planWayline(const Flight& flight, const WaylineSettings& settings,
                        const Egm96Geoid& geoid) {
    if (settings.aircraft == nullptr || settings.payload == nullptr)
        throw std::logic_error("a wayline needs its aircraft and payload");
    return WaylineBuilder(flight, settings, geoid).build();
}

}  // namespace tq::cpl::msn
