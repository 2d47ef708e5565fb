#include "planner/log_line.h"

#include <cstdarg>
#include <ctime>

#include <cpl_string.h>

namespace tq::cpl::msn {

std::string logTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[20];
    if (std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local) == 0) return {};
    return text;
}

const char* severityWord(CPLErr severity) {
    switch (severity) {
        case CE_None: return "None";
        case CE_Debug: return "Debug";
        case CE_Warning: return "Warning";
        case CE_Failure: return "Failure";
        case CE_Fatal: return "Fatal";
    }
    return "Unknown";
}

void logLine(CPLErr severity, const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    try {
        CPLString message;
        message.vPrintf(format, args);
        CPLError(CE_Debug, CPLE_None, "%s [%s] -> %s", logTime().c_str(), severityWord(severity),
                 message.c_str());
    } catch (...) {
        // Out of memory while formatting: the line is lost rather than thrown at a caller that
        // logs from its own failure handling.
    }
    va_end(args);
}

}  // namespace tq::cpl::msn
