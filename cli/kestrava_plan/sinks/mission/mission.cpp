#include "cli/kestrava_plan/sinks/mission/mission.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <cpl_string.h>

#include "cli/kestrava_plan/flight/vertical_stops.h"

namespace tq::cpl::msn {
namespace {

// MAV_CMD_DO_CHANGE_SPEED: the speed is a ground speed; the throttle is left as it is.
constexpr double kGroundSpeed = 1.0;
constexpr double kThrottleUnchanged = -1.0;
// SET_CAMERA_ZOOM zoom type: a percentage of the lens's range.
constexpr double kZoomRange = 2.0;
// MAV_CMD_DO_SET_CAM_TRIGG_DIST: trigger once at once when the distance is set.
constexpr double kTriggerNow = 1.0;
// MAV_CMD_DO_DIGICAM_CONTROL: parameter 5 set to 1 shoots one picture.
constexpr double kShoot = 1.0;
// MAV_CMD_IMAGE_START_CAPTURE: all cameras, no interval, one picture.
constexpr double kOnePicture = 1.0;

[[noreturn]] void cannotMake(const std::string& why) {
    throw std::runtime_error("no mission: " + why);
}

MissionItem doItem(int command, double p1 = 0.0, double p2 = 0.0, double p3 = 0.0,
                   double p5 = 0.0) {
    MissionItem item;
    item.command = command;
    item.frame = mav_frame::kMission;
    item.params = {p1, p2, p3, 0.0, p5, 0.0, 0.0};
    return item;
}

// One picture. ArduPilot takes it on IMAGE_START_CAPTURE; PX4's camera trigger driver executes
// only DO_DIGICAM_CONTROL (PX4 hands IMAGE_START_CAPTURE on to MAVLink cameras), which
// ArduPilot would store in a frame that ground stations read as a position.
MissionItem photoItem(Firmware firmware) {
    if (firmware == Firmware::Px4) return doItem(mav_cmd::kDigicamControl, 0.0, 0.0, 0.0, kShoot);
    return doItem(mav_cmd::kImageStartCapture, 0.0, 0.0, kOnePicture);
}

bool fitsFloat32(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

std::string number(double value) { return CPLString().Printf("%.7g", value); }

// Parameters travel as 32-bit floats; a position's latitude and longitude as degrees × 10^7
// in 32-bit integers, and both autopilots refuse one outside ±90 and ±180 degrees.
void checkFits(const MissionItem& item) {
    for (std::size_t i = 0; i < item.params.size(); ++i) {
        const double value = item.params[i];
        if (item.hasPosition() && (i == 4 || i == 5)) {
            const double limit = i == 4 ? 90.0 : 180.0;
            if (!(std::fabs(value) <= limit))
                cannotMake(std::string(i == 4 ? "a latitude" : "a longitude") + " of " +
                           number(value) + " is outside -" + number(limit) + " to " +
                           number(limit) + " degrees");
        } else if (!fitsFloat32(value)) {
            cannotMake("parameter " + std::to_string(i + 1) + " of command " +
                       std::to_string(item.command) + ", " + number(value) +
                       ", does not fit a mission's 32-bit number");
        }
    }
}

MissionItem positionItem(int command, const MissionPosition& at, double yaw = 0.0) {
    MissionItem item;
    item.command = command;
    item.frame = mav_frame::kGlobal;
    item.params = {0.0, 0.0, 0.0, yaw, at.latitude, at.longitude, at.altitude};
    return item;
}

// The zoom item: ArduPilot executes only a percentage of the lens's range (its zoom by focal
// length returns a failure).
MissionItem zoomItem(double focalLength) {
    const double share = (focalLength - kShortestFocalLength) /
                         (kLongestFocalLength - kShortestFocalLength);
    const double percent = 100.0 * std::min(1.0, std::max(0.0, share));
    return doItem(mav_cmd::kSetCameraZoom, kZoomRange, percent);
}

class MissionEncoder {
public:
    MissionEncoder(const Flight& flight, Firmware firmware) : flight_(flight) {
        mission_.firmware = firmware;
        mission_.home = flight.launch;
    }

    FlightMission encode() {
        findVerticalStops();
        for (const FlightLeg& leg : flight_.legs) {
            switch (leg.kind) {
                case LegKind::Takeoff: addTakeoff(leg); break;
                case LegKind::Transit:
                case LegKind::Route: addFlownLeg(leg); break;
                case LegKind::Return: addReturn(leg); break;
                case LegKind::Landing: break;  // the return to launch lands
            }
        }
        return std::move(mission_);
    }

private:
    // The waypoints at either end of a purely vertical move, where the mission holds.
    void findVerticalStops() {
        const FlightPosition* last = nullptr;
        const FlightWaypoint* lastWaypoint = nullptr;
        for (const FlightLeg& leg : flight_.legs) {
            if (leg.kind == LegKind::Landing) break;
            for (const FlightWaypoint& waypoint : leg.waypoints) {
                if (last != nullptr && isVerticalMove(*last, waypoint.position)) {
                    if (lastWaypoint != nullptr) stops_.push_back(lastWaypoint);
                    stops_.push_back(&waypoint);
                }
                last = &waypoint.position;
                lastWaypoint = leg.kind == LegKind::Takeoff ? nullptr : &waypoint;
            }
        }
    }

    bool holdsAt(const FlightWaypoint& waypoint) const {
        return std::find(stops_.begin(), stops_.end(), &waypoint) != stops_.end();
    }

    void addTakeoff(const FlightLeg& leg) {
        if (leg.waypoints.empty()) return;
        const FlightWaypoint& top = leg.waypoints.back();
        add(positionItem(mav_cmd::kTakeoff, top.position, yaw(top.heading)));
    }

    void addFlownLeg(const FlightLeg& leg) {
        if (leg.kind == LegKind::Route && mission_.speed == 0.0) mission_.speed = leg.speed;
        commandSpeed(leg.speed);
        addActions(leg.actions);
        for (const FlightWaypoint& waypoint : leg.waypoints) {
            if (&waypoint == &leg.waypoints.front() && repeatsLastWaypoint(waypoint)) {
                addActions(waypoint.actions);
                continue;
            }
            addWaypoint(waypoint);
        }
    }

    // A waypoint where the one before it already brought ArduCopter (a transit that ends at
    // the route's start) is reached the moment it starts, and ArduCopter then drops the
    // commands queued between the two but the first: the zoom after the region of interest
    // was never set. Its commands follow the waypoint before instead. PX4 runs every command
    // in turn, and takes the waypoint's heading, so its missions keep it.
    bool repeatsLastWaypoint(const FlightWaypoint& waypoint) const {
        if (mission_.firmware != Firmware::ArduPilot || holdsAt(waypoint) || !lastFlownTo_)
            return false;
        const FlightPosition& last = *lastFlownTo_;
        return last.latitude == waypoint.position.latitude &&
               last.longitude == waypoint.position.longitude &&
               last.altitude == waypoint.position.altitude;
    }

    void addReturn(const FlightLeg& leg) {
        commandSpeed(leg.speed);
        addActions(leg.actions);
        // The last waypoint is above the launch, where the return to launch flies anyway.
        for (std::size_t i = 0; i + 1 < leg.waypoints.size(); ++i) addWaypoint(leg.waypoints[i]);
        add(doItem(mav_cmd::kReturnToLaunch));
    }

    void commandSpeed(double speed) {
        if (speed == commandedSpeed_) return;
        add(doItem(mav_cmd::kChangeSpeed, kGroundSpeed, speed, kThrottleUnchanged));
        commandedSpeed_ = speed;
    }

    void addWaypoint(const FlightWaypoint& waypoint) {
        MissionItem item =
            positionItem(mav_cmd::kWaypoint, waypoint.position, yaw(waypoint.heading));
        if (holdsAt(waypoint)) item.params[0] = kVerticalStopSeconds;
        if (mission_.firmware == Firmware::Px4) item.params[1] = waypoint.acceptanceRadius;
        add(item);
        lastFlownTo_ = waypoint.position;
        addActions(waypoint.actions);
    }

    void addActions(const std::vector<FlightAction>& actions) {
        for (const FlightAction& action : actions) {
            // PX4's mission parser refuses SET_CAMERA_ZOOM, and with it the whole mission.
            if (action.kind == FlightAction::Kind::Zoom && mission_.firmware == Firmware::Px4)
                continue;
            add(actionItem(action));
        }
    }

    MissionItem actionItem(const FlightAction& action) const {
        switch (action.kind) {
            case FlightAction::Kind::LookAt:
                return positionItem(mav_cmd::kSetRoiLocation, action.position);
            case FlightAction::Kind::ClearLookAt: return doItem(mav_cmd::kSetRoiNone);
            case FlightAction::Kind::Zoom: return zoomItem(action.value);
            case FlightAction::Kind::Photo: return photoItem(mission_.firmware);
            case FlightAction::Kind::PhotoEvery:
                return doItem(mav_cmd::kSetCameraTriggerDistance, action.value, 0.0, kTriggerNow);
            case FlightAction::Kind::StopPhotos:
                return doItem(mav_cmd::kSetCameraTriggerDistance, 0.0);
        }
        throw std::logic_error("unknown flight action");
    }

    // PX4 turns to the yaw of a position item; ArduPilot's copters ignore it (the region of
    // interest steers them), and 0 keeps the file free of NaN.
    double yaw(double heading) const {
        return mission_.firmware == Firmware::Px4 ? heading : 0.0;
    }

    void add(const MissionItem& item) {
        checkFits(item);
        mission_.items.push_back(item);
    }

    const Flight& flight_;
    FlightMission mission_;
    double commandedSpeed_ = std::nan("");
    std::vector<const FlightWaypoint*> stops_;
    std::optional<FlightPosition> lastFlownTo_;  ///< the last waypoint's place (a take-off's is not: its climb takes time)
};

}  // namespace

std::size_t mostMissionItems(const Flight& flight) {
    std::size_t items = 0;
    for (const FlightLeg& leg : flight.legs) {
        items += leg.actions.size() + 1;  // its actions, and a change of speed at most
        for (const FlightWaypoint& waypoint : leg.waypoints) items += 1 + waypoint.actions.size();
    }
    return items;
}

FlightMission buildMission(const Flight& flight, Firmware firmware) {
    return MissionEncoder(flight, firmware).encode();
}

}  // namespace tq::cpl::msn
