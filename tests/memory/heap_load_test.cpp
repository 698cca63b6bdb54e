// Threads on the default heap, then a full check of its bins and of the
// process arena's blocks.
#include "memory/page_arena.h"
#include "memory/size_class_heap.h"
#include "tests/memory/heap_load.h"
#include "tests/memory/heap_test_support.h"

#include <gtest/gtest.h>

namespace sk {
namespace {

TEST(HeapLoadTest, ThreadsSharingBlocksLeaveBinsAndArenaSound) {
    testing::ensureMemoryActive();
    ASSERT_NE(SizeClassHeap::fromHeap(allocator().defaultHeap()), nullptr);

    load::Options options;
    options.threads = 6;
    options.operationsPerThread = 15000;
    const load::Result result = load::run(options);

    EXPECT_EQ(result.operations, 6u * 15000u);
    EXPECT_EQ(result.problems, 0u);
    EXPECT_GT(result.handedOver, 1000u) << "blocks must really change threads";
    EXPECT_FALSE(checkBins(0, SizeClassHeap::kBinCount));
    for (PageArena* arena = pageArena(); arena != nullptr; arena = arena->fallback())
        EXPECT_EQ(arena->checkConsistencyForTesting(), nullptr) << "arena " << arena->number();
}

// The same load with its own heap on a small DLL-mode arena: the arena
// fills, hands large requests to the SystemHeap, and stays sound.
TEST(HeapLoadTest, ASmallDllModeArenaUnderLoadStaysSound) {
    testing::ensureMemoryActive();
    testing::TestArena arena(0x100000, /*dllMode=*/true);
    SizeClassHeap* heap = SizeClassHeap::create(1, arena.get());
    Allocator& a = allocator();
    Heap* previous = a.defaultHeap();
    a.setDefaultHeap(heap);

    load::Options options;
    options.threads = 4;
    options.operationsPerThread = 8000;
    options.seed = 99;
    const load::Result result = load::run(options);
    a.setDefaultHeap(previous);

    EXPECT_EQ(result.problems, 0u);
    EXPECT_FALSE(heap->findCorruptSlab(0, SizeClassHeap::kBinCount, nullptr));
    EXPECT_EQ(arena->checkConsistencyForTesting(), nullptr);
    SizeClassHeap::destroy(heap);
    EXPECT_EQ(arena->freeBlockCountForTesting(), 1u);
    EXPECT_EQ(arena->blockCountForTesting(), 1u) << "everything came back";
}

}  // namespace
}  // namespace sk
