#pragma once

#include <cstddef>

#include <ogr_core.h>

namespace tq::cpl::msn {

// What the layers hold: the fields of the routes' lines, their points, the sorties' lines and
// the terrain along the routes, in the order the layers define them.

/// A field of a layer: its name, its type, and its name in formats of names of up to 10
/// characters when the name is longer.
struct FieldDefinition {
    const char* name;
    OGRFieldType type;
    const char* shortName = nullptr;  ///< in formats of names up to 10 characters, when longer
};

enum LineField {
    kLineTarget,
    kLineName,
    kSearchParams,
    kRouteSpacing,
    kPointCount,
    kLength,
    kDuration,
    kFocalLength,
    kStatus,
    kReason,
    kLineFieldCount
};
enum PointField { kPointTarget, kSeq, kKind, kActionType, kMotionType, kIndex, kPointFieldCount };

extern const FieldDefinition kLineFields[kLineFieldCount];

// Fields of the sorties, with --endurance: "sortie" on each route's line, the others on each
// sortie's line.
enum SortieField { kSortie, kTargets, kLaunch, kSortieLength, kSortieDuration, kBudget, kItems,
                   kSortieFocalLength, kSortieStatus, kSortieReason, kSortieFieldCount };
extern const FieldDefinition kSortieFields[kSortieFieldCount];

// A shapefile's field names have at most 10 characters, its text at most 254 bytes.
constexpr std::size_t kShapefileTextBytes = 254;
extern const FieldDefinition kPointFields[kPointFieldCount];

// Fields of the terrain along the route, with --dem.
enum TerrainLineField { kMinClearance, kTerrainLineFieldCount };
enum TerrainPointField { kTerrain, kClearance, kTerrainPointFieldCount };
extern const FieldDefinition kTerrainLineFields[kTerrainLineFieldCount];
extern const FieldDefinition kTerrainPointFields[kTerrainPointFieldCount];

}  // namespace tq::cpl::msn
