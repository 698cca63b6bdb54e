// Large blocks that may be refused: memory for data whose size comes from
// outside (an archive entry's stated size), which the caller can answer as
// out of memory instead of stopping the process as the heaps do.
//
// tryAllocateLarge serves a block straight from the system's virtual
// memory (through virtualAlloc of memory/virtual_memory.h, so a test can
// make it fail) and answers null when the address space cannot give it.
// The block carries its owner word like every other block: releaseBlock
// (memory/allocator.h) gives it back. Meant for blocks of a megabyte and
// more; each takes whole pages.
//
// Threads: any; the owner keeps no state besides its counters.
#pragma once

#include <cstdint>

namespace sk {

// The size from which a block for outside data is worth the fallible
// path: below it the heaps' own blocks serve (and are never refused in
// practice).
constexpr uint32_t kLargeBlockThreshold = 1024 * 1024;

// A zero-filled block of `size` bytes, or null when it cannot be had.
void* tryAllocateLarge(uint32_t size) noexcept;

// A block of `size` bytes for outside data: from the heaps below
// kLargeBlockThreshold, else tryAllocateLarge. Zero-filled; null only for
// a large block that cannot be had.
void* tryAllocateForData(uint32_t size);

}  // namespace sk
