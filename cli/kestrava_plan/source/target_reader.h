#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gdal_priv.h>

#include "cli/kestrava_plan/target/target_note.h"
#include "cli/kestrava_plan/source/source_options.h"
#include "host/entity.h"

namespace tq::cpl::msn {

/// One target read from the input.
struct InputTarget {
    /// The target's id: the text of its --id-field attribute; otherwise its feature id (its
    /// 0-based position in its layer when it has none), as "LAYER:FID" when more than one layer
    /// is read, so that ids stay unique across layers.
    std::string id;
    /// The text of its name attribute (--name-field, by default "name"); "" without one.
    std::string name;
    /// The target: shape from the geometry, properties from the attributes.
    Target target;
    /// Why the target cannot be planned, found while reading it ("" when it can be planned).
    std::string failure;
    /// Lines about how it was read that are no failure, such as a converted tower position
    /// or how to read a CSV file's coordinates.
    std::vector<TargetNote> notes;
};

/// Reads the features of the layers of a vector source as targets, a chunk at a time, so that
/// a batch of any size streams through in bounded memory. Layers are read one after another:
/// those of -l in that order, or else all in the source's order; -where filters each of them.
///
/// Shape: a point becomes type 3001 (point with Z and M) with Z 0 when absent; any other
/// geometry keeps its vertices (a polygon's outer ring, the members' vertices in order for a
/// collection) under the ISO code of its type with Z and M (a line string 3002, a polygon 3003).
/// Vertices are in WGS84 longitude and latitude (see LonLatConversion); a feature whose vertices
/// cannot be taken there gets no shape and a failure that says why. The fourth value of every
/// vertex is the framework default 631065600.0. A missing or empty geometry gives type 0, no
/// vertices and the failure "it has no geometry" (for a CSV file, a notice of the layer names
/// the open options of its coordinate columns).
///
/// Properties, by attribute name (or the property that --field maps the attribute onto):
/// integer, real, boolean and string attributes as such; lists of numbers, and texts that spell
/// one (a JSON array or GDAL's "(n:a,b,...)"; for a position such as "ironTowerLocation" also
/// "a,b[,c]"), as lists of doubles; other lists and dates as their text. Unset and null
/// attributes, and blank text, are left out. A planner property that a layer lacks is read
/// from the field of its shapefile name (its first 10 characters), when there is one. A
/// position such as "ironTowerLocation" in a projected layer's own coordinates, within the
/// system's area of use, is converted to WGS84 longitude and latitude, said once per layer.
///
/// Throws RunError naming the source or the option concerned when the source cannot be opened,
/// a -l layer, --id-field, --name-field or --field field does not exist, -where is refused, or a
/// read fails.
class TargetSource {
public:
    /// Opens the vector source `path` ("-" for standard input) as `options` say.
    explicit TargetSource(const std::string& path, const SourceOptions& options = {});
    ~TargetSource();
    TargetSource(const TargetSource&) = delete;
    TargetSource& operator=(const TargetSource&) = delete;

    /// Appends up to `count` further targets to `chunk`, in source order; false when the source
    /// had none left.
    bool read(std::vector<InputTarget>& chunk, std::size_t count);
    /// The number of features of the layers read, after -where (counted by a pass over the
    /// source where the format does not know it); -1 when a layer cannot tell.
    std::int64_t featureCount();
    /// The lines about the layers read, one per layer and subject: properties found under
    /// their shapefile names (10 characters), fields that look like a property but are not
    /// read, the open options of a CSV file's coordinate columns.
    const std::vector<std::string>& notices() const { return notices_; }
    /// The fields of a KML source that its file declares as arrays, which GDAL's KML readers
    /// leave out; empty for other formats.
    const std::set<std::string>& droppedArrayFields() const { return arrayFields_; }

private:
    struct Layer;

    /// Moves on to the next layer to read; false after the last one.
    bool nextLayer();
    /// The target of a feature of the layer being read.
    InputTarget targetOf(const OGRFeature& feature);
    /// Converts the position properties of `input` given in the layer's projected system to
    /// WGS84 longitude and latitude (see LonLatConversion::convertPosition); the first one
    /// converted in the layer gets a note saying so.
    void convertPositions(InputTarget& input);
    /// Checks that every field named by the options is there.
    void checkFields() const;
    /// Fills notices_.
    void noteFieldNames();

    std::string name_;  ///< the source as messages name it
    SourceOptions options_;
    GDALDatasetUniquePtr dataset_;
    std::vector<OGRLayer*> layers_;  ///< the layers to read, in order
    std::size_t nextLayerIndex_ = 0;      ///< index in layers_ of the next layer to read
    std::unique_ptr<Layer> layer_;   ///< the layer being read; null between layers
    std::vector<std::string> notices_;
    std::set<std::string> arrayFields_;
};

/// Reads every target of the vector source `path` at once (see TargetSource).
std::vector<InputTarget> readTargets(const std::string& path, const SourceOptions& options = {});

}  // namespace tq::cpl::msn
