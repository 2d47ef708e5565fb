#pragma once

#include <string>

#include <cpl_error.h>
#include <cpl_port.h>

namespace tq::cpl::msn {

/// The current local time as "YYYY/MM/DD hh:mm:ss".
std::string logTime();

/// The severity word of a GDAL error class: its name without the leading "CE_"
/// ("Warning" for CE_Warning, "Failure" for CE_Failure, "Fatal" for CE_Fatal).
const char* severityWord(CPLErr severity);

/// Writes one log line "<time> [<severity word>] -> <message>" through CPLError, always as a
/// debug-class message with error number 0 whatever the severity. `format` and the arguments
/// that follow are printf-style. Never throws: a line that cannot be formatted for lack of
/// memory is dropped.
void logLine(CPLErr severity, const char* format, ...) noexcept CPL_PRINT_FUNC_FORMAT(2, 3);

}  // namespace tq::cpl::msn
