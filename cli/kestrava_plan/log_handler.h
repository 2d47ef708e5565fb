#pragma once

namespace tq::cpl::msn {

/// Installs the GDAL error handler of the program. The plug-ins log through CPLError as
/// debug-class lines "<time> [<Word>] -> message", which GDAL's default handler hides: with
/// `verbose` every such line reaches standard error; without it only the lines whose word is
/// "Failure" or "Fatal". GDAL's own warnings always reach standard error; its errors are kept as
/// the last error (CPLGetLastErrorMsg) for the program's own messages.
void installLogHandler(bool verbose);

/// True when a plug-in log line carries the severity word "Failure" or "Fatal".
bool isFailureLine(const char* message);

}  // namespace tq::cpl::msn
