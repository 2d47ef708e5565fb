#pragma once

#include <memory>
#include <string>

#include <gdal_priv.h>

#include "cli/kestrava_plan/commit/signal_cleanup.h"

class OGRLayer;

namespace tq::cpl::msn {

/// Points of routes kept on disk until their layer may be written. GDAL's KML writer cannot go
/// back to a layer once the next one is begun, so the lines stream into theirs while the points
/// wait here, in a FlatGeobuf file without spatial index (written and read back in order, so
/// memory stays bounded), and are copied into their own layer at the end. The file is removed
/// when the spool is destroyed and, while it exists, by the cleanup signal handlers.
class PointSpool {
public:
    /// Creates the spool beside `outputPath` when that is a regular file or still to be created
    /// (an output's temporary), else (a stream, a device) in the system's temporary directory. `name`
    /// is what messages call the output. Throws RunError naming it when that fails.
    PointSpool(const std::string& outputPath, const std::string& name);
    ~PointSpool();
    PointSpool(const PointSpool&) = delete;
    PointSpool& operator=(const PointSpool&) = delete;

    /// The 3-D point layer to give fields and write the points to.
    OGRLayer& layer() { return *layer_; }
    /// Closes the spool, checks that every write reached it, copies its features in order into
    /// `target` (fields matched by name) and removes it. Throws RunError naming the output.
    void copyInto(OGRLayer& target);

private:
    void closeChecked();
    void remove();

    std::string name_;
    std::string path_;
    TemporaryRegistration registration_;
    GDALDatasetUniquePtr dataset_;
    OGRLayer* layer_ = nullptr;
};

}  // namespace tq::cpl::msn
