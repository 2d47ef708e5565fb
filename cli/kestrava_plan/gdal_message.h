#pragma once

#include <string>

namespace tq::cpl::msn {

/// GDAL's last error message about the file that the program writes as `internal` (a temporary
/// name, perhaps through the checked file system) while the user named it `user`: the program's
/// own names (the checked file system's prefix, the temporary and its companions of other
/// extensions) turned into the user's, and the user's path itself left out, as the run's line
/// names it already. `fallback` when GDAL has no message.
std::string gdalMessageAbout(const std::string& internal, const std::string& user,
                             const std::string& fallback = "");

/// As gdalMessageAbout(), for a given message text.
std::string userMessage(std::string message, const std::string& internal,
                        const std::string& user);

}  // namespace tq::cpl::msn
