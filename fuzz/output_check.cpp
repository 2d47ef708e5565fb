#include "fuzz/output_check.h"

#include <cmath>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "fuzz/text_checks.h"

namespace tq::cpl::msn::fuzz {
namespace {

// Visits every point of a geometry, those of curves, rings and collections included.
class FiniteCoordinates : public OGRDefaultConstGeometryVisitor {
public:
    using OGRDefaultConstGeometryVisitor::visit;

    void visit(const OGRPoint* point) override {
        if (point->IsEmpty()) return;
        if (!std::isfinite(point->getX()) || !std::isfinite(point->getY()) ||
            (point->Is3D() && !std::isfinite(point->getZ())) ||
            (point->IsMeasured() && !std::isfinite(point->getM())))
            finite_ = false;
    }

    bool finite() const { return finite_; }

private:
    bool finite_ = true;
};

bool isFiniteGeometry(const OGRGeometry& geometry) {
    FiniteCoordinates visitor;
    geometry.accept(&visitor);
    return visitor.finite();
}

bool isFiniteField(const OGRFeature& feature, int field) {
    switch (feature.GetFieldDefnRef(field)->GetType()) {
        case OFTReal: return std::isfinite(feature.GetFieldAsDouble(field));
        case OFTRealList: {
            int count = 0;
            const double* values = feature.GetFieldAsDoubleList(field, &count);
            for (int i = 0; i < count; ++i)
                if (!std::isfinite(values[i])) return false;
            return true;
        }
        case OFTString: return !holdsNonFiniteWord(feature.GetFieldAsString(field));
        default: return true;
    }
}

std::string featureProblem(const OGRFeature& feature) {
    for (int i = 0; i < feature.GetGeomFieldCount(); ++i) {
        const OGRGeometry* geometry = feature.GetGeomFieldRef(i);
        if (geometry != nullptr && !isFiniteGeometry(*geometry))
            return "a geometry that is not finite: " + geometry->exportToWkt();
    }
    for (int i = 0; i < feature.GetFieldCount(); ++i) {
        if (feature.IsFieldSetAndNotNull(i) && !isFiniteField(feature, i))
            return std::string("field ") + feature.GetFieldDefnRef(i)->GetNameRef() +
                   " is not finite: " + feature.GetFieldAsString(i);
    }
    return {};
}

std::string layerProblem(OGRLayer& layer) {
    for (const OGRFeatureUniquePtr& feature : layer) {
        std::string problem = featureProblem(*feature);
        if (!problem.empty()) return "layer " + std::string(layer.GetName()) + ": " + problem;
    }
    return {};
}

bool isEmptyFile(const std::string& path) {
    VSIStatBufL status;
    return VSIStatL(path.c_str(), &status) == 0 && status.st_size == 0;
}

}  // namespace

std::string outputProblem(const std::string& path, const char* format) {
    const char* const drivers[] = {format, nullptr};
    GDALDatasetUniquePtr dataset(GDALDataset::Open(
        path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!dataset) {
        if (isEmptyFile(path)) return {};
        return std::string("the ") + format + " output cannot be read back: " +
               CPLGetLastErrorMsg();
    }
    for (OGRLayer* layer : dataset->GetLayers()) {
        std::string problem = layerProblem(*layer);
        if (!problem.empty()) return std::string(format) + " output, " + problem;
    }
    return {};
}

}  // namespace tq::cpl::msn::fuzz
