/*
 * Turns line features into conductor spans and tower cylinders, each with the clearance to keep
 * from it. The layer is walked feature by feature: a line's vertices are first placed in WGS84
 * with an altitude, then neighbouring vertices become spans and each vertex goes to the gatherer,
 * which merges those close together. Towers are handed over only after the last feature, since a
 * later line may still raise one. Bad input ends in a fail call, and the code after it relies on
 * that call not returning. A reader serves one read, because its results are moved out.
 */
#include "cli/kestrava_plan/obstacles/conductor_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <GeographicLib/Geodesic.hpp>
#include <cpl_string.h>
#include <ogr_geometry.h>

#include "cli/kestrava_plan/obstacles/earth_frame.h"
#include "cli/kestrava_plan/obstacles/obstacle_layer.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// Altitudes outside these are not attachment points on this planet.
constexpr double kLowestAltitude = -500.0;
constexpr double kHighestAltitude = 9000.0;
constexpr double kHighestAttachment = 1000.0;  ///< metres above the ground
// Without a DEM a tower reaches this far below its lowest attachment.
constexpr double kTowerDepthWithoutGround = 100.0;

// A vertex once placed. The ground stays NaN where no height is known, and later steps test it
// with isfinite.
struct Attachment {
    FlightPosition position;
    double ground = std::numeric_limits<double>::quiet_NaN();
};

// Towers being gathered: vertices of any conductor within a radius of each other share one.
class TowerGatherer {
public:
    explicit TowerGatherer(double radius) : radius_(radius) {}

    // Merges the vertex into a tower already gathered nearby, or starts a new one there. The first
    // tower found within the radius wins, which need not be the nearest, so the order of the input
    // can decide the grouping.
    void add(const Attachment& at, const std::string& name, double clearance) {
        // Height 0 keeps altitude out of the comparison: vertices 20 m and 35 m up at the same
        // place are still one tower.
        const Vec3 p = earthCentred(at.position.latitude, at.position.longitude, 0.0);
        const long cx = cell(p.x), cy = cell(p.y), cz = cell(p.z);
        // Two points within the radius differ by at most one radius along each axis, and a cell is
        // one radius wide, so the adjoining cells suffice. With a radius of 5, x = 9.9 is in cell
        // 1 and x = 10.1 in cell 2, yet they are found as neighbours.
        for (long dx = -1; dx <= 1; ++dx)
            for (long dy = -1; dy <= 1; ++dy)
                for (long dz = -1; dz <= 1; ++dz) {
                    const auto found = cells_.find({cx + dx, cy + dy, cz + dz});
                    if (found == cells_.end()) continue;
                    for (const std::size_t i : found->second)
                        if (norm(centres_[i] - p) <= radius_) return merge(towers_[i], at, clearance);
                }
        TowerCylinder tower;
        tower.name = name;
        tower.latitude = at.position.latitude;
        tower.longitude = at.position.longitude;
        tower.radius = radius_;
        // With unknown ground, an attachment at 250 m gives a tower from 150 m up.
        tower.bottom = std::isfinite(at.ground) ? at.ground
                                                : at.position.altitude - kTowerDepthWithoutGround;
        tower.top = at.position.altitude;
        tower.clearance = clearance;
        // The index is taken before the push, so cells_, centres_ and towers_ must grow together
        // for it to name the same tower in both vectors.
        cells_[{cx, cy, cz}].push_back(towers_.size());
        centres_.push_back(p);
        towers_.push_back(tower);
    }

    // The extra height is added once, on top of the highest attachment left after all merging.
    std::vector<TowerCylinder> take(double topAbove) {
        for (TowerCylinder& tower : towers_) tower.top += topAbove;
        return std::move(towers_);
    }

private:
    struct Key {
        long x, y, z;
        // Compares x, then y, then z: std::map needs a strict order in which only identical cells
        // are equivalent.
        bool operator<(const Key& o) const {
            return x != o.x ? x < o.x : y != o.y ? y < o.y : z < o.z;
        }
    };
    // floor, not a plain cast, because Earth-centred coordinates can be negative: a cast would
    // round -0.5 and 0.5 into the same cell 0 and make that one twice as wide.
    long cell(double v) const { return static_cast<long>(std::floor(v / radius_)); }
    // The tower keeps the name, position and centre of its first vertex, so a chain of close
    // vertices cannot drag it along. Top and clearance only grow: clearances of 4.57 m and 7.62 m
    // leave 7.62 m.
    static void merge(TowerCylinder& tower, const Attachment& at, double clearance) {
        tower.top = std::max(tower.top, at.position.altitude);
        if (!std::isfinite(at.ground))
            tower.bottom = std::min(tower.bottom, at.position.altitude - kTowerDepthWithoutGround);
        tower.clearance = std::max(tower.clearance, clearance);
    }

    double radius_;
    std::map<Key, std::vector<std::size_t>> cells_;
    std::vector<Vec3> centres_;
    std::vector<TowerCylinder> towers_;
};

class ConductorReader {
public:
    // Settings and ground are held by reference and pointer, so both must outlive the reader;
    // ground may be null.
    ConductorReader(const ObstacleSettings& settings, const GroundHeights* ground)
        : settings_(settings),
          ground_(ground),
          layer_("conductors", settings.conductors, settings.conductorsLayer,
                 {"voltage", "sag", "name", "attachHeight"}, settings.conductorFields),
          towers_(settings.towerRadius) {}

    Obstacles read() {
        while (OGRFeatureUniquePtr feature = layer_.next()) readFeature(*feature);
        // An empty layer is most likely the wrong file or layer: checking nothing while the
        // user believes the line is checked would be worse than no check.
        if (obstacles_.spans.empty()) layer_.failWhole("holds no conductor: nothing to check against");
        obstacles_.towers = towers_.take(settings_.towerTop);
        return std::move(obstacles_);
    }

private:
    void readFeature(const OGRFeature& feature) {
        const OGRGeometry* geometry = feature.GetGeometryRef();
        if (geometry == nullptr) layer_.fail(feature, "", "has no geometry");
        // Flattening drops the Z and M flags, so that 2-D and 3-D lines take the same branch.
        const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
        if (type == wkbLineString) return readLine(feature, *geometry->toLineString(), "");
        if (type == wkbMultiLineString) {
            const OGRMultiLineString& lines = *geometry->toMultiLineString();
            for (int i = 0; i < lines.getNumGeometries(); ++i)
                readLine(feature, *lines.getGeometryRef(i),
                         lines.getNumGeometries() > 1 ? " part " + std::to_string(i + 1) : "");
            return;
        }
        layer_.fail(feature, "", std::string("a ") + geometry->getGeometryName() +
                                     ", not a line");
    }

    // An explicit minimum replaces the table and gets no position margin on top. Otherwise 110 kV
    // with a margin of 1 m gives 4.57 + 1 = 5.57 m.
    double clearance(const OGRFeature& feature) const {
        if (settings_.minConductorClearance) return *settings_.minConductorClearance;
        const std::optional<double> voltage = layer_.number(feature, "voltage");
        const std::optional<double> table = voltageClearance(voltage);
        // The table has no answer only for a voltage that was given, so the message can
        // dereference it.
        if (!table)
            layer_.fail(feature, layer_.fieldName("voltage"),
                        inputNumber(*voltage) + " kV is above the table of clearances (1000 kV): "
                                           "give --min-conductor-clearance");
        return *table + settings_.positionMargin;
    }

    Attachment place(const OGRFeature& feature, const OGRLineString& line, int i,
                     std::optional<double> attachHeight) const {
        const std::string vertex = "vertex " + std::to_string(i + 1);
        Attachment at;
        double x = line.getX(i), y = line.getY(i);
        layer_.toWgs84(feature, vertex, x, y);
        at.position.longitude = x;
        at.position.latitude = y;
        // Asked for lines with Z too, since the tower bottoms use it; there an unknown height is
        // no error.
        if (ground_ != nullptr) {
            if (const std::optional<double> height = ground_->height(x, y)) at.ground = *height;
        }
        if (line.Is3D()) {
            const double z = line.getZ(i);
            // Must come before the range check: NaN compares false with both limits and would pass
            // it.
            if (!std::isfinite(z))
                layer_.fail(feature, "", vertex + ": its altitude (Z) is not a finite number");
            if (z < kLowestAltitude || z > kHighestAltitude)
                layer_.fail(feature, "", vertex + ": its altitude (Z) " + inputNumber(z) +
                                             " m is not a height above mean sea level");
            at.position.altitude = z;
            return at;
        }
        const std::string field = layer_.fieldName("attachHeight");
        if (!attachHeight)
            layer_.fail(feature, field, "a line without Z needs its attachment height");
        if (*attachHeight > kHighestAttachment)
            layer_.fail(feature, field, inputNumber(*attachHeight) + " m is not an attachment height");
        if (ground_ == nullptr)
            layer_.fail(feature, field, "a line without Z is placed on the ground: give --dem");
        if (!std::isfinite(at.ground))
            layer_.fail(feature, field, vertex + " lies where " + ground_->name +
                                            " has no height");
        // Ground at 120 m and an attachment height of 25 m give an altitude of 145 m.
        at.position.altitude = at.ground + *attachHeight;
        return at;
    }

    // Sag, attachment height and clearance are read once per feature and hold for the whole line,
    // so a given sag applies alike to its long and short spans.
    void readLine(const OGRFeature& feature, const OGRLineString& line, const std::string& part) {
        const std::optional<double> sag = layer_.number(feature, "sag");
        const std::optional<double> attachHeight = layer_.number(feature, "attachHeight");
        const double required = clearance(feature);
        std::string name = layer_.text(feature, "name");
        if (name.empty()) name = ObstacleLayer::featureName(feature);
        name += part;
        if (line.getNumPoints() < 2)
            layer_.fail(feature, "", "a conductor of " + std::to_string(line.getNumPoints()) +
                                         " vertex needs at least two");
        std::vector<Attachment> points;
        // All vertices are placed before the first span is built, since a span needs both its
        // ends.
        for (int i = 0; i < line.getNumPoints(); ++i)
            points.push_back(place(feature, line, i, attachHeight));
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            addSpan(feature, name, points, i, sag, required);
        for (std::size_t i = 0; i < points.size(); ++i)
            towers_.add(points[i], "tower " + std::to_string(i + 1) + " of \"" + name + "\"",
                        required);
    }

    void addSpan(const OGRFeature& feature, const std::string& name,
                 const std::vector<Attachment>& points, std::size_t i, std::optional<double> sag,
                 double required) {
        const FlightPosition& a = points[i].position;
        const FlightPosition& b = points[i + 1].position;
        double length = 0.0;
        // The length is measured along the ellipsoid and ignores altitude, so vertices one above
        // the other count as one point.
        GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude,
                                                 b.longitude, length);
        // Written as a negation so that a NaN length fails as well.
        if (!(length > 0.1))
            layer_.fail(feature, "", "vertices " + std::to_string(i + 1) + " and " +
                                         std::to_string(i + 2) + " are one point");
        ConductorSpan span;
        span.conductor = name;
        span.span = std::to_string(i + 1) + "-" + std::to_string(i + 2);
        span.a = a;
        span.b = b;
        // Without a given sag it scales with the span: a ratio of 0.03 over 200 m gives 6 m.
        span.sag = sag ? *sag : settings_.sagRatio * length;
        // Checks the derived sag as well as a given one; for a span of 200 m the limit is 100 m.
        // The field is named only if the value came from it.
        if (span.sag > length / 2.0)
            layer_.fail(feature, sag ? layer_.fieldName("sag") : "",
                        "a sag of " + inputNumber(span.sag) + " m is more than half of span " + span.span +
                            CPLString().Printf(" (%.1f m)", length));
        span.clearance = required;
        obstacles_.spans.push_back(span);
    }

    const ObstacleSettings& settings_;
    const GroundHeights* ground_;
    ObstacleLayer layer_;
    TowerGatherer towers_;
    Obstacles obstacles_;
};

}  // namespace

// The first row that reaches the voltage wins, so the rows must stay in ascending order. The
// bounds are inclusive: 50 kV gives 3.05 m, 50.1 kV gives 4.57 m.
std::optional<double> voltageClearance(std::optional<double> kilovolts) {
    struct Row {
        double upTo;
        double metres;
    };
    static const Row kTable[] = {{50.0, 3.05},   {200.0, 4.57},  {350.0, 6.10},
                                 {500.0, 7.62},  {750.0, 10.67}, {1000.0, 13.72}};
    // Index 5 is the last row, the largest clearance; it has to follow if rows are added.
    if (!kilovolts) return kTable[5].metres;
    for (const Row& row : kTable)
        if (*kilovolts <= row.upTo) return row.metres;
    return std::nullopt;
}

// Each call builds its own reader, so nothing carries over from one layer to the next.
Obstacles readConductors(const ObstacleSettings& settings, const GroundHeights* ground) {
    return ConductorReader(settings, ground).read();
}

}  // namespace tq::cpl::msn
