#pragma once

#include <string>

namespace tq::cpl::msn {

/// The open descriptor that `path` names: 0, 1, 2 for /dev/stdin, /dev/stdout, /dev/stderr, N
/// for /dev/fd/N and /proc/self/fd/N; -1 for any other path.
int descriptorOf(const std::string& path);

/// True when the descriptor that `path` names was opened for appending (a shell's ">>"): what
/// is written there goes after what it holds, and it is never truncated.
bool appendingDescriptor(const std::string& path);

}  // namespace tq::cpl::msn
