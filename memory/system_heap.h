// The SystemHeap: the heap on LocalAlloc that serves before start-up, after
// shut-down and for requests the page arena cannot take.
//
// Each block is one LocalAlloc(LPTR) of size + 12 bytes: a 12-byte header
// (payload size, a zero word, the owner) and then the data. LocalAlloc and
// LocalFree run outside the heap's lock; the lock guards only the counters.
// Safe on any thread.
#pragma once

#include "memory/allocator.h"
#include "win/critical_section.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// The header in front of every SystemHeap block; `owner` is the owner word
// at B - 4.
struct SystemBlockHeader {
    uint32_t size;      // the size asked for
    uint32_t reserved;  // always 0
    BlockOwner* owner;
};
static_assert(sizeof(SystemBlockHeader) == 12, "SystemHeap block header is 12 bytes");
static_assert(offsetof(SystemBlockHeader, owner) == 8, "owner word sits right before the data");

class SystemHeap final : public Heap {
public:
    // A new heap object in its own LocalAlloc(LPTR) block; null when even
    // that fails.
    static SystemHeap* create() noexcept;
    // Frees the heap object (not its blocks).
    static void destroy(SystemHeap* heap) noexcept;

    // LocalAlloc(size + 12); while it fails, up to five retries, each after
    // the LowMemoryCallback and a growing sleep; then fatalOutOfMemory.
    void* allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                   AllocationTag* tag) override;
    // One LocalAlloc(size + 12), no retry and no stop: null when the block
    // cannot be had. For a buffer whose size a caller chose, where running
    // out is an answer rather than the end of the process.
    void* tryAllocate(uint32_t size) noexcept;
    void release(void* headerWord) override;
    uint32_t blockSize(const void* block) override;
    void report() override;

    int32_t blockCount() const noexcept { return blockCount_; }
    int32_t currentBytes() const noexcept { return currentBytes_; }
    int32_t peakBytes() const noexcept { return peakBytes_; }

    static constexpr uint32_t kHeaderSize = sizeof(SystemBlockHeader);
    static constexpr int kRetries = 5;

private:
    friend struct SystemHeapLayout;
    SystemHeap() noexcept;
    ~SystemHeap();
    // Makes the fresh LocalAlloc block `memory` of `size` + 12 bytes one of
    // this heap's and answers its data.
    void* adopt(void* memory, uint32_t size) noexcept;

    void* listHead_[3];         // head, tail, count: kept for layout, stays empty
    int32_t blockCount_;        // blocks handed out and not yet released
    int32_t currentBytes_;      // bytes of those blocks, headers included
    int32_t peakBytes_;         // the largest currentBytes_ seen
    CriticalSection lock_;      // guards the three counters; spin count 127
};

// The system's source of LocalAlloc blocks; tests replace it to make
// allocation fail. Answers the previous function.
using LocalAllocFunction = HLOCAL(WINAPI*)(UINT flags, SIZE_T bytes);
LocalAllocFunction setLocalAllocForTesting(LocalAllocFunction function) noexcept;

// The process-wide SystemHeap (created with the Allocator).
SystemHeap* systemHeap();

}  // namespace sk
