#include "cli/kestrava_plan/flight/flight_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <GeographicLib/Geodesic.hpp>

#include "cli/kestrava_plan/flight/speed_ramp.h"
#include "cli/kestrava_plan/flight/vertical_stops.h"

namespace tq::cpl::msn {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = 3.14159265358979323846 / 180.0;
// Legs shorter than this do not move the aircraft: it stops there.
constexpr double kLeastLeg = 1e-3;
// Halvings of the search for a corner's overlap.
constexpr int kOverlapSteps = 30;

bool finitePosition(const FlightPosition& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) &&
           std::isfinite(p.altitude) && std::abs(p.latitude) <= 90.0;
}

bool validModel(const TimeModel& m) {
    return m.acceleration > 0.0 && m.jerk > 0.0 && m.jerkRiseTime >= 0.0 &&
           m.cornerRadius >= 0.0 && m.cornerAcceleration > 0.0 && m.climbRate > 0.0 &&
           m.descentRate > 0.0 && m.verticalAcceleration > 0.0 && m.slowLandingRate > 0.0 &&
           std::isfinite(m.acceleration) && std::isfinite(m.jerk) &&
           std::isfinite(m.jerkRiseTime);
}

// A straight horizontal leg: its length and its azimuths (degrees) where it starts and ends.
struct Leg {
    double length = 0.0;
    double startAzimuth = 0.0;
    double endAzimuth = 0.0;
};

std::vector<FlightPosition> finitePositions(const std::vector<FlightPosition>& path) {
    std::vector<FlightPosition> kept;
    kept.reserve(path.size());
    for (const FlightPosition& p : path)
        if (finitePosition(p)) kept.push_back(p);
    return kept;
}

std::vector<Leg> horizontalLegs(const std::vector<FlightPosition>& path) {
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    std::vector<Leg> legs;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Leg leg;
        earth.Inverse(path[i].latitude, path[i].longitude, path[i + 1].latitude,
                      path[i + 1].longitude, leg.length, leg.startAzimuth, leg.endAzimuth);
        legs.push_back(leg);
    }
    return legs;
}

// Seconds of a purely vertical move of `metres` at `rate`, speeding up from rest and slowing
// down to rest at `acceleration`: the rate / acceleration more than at the rate throughout,
// or for a move too short to reach the rate, 2 sqrt(metres / acceleration).
double verticalMove(double metres, double rate, double acceleration) {
    if (!(metres > 0.0)) return 0.0;
    if (metres >= rate * rate / acceleration) return metres / rate + rate / acceleration;
    return 2.0 * std::sqrt(metres / acceleration);
}

double pathVerticalSeconds(const std::vector<FlightPosition>& path, const TimeModel& model) {
    double seconds = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        seconds += isVerticalMove(path[i], path[i + 1])
                       ? stopVerticalSeconds(path[i].altitude, path[i + 1].altitude, model)
                       : verticalSeconds(path[i].altitude, path[i + 1].altitude,
                                         model.climbRate, model.descentRate);
    }
    return seconds;
}

// True when the next leg may start `overlap` seconds before the last one ends: halfway
// through the overlap, where the path passes the waypoint, it is within the corner radius,
// no faster than the speed and within the corner acceleration. Each leg's motion there is its
// ramp at half the overlap: the last one's ramp down mirrors its ramp up.
bool cornerAllows(double overlap, const SpeedRamp& in, const SpeedRamp& out, double cosTurn,
                  double speed, const TimeModel& model) {
    const RampState a = in.at(overlap / 2.0);
    const RampState b = out.at(overlap / 2.0);
    // The last leg is still moving towards the waypoint, slowing down; the next one moves away.
    const double offset =
        a.distance * a.distance + b.distance * b.distance - 2.0 * a.distance * b.distance * cosTurn;
    const double velocity =
        a.speed * a.speed + b.speed * b.speed + 2.0 * a.speed * b.speed * cosTurn;
    const double sideways = a.acceleration * a.acceleration +
                            b.acceleration * b.acceleration -
                            2.0 * a.acceleration * b.acceleration * cosTurn;
    const double radius = model.cornerRadius;
    const double corner = model.cornerAcceleration;
    // A relative allowance for rounding: a straight run at full speed sums to exactly it.
    const double slack = 1.0 + 1e-9;
    return offset <= radius * radius * slack && velocity <= speed * speed * slack &&
           sideways <= corner * corner * slack;
}

// Seconds by which the next leg's ramp up overlaps the last leg's ramp down: the longest
// overlap the corner allows, as the autopilot starts the next leg at the first moment it may.
double cornerOverlap(const SpeedRamp& in, const SpeedRamp& out, double turnDegrees, double speed,
                     const TimeModel& model) {
    const double cosTurn = std::cos(turnDegrees * kDegree);
    double high = std::min(in.duration(), out.duration());
    if (cornerAllows(high, in, out, cosTurn, speed, model)) return high;
    double low = 0.0;
    for (int step = 0; step < kOverlapSteps; ++step) {
        const double middle = (low + high) / 2.0;
        if (cornerAllows(middle, in, out, cosTurn, speed, model))
            low = middle;
        else
            high = middle;
    }
    return low;
}

// Seconds of the horizontal motion along `legs` at `speed`; a leg without length is a stop.
double horizontalSeconds(const std::vector<Leg>& legs, double speed, const TimeModel& model) {
    double seconds = 0.0;
    const Leg* last = nullptr;
    SpeedRamp lastRamp(0.0, model);
    for (const Leg& leg : legs) {
        if (!(leg.length >= kLeastLeg)) {
            last = nullptr;
            continue;
        }
        const SpeedRamp ramp = SpeedRamp::forLeg(leg.length, speed, model);
        // Up to speed and down again costs the ramp's duration over cruising all the way.
        seconds += ramp.duration() + leg.length / ramp.peakSpeed();
        if (last != nullptr)
            seconds -= cornerOverlap(lastRamp, ramp, leg.startAzimuth - last->endAzimuth, speed,
                                     model);
        last = &leg;
        lastRamp = ramp;
    }
    return seconds;
}

bool movesHorizontally(const std::vector<Leg>& legs) {
    return std::any_of(legs.begin(), legs.end(),
                       [](const Leg& leg) { return leg.length >= kLeastLeg; });
}

// The position a leg starts from: the end of the last leg before it with waypoints, or the
// launch.
FlightPosition legStart(const Flight& flight, std::size_t leg) {
    for (std::size_t i = leg; i-- > 0;)
        if (!flight.legs[i].waypoints.empty()) return flight.legs[i].waypoints.back().position;
    return flight.launch;
}

TimeModel withFlightRates(TimeModel model, const Flight& flight) {
    model.climbRate = flight.climbRate;
    model.descentRate = flight.descentRate;
    return model;
}

double takeoffRate(const TimeModel& model) {
    return model.takeoffRate > 0.0 ? model.takeoffRate : model.climbRate;
}

// Seconds of a take-off or landing leg: any horizontal motion, then the take-off or landing
// from its first altitude to its last.
double endsSeconds(const Flight& flight, std::size_t leg, const TimeModel& model) {
    const std::vector<FlightPosition> path = legPath(flight, leg);
    const double from = path.front().altitude;
    const double to = path.back().altitude;
    const double horizontal = horizontalDuration(path, flight.legs[leg].speed, model);
    return horizontal + (flight.legs[leg].kind == LegKind::Takeoff
                             ? takeoffSeconds(from, to, model)
                             : landingSeconds(from, to, model));
}

// Seconds of a return whose last stretch the autopilot flies at its own speed, and the path's
// changes of altitude.
double returnSeconds(const std::vector<FlightPosition>& path, double speed,
                     const TimeModel& model) {
    if (path.size() < 2) return pathDuration(path, speed, model);
    return returnHorizontalSeconds(path, speed, model) + verticalDuration(path, model);
}

}  // namespace

double returnHorizontalSeconds(const std::vector<FlightPosition>& path, double speed,
                               const TimeModel& model) {
    if (path.size() < 3) return horizontalDuration(path, model.returnSpeed, model);
    const std::vector<FlightPosition> waypoints(path.begin(), path.end() - 1);
    const std::vector<FlightPosition> last(path.end() - 2, path.end());
    return horizontalDuration(waypoints, speed, model) +
           horizontalDuration(last, model.returnSpeed, model);
}

double verticalSeconds(double from, double to, double climbRate, double descentRate) {
    const double top = std::max(from, to);
    return (top - from) / climbRate + (top - to) / descentRate;
}

double horizontalDuration(const std::vector<FlightPosition>& path, double speed,
                          const TimeModel& model) {
    if (!validModel(model)) return kNaN;
    const std::vector<Leg> legs = horizontalLegs(finitePositions(path));
    if (!movesHorizontally(legs)) return 0.0;
    if (!(speed > 0.0)) return kNaN;
    return horizontalSeconds(legs, speed, model);
}

double verticalDuration(const std::vector<FlightPosition>& path, const TimeModel& model) {
    if (!validModel(model)) return kNaN;
    return pathVerticalSeconds(finitePositions(path), model);
}

double pathDuration(const std::vector<FlightPosition>& path, double speed,
                    const TimeModel& model) {
    return horizontalDuration(path, speed, model) + verticalDuration(path, model);
}

std::vector<FlightPosition> legPath(const Flight& flight, std::size_t leg) {
    std::vector<FlightPosition> path;
    if (leg >= flight.legs.size()) return path;
    const FlightLeg& flown = flight.legs[leg];
    path.reserve(flown.waypoints.size() + 1);
    path.push_back(legStart(flight, leg));
    for (const FlightWaypoint& waypoint : flown.waypoints) path.push_back(waypoint.position);
    return path;
}

double stopVerticalSeconds(double from, double to, const TimeModel& model) {
    if (!(std::abs(to - from) >= kLeastVerticalMove))
        return verticalSeconds(from, to, model.climbRate, model.descentRate);
    const double rate = to > from ? model.climbRate : model.descentRate;
    return verticalMove(std::abs(to - from), rate, model.verticalAcceleration) +
           2.0 * kVerticalStopSeconds;
}

double takeoffSeconds(double from, double to, const TimeModel& model) {
    const double top = std::max(from, to);
    return model.liftOffSeconds +
           verticalMove(top - from, takeoffRate(model), model.verticalAcceleration) +
           verticalMove(top - to, model.descentRate, model.verticalAcceleration);
}

double landingSeconds(double from, double to, const TimeModel& model) {
    const double top = std::max(from, to);
    const double down = top - to;
    const double slow = std::min(down, model.slowLandingHeight);
    const double slowRate = std::min(model.slowLandingRate, model.descentRate);
    return verticalMove(top - from, model.climbRate, model.verticalAcceleration) +
           model.hoverBeforeLanding +
           verticalMove(down - slow, model.descentRate, model.verticalAcceleration) +
           slow / slowRate + model.landedSeconds;
}

double legDuration(const Flight& flight, std::size_t leg) {
    if (leg >= flight.legs.size()) return kNaN;
    const TimeModel model = withFlightRates(flight.timing, flight);
    const LegKind kind = flight.legs[leg].kind;
    if (kind == LegKind::Takeoff || kind == LegKind::Landing)
        return endsSeconds(flight, leg, model);
    if (kind == LegKind::Return && model.returnSpeed > 0.0)
        return returnSeconds(legPath(flight, leg), flight.legs[leg].speed, model);
    return pathDuration(legPath(flight, leg), flight.legs[leg].speed, model);
}

double flightDuration(const Flight& flight) {
    double seconds = 0.0;
    for (std::size_t leg = 0; leg < flight.legs.size(); ++leg)
        seconds += legDuration(flight, leg);
    return seconds;
}

}  // namespace tq::cpl::msn
