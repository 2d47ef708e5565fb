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
#include "cli/kestrava_plan/flight/time_model.h"

namespace tq::cpl::msn {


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

/// Horizontal seconds of a return along `path` whose last stretch, to above the launch, the
/// autopilot's return to launch flies at model.returnSpeed: the stretches before it at `speed`,
/// each part from rest to rest (horizontalDuration). A path of two positions is that stretch.
double returnHorizontalSeconds(const std::vector<FlightPosition>& path, double speed,
                               const TimeModel& model);

/// Seconds to climb from the altitude `from` to the higher of the two at `climbRate` m/s, then
/// descend to `to` at `descentRate` m/s: one leg's change of altitude.
double verticalSeconds(double from, double to, double climbRate, double descentRate);

/// Seconds of `path`'s changes of altitude alone: its climbs at model.climbRate and its
/// descents at model.descentRate, its purely vertical moves (isVerticalMove) each
/// stopVerticalSeconds.
double verticalDuration(const std::vector<FlightPosition>& path, const TimeModel& model = {});

/// The positions leg `leg` of `flight` flies through: the end of the leg before it (the
/// launch, for the first) and then its waypoints'.
std::vector<FlightPosition> legPath(const Flight& flight, std::size_t leg);

/// Seconds of a purely vertical move within a flight from the altitude `from` to `to`
/// (metres), as the missions fly it: held for kVerticalStopSeconds at both ends, at the model's
/// climb or descent rate with its speeding up and slowing down. A change of less than 50 cm is
/// verticalSeconds.
double stopVerticalSeconds(double from, double to, const TimeModel& model);

/// Seconds from arming on the ground at altitude `from` to hovering at `to` (metres): the
/// model's lift-off, then the climb at the take-off rate with its speeding up and slowing down
/// (and a descent at model.descentRate should `to` be lower).
double takeoffSeconds(double from, double to, const TimeModel& model);

/// Seconds from arriving above the launch at altitude `from` to disarming on the ground at
/// `to` (metres): the hover before the landing, the descent at model.descentRate with its
/// speeding up and slowing down, its last model.slowLandingHeight metres at
/// model.slowLandingRate, and the seconds until the autopilot knows it landed (and a climb at
/// model.climbRate first should `to` be higher).
double landingSeconds(double from, double to, const TimeModel& model);

/// Seconds to fly leg `leg` of `flight` (an index into flight.legs), from the end of the leg
/// before it (the launch, for the first) through its waypoints, from rest to rest, at the
/// leg's speed and the flight's climb and descent rates, by flight.timing. A leg without
/// horizontal motion takes only its climb or descent; the take-off is takeoffSeconds and the
/// landing landingSeconds; with a model.returnSpeed, the return's last stretch to above the
/// launch is flown at it, from rest to rest after the return's other waypoints. NaN for a leg with horizontal motion but no positive speed.
double legDuration(const Flight& flight, std::size_t leg);

/// Seconds of the whole flight from arming to disarming: the sum of its legs' durations. Each
/// leg is timed from rest to rest, so the few seconds that the autopilot saves by blending
/// one leg into the next are a margin.
double flightDuration(const Flight& flight);

}  // namespace tq::cpl::msn
