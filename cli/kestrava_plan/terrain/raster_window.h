#pragma once

#include "cli/kestrava_plan/terrain/terrain_model.h"

class GDALRasterBand;

namespace tq::cpl::msn {

/// Bilinear interpolation of one raster band between pixel centres, reading the 2x2 pixels
/// around a position through GDAL (and so through its block cache). Not safe for concurrent
/// use on one dataset: the caller serialises the reads.
class RasterWindow {
public:
    /// Reads `band`; nodata comes from its mask band (GDAL's nodata value, alpha band or mask).
    explicit RasterWindow(GDALRasterBand& band);

    /// The band's raw value at `pixel` and whether it is known. A position exactly on a pixel
    /// centre's row or column needs only that row or column. Returns false for status when a
    /// pixel read fails.
    bool read(const PixelPoint& pixel, TerrainStatus& status, double& value) const;

private:
    GDALRasterBand& band_;
    GDALRasterBand* mask_;  ///< null when every pixel is valid
    int columns_;
    int rows_;
};

}  // namespace tq::cpl::msn
