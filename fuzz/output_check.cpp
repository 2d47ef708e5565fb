/*
 * Reads a written dataset back and walks it from layers to features to geometries and fields,
 * stopping at the first value that is not finite. Each step returns a text that is empty when
 * nothing is wrong, and its caller puts its own context in front, so a message grows into
 * something like "CSV output, layer route: field ele is not finite: nan". Text fields go through
 * holdsNonFiniteWord, real ones through std::isfinite.
 */
#include "fuzz/output_check.h"

#include <cmath>
#include <string>

#include <cpl_string.h>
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
        // An empty point has no position to judge, so it passes.
        if (point->IsEmpty()) return;
        if (!std::isfinite(point->getX()) || !std::isfinite(point->getY()) ||
            (point->Is3D() && !std::isfinite(point->getZ())) ||
            (point->IsMeasured() && !std::isfinite(point->getM())))
            finite_ = false;
    }

    bool finite() const { return finite_; }

private:
    // Only ever cleared, so one bad point condemns the whole geometry, and a geometry without
    // points counts as finite.
    bool finite_ = true;
};

bool isFiniteGeometry(const OGRGeometry& geometry) {
    FiniteCoordinates visitor;
    geometry.accept(&visitor);
    return visitor.finite();
}

// The target's id is text from the input, written as it is: in the "target" field (or a GPX
// extension named after it) and in the route's name ("target ID" in GPX and KML).
bool holdsTargetId(const OGRFieldDefn& field) {
    const std::string name = CPLString(field.GetNameRef()).tolower();
    // The suffix test accepts prefixed names: for "ogr_target", 10 characters long, it compares 6
    // from position 4. The length test comes first because size() - 6 would wrap around for a
    // shorter name.
    return name == "name" || (name.size() >= 6 && name.compare(name.size() - 6, 6, "target") == 0);
}

bool isFiniteField(const OGRFeature& feature, int field) {
    const OGRFieldDefn& definition = *feature.GetFieldDefnRef(field);
    switch (definition.GetType()) {
        case OFTReal: return std::isfinite(feature.GetFieldAsDouble(field));
        case OFTRealList: {
            int count = 0;
            const double* values = feature.GetFieldAsDoubleList(field, &count);
            for (int i = 0; i < count; ++i)
                if (!std::isfinite(values[i])) return false;
            return true;
        }
        case OFTString:
            return holdsTargetId(definition) || !holdsNonFiniteWord(feature.GetFieldAsString(field));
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
        // An unset or null field holds no value, and reading it would yield a default such as 0 or
        // an empty text.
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

// A missing file fails the stat call and so does not count as empty: outputProblem reports it as
// unreadable.
bool isEmptyFile(const std::string& path) {
    VSIStatBufL status;
    return VSIStatL(path.c_str(), &status) == 0 && status.st_size == 0;
}

}  // namespace

std::string outputProblem(const std::string& path, const char* format) {
    // The null pointer ends the list; the single name keeps other drivers from claiming the file.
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
