#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogr_spatialref.h>

#include "host/entity.h"

namespace tq::cpl::msn {

/// Takes the vertices of one layer's features to WGS84 longitude and latitude, one feature at a
/// time, so that a feature that cannot be taken there fails alone.
///
/// A layer without a reference system, or in WGS84 longitude and latitude already (also in 3-D,
/// such as EPSG:4979, with any axis order that the layer's axis mapping turns into longitude,
/// latitude), keeps its coordinates as they are, Z included. Any other layer's vertices are
/// transformed; before that, vertices of absurd size (beyond 1e4 in a geographic system, 1e9 in
/// any other) and vertices far outside the system's area of use are refused without calling the
/// transformation, which can take minutes over such values.
class LonLatConversion {
public:
    /// For a layer in `crs` (null for none). Throws std::runtime_error when no transformation
    /// from it to WGS84 exists.
    explicit LonLatConversion(const OGRSpatialReference* crs);
    ~LonLatConversion();
    LonLatConversion(const LonLatConversion&) = delete;
    LonLatConversion& operator=(const LonLatConversion&) = delete;

    /// Converts `vertices` in place; returns why they cannot be converted (naming the vertex,
    /// counted from 1, where one vertex is the cause), or "" when they were. A vertex that is not
    /// finite is refused in every layer.
    std::string convert(std::vector<Coordinate>& vertices) const;

    /// True when the coordinates are kept as they are.
    bool keepsCoordinates() const { return !transform_; }

    /// Converts a position [x, y] or [x, y, z, ...] in the layer's own projected system to
    /// WGS84 longitude and latitude in place (z and further values kept), when the layer is
    /// projected, the pair is no longitude and latitude (|x| > 180 or |y| > 90) and it lies
    /// within the system's area of use; false, and the position untouched, otherwise.
    bool convertPosition(std::vector<double>& position) const;
    /// The layer's system as messages name it, such as "EPSG:25832"; "" when it is kept.
    const std::string& systemName() const { return systemName_; }

private:
    /// A box in the layer's own coordinates.
    struct Box {
        double minX, minY, maxX, maxY;
    };

    /// The system's area of use in its own coordinates; nothing when it has none.
    static std::optional<Box> areaOfUse(const OGRSpatialReference& crs);
    /// Why the untransformed vertices are not worth transforming, or "".
    std::string checkSource(const std::vector<Coordinate>& vertices) const;

    std::unique_ptr<OGRCoordinateTransformation> transform_;
    double sizeLimit_ = 0.0;   ///< the largest |x| or |y| worth transforming
    std::optional<Box> area_;  ///< the area of use with a margin, when the system has one
    std::optional<Box> projectedArea_;  ///< the area of use itself, when the system is projected
    std::string systemName_;
};

}  // namespace tq::cpl::msn
