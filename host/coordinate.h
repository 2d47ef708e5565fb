#pragma once

#include <limits>
#include <vector>

#include "host/export.h"

namespace tq::cpl::msn {

/// The framework's default for the fourth value of a coordinate.
constexpr double kDefaultMeasure = 631065600.0;

/// A position: longitude and latitude in degrees (WGS84), altitude in metres and a fourth value
/// (the "M" of a geometry) that planners carry through unchanged.
/// A default-constructed coordinate is (NaN, NaN, NaN, 631065600.0).
struct Coordinate {
    double longitude = std::numeric_limits<double>::quiet_NaN();  ///< degrees east
    double latitude = std::numeric_limits<double>::quiet_NaN();   ///< degrees north
    double altitude = std::numeric_limits<double>::quiet_NaN();   ///< metres
    double measure = kDefaultMeasure;                             ///< carried through unchanged
};

/// An attitude: three angles in degrees.
struct EulerAngles {
    double yaw = 0.0;    ///< degrees clockwise from north
    double pitch = 0.0;  ///< degrees, positive nose up
    double roll = 0.0;   ///< degrees, positive right wing down
};

/// Geometry type codes, as in ISO WKB: 3000 + the base type for geometries with Z and M.
/// Any other ISO code may be stored as well.
enum class GeometryType : int {
    Unknown = 0,
    PointZM = 3001,
    LineStringZM = 3002,
    PolygonZM = 3003,
    MultiPointZM = 3004,
    MultiLineStringZM = 3005,
    MultiPolygonZM = 3006,
};

/// A shape: a type code and its vertices (for a polygon, the outer ring's).
class KESTRAVA_HOST_API Geometry {
public:
    Geometry() = default;
    Geometry(GeometryType type, std::vector<Coordinate> vertices);

    /// The ISO type code.
    GeometryType type() const { return type_; }
    void setType(GeometryType type) { type_ = type; }

    /// The vertices, in order.
    const std::vector<Coordinate>& vertices() const { return vertices_; }
    std::vector<Coordinate>& vertices() { return vertices_; }

private:
    GeometryType type_ = GeometryType::Unknown;
    std::vector<Coordinate> vertices_;
};

}  // namespace tq::cpl::msn
