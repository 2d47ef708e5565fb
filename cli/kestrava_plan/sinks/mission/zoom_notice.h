#pragma once

#include <set>
#include <string>

#include "cli/kestrava_plan/flight/flight.h"

namespace tq::cpl::msn {

/// The zoom that a run's PX4 missions cannot carry (PX4's mission parser takes no
/// SET_CAMERA_ZOOM): the focal lengths of their targets, for the one line of the run that tells
/// the operator to set the camera by hand.
class ZoomNotice {
public:
    /// Counts in the focal length of every target of `flight` that has one.
    void add(const Flight& flight);

    /// "PX4 missions carry no zoom: set the camera to 11.8 mm"; with several focal lengths, to
    /// each route's "focalLength" (or, with `bySortie`, "before each sortie as its line says")
    /// followed by the distinct values (at most eight, then "..."); "" when no mission had a
    /// zoom to carry.
    std::string line(bool bySortie = false) const;

private:
    std::set<double> focalLengths_;
};

}  // namespace tq::cpl::msn
