#include "cli/kestrava_plan/planning/log_handler.h"

#include <cstdio>
#include <cstring>
#include <regex>

#include <cpl_error.h>

namespace tq::cpl::msn {
namespace {

bool verboseLog = false;

const char* const kWarningPrefix = "kestrava-plan: GDAL warning: ";

void printLine(CPLErr severity, CPLErrorNum /*number*/, const char* message) {
    const std::optional<std::string> line = logLineText(severity, message);
    if (line && showLogLine(*line, verboseLog)) std::fprintf(stderr, "%s\n", line->c_str());
}

}  // namespace

bool isFailureLine(const char* message) {
    return std::strstr(message, " [Failure] -> ") != nullptr ||
           std::strstr(message, " [Fatal] -> ") != nullptr;
}

std::optional<std::string> logLineText(CPLErr severity, const char* message) {
    if (message == nullptr) return std::nullopt;
    if (severity == CE_Debug) return std::string(message);
    if (severity == CE_Warning) return kWarningPrefix + std::string(message);
    return std::nullopt;
}

std::string withoutTimestamp(const std::string& line) {
    const std::size_t open = line.find(" [");
    const std::size_t arrow = line.find("] -> ", open == std::string::npos ? 0 : open);
    if (open == std::string::npos || arrow == std::string::npos) return line;
    return line.substr(open + 1, arrow + 1 - (open + 1)) + " " + line.substr(arrow + 5);
}

std::string withoutInternalNames(const std::string& message) {
    // " in tq::cpl::msn::KestravaPlanner::planNormalRoute": where the plug-in caught it.
    static const std::regex internalName(R"( in [A-Za-z_]\w*(::~?[A-Za-z_]\w*)+(\(\))?)");
    return std::regex_replace(message, internalName, "");
}

std::optional<std::string> failureMessage(const std::string& line) {
    if (!isFailureLine(line.c_str())) return std::nullopt;
    const std::size_t arrow = line.find("] -> ");
    return withoutInternalNames(line.substr(arrow + 5));
}

std::string shownLogLine(const std::string& line, bool verbose) {
    return verbose ? line : withoutInternalNames(withoutTimestamp(line));
}

bool showLogLine(const std::string& line, bool verbose) {
    return verbose || isFailureLine(line.c_str()) || line.rfind(kWarningPrefix, 0) == 0;
}

void installLogHandler(bool verbose) {
    verboseLog = verbose;
    CPLSetErrorHandler(printLine);
}

}  // namespace tq::cpl::msn
