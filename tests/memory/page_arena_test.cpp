/*
 * Checks how PageArena cuts, merges, commits and gives back blocks by comparing exact offsets,
 * payloads and page states with numbers worked out by hand. The arithmetic rests on two header
 * sizes: a used block has 20 bytes in front of its payload, a free one 24. Many cases share a
 * fixture with a fresh arena, take blocks straight from it and read the layout back as a list;
 * when the test ends, the fixture runs the arena's own consistency check. Other cases build their
 * own arenas, or make VirtualAlloc fail through a hook, to see requests handed on, a smaller
 * reservation accepted or the process exit.
 */
#include "memory/page_arena.h"

#include "memory/system_heap.h"
#include "tests/memory/heap_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sk {
namespace {

using testing::FailingVirtualAlloc;
using testing::TestArena;
using testing::ownerOf;

// Same as TestArena's default page size, so offsets below turn into page numbers: byte 10044 /
// 4096 lies on page 2.
constexpr uint32_t kPage = 4096;

// One block as the arena's walk reports it. A payload means little without its state: the same
// 124-byte stretch reads as 104 when used and as 100 when free, because the free header is 4 bytes
// longer.
struct BlockView {
    uint32_t offset;
    uint32_t state;
    uint32_t payload;
    bool operator==(const BlockView&) const = default;
};

// Copies the layout, so a test can keep it and compare it after the arena has changed. Tests index
// the result by position and count on the walk going upward from offset 0.
std::vector<BlockView> blocksOf(const TestArena& arena) {
    std::vector<BlockView> out;
    arena->forEachBlockForTesting([&](uint32_t offset, uint32_t state, uint32_t payload) {
        out.push_back({offset, state, payload});
    });
    return out;
}

// Text for failure messages. A state other than kBlockUsed prints as free.
std::string describe(const std::vector<BlockView>& blocks) {
    std::string text;
    for (const BlockView& b : blocks)
        text += std::to_string(b.offset) + (b.state == kBlockUsed ? " used " : " free ") +
                std::to_string(b.payload) + "; ";
    return text;
}

// GoogleTest builds a new fixture object for each test, so arena_ starts empty and the first block
// lands at offset 0, which the expected offsets rely on.
class PageArenaTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureMemoryActive(); }
    // The check answers null when it finds nothing wrong. It runs here because arena_, a member,
    // is destroyed only after TearDown.
    void TearDown() override { EXPECT_EQ(arena_->checkConsistencyForTesting(), nullptr); }

    void* take(uint32_t size) { return arena_->allocate(size, 0, nullptr, 0, nullptr); }
    // The arena's release wants the address of the owner word, 4 bytes before the data. This goes
    // to the arena directly, while releaseBlock takes the data pointer and finds the owner itself.
    void give(void* block) { arena_->release(static_cast<char*>(block) - 4); }

    TestArena arena_;
};

TEST_F(PageArenaTest, AFreshArenaIsOneFreeBlockWithOnlyPageZeroCommitted) {
    EXPECT_EQ(arena_->reservedSize(), 0x100000u);
    // 0x100000 bytes less the 24-byte free header leave 1048552.
    EXPECT_EQ(blocksOf(arena_), (std::vector<BlockView>{{0, kBlockFree, 1048552}}));
    EXPECT_EQ(arena_->committedPages(), 1);
    EXPECT_TRUE(arena_->isPageCommitted(0));
    EXPECT_FALSE(arena_->isPageCommitted(1));
    const ArenaStatistics stats = arena_->statistics();
    EXPECT_EQ(stats.chainLength, 1u);
    EXPECT_EQ(stats.committed, kPage);
    EXPECT_EQ(stats.uncommitted, 0x100000u - kPage);
}

TEST_F(PageArenaTest, SmallRequestsRoundUpToEightAndSplitTheFreeBlock) {
    void* one = take(1);
    EXPECT_EQ(arena_.offsetOf(one), 20u);
    EXPECT_EQ(arena_->blockSize(one), 8u);
    EXPECT_EQ(ownerOf(one), arena_.get());
    // With a payload of 0 the block would span only 20 bytes, too few for the 24-byte header it
    // needs once it is free.
    void* none = take(0);
    EXPECT_EQ(arena_->blockSize(none), 8u) << "an empty request still gets room for a free header";
    // Each block spans 20 + 8 = 28 bytes, so the second starts at 28 and the free rest at 56.
    EXPECT_EQ(blocksOf(arena_), (std::vector<BlockView>{{0, kBlockUsed, 8},
                                                         {28, kBlockUsed, 8},
                                                         {56, kBlockFree, 1048552 - 56}}));
}

// A free block of payload 100 between two used blocks, then requests that
// split it or take it whole: a remainder payload below 24 is not kept.
TEST_F(PageArenaTest, ARemainderBelowTwentyFourMakesTheWholeBlockUsed) {
    // The hole spans 20 + 104 = 124 bytes. Request 56 uses 76 and leaves 48, a free header plus a
    // payload of 24, just enough to keep. Request 57 rounds up to 64, uses 84 and leaves 40, a
    // payload of only 16, so the block takes the whole hole and reports 104.
    struct Case {
        uint32_t request;
        bool whole;
        uint32_t payload;
    } cases[] = {{56, false, 56}, {57, true, 104}, {64, true, 104}, {96, true, 104}};
    for (const Case& c : cases) {
        TestArena arena;
        void* hole = arena->allocate(104, 0, nullptr, 0, nullptr);
        // Stays in use so that the released hole cannot merge with the free tail.
        arena->allocate(8, 0, nullptr, 0, nullptr);
        arena->release(static_cast<char*>(hole) - 4);
        ASSERT_EQ(blocksOf(arena)[0], (BlockView{0, kBlockFree, 100}));

        void* block = arena->allocate(c.request, 0, nullptr, 0, nullptr);
        EXPECT_EQ(block, hole) << "best fit takes the hole, request " << c.request;
        EXPECT_EQ(arena->blockSize(block), c.payload) << "request " << c.request;
        const std::vector<BlockView> blocks = blocksOf(arena);
        if (c.whole) {
            // 20 + 104 = 124: the next block is the small one still in use, with no free remainder
            // before it.
            EXPECT_EQ(blocks[1].offset, 124u) << describe(blocks);
            EXPECT_EQ(blocks[1].state, kBlockUsed) << describe(blocks);
        } else {
            // 20 + 56 = 76 is where the remainder's header starts.
            EXPECT_EQ(blocks[1], (BlockView{76, kBlockFree, 24})) << describe(blocks);
        }
        EXPECT_EQ(arena->checkConsistencyForTesting(), nullptr) << "request " << c.request;
    }
}

TEST_F(PageArenaTest, ReleasingThreeNeighboursInAnyOrderLeavesOneFreeBlock) {
    // The orders cover merging with the block before, the block after and both at once: in {0, 2,
    // 1} the middle block goes last and joins free space on either side.
    const int orders[][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}};
    for (const auto& order : orders) {
        TestArena arena;
        void* blocks[3] = {arena->allocate(64, 0, nullptr, 0, nullptr),
                           arena->allocate(128, 0, nullptr, 0, nullptr),
                           arena->allocate(256, 0, nullptr, 0, nullptr)};
        // Keeps the merged block apart from the tail, so its payload can be checked exactly.
        void* guard = arena->allocate(8, 0, nullptr, 0, nullptr);
        for (int i : order)
            arena->release(static_cast<char*>(blocks[i]) - 4);
        // 84 + 148 + 276 bytes of blocks become one block with a 24-byte
        // header: their payloads plus one free and one used header absorbed,
        // less the 4 a used header is shorter than a free one.
        const uint32_t expected = (64 + 128 + 256) + 24 + 20 - 8;
        const std::vector<BlockView> after = blocksOf(arena);
        // The merged block, the guard and the free tail.
        ASSERT_EQ(after.size(), 3u) << describe(after);
        EXPECT_EQ(after[0], (BlockView{0, kBlockFree, expected})) << describe(after);
        EXPECT_EQ(after[1].offset, arena.offsetOf(guard) - 20) << describe(after);
        EXPECT_EQ(arena->checkConsistencyForTesting(), nullptr);
    }
}

TEST_F(PageArenaTest, AReleaseNextToTheTailMergesIntoIt) {
    // Block and tail header reach to byte 5044, so page 1 is committed as well. After the merge
    // the only header is at offset 0, page 1 lies inside the free payload and its memory goes
    // back.
    void* a = take(5000);
    give(a);
    EXPECT_EQ(blocksOf(arena_), (std::vector<BlockView>{{0, kBlockFree, 1048552}}));
    EXPECT_EQ(arena_->committedPages(), 1);
}

TEST_F(PageArenaTest, PagesAreCommittedOnFirstCover) {
    take(10000);  // block 0..10020, remainder header to 10044: pages 0..2
    EXPECT_EQ(arena_->committedPages(), 3);
    EXPECT_TRUE(arena_->isPageCommitted(2));
    EXPECT_FALSE(arena_->isPageCommitted(3));
}

TEST_F(PageArenaTest, FreeingDecommitsOnlyPagesWhollyInsideTheFreePayload) {
    take(8);                        // block at 0, 28 bytes
    void* big = take(20 * 1024);    // block at 28, data 48 .. 20528
    void* after = take(8);          // header at 20528, on page 5
    ASSERT_EQ(arena_.offsetOf(after), 20548u);
    for (uint32_t page = 0; page <= 5; ++page)
        ASSERT_TRUE(arena_->isPageCommitted(page)) << page;
    const int32_t before = arena_->committedPages();

    give(big);  // free payload 52 .. 20528
    // Pages 1 to 4, bytes 4096 to 20480, lie wholly inside the free payload. Page 0 holds the free
    // header and page 5 the header of `after`.
    for (uint32_t page = 0; page <= 5; ++page)
        EXPECT_EQ(arena_->isPageCommitted(page), page == 0 || page == 5) << "page " << page;
    EXPECT_EQ(arena_->committedPages(), before - 4);

    // The same space again (whole block: free 20476, request 20472) commits
    // the pages again and comes back zero-filled.
    auto* again = static_cast<unsigned char*>(take(20472));
    // The request uses 20492 of the hole's 20500 bytes. The 8 left cannot hold a free header, so
    // the block takes the whole hole and reaches the same pages as before.
    EXPECT_EQ(again, big);
    for (uint32_t page = 0; page <= 5; ++page)
        EXPECT_TRUE(arena_->isPageCommitted(page)) << "page " << page;
    EXPECT_EQ(arena_->committedPages(), before);
    // A step of 97 is far below the page size, so each page is sampled many times.
    for (uint32_t i = 0; i < 20472; i += 97)
        ASSERT_EQ(again[i], 0u) << i;
}

TEST_F(PageArenaTest, APageHoldingAHeaderStaysCommitted) {
    // A block whose payload ends just after a page boundary: the page with
    // the next header stays, and so does the page with the freed block's
    // own header.
    take(4096 - 20 - 20);             // block at 0, next header at 4076
    // The used header ends exactly at 4096, but the free header that replaces it is 4 bytes longer
    // and reaches 4100, into page 1. The data ends at 12288, where page 3 starts, so only page 2
    // lies wholly inside the free payload.
    void* middle = take(8192);        // header 4076 .. 4096 crosses into page 1
    take(8);
    give(middle);
    EXPECT_TRUE(arena_->isPageCommitted(0));
    EXPECT_TRUE(arena_->isPageCommitted(1)) << "holds the end of the free header";
    EXPECT_FALSE(arena_->isPageCommitted(2));
    EXPECT_TRUE(arena_->isPageCommitted(3)) << "holds the next block's header";
}

TEST_F(PageArenaTest, AmongEqualFreeBlocksTheLastFreedIsReusedFirst) {
    void* x = take(64);
    take(8);
    void* y = take(64);
    take(8);
    give(x);
    give(y);
    // Each hole spans 84 bytes. A request of 40 uses 60, and the 24 left have no room for a
    // payload, so it takes the hole whole and the next request must go to the other one.
    EXPECT_EQ(take(40), y);
    EXPECT_EQ(take(40), x);
}

TEST_F(PageArenaTest, EveryBlockIsZeroFilledEvenWhenReused) {
    auto* first = static_cast<unsigned char*>(take(3000));
    std::memset(first, 0xAB, 3000);
    take(8);
    give(first);
    // Best fit prefers the 3020-byte hole to the large tail, so this block lies over the bytes
    // just written.
    auto* again = static_cast<unsigned char*>(take(2000));
    ASSERT_EQ(again, first);
    for (uint32_t i = 0; i < arena_->blockSize(again); ++i)
        ASSERT_EQ(again[i], 0u) << i;
}

// Reused space mixes pages that stayed committed (old data) with pages
// committed afresh; all of it must come back zero.
TEST_F(PageArenaTest, ReusedSpaceIsZeroOnKeptAndFreshPagesAlike) {
    take(8);
    auto* big = static_cast<unsigned char*>(take(40000));
    take(8);
    // The first request takes the hole whole, the later ones split it. The remainder merges back
    // on the next release, so each round starts from the same free payload of 39996.
    for (uint32_t request : {39992u, 20000u, 4000u, 39000u}) {
        // Dirties the full block, which can be larger than the request: 39992 yields 40000.
        std::memset(big, 0xAB, arena_->blockSize(big));
        give(big);
        auto* again = static_cast<unsigned char*>(take(request));
        ASSERT_EQ(again, big) << "request " << request;
        const uint32_t size = arena_->blockSize(again);
        ASSERT_GE(size, request);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(again[i], 0u) << "request " << request << " byte " << i;
        big = again;
    }
}

TEST_F(PageArenaTest, BadReleasesChangeNothing) {
    void* a = take(64);
    auto* b = static_cast<char*>(take(400));
    take(8);
    give(a);
    const std::vector<BlockView> before = blocksOf(arena_);

    give(a);  // a second release of a free block
    // A fake used header inside b's payload, naming the arena.
    auto* fake = reinterpret_cast<ArenaBlock*>(b + 100);
    // The fields are filled in so that the header looks plausible on its own, with `next` inside
    // b's payload and `prev` at b's real header. The arena must not take the block's own words as
    // proof.
    fake->state = kBlockUsed;
    fake->owner = arena_.get();
    fake->usedPayload = 40;
    fake->next = reinterpret_cast<ArenaBlock*>(b + 160);
    fake->prev = reinterpret_cast<ArenaBlock*>(b - 20);
    arena_->release(&fake->owner);
    arena_->release(b + 1);                                 // misaligned
    arena_->release(const_cast<char*>(arena_->base()) - 4);  // before the range
    arena_->release(const_cast<char*>(arena_->base()) + 0x200000);  // past it
    EXPECT_EQ(blocksOf(arena_), before);
    // The freed block's owner word still leads to the arena. True therefore means that an owner
    // was found, not that something was freed.
    EXPECT_EQ(releaseBlock(a), true) << "reaches the arena, which ignores it";
    EXPECT_EQ(blocksOf(arena_), before);
}

TEST_F(PageArenaTest, ADoubleReleaseIntoDecommittedSpaceIsIgnored) {
    void* p = take(20 * 1024);
    void* x = take(8);
    void* q = take(20 * 1024);
    take(8);
    releaseBlock(p);
    releaseBlock(q);
    releaseBlock(x);  // merges p, x and q: x's header lands mid-free-space
    // x has its header at 20500 and its data at 20520, on page 5. While x was in use its header
    // kept that page committed; after the merge the page lies wholly inside free payload.
    ASSERT_FALSE(arena_->isPageCommitted(arena_.offsetOf(x) / kPage));
    // The owner word at x - 4 is now on a page without memory. The lookup must answer false, and
    // blockSize 0, instead of faulting on the read.
    EXPECT_FALSE(releaseBlock(x));
    EXPECT_EQ(blockSize(x), 0u);
}

TEST_F(PageArenaTest, RequestsTheArenaCannotHoldGoToTheFallbackThenTheSystemHeap) {
    // Each arena of 64 KiB has room for one block of 40020 bytes but not for two, so a, b and c
    // end up in three different places.
    TestArena first(0x10000);
    TestArena second(0x10000);
    first->setFallback(second.get());
    void* a = first->allocate(40000, 0, nullptr, 0, nullptr);
    void* b = first->allocate(40000, 0, nullptr, 0, nullptr);
    void* c = first->allocate(40000, 0, nullptr, 0, nullptr);
    EXPECT_EQ(ownerOf(a), first.get());
    EXPECT_EQ(ownerOf(b), second.get());
    EXPECT_EQ(ownerOf(c), systemHeap());
    EXPECT_GE(blockSize(c), 40000u);
    const ArenaStatistics stats = first->statistics();
    EXPECT_EQ(stats.chainLength, 2u);
    EXPECT_EQ(stats.reserved, 0x20000u);
    for (void* p : {a, b, c})
        EXPECT_TRUE(releaseBlock(p));
    // A single free block shows that the space merged back completely.
    EXPECT_EQ(first->freeBlockCountForTesting(), 1u);
    EXPECT_EQ(second->freeBlockCountForTesting(), 1u);
}

TEST_F(PageArenaTest, ACommitFailureLeavesTheBlockFreeAndHandsTheRequestOn) {
    const std::vector<BlockView> before = blocksOf(arena_);
    // The range spans the whole arena, so a commit of any of its pages is refused while other
    // VirtualAlloc calls go through.
    FailingVirtualAlloc::commitFrom = arena_->base();
    FailingVirtualAlloc::commitTo = arena_->base() + arena_->reservedSize();
    // Declared outside the scope below so that the hook is gone before the block is released.
    void* block;
    {
        FailingVirtualAlloc failing(&FailingVirtualAlloc::commitsInRange);
        block = take(10000);
    }
    EXPECT_EQ(ownerOf(block), systemHeap());
    EXPECT_EQ(blocksOf(arena_), before);
    // Only page 0 remains: the failed attempt must not count pages it did not get.
    EXPECT_EQ(arena_->committedPages(), 1);
    releaseBlock(block);
}

TEST_F(PageArenaTest, ASizeTooLargeForAnyArenaGoesToTheSystemHeap) {
    // The payload alone is as large as the whole reservation, which leaves no room for a header.
    void* block = take(0x100000);
    EXPECT_EQ(ownerOf(block), systemHeap());
    releaseBlock(block);
    EXPECT_EQ(arena_->freeBlockCountForTesting(), 1u);
}

TEST(PageArenaModeTest, DllModeSendsRequestsOver64KiBToTheSystemHeap) {
    testing::ensureMemoryActive();
    TestArena arena(0x100000, /*dllMode=*/true);
    // One byte over the limit goes elsewhere although the empty arena has room; exactly 65536
    // still stays.
    void* large = arena->allocate(65537, 0, nullptr, 0, nullptr);
    void* fits = arena->allocate(65536, 0, nullptr, 0, nullptr);
    EXPECT_EQ(ownerOf(large), systemHeap());
    EXPECT_EQ(ownerOf(fits), arena.get());
    releaseBlock(large);
    releaseBlock(fits);
    EXPECT_EQ(arena->checkConsistencyForTesting(), nullptr);
}

TEST(PageArenaModeTest, ADllProcessGetsOneArenaOfOneMebibyte) {
    PageArena* arena = PageArena::createProcessArenasForTesting(/*dllMode=*/true);
    EXPECT_EQ(arena->reservedSize(), 0x100000u);
    EXPECT_EQ(arena->pageSize(), kPage);
    EXPECT_TRUE(arena->dllMode());
    EXPECT_EQ(arena->fallback(), nullptr);
    PageArena::destroyProcessArenasForTesting(arena);
}

TEST(PageArenaModeTest, AnExecutableGetsALargeArenaWithAFallback) {
    // This test program is an executable, so its process arena is the
    // executable-mode chain.
    PageArena* arena = pageArena();
    EXPECT_FALSE(arena->dllMode());
    // 768 MiB, with a fallback of half that size, 384 MiB.
    EXPECT_EQ(arena->reservedSize(), 0x30000000u);
    ASSERT_NE(arena->fallback(), nullptr);
    EXPECT_EQ(arena->fallback()->reservedSize(), 0x18000000u);
    EXPECT_EQ(arena->fallback()->fallback(), nullptr);
    EXPECT_EQ(arena->statistics().chainLength, 2u);
    EXPECT_EQ(existingPageArena(), arena);
}

TEST(PageArenaModeTest, ALargePageArenaReservesInOneCall) {
    testing::ensureMemoryActive();
    TestArena arena(0x200000, false, 0x10000);
    EXPECT_EQ(arena->reservedSize(), 0x200000u);
    EXPECT_EQ(arena->pageCount(), 32u);
    void* block = arena->allocate(70000, 0, nullptr, 0, nullptr);
    // 20 + 70000 bytes and the next free header end at 70044, past the first 64 KiB page and
    // within the second.
    EXPECT_EQ(arena->committedPages(), 2);
    arena->release(static_cast<char*>(block) - 4);
    EXPECT_EQ(arena->checkConsistencyForTesting(), nullptr);
}

// 0xF0000 is 960 KiB. The comparison is strict, so a reservation of exactly that size still goes
// through.
bool reservationsOver960KiB(void*, SIZE_T bytes, DWORD type) {
    return (type & MEM_RESERVE) != 0 && bytes > 0xF0000;
}

TEST(PageArenaModeTest, TheRegionSearchSettlesForWhatItCanReserve) {
    PageArena* arena;
    {
        FailingVirtualAlloc failing(&reservationsOver960KiB);
        // The third argument is the smallest acceptable reservation. 64 KiB here lets the arena
        // settle for 960 KiB when 1 MiB is refused.
        arena = PageArena::create(0x100000, kPage, 0x10000, false);
    }
    EXPECT_EQ(arena->reservedSize(), 0xF0000u);
    EXPECT_EQ(arena->freeBlockCountForTesting(), 1u);
    uint32_t payload = 0;
    // There is one block, so the payload captured last is the payload of the whole arena.
    arena->forEachBlockForTesting([&](uint32_t, uint32_t, uint32_t p) { payload = p; });
    EXPECT_EQ(payload, 0xF0000u - 24);
    PageArena::destroy(arena);
}

// Refuses reservations of every size, so asking for less does not help.
bool everyReservation(void*, SIZE_T, DWORD type) { return (type & MEM_RESERVE) != 0; }
// Recognises the node pool's request by its shape: no address, exactly one region's size, and a
// commit.
bool everyNodeRegion(void* address, SIZE_T bytes, DWORD type) {
    return address == nullptr && bytes == NodePool::kRegionBytes && (type & MEM_COMMIT) != 0;
}

using PageArenaDeathTest = PageArenaTest;

// EXPECT_EXIT runs the block in a child process, so neither the hook nor the exit touches the test
// process itself.
TEST_F(PageArenaDeathTest, NoReservationAtAllStopsTheProcess) {
    EXPECT_EXIT(
        {
            FailingVirtualAlloc failing(&everyReservation);
            PageArena::create(0x40000, kPage, 0x40000, false);
        },
        ::testing::ExitedWithCode(kOutOfMemoryExitCode), "out of memory");
}

// The same refusal that the region search survives, but with the minimum raised to 1 MiB: the 960
// KiB on offer are too few.
TEST_F(PageArenaDeathTest, AReservationBelowTheMinimumStopsTheProcess) {
    EXPECT_EXIT(
        {
            FailingVirtualAlloc failing(&reservationsOver960KiB);
            PageArena::create(0x100000, kPage, 0x100000, false);
        },
        ::testing::ExitedWithCode(kOutOfMemoryExitCode), "out of memory");
}

// The exit code is the same as for a failed reservation, so the matched text is what ties the exit
// to this request.
TEST_F(PageArenaDeathTest, ANodeRegionThatCannotBeCommittedStopsTheProcess) {
    EXPECT_EXIT(
        {
            FailingVirtualAlloc failing(&everyNodeRegion);
            PageArena::create(0x40000, kPage, 0x40000, false);
        },
        ::testing::ExitedWithCode(kOutOfMemoryExitCode), "96 bytes");
}

}  // namespace
}  // namespace sk
