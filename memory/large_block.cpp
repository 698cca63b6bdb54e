#include "memory/large_block.h"

#include "memory/allocator.h"
#include "memory/virtual_memory.h"

#include <windows.h>

#include <cstddef>

namespace sk {

namespace {

// The owner of large blocks: each is a region of its own, its first 16
// bytes a header (the size, then the owner word just before the block).
class LargeBlockOwner final : public BlockOwner {
public:
    static constexpr uint32_t kHeader = 16;

    constexpr LargeBlockOwner() noexcept = default;

    void* allocate(uint32_t size, uint32_t, const char*, int32_t, AllocationTag*) override {
        if (size > UINT32_MAX - kHeader - 4096)
            return nullptr;
        auto* region = static_cast<char*>(
            virtualAlloc(nullptr, size + kHeader, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (region == nullptr)
            return nullptr;
        auto* words = reinterpret_cast<uint32_t*>(region + kHeader) - 2;
        words[0] = size;
        reinterpret_cast<BlockOwner**>(region + kHeader)[-1] = this;
        ::InterlockedIncrement(reinterpret_cast<volatile LONG*>(&blocks_));
        return region + kHeader;
    }
    void release(void* headerWord) override {
        char* region = static_cast<char*>(headerWord) + 4 - kHeader;
        // A second release of the same block then finds a null owner word.
        *static_cast<BlockOwner**>(headerWord) = nullptr;
        ::InterlockedDecrement(reinterpret_cast<volatile LONG*>(&blocks_));
        ::VirtualFree(region, 0, MEM_RELEASE);
    }
    uint32_t blockSize(const void* block) override { return static_cast<const uint32_t*>(block)[-2]; }
    void report() override { memoryReport("large blocks: %ld", static_cast<long>(blocks_)); }

private:
    LONG blocks_ = 0;  // in use, changed through Interlocked calls
};
static_assert(LargeBlockOwner::kHeader % 16 == 0, "large blocks stay 16-byte aligned");

// Constant-initialised, lives for the process: its blocks may outlive any
// module's shut-down.
constinit LargeBlockOwner g_largeBlocks;

}  // namespace

void* tryAllocateLarge(uint32_t size) noexcept { return g_largeBlocks.allocate(size, 0, nullptr, 0, nullptr); }

void* tryAllocateForData(uint32_t size) {
    if (size < kLargeBlockThreshold)
        return allocate(size, nullptr, nullptr, /*zeroFill=*/true);
    return tryAllocateLarge(size);
}

}  // namespace sk
