#pragma once

// A fresh temporary directory for one test, removed with everything in it at the end.

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace tq::cpl::msn::testing {

class TempDir {
public:
    /// Makes the directory under the system's temporary directory, named from `prefix`.
    explicit TempDir(const char* prefix = "kestrava-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        root_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        EXPECT_FALSE(root_.empty());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The directory, with a trailing '/'.
    std::string root() const { return root_ + "/"; }
    /// A path inside the directory.
    std::string path(const std::string& name) const { return root() + name; }
    /// Every name below the directory, relative to it.
    std::set<std::string> names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_))
            names.insert(std::filesystem::relative(entry.path(), root_).string());
        return names;
    }

private:
    std::string root_;
};

}  // namespace tq::cpl::msn::testing
