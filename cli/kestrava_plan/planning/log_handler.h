#pragma once

#include <optional>
#include <string>

#include <cpl_error.h>

namespace tq::cpl::msn {

/// Installs the GDAL error handler of the program. The plug-ins log through CPLError as
/// debug-class lines "<time> [<Word>] -> message", which GDAL's default handler hides: with
/// `verbose` every such line reaches standard error; without it only the lines whose word is
/// "Failure" or "Fatal". GDAL's own warnings always reach standard error; its errors are kept as
/// the last error (CPLGetLastErrorMsg) for the program's own messages.
void installLogHandler(bool verbose);

/// True when a plug-in log line carries the severity word "Failure" or "Fatal".
bool isFailureLine(const char* message);

/// The text under which a log line of the given severity is kept and shown: a plug-in's line
/// (debug class) as it is, a GDAL warning with the program's prefix; nothing for GDAL errors,
/// which are kept as the last error instead.
std::optional<std::string> logLineText(CPLErr severity, const char* message);

/// A plug-in's log line "<time> [<Word>] -> message" as "[<Word>] message"; any other line as
/// it is.
std::string withoutTimestamp(const std::string& line);

/// The message without the names of the plug-in's own functions that it may add (" in
/// ns::Class::function"), which say nothing to a user.
std::string withoutInternalNames(const std::string& message);

/// The message of a plug-in's failure line, without its internal names; nothing for any other
/// line.
std::optional<std::string> failureMessage(const std::string& line);

/// A kept log line as the user sees it: with `verbose` as logged, else without its time and
/// internal names.
std::string shownLogLine(const std::string& line, bool verbose);

/// True when a kept log line is shown: with `verbose` every line, else failure lines and GDAL
/// warnings.
bool showLogLine(const std::string& line, bool verbose);

}  // namespace tq::cpl::msn
