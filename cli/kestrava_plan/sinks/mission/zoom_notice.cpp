#include "cli/kestrava_plan/sinks/mission/zoom_notice.h"

#include <cmath>

#include <cpl_string.h>

namespace tq::cpl::msn {
namespace {

// More distinct focal lengths than this and the line ends in "...": each route's
// "focalLength" still gives its own.
constexpr std::size_t kListedFocalLengths = 8;

std::string millimetres(double value) { return CPLString().Printf("%.15g", value); }

}  // namespace

void ZoomNotice::add(const Flight& flight) {
    for (const FlightTarget& target : flight.targets)
        if (std::isfinite(target.focalLength)) focalLengths_.insert(target.focalLength);
}

std::string ZoomNotice::line(bool bySortie) const {
    if (focalLengths_.empty()) return "";
    const std::string prefix = "PX4 missions carry no zoom: set the camera ";
    if (focalLengths_.size() == 1)
        return prefix + "to " + millimetres(*focalLengths_.begin()) + " mm";
    std::string values;
    std::size_t listed = 0;
    for (double focalLength : focalLengths_) {
        if (listed == kListedFocalLengths) {
            values += ", ...";
            break;
        }
        values += (listed++ ? ", " : "") + millimetres(focalLength);
    }
    if (bySortie) return prefix + "before each sortie as its line says (" + values + " mm)";
    return prefix + "to each route's \"focalLength\" (" + values + " mm)";
}

}  // namespace tq::cpl::msn
