#include "cli/kestrava_plan/terrain/raster_window.h"

#include <algorithm>
#include <cmath>

#include <gdal_priv.h>

namespace tq::cpl::msn {
namespace {

// The 2x2 (or fewer) pixels that a position's interpolation needs, and its weights.
struct Neighbourhood {
    int column = 0;   ///< the left column
    int row = 0;      ///< the top row
    int width = 1;    ///< 1 when the position is on a pixel centre's column, else 2
    int height = 1;   ///< 1 when the position is on a pixel centre's row, else 2
    double fx = 0.0;  ///< the weight of the right column
    double fy = 0.0;  ///< the weight of the bottom row
};

// Pixel centres lie at half-integers; a position between the outermost centres and the raster's
// edge has no neighbourhood.
bool neighbourhoodOf(const PixelPoint& pixel, int columns, int rows, Neighbourhood& n) {
    const double x = pixel.column - 0.5;
    const double y = pixel.row - 0.5;
    if (!(x >= 0.0 && y >= 0.0 && x <= columns - 1.0 && y <= rows - 1.0)) return false;
    n.column = static_cast<int>(std::floor(x));
    n.row = static_cast<int>(std::floor(y));
    n.fx = x - n.column;
    n.fy = y - n.row;
    n.width = n.fx > 0.0 ? 2 : 1;
    n.height = n.fy > 0.0 ? 2 : 1;
    return true;
}

}  // namespace

RasterWindow::RasterWindow(GDALRasterBand& band)
    : band_(band),
      mask_(band.GetMaskFlags() == GMF_ALL_VALID ? nullptr : band.GetMaskBand()),
      columns_(band.GetXSize()),
      rows_(band.GetYSize()) {}

bool RasterWindow::read(const PixelPoint& pixel, TerrainStatus& status, double& value) const {
    Neighbourhood n;
    if (!neighbourhoodOf(pixel, columns_, rows_, n)) {
        status = TerrainStatus::OutsideRaster;
        return true;
    }
    double v[4] = {};
    if (band_.RasterIO(GF_Read, n.column, n.row, n.width, n.height, v, n.width, n.height,
                       GDT_Float64, 0, 0, nullptr) != CE_None)
        return false;
    GByte valid[4] = {1, 1, 1, 1};
    if (mask_ && mask_->RasterIO(GF_Read, n.column, n.row, n.width, n.height, valid, n.width,
                                 n.height, GDT_Byte, 0, 0, nullptr) != CE_None)
        return false;
    const int count = n.width * n.height;
    for (int i = 0; i < count; ++i) {
        if (valid[i] == 0 || !std::isfinite(v[i])) {
            status = TerrainStatus::NoData;
            return true;
        }
    }
    // With one column (or row) read, the missing right (bottom) values have weight 0.
    auto at = [&](int i, int j) {
        return v[std::min(j, n.height - 1) * n.width + std::min(i, n.width - 1)];
    };
    const double top = at(0, 0) * (1.0 - n.fx) + at(1, 0) * n.fx;
    const double bottom = at(0, 1) * (1.0 - n.fx) + at(1, 1) * n.fx;
    value = top * (1.0 - n.fy) + bottom * n.fy;
    status = TerrainStatus::Known;
    return true;
}

}  // namespace tq::cpl::msn
