#include "cli/kestrava_plan/flight/vertical_stops.h"

#include <cmath>

#include "cli/kestrava_plan/flight/geodesy.h"

namespace tq::cpl::msn {
namespace {

constexpr double kSamePlace = 0.1;  // metres apart horizontally

}  // namespace

bool isVerticalMove(const FlightPosition& a, const FlightPosition& b) {
    return std::abs(b.altitude - a.altitude) >= kLeastVerticalMove &&
           metresBetween(a, b) < kSamePlace;
}

}  // namespace tq::cpl::msn
