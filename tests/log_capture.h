#pragma once

// Collects the messages written through CPLError while an instance is alive.

#include <string>
#include <vector>

#include <cpl_error.h>

namespace tq::cpl::msn::testing {

struct CapturedLine {
    CPLErr errorClass;
    CPLErrorNum errorNumber;
    std::string text;
};

class LogCapture {
public:
    LogCapture() { CPLPushErrorHandlerEx(&LogCapture::collect, this); }
    ~LogCapture() { CPLPopErrorHandler(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Every message with its class and number, in order.
    const std::vector<CapturedLine>& entries() const { return entries_; }
    /// The messages' texts, in order.
    const std::vector<std::string>& lines() const { return lines_; }
    /// The messages' error classes, in order.
    std::vector<CPLErr> classes() const {
        std::vector<CPLErr> classes;
        for (const CapturedLine& entry : entries_) classes.push_back(entry.errorClass);
        return classes;
    }

private:
    static void CPL_STDCALL collect(CPLErr errorClass, CPLErrorNum number, const char* text) {
        auto* self = static_cast<LogCapture*>(CPLGetErrorHandlerUserData());
        self->entries_.push_back({errorClass, number, text});
        self->lines_.emplace_back(text);
    }

    std::vector<CapturedLine> entries_;
    std::vector<std::string> lines_;
};

}  // namespace tq::cpl::msn::testing
