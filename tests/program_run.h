#pragma once

// Runs the command-line host kestrava-plan in tests: a scratch directory per test, the program
// started with its standard streams in files, stopped when it runs too long.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>

extern char** environ;

namespace tq::cpl::msn::testing {

/// The program under test, built beside the plug-in.
inline const std::string kProgram = std::string(KESTRAVA_PLUGIN_DIR) + "/kestrava-plan";
/// The option that loads the stand-in "Kestrava" driver of tests/data/cli/fake_planner.cpp,
/// whose routes are known (they win over the real plug-in's, loaded after it).
inline const std::string kFakePlugin = "--plugin=" + std::string(KESTRAVA_PLUGIN_DIR) +
                                       "/libkestrava_fake_planner.so:Register_FakeKestrava";
/// Seconds after which a run is stopped: "within seconds", with room for the sanitizer build,
/// which runs several times slower.
inline constexpr double kSecondsPerRun = 60.0;

/// Registers GDAL's drivers once per test program: inputs are made and outputs read back
/// through OGR, as in the program.
class GdalDrivers : public ::testing::Environment {
public:
    void SetUp() override { GDALAllRegister(); }
};
::testing::Environment* const kGdalDrivers = ::testing::AddGlobalTestEnvironment(new GdalDrivers);

/// A fresh directory, removed with everything in it at the end: inputs in "in", standard
/// streams in "io", the outputs alone in "out".
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kestrava-plan-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        EXPECT_FALSE(root_.empty());
        for (const char* sub : {"in", "io", "out"}) std::filesystem::create_directory(root_ / sub);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    /// A path among the inputs.
    std::filesystem::path in(const std::string& name) const { return root_ / "in" / name; }
    /// A path among the standard streams: "out" and "err" hold the last run's.
    std::filesystem::path io(const std::string& name) const { return root_ / "io" / name; }
    /// A path among the outputs.
    std::filesystem::path out(const std::string& name) const { return root_ / "out" / name; }
    /// The names in the output directory.
    std::set<std::string> outputs() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "out"))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path root_;
};

/// A file's whole content; "" when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

/// Replaces a file's content with `bytes`.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

/// How one run of the program ended.
struct ProgramRun {
    int exitCode = -1;      ///< -1 when the program ended by a signal or was stopped
    bool timedOut = false;  ///< stopped after kSecondsPerRun
    double seconds = 0.0;   ///< wall-clock time of the run
    std::string out;        ///< standard output
    std::string err;        ///< standard error, without the run's summary line
    std::string summary;    ///< the summary line at the end of standard error ("" for none)
};

/// Moves the summary line that a completed run prints last ("kestrava-plan: N targets
/// planned, ...") from `run.err` into `run.summary`, so that tests of the messages see only them.
inline void takeSummary(ProgramRun& run) {
    const std::string mark = "kestrava-plan: ";
    const std::size_t end = run.err.size();
    if (end == 0 || run.err[end - 1] != '\n') return;
    const std::size_t begin = run.err.rfind('\n', end - 2);
    const std::size_t lineStart = begin == std::string::npos ? 0 : begin + 1;
    const std::string line = run.err.substr(lineStart, end - 1 - lineStart);
    if (line.compare(0, mark.size(), mark) != 0 || line.find(" planned, ") == std::string::npos)
        return;
    run.summary = line;
    run.err.erase(lineStart);
}

/// Runs the program with `arguments`, its standard streams in `dir`; stops it when it runs past
/// kSecondsPerRun.
inline ProgramRun runProgram(std::vector<std::string> arguments, const ScratchDir& dir) {
    using Clock = std::chrono::steady_clock;
    arguments.insert(arguments.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string out = dir.io("out").string(), err = dir.io("err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    ProgramRun run;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << kProgram;
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > std::chrono::duration<double>(kSecondsPerRun)) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = readFile(out);
    run.err = readFile(err);
    takeSummary(run);
    return run;
}

/// The number of newline characters in `text`.
inline int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace tq::cpl::msn::testing
