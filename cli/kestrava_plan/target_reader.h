#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/entity.h"

namespace tq::cpl::msn {

/// One target read from the input.
struct InputTarget {
    /// The feature's id: its OGR feature id, or its 0-based position in the source when it has
    /// none. Features of all layers are read, layer by layer, and counted together.
    std::int64_t id = 0;
    /// The target: shape from the geometry, properties from the attributes.
    Target target;
};

/// Reads every feature of every layer of the vector source `path` as a target.
///
/// Shape: a point becomes type 3001 (point with Z and M) with Z 0 when absent; any other
/// geometry keeps its vertices (a polygon's outer ring, the members' vertices in order for a
/// collection) under the ISO code of its type with Z and M (a line string 3002, a polygon 3003).
/// The fourth value of every vertex is the framework default 631065600.0. A missing or empty
/// geometry gives type 0 and no vertices.
///
/// Properties, by attribute name: integer, real, boolean and string attributes as such; lists of
/// numbers (and strings that hold a JSON array of numbers, as from CSV or GeoPackage) as lists of
/// doubles; other lists and dates as their text. Unset and null attributes are left out.
///
/// Throws RunError naming `path` when it cannot be opened as a vector source.
std::vector<InputTarget> readTargets(const std::string& path);

}  // namespace tq::cpl::msn
