#include "cli/kestrava_plan/sinks/gis/routes_output.h"

#include <cstdio>

#include <gdal_priv.h>

#include "cli/kestrava_plan/commit/descriptor_path.h"
#include "cli/kestrava_plan/commit/signal_cleanup.h"
#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
RoutesOutput::RoutesOutput(const RoutesSettings& settings, GDALDriver& driver) {
    if (!settings.output.empty()) {
        file_.emplace(settings.output, writesFolder(driver, settings.output) ? OutputKind::Folder
                                                                             : OutputKind::File);
        keepOtherLayers(settings);
    }
    // Every driver that can stream writes to standard output alike, through GDAL's.
    toStandardOutput_ = !file_ || (file_->direct() && descriptorOf(file_->finalPath()) == 1);
    if (toStandardOutput_) noteDirectOutput();
    if ((!file_ || file_->direct()) && !writesStreams(driver))
        throw RunError(std::string("-f ") + driver.GetDescription() + ": that format cannot " +
                       "be written to " + (file_ ? file_->finalPath() : "standard output") +
                       ", which is no file; name a file with -o");
    RouteContent content = settings.content;
    content.update = updating_;
    routes_.emplace(driver, toStandardOutput_ ? "/vsistdout/" : file_->temporaryPath(),
                    file_ ? file_->finalPath() : "standard output",
                    settings.creation, content);
}

// An existing dataset holding layers of others loses none of them.
void RoutesOutput::keepOtherLayers(const RoutesSettings& settings) {
    if (file_->direct() || file_->folder()) return;
    const std::vector<std::string> others = otherLayers(file_->targetPath());
    if (others.empty()) return;
    if (!settings.update) {
        std::string names;
        for (const std::string& name : others) names += (names.empty() ? "" : ", ") + name;
        throw RunError("-o " + settings.output + ": it holds layers that this program does not " +
                       "write (" + names + "); give -update to replace only its routes, or " +
                       "name another file");
    }
    file_->copyExisting();
    updating_ = true;
}

void RoutesOutput::finish() {
    routes_->finish();
    if (toStandardOutput_ && (std::fflush(stdout) != 0 || std::ferror(stdout)))
        throw RunError("cannot write standard output");
}

CommitSource* RoutesOutput::commitSource() {
    return file_ && !file_->direct() ? &*file_ : nullptr;
}

StagePaths RoutesOutput::paths(const RoutesSettings& settings) {
    // Without -o the routes go to standard output, which may be a file the run reads (">>").
    if (settings.output.empty()) return {{}, {{"-", "", "standard output"}}};
    return {{}, {{settings.output, "-o", "the -o file"}}};
}

}  // namespace tq::cpl::msn
