#include "cli/kestrava_plan/output_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/kestrava_plan/run_error.h"

namespace tq::cpl::msn {
namespace {

// The position of the extension's dot in a file name, or npos (a leading dot is no extension).
std::size_t extensionDot(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

}  // namespace

OutputFile::OutputFile(std::string path) : finalPath_(std::move(path)) {
    const std::size_t slash = finalPath_.find_last_of('/');
    directory_ = slash == std::string::npos ? "" : finalPath_.substr(0, slash + 1);
    const std::string name = finalPath_.substr(directory_.size());
    const std::size_t dot = extensionDot(name);
    finalStem_ = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    // The whole final name goes into the stem, so that outputs of one run never share a stem.
    temporaryStem_ = "." + name + ".kestrava-tmp-" + std::to_string(getpid());
    temporaryPath_ = directory_ + temporaryStem_ + extension;
}

OutputFile::~OutputFile() {
    if (committed_) return;
    for (const std::string& entry : temporaryEntries()) std::remove((directory_ + entry).c_str());
}

std::vector<std::string> OutputFile::temporaryEntries() const {
    std::vector<std::string> entries;
    std::error_code error;
    const std::filesystem::path directory = directory_.empty() ? "." : directory_;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        const bool sameStem =
            name.compare(0, temporaryStem_.size(), temporaryStem_) == 0 &&
            (name.size() == temporaryStem_.size() || name[temporaryStem_.size()] == '.');
        if (sameStem) entries.push_back(name);
    }
    return entries;
}

void OutputFile::commit() {
    const std::string mainName = temporaryPath_.substr(directory_.size());
    std::vector<std::string> entries = temporaryEntries();
    if (std::find(entries.begin(), entries.end(), mainName) == entries.end())
        throw RunError("cannot write " + finalPath_ + ": the format wrote no file " +
                       temporaryPath_);
    // Companion files first, the main file last: the final path appears only when complete.
    std::stable_partition(entries.begin(), entries.end(),
                          [&mainName](const std::string& name) { return name != mainName; });
    for (const std::string& entry : entries) {
        const std::string target = directory_ + finalStem_ + entry.substr(temporaryStem_.size());
        if (std::rename((directory_ + entry).c_str(), target.c_str()) != 0)
            throw RunError("cannot write " + finalPath_ + ": cannot rename " + directory_ + entry +
                           " to " + target + ": " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace tq::cpl::msn
