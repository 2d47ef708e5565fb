#include "cli/kestrava_plan/sinks/wayline/wayline_kmz.h"

#include "cli/kestrava_plan/sinks/wayline/wayline_stops.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <stdexcept>

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include "cli/kestrava_plan/quiet_errors.h"
#include "cli/kestrava_plan/sinks/wayline/wpml_documents.h"

namespace tq::cpl::msn {
namespace {

[[noreturn]] void zipFailed(const char* step) {
    const std::string reason = CPLGetLastErrorMsg();
    throw std::runtime_error(std::string("no mission: cannot ") + step + " the .kmz archive" +
                             (reason.empty() ? "" : ": " + reason));
}

// A memory file name of its own for each archive, whichever thread makes it.
std::string memoryPath() {
    static std::atomic<unsigned long long> made{0};
    return "/vsimem/kestrava-plan-wayline-" + std::to_string(made++) + ".kmz";
}

// The archive under construction; closed (and its memory file removed) however it ends.
class ZipInMemory {
public:
    ZipInMemory() : path_(memoryPath()), zip_(CPLCreateZip(path_.c_str(), nullptr)) {
        if (zip_ == nullptr) zipFailed("create");
    }
    ~ZipInMemory() {
        if (zip_ != nullptr) CPLCloseZip(zip_);
        VSIUnlink(path_.c_str());
    }
    ZipInMemory(const ZipInMemory&) = delete;
    ZipInMemory& operator=(const ZipInMemory&) = delete;

    void add(const char* name, const std::string& content) {
        if (CPLCreateFileInZip(zip_, name, nullptr) != CE_None) zipFailed("add a file to");
        for (std::size_t at = 0; at < content.size();) {
            const int chunk = static_cast<int>(std::min<std::size_t>(content.size() - at,
                                                                     INT_MAX));
            if (CPLWriteFileInZip(zip_, content.data() + at, chunk) != CE_None)
                zipFailed("write");
            at += static_cast<std::size_t>(chunk);
        }
        if (CPLCloseFileInZip(zip_) != CE_None) zipFailed("close a file of");
    }

    // Closes the archive and hands over its bytes.
    std::string bytes() {
        void* zip = zip_;
        zip_ = nullptr;
        if (CPLCloseZip(zip) != CE_None) zipFailed("close");
        vsi_l_offset length = 0;
        GByte* data = VSIGetMemFileBuffer(path_.c_str(), &length, TRUE);
        if (data == nullptr) zipFailed("read back");
        std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        CPLFree(data);
        return bytes;
    }

private:
    std::string path_;
    void* zip_;
};

}  // namespace

std::string wpmzArchive(const std::string& templateKml, const std::string& waylinesWpml) {
    const QuietErrors quiet;
    // Ground software may refuse ZIP64 records; route documents stay far below 4 GiB, so the
    // archive is a plain ZIP (version 2.0) as DJI's own exports are. Set for this thread only.
    const CPLConfigOptionSetter classicZip("CPL_CREATE_ZIP64", "NO", true);
    ZipInMemory zip;
    zip.add("wpmz/template.kml", templateKml);
    zip.add("wpmz/waylines.wpml", waylinesWpml);
    return zip.bytes();
}

WaylineFile waylineFile(const Flight& flight, const WaylineSettings& settings,
                        const Egm96Geoid& geoid, std::int64_t createdMs) {
    WaylinePlan plan = planWayline(flight, settings, geoid);
    WaylineFile file;
    file.bytes = wpmzArchive(templateKml(plan, settings, createdMs), waylinesWpml(plan, settings));
    file.notes = std::move(plan.notes);
    file.routeStopSeconds = waylineStopSeconds(plan, flight, StopScope::Routes);
    return file;
}

}  // namespace tq::cpl::msn
