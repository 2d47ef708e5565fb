#include "cli/kestrava_plan/flight/stripe_photos.h"

#include <cmath>

#include "cli/kestrava_plan/flight/geodesy.h"

namespace tq::cpl::msn {
namespace {

// How far a stripe may be longer than a whole number of gaps and still count as that number:
// a stripe laid out at a whole number of gaps comes back a few tenths of a millimetre longer
// from the parallel offsets on the ellipsoid, and a centimetre is far below what any
// autopilot flies to.
constexpr double kWholeGapTolerance = 0.01;  // metres

FlightAction photoAction(FlightAction::Kind kind, double value = 0.0) {
    FlightAction action;
    action.kind = kind;
    action.value = value;
    return action;
}

void addLonePhoto(FlightWaypoint& point) {
    point.actions.push_back(photoAction(FlightAction::Kind::Photo));
    point.acceptanceRadius = kPhotoAcceptanceRadius;
}

void addStripePhotos(FlightWaypoint& start, FlightWaypoint& end, double gap) {
    const double length = metresBetween(start.position, end.position);
    const int intervals = photoIntervals(length, gap);
    if (intervals == 1) {
        addLonePhoto(start);
        addLonePhoto(end);
        return;
    }
    start.actions.push_back(photoAction(FlightAction::Kind::PhotoEvery, length / intervals));
    start.acceptanceRadius = kPhotoAcceptanceRadius;
    end.actions.push_back(photoAction(FlightAction::Kind::Photo));
    end.actions.push_back(photoAction(FlightAction::Kind::StopPhotos));
    end.acceptanceRadius = kPhotoAcceptanceRadius;
}

}  // namespace

int photoIntervals(double length, double gap) {
    const double gaps = std::ceil((length - kWholeGapTolerance) / gap);
    if (!(gaps >= 1.0)) return 1;
    return gaps >= 1e9 ? 1000000000 : static_cast<int>(gaps);
}

void addPhotographs(std::vector<FlightWaypoint>& waypoints, double gap, bool stripes) {
    for (std::size_t i = 0; i < waypoints.size(); ++i) {
        if (!waypoints[i].actionPoint) continue;
        const bool pairs = stripes && i + 1 < waypoints.size() && waypoints[i + 1].actionPoint;
        if (!pairs) {
            addLonePhoto(waypoints[i]);
            continue;
        }
        addStripePhotos(waypoints[i], waypoints[i + 1], gap);
        ++i;
    }
}

}  // namespace tq::cpl::msn
