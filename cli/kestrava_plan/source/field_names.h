#pragma once

#include <string>
#include <vector>

#include <ogr_feature.h>

namespace tq::cpl::msn {

/// The target properties that the planners read, such as "k310SearchType" and
/// "ironTowerLocation".
const std::vector<std::string>& plannerProperties();

/// What a layer's fields become: the property name of each field, and what was made of names
/// that are not the properties' own.
struct LayerFields {
    /// The property name of every field, in field order: the field's own, the one --field maps
    /// it onto, or the planner property whose shapefile name (its first 10 characters) it is
    /// when the layer lacks that property.
    std::vector<std::string> properties;
    /// "k310SearchType read from field k310Search, ..." for the properties found under their
    /// shapefile names; "" when none was.
    std::string cutNames;
    /// "uav_speed (uavSpeed?), ..." for fields that look like a planner property but are not
    /// read as one; "" when there are none.
    std::string lookAlikes;
};

/// The fields of a layer of `definition`, with the --field maps PROPERTY=FIELD `fieldMaps`.
LayerFields layerFields(const OGRFeatureDefn& definition,
                        const std::vector<std::string>& fieldMaps);

}  // namespace tq::cpl::msn
