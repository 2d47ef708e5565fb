#include "cli/kestrava_plan/log_handler.h"

#include <cstdio>
#include <cstring>

#include <cpl_error.h>

namespace tq::cpl::msn {
namespace {

bool verboseLog = false;

void printLine(CPLErr severity, CPLErrorNum /*number*/, const char* message) {
    if (message == nullptr) return;
    if (severity == CE_Debug) {
        if (verboseLog || isFailureLine(message)) std::fprintf(stderr, "%s\n", message);
    } else if (severity == CE_Warning) {
        std::fprintf(stderr, "kestrava-plan: GDAL warning: %s\n", message);
    }
}

}  // namespace

bool isFailureLine(const char* message) {
    return std::strstr(message, " [Failure] -> ") != nullptr ||
           std::strstr(message, " [Fatal] -> ") != nullptr;
}

void installLogHandler(bool verbose) {
    verboseLog = verbose;
    CPLSetErrorHandler(printLine);
}

}  // namespace tq::cpl::msn
