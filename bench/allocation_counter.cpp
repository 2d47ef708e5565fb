#include "bench/allocation_counter.h"

#include <cstdlib>
#include <malloc.h>
#include <new>

namespace tq::cpl::msn::bench {
namespace {

// Per thread, so counting needs neither atomics nor locks and costs a couple of additions.
thread_local AllocationTally tally;

void* allocate(std::size_t size) {
    tally.bytes += size;
    ++tally.count;
    // malloc(0) may return null; a request of zero bytes must still give a unique pointer.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    tally.bytes += size;
    ++tally.count;
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* allocateOrThrow(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    void* block = allocateAligned(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

AllocationTally allocationsSoFar() { return tally; }

AllocationTally operator-(const AllocationTally& after, const AllocationTally& before) {
    return {after.bytes - before.bytes, after.count - before.count};
}

std::size_t heapBytesInUse() { return mallinfo2().uordblks; }

}  // namespace tq::cpl::msn::bench

using tq::cpl::msn::bench::allocate;
using tq::cpl::msn::bench::allocateAligned;
using tq::cpl::msn::bench::allocateAlignedOrThrow;
using tq::cpl::msn::bench::allocateOrThrow;

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
    return allocateAligned(size, alignment);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
