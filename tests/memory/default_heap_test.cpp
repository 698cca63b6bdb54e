// The process's default heap after initMemory, and the Allocator entry
// points that reach the size-class heap and the page arena.
#include "memory/allocator.h"
#include "memory/page_arena.h"
#include "memory/size_class_heap.h"
#include "memory/system_heap.h"
#include "tests/memory/heap_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace sk {
namespace {

using testing::ownerOf;

// Makes sure before each test that memory is started, because some tests here shut it down. The
// default heap can be replaced along the way, so tests fetch it anew through defaultSizeClassHeap,
// which answers null when the default heap is not a size-class heap.
class DefaultHeapTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureMemoryActive(); }
    static SizeClassHeap* defaultSizeClassHeap() {
        return SizeClassHeap::fromHeap(allocator().defaultHeap());
    }
};

TEST_F(DefaultHeapTest, AfterStartUpSmallBlocksComeFromSlabsAndLargeOnesFromTheArena) {
    SizeClassHeap* heap = defaultSizeClassHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->compact(), 1);
    EXPECT_EQ(heap->arena(), pageArena());
    EXPECT_TRUE(pageArena()->contains(heap)) << "the heap object lives in the arena";

    void* small = allocateZeroed(100);
    void* large = allocateZeroed(5000);
    // A small block's owner word names its slab, not the heap, so the heap is reached through the
    // slab's bin. A large block names the arena directly.
    auto* slab = static_cast<Slab*>(ownerOf(small));
    EXPECT_EQ(slab->bin->heap, heap);
    EXPECT_EQ(ownerOf(large), pageArena());
    EXPECT_TRUE(pageArena()->contains(large));
    // Small sizes are rounded up to a multiple of 8: 100 becomes 104.
    EXPECT_EQ(blockSize(small), 104u);
    // Best fit may hand out a free block whose remainder is too small to
    // split off (earlier tests shape the arena), so the block can be a
    // little larger than asked, never smaller.
    EXPECT_GE(blockSize(large), 5000u);
    EXPECT_LT(blockSize(large), 5000u + 48u);
    EXPECT_TRUE(releaseBlock(small));
    EXPECT_TRUE(releaseBlock(large));
}

TEST_F(DefaultHeapTest, ABlockTakenBeforeStartUpGoesBackToTheSystemHeap) {
    shutdownMemory(/*releaseDefault=*/false, /*final=*/false);
    // With the default heap shut down, this block comes from the system heap. Its release further
    // down must follow the owner word back there, although a new default heap is active by then.
    void* early = allocateZeroed(64);
    SystemHeap* system = systemHeap();
    EXPECT_EQ(ownerOf(early), system);
    const int32_t blocks = system->blockCount();

    initMemory(16, 8, 1);
    ASSERT_NE(defaultSizeClassHeap(), nullptr);
    EXPECT_EQ(systemHeap(), system);
    EXPECT_TRUE(releaseBlock(early));
    EXPECT_EQ(system->blockCount(), blocks - 1);
}

TEST_F(DefaultHeapTest, ShutDownWithReleaseReportsTheArenaAndStartUpMakesAFreshHeap) {
    // Static, because a lambda used as a plain function pointer cannot capture a local. It
    // outlives the test, hence the clear.
    static std::vector<std::string> lines;
    lines.clear();
    SizeClassHeap* before = defaultSizeClassHeap();
    // Copied out now, because the heap object must not be read after the shutdown releases it.
    const int32_t serial = before->serial();
    setMemoryCallbacks([](const char* text) { lines.emplace_back(text); }, 0, nullptr);
    shutdownMemory(/*releaseDefault=*/true, /*final=*/false);
    bool arenaLine = false;
    for (const std::string& line : lines)
        arenaLine = arenaLine || line.find("page arena") != std::string::npos;
    EXPECT_TRUE(arenaLine);
    EXPECT_EQ(SizeClassHeap::fromHeap(allocator().defaultHeap()), nullptr);

    initMemory(16, 8, 1);
    ASSERT_NE(defaultSizeClassHeap(), nullptr);
    EXPECT_GT(defaultSizeClassHeap()->serial(), serial);
}

TEST_F(DefaultHeapTest, TrimHeapsGivesBackTheDefaultHeapsEmptySlabs) {
    void* block = allocateZeroed(2400);
    // Bin 299 serves blocks of (299 + 1) * 8 = 2400 bytes, the size allocated above.
    const SizeClassBin& bin = defaultSizeClassHeap()->bin(299);
    releaseBlock(block);
    EXPECT_GE(bin.empty.count, 1) << "one empty slab is kept";
    trimHeaps();
    EXPECT_EQ(bin.empty.count, 0);
}

TEST_F(DefaultHeapTest, CheckBinsOnASoundHeapAnswersFalse) {
    std::vector<void*> blocks;
    for (uint32_t size = 0; size <= 2400; size += 37)
        blocks.push_back(allocateZeroed(size));
    EXPECT_FALSE(checkBins(0, 300));
    // Bounds outside the real bins, a negative one included, must be tolerated and not reported as
    // damage.
    EXPECT_FALSE(checkBins(-1, 100000));
    for (void* b : blocks)
        releaseBlock(b);
}

void reportToStandardError(const char* text) {
    std::fputs(text, stderr);
    std::fputs(" | ", stderr);
    std::fflush(stderr);
}

using DefaultHeapDeathTest = DefaultHeapTest;

// Overwrites the owner word with the block's own address, so the slot no longer names its slab.
// This happens in a child process, which leaves the parent's heap intact.
TEST_F(DefaultHeapDeathTest, CheckBinsStopsTheProcessOnACorruptedSlotHeader) {
    EXPECT_DEATH(
        {
            setMemoryCallbacks(&reportToStandardError, 0, nullptr);
            auto* block = static_cast<char*>(allocateZeroed(48));
            *reinterpret_cast<void**>(block - 4) = block;
            checkBins(0, 300);
        },
        "corrupted slot header.*slot \\d+: block");
}

// The pattern also fixes the order of the reports: the request, the size classes, their heap, the
// arena, and the system heap last.
TEST_F(DefaultHeapDeathTest, OutOfMemoryReportsTheDefaultHeapTheArenaAndTheSystemHeap) {
    EXPECT_EXIT(
        {
            setMemoryCallbacks(&reportToStandardError, 0, nullptr);
            fatalOutOfMemory(12345);
        },
        ::testing::ExitedWithCode(kOutOfMemoryExitCode),
        "12345 bytes.*size class 0:.*size-class heap.*page arena.*system heap");
}

}  // namespace
}  // namespace sk
