// Memory start-up and shut-down, in a process of their own: the steps must
// run in order, from a process in which nothing has started memory yet.
#include "memory/allocator.h"
#include "memory/system_heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sk {
namespace {

BlockOwner* ownerOf(const void* block) {
    return *reinterpret_cast<BlockOwner* const*>(static_cast<const char*>(block) - 4);
}

void ignoreReport(const char*) {}

TEST(MemoryLifecycle, FromFirstUseThroughStartUpToShutDown) {
    // Before start-up: tags resolve to null, the SystemHeap serves.
    ASSERT_FALSE(isMemoryActive());
    EXPECT_EQ(lookupTag("before_start"), nullptr);
    void* early = allocateZeroed(48);
    ASSERT_NE(early, nullptr);
    SystemHeap* firstHeap = systemHeap();
    EXPECT_EQ(ownerOf(early), firstHeap);
    EXPECT_EQ(allocator().defaultHeap(), firstHeap);

    // Start-up: an executable, the registry resolver, callbacks cleared.
    setMemoryCallbacks(&ignoreReport, 5, nullptr);
    initMemory(16, 8, 1);
    EXPECT_TRUE(isMemoryActive());
    EXPECT_FALSE(isDllMode());
    ReportCallback report = &ignoreReport;
    getMemoryCallbacks(&report, nullptr, nullptr);
    EXPECT_EQ(report, nullptr);
    AllocationTag* tag = lookupTag("  after_start.cpp");
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(tag->tagName(), "after_start");
    EXPECT_EQ(lookupTag("after_start"), tag);
    AllocationTag* templateTag = lookupTag("Holder<class Foo *>", 1);
    ASSERT_NE(templateTag, nullptr);
    EXPECT_STREQ(templateTag->tagName(), "Foo");

    // A second start-up changes nothing.
    Heap* heapAfterStart = allocator().defaultHeap();
    initMemory(16, 8, 1);
    EXPECT_EQ(allocator().defaultHeap(), heapAfterStart);

    // The early block still goes back to the heap that made it.
    const int32_t blocks = firstHeap->blockCount();
    EXPECT_TRUE(releaseBlock(early));
    EXPECT_EQ(firstHeap->blockCount(), blocks - 1);

    // Shut-down without final: allocation still works, releases are ignored.
    void* live = allocate(40, nullptr, tag, false);
    shutdownMemory(/*releaseDefault=*/false, /*final=*/false);
    EXPECT_FALSE(isMemoryActive());
    void* late = allocate(64, nullptr, nullptr, true);
    ASSERT_NE(late, nullptr);
    std::memset(late, 1, 64);
    EXPECT_NE(allocator().defaultHeap(), nullptr);
    EXPECT_FALSE(releaseBlock(late));
    EXPECT_FALSE(releaseBlock(live));
    EXPECT_EQ(blockSize(late), 0u);

    // Start again, then shut down for good: the allocator is made afresh on
    // the next use, and releases stay ignored for the rest of the process.
    initMemory(16, 8, 1);
    EXPECT_TRUE(isMemoryActive());
    EXPECT_TRUE(releaseBlock(late));
    shutdownMemory(/*releaseDefault=*/true, /*final=*/true);
    EXPECT_FALSE(isMemoryActive());
    void* fresh = allocateZeroed(16);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ownerOf(fresh), systemHeap());
    EXPECT_EQ(lookupTag("after_final"), nullptr);
    EXPECT_EQ(systemHeap()->blockCount(), 1);
    EXPECT_FALSE(releaseBlock(fresh));
}

}  // namespace
}  // namespace sk
