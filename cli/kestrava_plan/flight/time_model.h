#pragma once

// The limits of an autopilot's waypoint navigation that set how long a flight takes, and the
// two sets of defaults that the missions are written for: ArduCopter's and PX4's (multicopter).

namespace tq::cpl::msn {

/// The autopilot's limits that set the flight time. The defaults are ArduCopter's (its
/// parameters' defaults in brackets).
struct TimeModel {
    /// Horizontal acceleration and deceleration along a leg, m/s² (WPNAV_ACCEL, 2.5).
    double acceleration = 2.5;
    /// Horizontal jerk, m/s³ (WPNAV_JERK, 1).
    double jerk = 1.0;
    /// Seconds over which the jerk itself rises to its limit and falls again (0.3: twice
    /// ATC_INPUT_TC, the attitude controller's time constant, which sets the snap); 0 for a
    /// jerk that jumps.
    double jerkRiseTime = 0.3;
    /// Metres from a waypoint within which the path may cut its corner (WPNAV_RADIUS, 2).
    double cornerRadius = 2.0;
    /// Sideways acceleration allowed in a corner, m/s² (WPNAV_ACCEL_C; by default twice
    /// the acceleration, 5).
    double cornerAcceleration = 5.0;
    /// Metres per second upwards and downwards (WPNAV_SPEED_UP 2.5, WPNAV_SPEED_DN 1.5);
    /// legDuration and flightDuration use the flight's own rates instead.
    double climbRate = 2.5;
    double descentRate = 1.5;
    /// Vertical acceleration of a take-off's and a landing's climb or descent, m/s²
    /// (WPNAV_ACCEL_Z, 1): each costs its rate / this more than at its rate throughout.
    double verticalAcceleration = 1.0;
    /// Metres per second of the take-off's climb; 0 for the climb rate (ArduCopter's take-off
    /// climbs at WPNAV_SPEED_UP).
    double takeoffRate = 0.0;
    /// Seconds from arming until the aircraft leaves the ground: the motors spool up and the
    /// take-off raises the throttle until it lifts (4 in ArduCopter's SITL).
    double liftOffSeconds = 4.0;
    /// Metres per second of the return's last stretch, flown by the autopilot's return to
    /// launch rather than as a waypoint; 0 for the leg's own speed (ArduCopter's RTL flies at
    /// the speed the mission last commanded).
    double returnSpeed = 0.0;
    /// Seconds of hovering above the launch before the landing (RTL_LOIT_TIME, 5).
    double hoverBeforeLanding = 5.0;
    /// The landing's last metres, flown at slowLandingRate m/s (LAND_ALT_LOW 10, LAND_SPEED
    /// 0.5).
    double slowLandingHeight = 10.0;
    double slowLandingRate = 0.5;
    /// Seconds from touching down until the autopilot has detected the landing and disarmed
    /// (2 in ArduCopter's SITL).
    double landedSeconds = 2.0;
};

/// ArduCopter's defaults: TimeModel{}.
TimeModel arduCopterTiming();

/// PX4's multicopter, as its SIH quad flies with PX4's defaults: along a leg 1.5 m/s² (where
/// MPC_ACC_HOR allows 3, the quad near its top speed of about 9.85 m/s takes some 6 s from 0 to
/// 9 m/s), MPC_JERK_AUTO 4 m/s³ (a jerk that jumps), and 1 m/s² sideways in a corner (PX4 slows
/// to about 2.5 m/s in a corner of 72°, within the 2 m acceptance radius); MPC_Z_V_AUTO_UP 3
/// and MPC_Z_V_AUTO_DN 1.5 m/s, the take-off at MPC_TKO_SPEED 1.5 m/s, no hover before
/// landing (RTL_LAND_DELAY 0) and the landing slowing to MPC_LAND_SPEED 0.7 m/s between
/// MPC_LAND_ALT1 10 m and MPC_LAND_ALT2 5 m (as 7.5 m at 0.7 m/s). Its return to launch
/// flies at MPC_XY_CRUISE, 5 m/s, whatever speed the mission commanded.
TimeModel px4Timing();

}  // namespace tq::cpl::msn
