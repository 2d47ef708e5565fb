#include "cli/kestrava_plan/gdal_message.h"

#include <cpl_error.h>

namespace tq::cpl::msn {
namespace {

const std::string kCheckedPrefix = "/vsichecked/";

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The path without its extension ("dir/x" from "dir/x.geojson").
std::string stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return hasExtension ? path.substr(0, dot) : path;
}

}  // namespace

std::string userMessage(std::string message, const std::string& internal,
                        const std::string& user) {
    replaceAll(message, kCheckedPrefix, "");
    std::string local = internal;
    if (local.rfind(kCheckedPrefix, 0) == 0) local.erase(0, kCheckedPrefix.size());
    if (!local.empty() && local != user) {
        replaceAll(message, local, user);
        // Companions such as a CSV file's .csvt share the temporary's stem.
        if (stem(local) != local && stem(user) != user)
            replaceAll(message, stem(local), stem(user));
    }
    // "Failed to create ...: PATH: PATH: No such file": the line names PATH already.
    if (!user.empty()) replaceAll(message, user + ": ", "");
    return message;
}

std::string gdalMessageAbout(const std::string& internal, const std::string& user,
                             const std::string& fallback) {
    const char* message = CPLGetLastErrorMsg();
    if (message == nullptr || *message == '\0') return fallback;
    return userMessage(message, internal, user);
}

}  // namespace tq::cpl::msn
