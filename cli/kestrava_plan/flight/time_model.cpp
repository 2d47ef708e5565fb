#include "cli/kestrava_plan/flight/time_model.h"

namespace tq::cpl::msn {

TimeModel arduCopterTiming() { return TimeModel{}; }

TimeModel px4Timing() {
    TimeModel model;
    model.acceleration = 1.5;
    model.jerk = 4.0;
    model.jerkRiseTime = 0.0;
    model.cornerRadius = 2.0;
    model.cornerAcceleration = 1.0;
    model.climbRate = 3.0;
    model.descentRate = 1.5;
    model.verticalAcceleration = 3.0;
    model.takeoffRate = 1.5;
    model.liftOffSeconds = 2.0;
    model.returnSpeed = 5.0;
    model.hoverBeforeLanding = 0.0;
    model.slowLandingHeight = 7.5;
    model.slowLandingRate = 0.7;
    model.landedSeconds = 2.0;
    return model;
}

}  // namespace tq::cpl::msn
