/*
 * Measures how close a path comes to the obstacles. The constructor builds one shape per obstacle
 * and an R-tree of the shapes' bounding boxes; queries leave both unchanged and collect into local
 * vectors. A path query cuts the path into short straight pieces and asks the tree for boxes near
 * each one; clearance() then measures exact distances in order of box distance, skipping pairs
 * that cannot change the answer. Tree entries, shapes and stored obstacles share one numbering per
 * kind, which ties a result back to its obstacle.
 */
#include "cli/kestrava_plan/obstacles/obstacle_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "cli/kestrava_plan/obstacles/obstacle_shapes.h"

namespace tq::cpl::msn {
namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using IndexPoint = bg::model::point<double, 3, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexEntry = std::pair<IndexBox, std::uint32_t>;

// The path is measured in straight pieces no longer than this, metres: the geodesic at altitude
// leaves the straight line between its ends by at most L^2 / 8R, 1.2 mm at 250 m.
constexpr double kLongestPiece = 250.0;

// Index entries carry the kind in their two top bits.
constexpr std::uint32_t kKindShift = 30;
// The low 30 bits hold the index, so a kind can have at most 2^30 obstacles and the enum at most
// four kinds.
constexpr std::uint32_t kIndexMask = (1u << kKindShift) - 1;

// Tower 5 becomes (1 << 30) | 5 = 1073741829; shifting right by 30 gives kind 1 back and the mask
// gives 5.
std::uint32_t entryId(ObstacleKind kind, std::size_t index) {
    return (static_cast<std::uint32_t>(kind) << kKindShift) | static_cast<std::uint32_t>(index);
}

IndexBox indexBox(const EarthBox& box) {
    return {IndexPoint(box.low.x, box.low.y, box.low.z),
            IndexPoint(box.high.x, box.high.y, box.high.z)};
}

bool wanted(ObstacleKind kind, const ObstacleKinds& kinds) {
    switch (kind) {
        case ObstacleKind::Conductor: return kinds.conductors;
        case ObstacleKind::Tower: return kinds.towers;
        case ObstacleKind::Zone: return kinds.zones;
    }
    return false;
}

struct Piece {
    PathPiece piece;
    double along = 0.0;   ///< metres along the path at the piece's start
    double length = 0.0;  ///< its horizontal length
};

// The path in straight pieces, each segment along its geodesic with its altitude linear.
std::vector<Piece> pathPieces(const std::vector<FlightPosition>& path) {
    std::vector<Piece> pieces;
    const GeographicLib::Geodesic& earth = GeographicLib::Geodesic::WGS84();
    // A lone position becomes a piece of zero length, so it is measured like any other piece.
    if (path.size() == 1) {
        const Vec3 p = earthCentred(path[0].latitude, path[0].longitude, path[0].altitude);
        pieces.push_back({{p, p, path[0].altitude, path[0].altitude}, 0.0, 0.0});
        return pieces;
    }
    double along = 0.0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const FlightPosition& a = path[i];
        const FlightPosition& b = path[i + 1];
        const GeographicLib::GeodesicLine line =
            earth.InverseLine(a.latitude, a.longitude, b.latitude, b.longitude);
        const double length = line.Distance();
        // 600 m gives 3 pieces of 200 m, starting 0, 200 and 400 m along. A vertical climb has
        // length 0, where max keeps one piece so that the altitude change is not lost.
        const int count = std::max(1, static_cast<int>(std::ceil(length / kLongestPiece)));
        Vec3 from = earthCentred(a.latitude, a.longitude, a.altitude);
        double fromAltitude = a.altitude;
        for (int k = 1; k <= count; ++k) {
            const double fraction = static_cast<double>(k) / count;
            double latitude = b.latitude, longitude = b.longitude;
            // The last piece ends on b's own coordinates, not on a computed point, so consecutive
            // segments meet exactly.
            if (k < count) line.Position(fraction * length, latitude, longitude);
            const double altitude = a.altitude + fraction * (b.altitude - a.altitude);
            const Vec3 to = earthCentred(latitude, longitude, altitude);
            const double pieceLength = length / count;
            pieces.push_back({{from, to, fromAltitude, altitude}, along, pieceLength});
            along += pieceLength;
            from = to;
            fromAltitude = altitude;
        }
    }
    return pieces;
}

// A piece and an obstacle that may matter; lowerBound is the gap between their boxes, which their
// true distance cannot undercut.
struct Candidate {
    double lowerBound = 0.0;
    std::size_t piece = 0;
    std::uint32_t id = 0;
};

}  // namespace

// obstacles.spans[i] and spans[i] describe the same span, and likewise for towers and zones; the
// two lists of a kind must keep the same order and length.
struct ObstacleModel::Index {
    Obstacles obstacles;
    std::vector<SpanShape> spans;
    std::vector<TowerShape> towers;
    std::vector<ZoneShape> zones;
    bgi::rtree<IndexEntry, bgi::rstar<16>> tree;

    PieceDistance measure(ObstacleKind kind, std::size_t i, const PathPiece& piece) const {
        switch (kind) {
            case ObstacleKind::Conductor: return spans[i].distance(piece);
            case ObstacleKind::Tower: return towers[i].distance(piece);
            case ObstacleKind::Zone: return zones[i].distance(piece);
        }
        return {};
    }

    double required(ObstacleKind kind, std::size_t i) const {
        switch (kind) {
            case ObstacleKind::Conductor: return obstacles.spans[i].clearance;
            case ObstacleKind::Tower: return obstacles.towers[i].clearance;
            case ObstacleKind::Zone: return obstacles.zones[i].clearance;
        }
        return 0.0;
    }
};

ObstacleModel::ObstacleModel(Obstacles obstacles) : index_(std::make_unique<Index>()) {
    Index& x = *index_;
    x.obstacles = std::move(obstacles);
    // The readers grow these one obstacle at a time; the model keeps them for the whole run.
    x.obstacles.spans.shrink_to_fit();
    x.obstacles.towers.shrink_to_fit();
    x.obstacles.zones.shrink_to_fit();
    std::vector<IndexEntry> entries;
    entries.reserve(x.obstacles.spans.size() + x.obstacles.towers.size() +
                    x.obstacles.zones.size());
    x.spans.reserve(x.obstacles.spans.size());
    x.towers.reserve(x.obstacles.towers.size());
    x.zones.reserve(x.obstacles.zones.size());
    // Counters by enum value, numbering each kind from 0 in list order so that the index in the
    // tree is the index into the lists. A fourth kind needs a fourth slot here as well as a case
    // in each switch.
    std::size_t counts[3] = {0, 0, 0};
    const auto add = [&](ObstacleKind kind, const EarthBox& box) {
        entries.emplace_back(indexBox(box), entryId(kind, counts[static_cast<int>(kind)]++));
    };
    for (const ConductorSpan& span : x.obstacles.spans) {
        x.spans.emplace_back(span);
        add(ObstacleKind::Conductor, x.spans.back().bounds());
    }
    for (const TowerCylinder& tower : x.obstacles.towers) {
        x.towers.emplace_back(tower);
        add(ObstacleKind::Tower, x.towers.back().bounds());
    }
    for (const NoFlyZone& zone : x.obstacles.zones) {
        x.zones.emplace_back(zone);
        add(ObstacleKind::Zone, x.zones.back().bounds());
    }
    // Building from the whole range lets Boost pack the tree instead of inserting entries one by
    // one.
    x.tree = bgi::rtree<IndexEntry, bgi::rstar<16>>(entries.begin(), entries.end());
}

// Defined here because unique_ptr needs the complete Index to delete it.
ObstacleModel::~ObstacleModel() = default;

const Obstacles& ObstacleModel::obstacles() const { return index_->obstacles; }

bool ObstacleModel::empty() const { return index_->tree.empty(); }

PathClearance ObstacleModel::clearance(const std::vector<FlightPosition>& path, double reach,
                                       ObstacleKinds kinds) const {
    const Index& x = *index_;
    PathClearance result;
    if (path.empty() || x.tree.empty()) return result;
    const std::vector<Piece> pieces = pathPieces(path);
    std::vector<Candidate> candidates;
    std::vector<IndexEntry> hits;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const EarthBox box = pieces[p].piece.bounds();
        EarthBox wide = box;
        wide.grow(reach);
        hits.clear();
        x.tree.query(bgi::intersects(indexBox(wide)), std::back_inserter(hits));
        for (const IndexEntry& hit : hits) {
            const auto kind = static_cast<ObstacleKind>(hit.second >> kKindShift);
            if (!wanted(kind, kinds)) continue;
            const IndexPoint& low = hit.first.min_corner();
            const IndexPoint& high = hit.first.max_corner();
            const EarthBox obstacle{{low.get<0>(), low.get<1>(), low.get<2>()},
                                    {high.get<0>(), high.get<1>(), high.get<2>()}};
            // A box near a corner of the grown one can intersect it and still be farther than
            // reach, so the gap from the ungrown box decides. The exact distance found later may
            // still exceed reach, since a shape need not fill its box.
            const double bound = box.distance(obstacle);
            if (bound <= reach) candidates.push_back({bound, p, hit.second});
        }
    }
    // Nearest boxes first: early measurements set low limits, and later candidates can be passed
    // over unmeasured.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.lowerBound < b.lowerBound; });
    for (const Candidate& c : candidates) {
        const auto kind = static_cast<ObstacleKind>(c.id >> kKindShift);
        const std::size_t i = c.id & kIndexMask;
        const double required = x.required(kind, i);
        // The box gap is the best case for the real distance, so a candidate is measured only if
        // that would beat a current result. The loop cannot stop at the first that fails: beside
        // an encounter 10 m away requiring 8 (+2), an obstacle 12 m away requiring 15 (-3) is
        // farther yet falls shorter.
        const bool mayBeNearer = !result.nearest || c.lowerBound < result.nearest->distance;
        const bool mayBeWorse = !result.worst || c.lowerBound - required <
                                                     result.worst->distance - result.worst->required;
        if (!mayBeNearer && !mayBeWorse) continue;
        const Piece& piece = pieces[c.piece];
        const PieceDistance d = x.measure(kind, i, piece.piece);
        Encounter e;
        e.kind = kind;
        e.index = i;
        e.distance = d.distance;
        e.required = required;
        geodetic(piece.piece.at(d.t), e.at.latitude, e.at.longitude, e.at.altitude);
        // geodetic() gives the height of the straight chord, which dips slightly below a level
        // flight between the piece's ends; the piece's own altitude replaces it.
        e.at.altitude = piece.piece.altitude(d.t);
        // With a piece starting 400 m along, 200 m long and t = 0.25, this gives 450 m.
        e.along = piece.along + d.t * piece.length;
        if (!result.nearest || e.distance < result.nearest->distance) result.nearest = e;
        if (!result.worst ||
            e.distance - e.required < result.worst->distance - result.worst->required)
            result.worst = e;
    }
    return result;
}

std::vector<std::size_t> ObstacleModel::zonesNear(const std::vector<FlightPosition>& path,
                                                  double reach) const {
    const Index& x = *index_;
    std::vector<std::size_t> zones;
    std::vector<IndexEntry> hits;
    // The box-gap test of clearance() is not made here, so a zone off a corner of the grown box
    // may be included.
    for (const Piece& piece : pathPieces(path)) {
        EarthBox wide = piece.piece.bounds();
        wide.grow(reach);
        hits.clear();
        x.tree.query(bgi::intersects(indexBox(wide)), std::back_inserter(hits));
        for (const IndexEntry& hit : hits)
            if (static_cast<ObstacleKind>(hit.second >> kKindShift) == ObstacleKind::Zone)
                zones.push_back(hit.second & kIndexMask);
    }
    // A zone near several pieces is collected once for each; sorting brings the copies together
    // for unique and gives the ascending order.
    std::sort(zones.begin(), zones.end());
    zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
    return zones;
}

std::optional<std::pair<double, double>> ObstacleModel::conductorHeights(
    const FlightPosition& at, double reach) const {
    const Index& x = *index_;
    // Spans are measured horizontally here: the point's column, from far below to far above.
    const Vec3 p = earthCentred(at.latitude, at.longitude, at.altitude);
    EarthBox column{p, p};
    // Up is not along one axis in Earth-centred coordinates, so the box grows in all directions: a
    // reach of 50 m searches 1050 m each way. The extra 1000 m finds spans at quite different
    // heights; heightsBeside() then applies the horizontal reach.
    column.grow(reach + 1000.0);
    std::vector<IndexEntry> hits;
    x.tree.query(bgi::intersects(indexBox(column)), std::back_inserter(hits));
    std::optional<std::pair<double, double>> heights;
    for (const IndexEntry& hit : hits) {
        if (static_cast<ObstacleKind>(hit.second >> kKindShift) != ObstacleKind::Conductor) continue;
        double lowest = 0.0, highest = 0.0;
        if (!x.spans[hit.second & kIndexMask].heightsBeside(p, reach, lowest, highest)) continue;
        // Widened span by span: 410-425 m and then 405-418 m give 405-425 m.
        if (!heights)
            heights = std::make_pair(lowest, highest);
        else
            heights = std::make_pair(std::min(heights->first, lowest),
                                     std::max(heights->second, highest));
    }
    return heights;
}

std::string ObstacleModel::name(ObstacleKind kind, std::size_t index) const {
    const Obstacles& o = index_->obstacles;
    // A tower's name is used as it stands, whereas conductors and zones get their kind and quotes
    // added.
    switch (kind) {
        case ObstacleKind::Conductor:
            return "conductor \"" + o.spans[index].conductor + "\" (span " + o.spans[index].span +
                   ")";
        case ObstacleKind::Tower: return o.towers[index].name;
        case ObstacleKind::Zone: return "no-fly zone \"" + o.zones[index].name + "\"";
    }
    return "obstacle";
}

}  // namespace tq::cpl::msn
