#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/kestrava_plan/geoid.h"
#include "cli/kestrava_plan/stage_paths.h"

namespace tq::cpl::msn {

/// What is known of the terrain at a position.
enum class TerrainStatus {
    Known,          ///< a height interpolated from four valid pixels
    OutsideRaster,  ///< the position, or a pixel it needs, lies outside the raster
    NoData,         ///< a pixel it needs is nodata (or masked, or not a finite number)
};

/// A position in the raster's pixel grid: column and row, fractional, (0, 0) at the top-left
/// corner of the top-left pixel, so that pixel centres lie at half-integers.
struct PixelPoint {
    double column = 0.0;
    double row = 0.0;
};

/// The terrain at one position.
struct TerrainSample {
    TerrainStatus status = TerrainStatus::OutsideRaster;
    /// Metres in the route's height reference; NaN unless status is Known.
    double height = std::numeric_limits<double>::quiet_NaN();
    /// Where the position falls in the pixel grid; none when it cannot be taken into the
    /// raster's reference system.
    std::optional<PixelPoint> pixel;
};

/// A position on the ground: WGS84 longitude and latitude in degrees.
struct GroundPosition {
    double longitude = 0.0;
    double latitude = 0.0;
};

/// A digital elevation model: any single-band raster GDAL reads (GeoTIFF, VRT mosaic, ...) in
/// any reference system, its heights given in the route's height reference.
///
/// Heights are interpolated bilinearly between pixel centres; a position whose 2x2 pixel
/// neighbourhood holds nodata or leaves the raster has no height. The band's scale and offset
/// are applied.
///
/// Thread safety: every member is safe to call from several threads at once. All threads share
/// one GDAL dataset, so each block of the raster is read from the file once per run and kept in
/// GDAL's block cache; the pixel reads of one call run under a mutex (a GDAL dataset is not safe
/// for concurrent use). The coordinate transformations and the geoid are per caller: each call
/// borrows a set from a pool that grows to the number of threads sampling at once.
class TerrainModel {
public:
    /// Opens `path`. `demReference` is what its heights are measured from, `routeReference`
    /// what the heights it returns are measured from; when they differ, heights are converted
    /// by the EGM96 geoid. Throws RunError, one line naming the file, when it is not a raster
    /// GDAL can read, has no reference system or georeferencing, or cannot be reached from
    /// WGS84 (or when the geoid is needed and missing).
    TerrainModel(const std::string& path, HeightReference demReference,
                 HeightReference routeReference);
    ~TerrainModel();
    TerrainModel(const TerrainModel&) = delete;
    TerrainModel& operator=(const TerrainModel&) = delete;

    /// The file as given.
    const std::string& path() const;
    /// The raster's width (columns) and height (rows) in pixels.
    int columns() const;
    int rows() const;
    /// The ground size of a pixel at the raster's centre, in metres: the shorter of its two
    /// sides. A fallback step for positions that the raster's grid does not reach.
    double nominalPixelSize() const;

    /// The terrain at each position, in order. Non-finite positions are OutsideRaster.
    /// Throws RunError naming the file when its pixels cannot be read.
    std::vector<TerrainSample> sample(const std::vector<GroundPosition>& positions) const;
    /// The terrain at one position (see sample).
    TerrainSample heightAt(double longitude, double latitude) const;

private:
    struct Raster;
    struct Lens;
    class LensPool;
    std::unique_ptr<Raster> raster_;
    std::unique_ptr<LensPool> lenses_;
};

/// What the terrain model reads: the --dem file ("" for none).
StagePaths terrainPaths(const std::string& dem);

}  // namespace tq::cpl::msn
