/*
 * Registers the command-line options that divide targets into battery-sized sorties, and words a
 * hint for an endurance that looks like minutes. CLI11 keeps references to the fields of the
 * SortieOptions passed in and fills them while parsing, so that object must outlive the parse.
 * Validators judge each text on its own, while needs() and excludes() tie options together by
 * name. A name must already be registered on the app when it is mentioned, so --endurance comes
 * first and --home has to be added before addSortieOptions() runs.
 */
#include "cli/kestrava_plan/options/stage_options.h"

#include "cli/kestrava_plan/options/option_checks.h"

#include <cstdio>

namespace tq::cpl::msn {
namespace {

// An endurance shorter than any battery lasts is most likely minutes typed for seconds.
constexpr double kShortestEndurance = 300.0;

}  // namespace

// An unset endurance gives "", and so does exactly 300; 25 gives "25 min is 1500", the typed
// number times 60.
std::string enduranceHint(const SortieOptions& sorties) {
    if (!sorties.endurance || *sorties.endurance >= kShortestEndurance) return {};
    char text[160];
    std::snprintf(text, sizeof text, "--endurance is in seconds: %g min is %g",
                  *sorties.endurance, *sorties.endurance * 60.0);
    return text;
}

void addSortieOptions(CLI::App& app, SortieOptions& sorties) {
    app.add_option("--endurance", sorties.endurance,
                   "Fly the targets in sorties: the usable flight time of one battery in "
                   "seconds; consecutive targets share a sortie while it fits")
        ->type_name("SECONDS")
        ->check(seconds());
    // The check refuses 1, which would leave no time to fly: an endurance of 1500 s with a reserve
    // of 0.2 allows 1200 s.
    app.add_option("--reserve", sorties.reserve,
                   "The share of the endurance left on landing (default 0.2): a sortie may "
                   "fly endurance x (1 - reserve)")
        ->type_name("FRACTION")
        ->check(fraction())
        ->needs("--endurance");
    // Exclusion in CLI11 works both ways, so --home is refused beside --launch-sites in whichever
    // order they are typed.
    app.add_option("--launch-sites", sorties.launchSites,
                   "Points to launch sorties from (any vector source GDAL reads, with heights "
                   "as Z); each sortie takes the one that makes it shortest")
        ->type_name("FILE")
        ->needs("--endurance")
        ->excludes("--home");
    app.add_option("--launch-layer", sorties.launchLayer,
                   "The layer of --launch-sites (default: its first)")
        ->type_name("NAME")
        ->needs("--launch-sites");
    app.add_option("--launch-name-field", sorties.launchNameField,
                   "The field of --launch-sites that names a sortie's launch (default: name; "
                   "\"site N\" for a site without one)")
        ->type_name("FIELD")
        ->needs("--launch-sites");
    // Without allow_extra_args(false) a list option would also swallow the plain arguments after
    // its value; here each value needs its own --launch-oo. "NAME=" passes the check, "=lon" does
    // not.
    app.add_option("--launch-oo", sorties.launchOpenOptions,
                   "An open option of the --launch-sites driver (may be repeated), such as "
                   "--launch-oo X_POSSIBLE_NAMES=lon --launch-oo Y_POSSIBLE_NAMES=lat "
                   "--launch-oo Z_POSSIBLE_NAMES=alt for a CSV file")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkNameValue, ""))
        ->needs("--launch-sites");
    app.add_option("--max-transit", sorties.maxTransit,
                   "A launch site farther from a route in metres is not used for it "
                   "(default 5000)")
        ->type_name("METRES")
        ->check(metres())
        ->needs("--endurance");
    app.add_option("--transit-speed", sorties.transitSpeed,
                   "The speed between routes in m/s, capped by --max-speed (default: the "
                   "sortie's lowest uavSpeed)")
        ->type_name("M/S")
        ->check(speed())
        ->needs("--endurance");
    // The climb and descent rates do not need --endurance, so they are accepted without sorties
    // too.
    app.add_option("--climb-rate", sorties.climbRate,
                   "The speed of climbs in m/s (default: the autopilot's, 2.5 for ArduPilot, "
                   "3 for PX4)")
        ->type_name("M/S")
        ->check(speed());
    app.add_option("--descent-rate", sorties.descentRate,
                   "The speed of descents in m/s (default: the autopilot's, 1.5)")
        ->type_name("M/S")
        ->check(speed());
    app.add_option("--line-field", sorties.lineField,
                   "Targets with the same FIELD are one line (lines in order of first "
                   "appearance): no sortie flies two lines")
        ->type_name("FIELD")
        ->needs("--endurance");
    app.add_option("--order-field", sorties.orderField,
                   "Fly the targets of each line in the order of FIELD (numbers by value) "
                   "instead of input order; a line is planned whole before its sorties")
        ->type_name("FIELD")
        ->needs("--endurance");
    app.add_option("--max-mission-items", sorties.maxMissionItems,
                   "The most items a sortie's mission may hold (default 700)")
        ->type_name("N")
        ->check(wholeNumber(1, "mission items"))
        ->needs("--endurance");
}

}  // namespace tq::cpl::msn
