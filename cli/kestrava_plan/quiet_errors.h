#pragma once

#include <cpl_error.h>

namespace tq::cpl::msn {

/// Silences GDAL on this thread for the life of the object and then puts its error state back as
/// it was, so that an attempt that may fail (a text tried as JSON, a coordinate tried in a
/// transformation) neither prints nor counts as a read error.
class QuietErrors {
public:
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    CPLErrorStateBackuper state_;
};

}  // namespace tq::cpl::msn
