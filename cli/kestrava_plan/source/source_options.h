#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tq::cpl::msn {

/// How the targets are read from their vector source, named as GDAL's ogr2ogr names them.
struct SourceOptions {
    /// -l: the layers to read, in this order; empty for every layer in the source's order.
    std::vector<std::string> layers;
    /// -oo NAME=VALUE: open options of the source's driver (over the program's own choice).
    std::vector<std::string> openOptions;
    /// -where: an attribute filter (OGR SQL) set on every layer read; empty for none.
    std::string where;
    /// --field PROPERTY=FIELD: the source field FIELD becomes the target property PROPERTY.
    std::vector<std::string> fields;
    /// --id-field: the attribute that holds the target ids; empty for the feature ids.
    std::string idField;
    /// --name-field: the attribute that holds the target names; unset for "name" where a layer
    /// has such a field.
    std::optional<std::string> nameField;
};

}  // namespace tq::cpl::msn
