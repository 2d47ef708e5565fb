/*
 * Binds the obstacle and fence flags to two settings structs. Parsing writes straight into them,
 * so both must outlive the app's parse, and a flag that is not given leaves its member's value
 * alone. Validators refuse a bad value while the command line is read, and needs() refuses a flag
 * whose file option is absent. The defaults quoted in the help texts are only words: the values
 * come from the structs, and the two must be changed together.
 */
#include "cli/kestrava_plan/obstacles/obstacle_options.h"

#include <cmath>
#include <limits>
#include <string>

#include "cli/kestrava_plan/options/option_checks.h"

namespace tq::cpl::msn {
namespace {

// Accepts a finite number of `what` within (least, most] (or [least, most] unless `strictly`).
CLI::Validator finiteWithin(double least, bool strictly, double most, const std::string& what) {
    // Captures by value because the validator outlives this call; CLI11 takes an empty string as
    // acceptance and other text as the error.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // The whole text must be a number: "12m" stops at the m, and "1e999" overflows to
            // infinity, which isfinite refuses along with "nan".
            const bool ok = end != text.c_str() && *end == '\0' && std::isfinite(value) &&
                            (strictly ? value > least : value >= least) && value <= most;
            if (ok) return {};
            std::string range = (strictly ? "above " : "at least ") + CLI::detail::to_string(least);
            if (std::isfinite(most)) range += " and at most " + CLI::detail::to_string(most);
            return "must be a finite " + what + ", " + range + ", not '" + text + "'";
        },
        "", "");
}

// Infinity lets each finite value pass the upper test and leaves the upper bound out of the
// message.
const double kNoBound = std::numeric_limits<double>::infinity();

CLI::Validator positiveMetres() { return finiteWithin(0.0, true, kNoBound, "number of metres"); }

}  // namespace

void addObstacleOptions(CLI::App& app, ObstacleSettings& o, FenceSettings& fence) {
    // Declared before the flags that need it: needs() looks the name up at once and throws if it
    // is unknown. The same goes for --no-fly.
    app.add_option("--conductors", o.conductors,
                   "Keep every flight clear of these conductors: any line source GDAL reads, "
                   "in any reference system, each vertex an attachment point (Z above mean sea "
                   "level, or \"attachHeight\" above --dem); fields \"voltage\" (kV), \"sag\" "
                   "(m), \"name\"")
        ->type_name("FILE");
    app.add_option("--conductors-layer", o.conductorsLayer,
                   "The layer of --conductors to read (default: its first)")
        ->type_name("NAME")
        ->needs("--conductors");
    app.add_option("--conductor-field", o.conductorFields,
                   "Read a conductor property (voltage, sag, name, attachHeight) from another "
                   "field, as PROPERTY=FIELD; may be repeated")
        ->type_name("PROPERTY=FIELD")
        ->check(CLI::Validator(checkFieldMap, ""))
        ->needs("--conductors");
    // 0 is accepted, meaning a straight span, and 0.5 is the largest: on a 300 m span that is 150
    // m of sag.
    app.add_option("--sag-ratio", o.sagRatio,
                   "The sag at mid-span of a span without \"sag\", as a fraction of its "
                   "length (default 0.04)")
        ->type_name("FRACTION")
        ->check(finiteWithin(0.0, false, 0.5, "fraction of the span"))
        ->needs("--conductors");
    app.add_option("--min-conductor-clearance", o.minConductorClearance,
                   "The least distance from any point of a flight to any conductor or tower, "
                   "in metres (default: by voltage, 3.05 to 13.72 m, plus --position-margin)")
        ->type_name("METRES")
        ->check(positiveMetres())
        ->needs("--conductors");
    // Has no needs(), because the margin also applies to no-fly zones and so makes sense without
    // --conductors.
    app.add_option("--position-margin", o.positionMargin,
                   "Metres added to the voltage's clearance for the aircraft's and the "
                   "survey's position error (default 5); no-fly zones keep it too")
        ->type_name("METRES")
        ->check(metres());
    app.add_option("--tower-radius", o.towerRadius,
                   "The radius of the cylinder kept clear around each tower, in metres "
                   "(default 6)")
        ->type_name("METRES")
        ->check(positiveMetres())
        ->needs("--conductors");
    app.add_option("--tower-top", o.towerTop,
                   "How far a tower reaches above its highest attachment, in metres "
                   "(default 6)")
        ->type_name("METRES")
        ->check(metres())
        ->needs("--conductors");
    app.add_option("--no-fly", o.noFly,
                   "Keep every flight out of these zones: any polygon source GDAL reads, in "
                   "any reference system; fields \"floor\" and \"ceiling\" (m above mean sea "
                   "level), \"name\"")
        ->type_name("FILE");
    app.add_option("--no-fly-layer", o.noFlyLayer,
                   "The layer of --no-fly to read (default: its first)")
        ->type_name("NAME")
        ->needs("--no-fly");
    // The fence flags fill the second struct and depend on neither obstacle file.
    app.add_option("--fence-margin", fence.margin,
                   "Metres between every leg and the fence a .plan mission carries "
                   "(default 30)")
        ->type_name("METRES")
        ->check(positiveMetres());
    app.add_option("--max-fence-points", fence.maxPoints,
                   "The most vertices of one fence polygon (default 60)")
        ->type_name("COUNT")
        ->check(wholeNumber(4, "vertices"));
}

}  // namespace tq::cpl::msn
