/*
 * Turns the polygons of the no-fly source into NoFlyZone prisms with a WGS84 outline, a floor, a
 * ceiling and a clearance. readNoFlyZones walks the features once and hands their polygons to
 * readPolygon, which checks one and appends it, so a multipolygon gives one zone per part. A
 * feature that breaks a rule ends in layer.fail, and the code after such a call relies on it not
 * returning.
 */
#include <cmath>
#include <limits>

#include <cpl_string.h>
#include <ogr_geometry.h>

#include "cli/kestrava_plan/obstacles/conductor_reader.h"
#include "cli/kestrava_plan/obstacles/obstacle_layer.h"
#include "cli/kestrava_plan/quiet_errors.h"

namespace tq::cpl::msn {
namespace {

void readPolygon(const ObstacleLayer& layer, const OGRFeature& feature,
                 const OGRPolygon& polygon, const std::string& part, const ObstacleSettings& settings,
                 std::vector<NoFlyZone>& zones) {
    // Only the outer ring is read, so a hole counts as part of the zone.
    const OGRLinearRing* ring = polygon.getExteriorRing();
    // A closed ring repeats its first point at the end, so a triangle has 4 points.
    if (ring == nullptr || ring->getNumPoints() < 4)
        layer.fail(feature, "", "a zone needs at least 3 vertices");
    bool valid = false;
    {
        // The inner block limits this object's life to the validity test; it is gone before fail
        // is called.
        const QuietErrors quiet;
        valid = polygon.IsValid();
    }
    if (!valid) layer.fail(feature, "", "the zone's boundary crosses itself");
    NoFlyZone zone;
    zone.name = layer.text(feature, "name");
    if (zone.name.empty()) zone.name = ObstacleLayer::featureName(feature);
    zone.name += part;
    // A bound the feature leaves out keeps the default that NoFlyZone gives it.
    if (const std::optional<double> floor = layer.number(feature, "floor", false))
        zone.floor = *floor;
    if (const std::optional<double> ceiling = layer.number(feature, "ceiling", false))
        zone.ceiling = *ceiling;
    if (zone.floor > zone.ceiling)
        layer.fail(feature, layer.fieldName("floor"),
                   inputNumber(zone.floor) + " m is above the ceiling, " + inputNumber(zone.ceiling) + " m");
    // The ring is closed: its last point is its first.
    for (int i = 0; i + 1 < ring->getNumPoints(); ++i) {
        double x = ring->getX(i), y = ring->getY(i);
        layer.toWgs84(feature, "vertex " + std::to_string(i + 1), x, y);
        zone.ring.push_back({x, y});
    }
    zone.clearance = settings.positionMargin;
    zones.push_back(std::move(zone));
}

}  // namespace

std::vector<NoFlyZone> readNoFlyZones(const ObstacleSettings& settings) {
    ObstacleLayer layer("no-fly zones", settings.noFly, settings.noFlyLayer,
                        {"floor", "ceiling", "name"}, {});
    std::vector<NoFlyZone> zones;
    while (OGRFeatureUniquePtr feature = layer.next()) {
        const OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry == nullptr) layer.fail(*feature, "", "has no geometry");
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        if (type == wkbPolygon) {
            readPolygon(layer, *feature, *geometry->toPolygon(), "", settings, zones);
        } else if (type == wkbMultiPolygon) {
            const OGRMultiPolygon& parts = *geometry->toMultiPolygon();
            // Parts are numbered from 1, and only when there are several: the second of three gets
            // " part 2" after its name.
            for (int i = 0; i < parts.getNumGeometries(); ++i)
                readPolygon(layer, *feature, *parts.getGeometryRef(i),
                            parts.getNumGeometries() > 1 ? " part " + std::to_string(i + 1) : "",
                            settings, zones);
        } else {
            layer.fail(*feature, "", std::string("a ") + geometry->getGeometryName() +
                                         ", not a polygon");
        }
    }
    return zones;
}

}  // namespace tq::cpl::msn
