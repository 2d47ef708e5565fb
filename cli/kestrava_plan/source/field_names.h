#pragma once

#include <string>
#include <vector>

#include <ogr_feature.h>

namespace tq::cpl::msn {

/// The target properties that the planners read, such as "k310SearchType" and
/// "ironTowerLocation".
const std::vector<std::string>& plannerProperties();

/// The properties that --field may name: the planners' and "name".
const std::vector<std::string>& knownProperties();

/// The index of the field `name` in `definition` (in any case), or else of its shapefile name
/// (its first 10 characters); -1 when neither is there.
int fieldIndex(const OGRFeatureDefn& definition, const std::string& name);

/// Up to `count` of `names` that look like a misspelling of `name` (few single-character
/// edits, case and punctuation aside, or of its first 10 characters), nearest first (the
/// earlier of equals first), joined by ", "; "" when none does.
std::string nearestNames(const std::string& name, const std::vector<std::string>& names,
                         std::size_t count = 3);

/// What a layer's fields become: the property name of each field, and what was made of names
/// that are not the properties' own.
struct LayerFields {
    /// The property name of every field, in field order: the field's own, the one --field maps
    /// it onto, or the planner property whose shapefile name (its first 10 characters) it is
    /// when the layer lacks that property.
    std::vector<std::string> properties;
    /// "k310SearchType read from field k310Search, ..." for the properties, and the fields
    /// that --field names, found under their shapefile names; "" when none was.
    std::string cutNames;
    /// "uav_speed (uavSpeed?), ..." for fields that look like a planner property but are not
    /// read as one; "" when there are none.
    std::string lookAlikes;
};

/// The fields of a layer of `definition`, with the --field maps PROPERTY=FIELD `fieldMaps`.
LayerFields layerFields(const OGRFeatureDefn& definition,
                        const std::vector<std::string>& fieldMaps);

}  // namespace tq::cpl::msn
