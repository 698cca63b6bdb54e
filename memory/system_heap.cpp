/*
 * Serves blocks straight from LocalAlloc and keeps a count, a byte total and a peak for them. The
 * retrying and the non-retrying request both end in one shared step, which fills in the header,
 * books the block and answers the address 12 bytes in. Release works back from the owner word to
 * the header, takes the same total off the books and frees the block. The low-memory callback also
 * runs with the lock free, so one that releases blocks of this heap finds the lock available.
 */
#include "memory/system_heap.h"

#include <new>

namespace sk {

// A friend of SystemHeap, because the offsetof checks name its private fields.
struct SystemHeapLayout {
    static_assert(sizeof(void*) == 4, "32-bit layout");
    static_assert(offsetof(SystemHeap, listHead_) == 4, "list head follows the virtual table");
    static_assert(offsetof(SystemHeap, blockCount_) == 16, "SystemHeap field order");
    static_assert(offsetof(SystemHeap, currentBytes_) == 20, "SystemHeap field order");
    static_assert(offsetof(SystemHeap, peakBytes_) == 24, "SystemHeap field order");
    static_assert(offsetof(SystemHeap, lock_) == 28, "SystemHeap field order");
};

namespace {

LocalAllocFunction g_localAlloc = &::LocalAlloc;

}  // namespace

LocalAllocFunction setLocalAllocForTesting(LocalAllocFunction function) noexcept {
    LocalAllocFunction previous = g_localAlloc;
    g_localAlloc = function != nullptr ? function : &::LocalAlloc;
    return previous;
}

SystemHeap::SystemHeap() noexcept
    : listHead_{}, blockCount_(0), currentBytes_(0), peakBytes_(0), lock_(127) {}

SystemHeap::~SystemHeap() = default;

SystemHeap* SystemHeap::create() noexcept {
    // Calls LocalAlloc directly, so a function set for testing does not make this fail.
    void* memory = ::LocalAlloc(LPTR, sizeof(SystemHeap));
    return memory != nullptr ? new (memory) SystemHeap() : nullptr;
}

void SystemHeap::destroy(SystemHeap* heap) noexcept {
    if (heap == nullptr)
        return;
    // Placement new built the object in LocalAlloc memory, so the destructor is called by hand and
    // the memory goes back through LocalFree, not delete.
    heap->~SystemHeap();
    ::LocalFree(heap);
}

void* SystemHeap::allocate(uint32_t size, uint32_t, const char*, int32_t, AllocationTag*) {
    // A size whose header would wrap cannot be served: treat it as exhaustion
    // rather than hand out a block smaller than asked.
    if (size > UINT32_MAX - kHeaderSize)
        fatalOutOfMemory(size);
    // The largest size let through, 4294967283, gives 4294967295; one more would wrap to 0.
    const uint32_t total = size + kHeaderSize;

    void* memory = g_localAlloc(LPTR, total);
    // Sleeps of 1, 2, 3, 4 and 5 ms make up to six attempts in all. The callback is told the total
    // with the header, the stop only the size asked for.
    for (int k = 1; memory == nullptr && k <= kRetries; ++k) {
        if (LowMemoryCallback onLowMemory = lowMemoryCallback())
            onLowMemory(total);
        ::Sleep(static_cast<DWORD>(k));
        memory = g_localAlloc(LPTR, total);
    }
    if (memory == nullptr)
        fatalOutOfMemory(size);
    return adopt(memory, size);
}

void* SystemHeap::tryAllocate(uint32_t size) noexcept {
    if (size > UINT32_MAX - kHeaderSize)
        return nullptr;
    void* memory = g_localAlloc(LPTR, size + kHeaderSize);
    return memory != nullptr ? adopt(memory, size) : nullptr;
}

void* SystemHeap::adopt(void* memory, uint32_t size) noexcept {
    const uint32_t total = size + kHeaderSize;
    auto* header = static_cast<SystemBlockHeader*>(memory);
    header->size = size;
    header->reserved = 0;
    header->owner = this;
    {
        ScopedLock guard(lock_);
        ++blockCount_;
        currentBytes_ += static_cast<int32_t>(total);
        if (currentBytes_ > peakBytes_)
            peakBytes_ = currentBytes_;
    }
    // LPTR has already zero-filled the data.
    return header + 1;
}

void SystemHeap::release(void* headerWord) {
    // `headerWord` is the address of the owner word, 8 bytes into the header: with a header at
    // 0x1000 the data starts at 0x100C and the word is at 0x1008.
    auto* header = reinterpret_cast<SystemBlockHeader*>(static_cast<char*>(headerWord) - 8);
    const uint32_t total = header->size + kHeaderSize;
    // A second release of the same block then finds a null owner word.
    header->owner = nullptr;
    {
        ScopedLock guard(lock_);
        --blockCount_;
        currentBytes_ -= static_cast<int32_t>(total);
    }
    ::LocalFree(header);
}

uint32_t SystemHeap::blockSize(const void* block) {
    return (static_cast<const SystemBlockHeader*>(block) - 1)->size;
}

void SystemHeap::report() {
    int32_t blocks, current, peak;
    {
        // One lock around all three copies makes them figures of the same moment; the report is
        // then written with the lock free.
        ScopedLock guard(lock_);
        blocks = blockCount_;
        current = currentBytes_;
        peak = peakBytes_;
    }
    memoryReport("system heap: %ld blocks, %ld bytes in use, peak %ld bytes",
                 static_cast<long>(blocks), static_cast<long>(current), static_cast<long>(peak));
}

}  // namespace sk
