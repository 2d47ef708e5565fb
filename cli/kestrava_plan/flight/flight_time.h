#pragma once

// How long the aircraft takes to fly a path, a leg or a whole flight. The horizontal motion
// follows a multicopter autopilot's waypoint navigation: along every straight leg it speeds up
// from rest and slows down to rest again within jerk and acceleration limits (an S-curve), and
// where two legs meet it starts the next leg while still slowing down on the last one, as far
// as the corner allows: the path may pass at most `cornerRadius` from the waypoint, no faster
// than the slower leg's speed, and with at most `cornerAcceleration` sideways. A straight run
// through a waypoint loses nothing; a right angle costs a few seconds; a chain of short legs
// never reaches the commanded speed. Every change of altitude takes its own time at the climb
// or descent rate, added to the horizontal time.

#include <cstddef>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// The autopilot's limits that set the flight time. The defaults are ArduCopter's.
struct TimeModel {
    /// Horizontal acceleration and deceleration along a leg, m/s² (WPNAV_ACCEL, 2.5).
    double acceleration = 2.5;
    /// Horizontal jerk, m/s³ (WPNAV_JERK, 1).
    double jerk = 1.0;
    /// Seconds over which the jerk itself rises to its limit and falls again (0.3: twice
    /// ATC_INPUT_TC, the attitude controller's time constant, which sets the snap).
    double jerkRiseTime = 0.3;
    /// Metres from a waypoint within which the path may cut its corner (WPNAV_RADIUS, 2).
    double cornerRadius = 2.0;
    /// Sideways acceleration allowed in a corner, m/s² (WPNAV_ACCEL_C; by default twice
    /// the acceleration, 5).
    double cornerAcceleration = 5.0;
    /// Metres per second upwards and downwards; flightDuration and legDuration use the
    /// flight's own rates instead.
    double climbRate = 3.0;
    double descentRate = 2.0;
};

/// Seconds to fly `path` at `speed` (metres per second, horizontally), from rest at its first
/// position to rest at its last: the horizontal time of its geodesic legs with their corners
/// (horizontalDuration), plus its climbs and descents (verticalDuration). Positions that are
/// not finite are skipped. NaN when the path moves horizontally and `speed` is NaN or at most
/// 0, or when the model's limits are not positive.
double pathDuration(const std::vector<FlightPosition>& path, double speed,
                    const TimeModel& model = {});

/// Seconds of `path`'s horizontal motion alone at `speed`, from rest to rest, as for
/// pathDuration; two positions at the same place (a purely vertical leg) are a stop. 0 for a
/// path that does not move horizontally.
double horizontalDuration(const std::vector<FlightPosition>& path, double speed,
                          const TimeModel& model = {});

/// Seconds to climb from the altitude `from` to the higher of the two at `climbRate` m/s, then
/// descend to `to` at `descentRate` m/s: one leg's change of altitude.
double verticalSeconds(double from, double to, double climbRate, double descentRate);

/// Seconds of `path`'s changes of altitude alone: its climbs at model.climbRate and its
/// descents at model.descentRate.
double verticalDuration(const std::vector<FlightPosition>& path, const TimeModel& model = {});

/// The positions leg `leg` of `flight` flies through: the end of the leg before it (the
/// launch, for the first) and then its waypoints'.
std::vector<FlightPosition> legPath(const Flight& flight, std::size_t leg);

/// Seconds to fly leg `leg` of `flight` (an index into flight.legs), from the end of the leg
/// before it (the launch, for the first) through its waypoints, from rest to rest, at the
/// leg's speed and the flight's climb and descent rates. A leg without horizontal motion
/// takes only its climb or descent; NaN for a leg with horizontal motion but no positive speed.
double legDuration(const Flight& flight, std::size_t leg, const TimeModel& model = {});

/// Seconds of the whole flight from take-off to landing: the sum of its legs' durations. Each
/// leg is timed from rest to rest, so the few seconds that the autopilot saves by blending
/// one leg into the next are a margin.
double flightDuration(const Flight& flight, const TimeModel& model = {});

}  // namespace tq::cpl::msn
