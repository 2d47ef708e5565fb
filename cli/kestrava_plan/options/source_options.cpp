/*
 * Registers the options that choose the layers, features and attributes the targets are read from.
 * Parsing writes into the SourceOptions passed in, which must outlive it. Only the shape of the
 * NAME=VALUE and PROPERTY=FIELD texts is checked here; layer names, field names and the filter are
 * stored as typed.
 */
#include "cli/kestrava_plan/options/stage_options.h"

#include "cli/kestrava_plan/options/option_checks.h"

namespace tq::cpl::msn {

void addSourceOptions(CLI::App& app, SourceOptions& source) {
    // One value per -l: "-l a -l b" keeps a and b in that order, while "-l a b" leaves b to be
    // parsed as another argument.
    app.add_option("-l", source.layers,
                   "Read only this layer of TARGETS (may be repeated; layers are read in the "
                   "order given)")
        ->type_name("LAYER")
        ->allow_extra_args(false);
    app.add_option("--oo", source.openOptions,
                   "-oo: an open option of the input driver (may be repeated), such as "
                   "-oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat for a CSV file")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkNameValue, ""));
    app.add_option("--where", source.where,
                   "-where: read only the features that this attribute filter (OGR SQL) selects")
        ->type_name("EXPR");
    // Both sides of the "=" must be non-empty, unlike --oo, where "NAME=" passes.
    app.add_option("--field", source.fields,
                   "Read the attribute FIELD as the target property PROPERTY (may be repeated), "
                   "such as --field k310SearchType=k310Search for a shapefile's cut name")
        ->type_name("PROPERTY=FIELD")
        ->allow_extra_args(false)
        ->check(CLI::Validator(checkFieldMap, ""));
    app.add_option("--id-field", source.idField,
                   "Take the target ids from this attribute (default: the feature ids, as "
                   "LAYER:FID when more than one layer is read)")
        ->type_name("FIELD");
    app.add_option("--name-field", source.nameField,
                   "Take the target names from this attribute (default: \"name\", where there "
                   "is one)")
        ->type_name("FIELD");
}

}  // namespace tq::cpl::msn
