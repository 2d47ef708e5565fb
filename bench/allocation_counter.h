#pragma once

// Counts what the program allocates through the global operator new. The program that links
// allocation_counter.cpp replaces every form of the global operator new and delete; the
// replacements forward to malloc and free and tally each request of the calling thread.

#include <cstddef>

namespace tq::cpl::msn::bench {

/// A tally of allocation requests.
struct AllocationTally {
    std::size_t bytes = 0;  ///< bytes requested, summed over the requests
    std::size_t count = 0;  ///< number of requests
};

/// Everything requested through operator new on the calling thread since it started.
AllocationTally allocationsSoFar();

/// What was requested between `before` and `after` (two readings of allocationsSoFar()).
AllocationTally operator-(const AllocationTally& after, const AllocationTally& before);

/// Bytes that malloc currently hands out to the program (all threads), its bookkeeping included.
std::size_t heapBytesInUse();

}  // namespace tq::cpl::msn::bench
