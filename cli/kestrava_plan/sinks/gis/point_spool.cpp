#include "cli/kestrava_plan/sinks/gis/point_spool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "cli/kestrava_plan/commit/checked_files.h"
#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

constexpr char kDriver[] = "FlatGeobuf";

// True for a local regular file, or a name that does not exist yet: an output's temporary,
// not a stream, a device or a link to an open descriptor.
bool temporaryFile(const std::string& path) {
    struct stat info {};
    if (path.rfind("/vsi", 0) == 0) return false;
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

std::string spoolPathFor(const std::string& outputPath) {
    const std::string local = uncheckedPath(outputPath);
    if (temporaryFile(local)) return local + "-points.fgb";
    static std::atomic<int> counter{0};
    const std::filesystem::path name = "kestrava-points-" + std::to_string(getpid()) + "-" +
                                       std::to_string(counter++) + ".fgb";
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    return ((error ? std::filesystem::path("/tmp") : directory) / name).string();
}

[[noreturn]] void spoolFailure(const std::string& name, const std::string& what) {
    const char* reason = CPLGetLastErrorMsg();
    throw RunError("cannot write " + name + ": " + what +
                   (reason != nullptr && *reason != '\0' ? std::string(": ") + reason : ""));
}

}  // namespace

PointSpool::PointSpool(const std::string& outputPath, const std::string& name)
    : name_(name), path_(spoolPathFor(outputPath)), registration_(path_, path_.size()) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(kDriver);
    if (driver == nullptr)
        throw RunError("cannot write " + name_ + ": GDAL has no FlatGeobuf driver for the points");
    std::remove(path_.c_str());  // left by a killed process of the same id
    CPLErrorReset();
    // Through the checked file system: the writes of the spool are checked like the output's.
    dataset_.reset(driver->Create(checkedPath(path_).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!dataset_) spoolFailure(name_, "cannot create " + path_);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLStringList options;
    options.SetNameValue("SPATIAL_INDEX", "NO");
    layer_ = dataset_->CreateLayer("route_points", &wgs84, wkbPoint25D, options.List());
    if (layer_ == nullptr) spoolFailure(name_, "cannot create a layer in " + path_);
}

PointSpool::~PointSpool() {
    if (dataset_) {
        const QuietErrors quiet;  // a spool given up: its errors too
        dataset_.reset();
    }
    remove();
}

void PointSpool::closeChecked() {
    CPLErrorReset();
    layer_ = nullptr;
    dataset_.reset();
    if (CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
        spoolFailure(name_, "cannot finish " + path_);
    if (const std::optional<std::string> error = writeErrorUnder(path_))
        throw RunError("cannot write " + name_ + ": " + path_ + ": " + *error);
}

void PointSpool::copyInto(OGRLayer& target) {
    closeChecked();
    const char* const drivers[] = {kDriver, nullptr};
    GDALDatasetUniquePtr spool(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                 drivers, nullptr, nullptr));
    if (!spool) spoolFailure(name_, "cannot read back " + path_);
    OGRLayer& points = *spool->GetLayer(0);
    std::vector<int> fieldMap;
    const OGRFeatureDefn& from = *points.GetLayerDefn();
    for (int i = 0; i < from.GetFieldCount(); ++i)
        fieldMap.push_back(
            target.GetLayerDefn()->GetFieldIndex(from.GetFieldDefn(i)->GetNameRef()));
    for (const OGRFeatureUniquePtr& point : points) {
        OGRFeature copy(target.GetLayerDefn());
        if (copy.SetFrom(point.get(), fieldMap.data(), TRUE) != OGRERR_NONE ||
            target.CreateFeature(&copy) != OGRERR_NONE)
            spoolFailure(name_, "cannot write a feature");
    }
    spool.reset();
    remove();
}

void PointSpool::remove() {
    if (path_.empty()) return;
    std::remove(path_.c_str());
    forgetWriteErrors(path_);
    registration_.release();
    path_.clear();
}

}  // namespace tq::cpl::msn
