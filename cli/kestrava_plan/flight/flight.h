#pragma once

// The flight: the neutral model between planning and every mission encoder. A flight is what
// the aircraft does from its launch to its landing: legs of waypoints with their altitudes and
// speeds, and the actions along them. The mission encoders (MAVLink .plan and .waypoints for
// either firmware, DJI waylines) only read flights; the terrain check profiles them and the
// measures time them, so what is checked, what is measured and what is written are one thing.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/target/target_note.h"

namespace tq::cpl::msn {

/// A position of a flight: WGS84 degrees, metres above mean sea level (EGM96).
struct FlightPosition {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

/// Something the aircraft or its camera does at a waypoint or as a leg begins.
struct FlightAction {
    enum class Kind {
        LookAt,       ///< face `position` and point the camera at it, until ClearLookAt
        ClearLookAt,  ///< stop looking at a point
        Zoom,         ///< set the zoom lens to `value` millimetres of the camera model's sensor
        Photo,        ///< take one photograph here
        PhotoEvery,   ///< photographs every `value` metres along the path from here, the first here
        StopPhotos,   ///< end the photographs of the last PhotoEvery
    };

    Kind kind = Kind::Photo;
    double value = 0.0;         ///< millimetres for Zoom, metres for PhotoEvery; 0 otherwise
    FlightPosition position{};  ///< the point looked at, for LookAt
};

/// One point that a leg flies to.
struct FlightWaypoint {
    FlightPosition position;
    /// Degrees clockwise from north that the aircraft faces at the point: towards the point it
    /// looks at, or else along its path.
    double heading = 0.0;
    /// Metres within which the point counts as reached; 0 leaves it to the autopilot. Set where
    /// an action must happen at the point itself (a stripe's ends, an action point).
    double acceptanceRadius = 0.0;
    /// True for the route's action points (the camera's stare points).
    bool actionPoint = false;
    /// Done on reaching the point, in order.
    std::vector<FlightAction> actions;
};

/// What a leg of a flight is for.
enum class LegKind {
    Takeoff,  ///< straight up from the launch to the first leg's altitude
    Transit,  ///< from the launch or one route to the next route's start
    Route,    ///< a target's route, as planned
    Return,   ///< from the last route back above the launch
    Landing,  ///< straight down to the launch
};

/// A leg: from the end of the leg before it (the launch, for the first) through its waypoints.
struct FlightLeg {
    /// The index into Flight::targets of a leg that belongs to no target.
    static constexpr std::size_t kNoTarget = std::numeric_limits<std::size_t>::max();

    LegKind kind = LegKind::Route;
    /// Horizontal speed along the leg, metres per second, as commanded. Climbs and descents
    /// are flown at the flight's climb and descent rates.
    double speed = 0.0;
    /// The target whose route this is or whose route a transit leads to (an index into
    /// Flight::targets), or kNoTarget.
    std::size_t target = kNoTarget;
    /// Done as the leg begins, in order, before flying to its first waypoint.
    std::vector<FlightAction> actions;
    std::vector<FlightWaypoint> waypoints;
};

/// A target that a flight flies, in the order flown.
struct FlightTarget {
    std::string id;    ///< the input feature's id
    std::string name;  ///< the input's name for it ("" without one)
    /// The tower the camera looks at, when the target has one.
    std::optional<FlightPosition> tower;
    /// The camera model's focal length for the route, millimetres; NaN without one.
    double focalLength = std::numeric_limits<double>::quiet_NaN();
    /// Metres between stare points along a stripe ("starePointGap").
    double photoGap = 0.0;
    /// Where the flight departs from the target's settings, one line each for the user (such
    /// as a speed capped by --max-speed).
    std::vector<TargetNote> notes;
};

/// A whole flight, from take-off at its launch to landing there.
struct Flight {
    FlightPosition launch;  ///< where the aircraft takes off and lands (the mission's home)
    double climbRate = 3.0;    ///< metres per second upwards
    double descentRate = 2.0;  ///< metres per second downwards
    std::vector<FlightTarget> targets;
    std::vector<FlightLeg> legs;
};

}  // namespace tq::cpl::msn
