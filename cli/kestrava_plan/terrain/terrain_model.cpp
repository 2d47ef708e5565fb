#include "cli/kestrava_plan/terrain/terrain_model.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <GeographicLib/Geodesic.hpp>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/terrain/raster_window.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {

// The open raster, shared by every thread.
struct TerrainModel::Raster {
    std::string path;
    GDALDatasetUniquePtr dataset;
    GDALRasterBand* band = nullptr;
    std::optional<RasterWindow> window;
    double toCrs[6] = {};    ///< pixel and line to the raster's reference system
    double toPixel[6] = {};  ///< the inverse
    double scale = 1.0;
    double offset = 0.0;
    std::unique_ptr<OGRCoordinateTransformation> fromWgs84;  ///< cloned into each lens
    HeightReference demReference = HeightReference::SeaLevel;
    HeightReference routeReference = HeightReference::SeaLevel;
    double nominalPixelSize = 0.0;
    std::mutex reads;  ///< held while the dataset reads pixels

    bool convertsHeights() const { return demReference != routeReference; }
};

// What one thread needs of its own to sample: neither a transformation nor the geoid may be
// used on two threads at once.
struct TerrainModel::Lens {
    std::unique_ptr<OGRCoordinateTransformation> toRaster;
    std::optional<Egm96Geoid> geoid;
};

// Idle lenses, lent to one caller at a time; a caller finding none makes one, so the pool
// grows to the number of threads that sample at once.
class TerrainModel::LensPool {
public:
    explicit LensPool(const Raster& raster) : raster_(raster) { idle_.push_back(make()); }

    std::unique_ptr<Lens> borrow() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Lens> lens = std::move(idle_.back());
                idle_.pop_back();
                return lens;
            }
        }
        return make();
    }

    void giveBack(std::unique_ptr<Lens> lens) {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(lens));
    }

private:
    std::unique_ptr<Lens> make() {
        auto lens = std::make_unique<Lens>();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            lens->toRaster.reset(raster_.fromWgs84->Clone());
        }
        if (!lens->toRaster)
            throw RunError("DEM " + raster_.path + ": cannot copy its transformation");
        if (raster_.convertsHeights()) lens->geoid.emplace();
        return lens;
    }

    const Raster& raster_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Lens>> idle_;
};

namespace {

// A borrowed lens, given back to its pool at the end of the scope.
template <class Pool, class Lens>
class Borrowed {
public:
    explicit Borrowed(Pool& pool) : pool_(pool), lens_(pool.borrow()) {}
    ~Borrowed() { pool_.giveBack(std::move(lens_)); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    Lens& operator*() const { return *lens_; }

private:
    Pool& pool_;
    std::unique_ptr<Lens> lens_;
};

[[noreturn]] void fail(const std::string& path, const std::string& why) {
    throw RunError("DEM " + path + ": " + why);
}

OGRSpatialReference wgs84() {
    OGRSpatialReference crs;
    crs.SetWellKnownGeogCS("WGS84");
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return crs;
}

GDALDatasetUniquePtr openRaster(const std::string& path) {
    GDALAllRegister();
    GDALDatasetUniquePtr dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    VSIStatBufL stat;
    if (!dataset && VSIStatExL(path.c_str(), &stat, VSI_STAT_EXISTS_FLAG) != 0)
        fail(path, "no such file");
    if (!dataset || dataset->GetRasterCount() < 1)
        fail(path, "not a raster that GDAL can read");
    return dataset;
}

// The raster's horizontal reference system in longitude-first order.
OGRSpatialReference rasterCrs(const GDALDataset& dataset, const std::string& path) {
    const OGRSpatialReference* crs = dataset.GetSpatialRef();
    if (!crs || crs->IsEmpty()) fail(path, "has no coordinate reference system");
    OGRSpatialReference horizontal(*crs);
    // Heights are not transformed: their reference is given by the user.
    if (horizontal.IsCompound()) horizontal.StripVertical();
    horizontal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return horizontal;
}

void readGeoTransform(GDALDataset& dataset, const std::string& path, double toCrs[6],
                      double toPixel[6]) {
    if (dataset.GetGeoTransform(toCrs) != CE_None || !GDALInvGeoTransform(toCrs, toPixel))
        fail(path, "has no georeferencing (geotransform)");
}

// Metres between the WGS84 positions of two points of the raster's system; NaN when either
// cannot be placed.
double groundDistance(OGRCoordinateTransformation& toWgs84, double x1, double y1, double x2,
                      double y2) {
    double x[2] = {x1, x2};
    double y[2] = {y1, y2};
    int ok[2] = {FALSE, FALSE};
    if (!toWgs84.Transform(2, x, y, nullptr, nullptr, ok) || !ok[0] || !ok[1])
        return std::nan("");
    double metres = std::nan("");
    GeographicLib::Geodesic::WGS84().Inverse(y[0], x[0], y[1], x[1], metres);
    return metres;
}

// The shorter side of the raster's centre pixel on the ground.
double centrePixelSize(const OGRCoordinateTransformation& fromWgs84, const double toCrs[6],
                       int columns, int rows) {
    const QuietErrors quiet;
    std::unique_ptr<OGRCoordinateTransformation> toWgs84(fromWgs84.GetInverse());
    if (!toWgs84) return std::nan("");
    const double c = columns * 0.5;
    const double r = rows * 0.5;
    double x[3], y[3];
    const double pixels[3][2] = {{c, r}, {c + 1.0, r}, {c, r + 1.0}};
    for (int i = 0; i < 3; ++i)
        GDALApplyGeoTransform(const_cast<double*>(toCrs), pixels[i][0], pixels[i][1], &x[i],
                              &y[i]);
    return std::min(groundDistance(*toWgs84, x[0], y[0], x[1], y[1]),
                    groundDistance(*toWgs84, x[0], y[0], x[2], y[2]));
}

}  // namespace

TerrainModel::TerrainModel(const std::string& path, HeightReference demReference,
                           HeightReference routeReference)
    : raster_(std::make_unique<Raster>()) {
    Raster& r = *raster_;
    r.path = path;
    r.demReference = demReference;
    r.routeReference = routeReference;
    {
        const QuietErrors quiet;
        r.dataset = openRaster(path);
        readGeoTransform(*r.dataset, path, r.toCrs, r.toPixel);
        const OGRSpatialReference target = rasterCrs(*r.dataset, path);
        const OGRSpatialReference source = wgs84();
        r.fromWgs84.reset(OGRCreateCoordinateTransformation(&source, &target));
        if (!r.fromWgs84)
            fail(path, "no transformation from WGS84 to its coordinate reference system");
    }
    r.band = r.dataset->GetRasterBand(1);
    r.window.emplace(*r.band);
    int hasScale = FALSE, hasOffset = FALSE;
    r.scale = r.band->GetScale(&hasScale);
    r.offset = r.band->GetOffset(&hasOffset);
    if (!hasScale) r.scale = 1.0;
    if (!hasOffset) r.offset = 0.0;
    r.nominalPixelSize = centrePixelSize(*r.fromWgs84, r.toCrs, columns(), rows());
    if (!(r.nominalPixelSize > 0.0)) fail(path, "its centre cannot be placed in WGS84");
    lenses_ = std::make_unique<LensPool>(r);
}

TerrainModel::~TerrainModel() = default;

const std::string& TerrainModel::path() const { return raster_->path; }
int TerrainModel::columns() const { return raster_->dataset->GetRasterXSize(); }
int TerrainModel::rows() const { return raster_->dataset->GetRasterYSize(); }
double TerrainModel::nominalPixelSize() const { return raster_->nominalPixelSize; }

namespace {

// Takes the positions into the raster's pixel grid; positions that cannot be transformed have
// no pixel.
void placeInGrid(OGRCoordinateTransformation& toRaster, const double toPixel[6],
                 const std::vector<GroundPosition>& positions, std::vector<TerrainSample>& out) {
    const std::size_t count = positions.size();
    std::vector<double> x(count), y(count);
    std::vector<int> ok(count, FALSE);
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = positions[i].longitude;
        y[i] = positions[i].latitude;
    }
    {
        const QuietErrors quiet;
        toRaster.Transform(static_cast<int>(count), x.data(), y.data(), nullptr, nullptr,
                           ok.data());
    }
    for (std::size_t i = 0; i < count; ++i) {
        const bool finite = std::isfinite(positions[i].longitude) &&
                            std::isfinite(positions[i].latitude);
        if (!ok[i] || !finite || !std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        PixelPoint p;
        GDALApplyGeoTransform(const_cast<double*>(toPixel), x[i], y[i], &p.column, &p.row);
        out[i].pixel = p;
    }
}

}  // namespace

std::vector<TerrainSample> TerrainModel::sample(
    const std::vector<GroundPosition>& positions) const {
    const Raster& r = *raster_;
    const Borrowed<LensPool, Lens> lens(*lenses_);
    std::vector<TerrainSample> out(positions.size());
    placeInGrid(*(*lens).toRaster, r.toPixel, positions, out);
    {
        const std::lock_guard<std::mutex> lock(raster_->reads);
        for (TerrainSample& s : out) {
            if (!s.pixel) continue;
            if (!r.window->read(*s.pixel, s.status, s.height))
                fail(r.path, "cannot read its pixels");
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        TerrainSample& s = out[i];
        if (s.status != TerrainStatus::Known) {
            s.height = std::nan("");
            continue;
        }
        s.height = s.height * r.scale + r.offset;
        if (!r.convertsHeights()) continue;
        const GroundPosition& at = positions[i];
        try {
            s.height = r.demReference == HeightReference::Ellipsoid
                           ? (*lens).geoid->seaLevelHeight(at.longitude, at.latitude, s.height)
                           : (*lens).geoid->ellipsoidHeight(at.longitude, at.latitude, s.height);
        } catch (const std::runtime_error&) {
            s.status = TerrainStatus::OutsideRaster;
            s.height = std::nan("");
        }
    }
    return out;
}

TerrainSample TerrainModel::heightAt(double longitude, double latitude) const {
    return sample({GroundPosition{longitude, latitude}}).front();
}

StagePaths terrainPaths(const std::string& dem) {
    return {{{dem, "--dem", "the --dem file"}}, {}};
}

}  // namespace tq::cpl::msn
