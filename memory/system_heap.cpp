#include "memory/system_heap.h"

#include <new>

namespace sk {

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

// Stores a zero into every page of [data, data + size), which is zero
// already.
void touchPages(char* data, uint32_t size) noexcept {
    constexpr uintptr_t kPage = 4096;
    if (size == 0)
        return;
    char* const end = data + size;
    for (char* page = data; page < end;
         page = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(page) | (kPage - 1)) + 1))
        *reinterpret_cast<volatile char*>(page) = 0;
}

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
    void* memory = ::LocalAlloc(LPTR, sizeof(SystemHeap));
    return memory != nullptr ? new (memory) SystemHeap() : nullptr;
}

void SystemHeap::destroy(SystemHeap* heap) noexcept {
    if (heap == nullptr)
        return;
    heap->~SystemHeap();
    ::LocalFree(heap);
}

void* SystemHeap::allocate(uint32_t size, uint32_t, const char*, int32_t, AllocationTag*) {
    // A size whose header would wrap cannot be served: treat it as exhaustion
    // rather than hand out a block smaller than asked.
    if (size > UINT32_MAX - kHeaderSize)
        fatalOutOfMemory(size);
    const uint32_t total = size + kHeaderSize;

    void* memory = g_localAlloc(LPTR, total);
    for (int k = 1; memory == nullptr && k <= kRetries; ++k) {
        if (LowMemoryCallback onLowMemory = lowMemoryCallback())
            onLowMemory(total);
        ::Sleep(static_cast<DWORD>(k));
        memory = g_localAlloc(LPTR, total);
    }
    if (memory == nullptr)
        fatalOutOfMemory(size);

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
    // LPTR has already zero-filled the data; a large block, though, is
    // fresh memory whose pages are not mapped yet. One store per page maps
    // each for writing at once: Wine's file reads probe a destination by
    // reading and then writing every page, which costs two faults per page
    // of such a block (a read into 50 MB of it took 113 ms instead of 69 ms
    // with the pages stored to first), and every other first use writes the
    // page anyway.
    touchPages(reinterpret_cast<char*>(header + 1), size);
    return header + 1;
}

void SystemHeap::release(void* headerWord) {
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
        ScopedLock guard(lock_);
        blocks = blockCount_;
        current = currentBytes_;
        peak = peakBytes_;
    }
    memoryReport("system heap: %ld blocks, %ld bytes in use, peak %ld bytes",
                 static_cast<long>(blocks), static_cast<long>(current), static_cast<long>(peak));
}

}  // namespace sk
