#pragma once

// Collects the lines written through CPLError while an instance is alive.

#include <string>
#include <vector>

#include <cpl_error.h>

namespace tq::cpl::msn::testing {

class LogCapture {
public:
    LogCapture() { CPLPushErrorHandlerEx(&LogCapture::collect, this); }
    ~LogCapture() { CPLPopErrorHandler(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// The messages, in order.
    const std::vector<std::string>& lines() const { return lines_; }
    /// The messages' error classes, in order.
    const std::vector<CPLErr>& classes() const { return classes_; }

private:
    static void CPL_STDCALL collect(CPLErr errorClass, CPLErrorNum, const char* message) {
        auto* self = static_cast<LogCapture*>(CPLGetErrorHandlerUserData());
        self->classes_.push_back(errorClass);
        self->lines_.emplace_back(message);
    }

    std::vector<std::string> lines_;
    std::vector<CPLErr> classes_;
};

}  // namespace tq::cpl::msn::testing
