// Replays inputs through the fuzz target without libFuzzer: every regular file of every
// directory named on the command line (a file named directly is replayed too), in name order.
// A finding aborts the program; otherwise it prints how many inputs ran and exits 0.
// Exits 2 when an argument cannot be read or nothing was found to replay.
//
// An input must also run within seconds and modest memory: one that runs for more than
// kSecondsPerInput is killed by an alarm, and one that takes the peak memory of the process past
// kMaxMegabytes is a finding. Without AddressSanitizer the address space is limited as well, so
// that a runaway input cannot exhaust the machine; with it, its hard RSS limit does that.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRAVA_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRAVA_REPLAY_ASAN 1
#endif
#endif

#ifdef KESTRAVA_REPLAY_ASAN
// AddressSanitizer stops the process when its resident memory passes this many megabytes.
extern "C" const char* __asan_default_options() { return "hard_rss_limit_mb=1024"; }
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

constexpr unsigned kSecondsPerInput = 30;
constexpr long kMaxMegabytes = 1024;
constexpr rlim_t kAddressSpaceBytes = rlim_t{3} << 30;

void limitAddressSpace() {
#ifndef KESTRAVA_REPLAY_ASAN
    const rlimit limit{kAddressSpaceBytes, kAddressSpaceBytes};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

long peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// The files named by `argument`: itself when it is a file, its regular files when a directory.
bool collectInputs(const fs::path& argument, std::vector<fs::path>& inputs) {
    std::error_code error;
    if (fs::is_regular_file(argument, error)) {
        inputs.push_back(argument);
        return true;
    }
    if (!fs::is_directory(argument, error)) return false;
    for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    return !error;
}

bool readBytes(const fs::path& file, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    limitAddressSpace();
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collectInputs(argv[i], inputs)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR_OR_FILE...: no input to replay\n", argv[0]);
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());

    std::vector<std::uint8_t> bytes;
    for (const fs::path& input : inputs) {
        if (!readBytes(input, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", input.c_str());
            return 2;
        }
        // Named first, so that the input of a finding (which aborts) is the last one shown.
        std::printf("replaying %s\n", input.c_str());
        std::fflush(stdout);
        alarm(kSecondsPerInput);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
        if (peakMegabytes() > kMaxMegabytes) {
            std::fprintf(stderr, "kestrava fuzz finding: %s took the process to %ld MB\n",
                         input.c_str(), peakMegabytes());
            return 1;
        }
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
