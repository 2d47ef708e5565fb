#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "host/entity.h"

namespace tq::cpl::msn {

/// One target read from the input.
struct InputTarget {
    /// The feature's id: its OGR feature id, or its 0-based position in the source when it has
    /// none. Features of all layers are read, layer by layer, and counted together.
    std::string id;
    /// The target: shape from the geometry, properties from the attributes.
    Target target;
};

/// Reads the features of every layer of a vector source as targets, a chunk at a time, so that
/// a batch of any size streams through in bounded memory.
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
/// Throws RunError naming the source when it cannot be opened or a read fails.
class TargetSource {
public:
    /// Opens the vector source `path`.
    explicit TargetSource(const std::string& path);
    ~TargetSource();
    TargetSource(const TargetSource&) = delete;
    TargetSource& operator=(const TargetSource&) = delete;

    /// Appends up to `count` further targets to `chunk`, in source order; false when the source
    /// had none left.
    bool read(std::vector<InputTarget>& chunk, std::size_t count);
    /// The number of features of all layers (counted by a pass over the source where the format
    /// does not know it); -1 when a layer cannot tell.
    std::int64_t featureCount();

private:
    /// Moves on to the next layer that exists; false after the last one.
    bool nextLayer();

    std::string path_;
    GDALDatasetUniquePtr dataset_;
    int layerIndex_ = 0;
    OGRLayer* layer_ = nullptr;  ///< the layer being read; null between layers
    std::unique_ptr<OGRCoordinateTransformation> transform_;
    std::int64_t position_ = 0;  ///< 0-based position of the next feature in the source
};

/// Reads every target of the vector source `path` at once (see TargetSource).
std::vector<InputTarget> readTargets(const std::string& path);

}  // namespace tq::cpl::msn
