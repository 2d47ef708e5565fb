#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/flight/flight.h"
#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/sinks/wayline/dji_models.h"

namespace tq::cpl::msn {

/// What a run's waylines are written for.
struct WaylineSettings {
    const DjiAircraft* aircraft = nullptr;
    const DjiPayload* payload = nullptr;
    int payloadPosition = 0;  ///< 0, 1 or 2: where the payload is mounted
};

/// Something done on reaching a wayline point, in the order done.
struct WaylineAction {
    enum class Kind {
        RotateYaw,    ///< turn the aircraft to `value` degrees (-180..180, 0 north, 90 east)
        GimbalPitch,  ///< pitch the gimbal to `value` degrees (negative is down)
        Zoom,         ///< zoom to `value` millimetres, 35 mm equivalent
        Photo,        ///< take a photograph, its file named with `suffix`
    };
    Kind kind = Kind::Photo;
    double value = 0.0;
    std::string suffix;      ///< for Photo: the target's id as a file name part
    bool clockwise = false;  ///< for RotateYaw: the shorter way round is clockwise
};

/// One point of a wayline: where the aircraft flies, in order.
struct WaylinePoint {
    double longitude = 0.0;        ///< WGS84 degrees within [-180, 180]
    double latitude = 0.0;         ///< WGS84 degrees
    double altitude = 0.0;         ///< metres above mean sea level (EGM96)
    double ellipsoidHeight = 0.0;  ///< metres above the WGS84 ellipsoid
    double speed = 0.0;            ///< metres per second towards the next point
    /// The point the aircraft faces while flying on to the next point; none to face along
    /// the track.
    std::optional<FlightPosition> poi;
    double heading = 0.0;  ///< degrees within [-180, 180]: towards the poi, or the track
    std::vector<WaylineAction> actions;
    /// True where the aircraft stops: the first and last points and every point with actions,
    /// so that they are done there, steadily. It flies through the others.
    bool stops = false;
    /// Metres before a point flown through at which the aircraft starts its turn; 0 at stops.
    double turnDamping = 0.0;
    /// The flight's leg (an index into Flight::legs) whose waypoint, or the way to it, gave the
    /// point; a point where two legs' waypoints coincide is the earlier leg's.
    std::size_t leg = 0;
    /// The point is also the first waypoint of the leg after `leg` (the two coincide).
    bool startsNextLeg = false;
};

/// A flight as a wayline: its mission settings and its points.
struct WaylinePlan {
    FlightPosition launch;             ///< the take-off point, above mean sea level
    double launchEllipsoidHeight = 0;  ///< the take-off point's ellipsoid height, metres
    double takeOffSecurityHeight = 0;  ///< metres above the launch climbed before transiting
    /// Metres per second to the first point: the speed of the leg that leads there (a
    /// sortie's first transit, or a target's own route), as the flight was timed.
    double transitionalSpeed = 0;
    double returnHeight = 0;           ///< metres above the launch for the return home
    double routeSpeed = 0;             ///< metres per second: the first route's speed
    std::vector<WaylinePoint> points;
    /// Lines for the user that are no failure, such as a speed capped at the aircraft's limit.
    std::vector<std::string> notes;
};

/// The wayline that flies `flight`: every waypoint of its transits and routes in order (one
/// point where two coincide; points added along a stretch photographed by distance, one per
/// photograph), the take-off as the safe take-off height, the return and landing as the return
/// height. Speeds above the aircraft's limit are flown at it (with a note). Throws
/// std::runtime_error "no mission: REASON" when the flight cannot be a wayline: a value not
/// finite, a focal length outside the payload's zoom range, a gimbal pitch outside its range,
/// a height or speed outside the format's ranges, fewer than 2 or more than 65535 points.
WaylinePlan planWayline(const Flight& flight, const WaylineSettings& settings,
                        const Egm96Geoid& geoid);

}  // namespace tq::cpl::msn
