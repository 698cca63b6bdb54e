/*
 * Checks how SizeClassHeap serves sizes up to 2400 bytes from slabs, arena blocks cut into equal
 * slots, and passes larger ones to its arena. A block's owner word leads to its slab and from
 * there to its bin, so the tests follow slabs between the partial, full and empty lists through
 * the bin counters, and count used arena blocks to see slabs come and go. Most run on a fixture
 * whose heap has the compact setting, which decides the slots per slab. The rest cover destroying
 * a heap with blocks still live, the corruption check, the report and the placement of bins on
 * cache lines.
 */
#include "memory/size_class_heap.h"

#include "memory/page_arena.h"
#include "tests/memory/heap_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sk {
namespace {

using testing::TestArena;
using testing::ownerOf;

// The cast is unchecked: use it only for a small block in use. The owner of a larger block is the
// arena, and a released slot has no owner.
Slab* slabOf(const void* block) { return static_cast<Slab*>(ownerOf(block)); }

// Each slab is one used arena block, and so are the heap object and each block too large for a
// slab. Changes in this count therefore show slabs being opened or given back.
uint32_t usedArenaBlocks(const TestArena& arena) {
    uint32_t used = 0;
    arena->forEachBlockForTesting([&](uint32_t, uint32_t state, uint32_t) {
        used += state == kBlockUsed ? 1 : 0;
    });
    return used;
}

// The heap takes its slabs from arena_, which as a member outlives the destroy call in TearDown.
class SizeClassHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureMemoryActive();
        heap_ = SizeClassHeap::create(/*compact=*/1, arena_.get());
    }
    void TearDown() override {
        // Tests that destroy the heap themselves set heap_ to null, so destroy must accept null
        // here.
        SizeClassHeap::destroy(heap_);
        EXPECT_EQ(arena_->checkConsistencyForTesting(), nullptr);
    }
    void* take(uint32_t size) { return heap_->allocate(size, 0, nullptr, 0, nullptr); }

    TestArena arena_{0x400000};
    SizeClassHeap* heap_ = nullptr;
};

TEST_F(SizeClassHeapTest, SizesMapToClassesEightBytesApart) {
    struct Case {
        uint32_t size;
        int32_t bin;  // -1: the arena
        // What blockSize must report, the size rounded up to 8: 249 gives 256, and 256 / 8 - 1 is
        // bin 31. Size 0 shares bin 0 with 1 to 8, and 2401 is the first size past the last bin.
        uint32_t usable;
    } cases[] = {{0, 0, 8},      {1, 0, 8},      {8, 0, 8},         {9, 1, 16},     {13, 1, 16},
                 {16, 1, 16},    {17, 2, 24},    {248, 30, 248},    {249, 31, 256}, {2392, 298, 2392},
                 {2393, 299, 2400}, {2400, 299, 2400}, {2401, -1, 2408}};
    for (const Case& c : cases) {
        void* block = take(c.size);
        if (c.bin < 0) {
            EXPECT_EQ(ownerOf(block), arena_.get()) << "size " << c.size;
        } else {
            ASSERT_NE(ownerOf(block), arena_.get()) << "size " << c.size;
            EXPECT_EQ(slabOf(block)->bin, &heap_->bin(c.bin)) << "size " << c.size;
            EXPECT_EQ(SizeClassHeap::binIndex(c.size), static_cast<uint32_t>(c.bin));
        }
        // The free function goes through the block's owner, the method below through the heap;
        // both must agree for slots and for arena blocks.
        EXPECT_EQ(blockSize(block), c.usable) << "size " << c.size;
        EXPECT_EQ(heap_->blockSize(block), c.usable) << "size " << c.size;
        EXPECT_TRUE(releaseBlock(block));
    }
}

TEST_F(SizeClassHeapTest, SlotsFollowEachOtherAtTheStrideAndAFullSlabOpensAnother) {
    std::vector<char*> blocks;
    for (int i = 0; i < 16; ++i)
        blocks.push_back(static_cast<char*>(take(8)));
    Slab* first = slabOf(blocks[0]);
    // The slab header takes 24 bytes and the first slot's owner word 4, so the first data byte is
    // at 28.
    EXPECT_EQ(blocks[0], reinterpret_cast<char*>(first) + 24 + 4);
    for (int i = 1; i < 16; ++i) {
        // 8 bytes of data plus the next slot's 4-byte owner word.
        EXPECT_EQ(blocks[i] - blocks[i - 1], 12) << "block " << i;
        EXPECT_EQ(slabOf(blocks[i]), first);
    }
    const SizeClassBin& bin = heap_->bin(0);
    // The sixteenth block uses the last slot, which moves the slab from the partial list to the
    // full one.
    EXPECT_EQ(bin.full.count, 1);
    EXPECT_EQ(bin.partial.count, 0);

    void* seventeenth = take(8);
    EXPECT_NE(slabOf(seventeenth), first);
    EXPECT_EQ(bin.partial.count, 1);
    EXPECT_EQ(bin.full.count, 1);

    // A slot of the full slab freed: the slab is partial again, at the
    // tail of the partial list.
    releaseBlock(blocks[5]);
    EXPECT_EQ(bin.full.count, 0);
    EXPECT_EQ(bin.partial.count, 2);
    EXPECT_EQ(bin.partial.tail, first) << "moved to the tail";
    for (char* b : blocks)
        releaseBlock(b);
    releaseBlock(seventeenth);
}

// Slots per slab and empty slabs kept, by block size, for both settings.
TEST(SizeClassGeometryTest, SlabSizesAndKeepLimitsFollowTheBlockSize) {
    testing::ensureMemoryActive();
    // The slot count and the keep limit change at 256 and at 512 bytes, so each setting is tried
    // on both sides of each border and at the smallest and largest size.
    struct Case {
        uint8_t compact;
        uint32_t size;
        int32_t slots;
        int32_t keep;
    } cases[] = {{1, 8, 16, 4},   {1, 248, 16, 4},  {1, 256, 12, 3}, {1, 504, 12, 3},
                 {1, 512, 4, 1},  {1, 2400, 4, 1},  {0, 8, 32, 4},   {0, 248, 32, 4},
                 {0, 256, 16, 3}, {0, 504, 16, 3},  {0, 512, 8, 2},  {0, 2400, 8, 2}};
    for (const Case& c : cases) {
        TestArena arena(0x800000);
        SizeClassHeap* heap = SizeClassHeap::create(c.compact, arena.get());
        const SizeClassBin& bin = heap->bin(static_cast<int32_t>(SizeClassHeap::binIndex(c.size)));
        std::vector<void*> blocks;
        // Fills exactly keep + 2 slabs, two more than may stay once empty. For compact 1 and size
        // 256 that is 12 * 5 = 60 blocks, and two of the five slabs must go back.
        for (int32_t i = 0; i < c.slots * (c.keep + 2); ++i)
            blocks.push_back(heap->allocate(c.size, 0, nullptr, 0, nullptr));
        const std::string label = "compact " + std::to_string(c.compact) + " size " + std::to_string(c.size);
        EXPECT_EQ(slabOf(blocks[c.slots - 1]), slabOf(blocks[0])) << label;
        // The first block past a full slab must come from a new one.
        EXPECT_NE(slabOf(blocks[c.slots]), slabOf(blocks[0])) << label;
        EXPECT_EQ(bin.full.count, c.keep + 2) << label;
        EXPECT_EQ(bin.stride, static_cast<int32_t>(c.size) + 4) << label;
        EXPECT_EQ(bin.ownerOffset, 0) << label;
        // Emptying every slab keeps only `keep` of them.
        const uint32_t usedBefore = usedArenaBlocks(arena);
        for (void* b : blocks)
            releaseBlock(b);
        EXPECT_EQ(bin.empty.count, c.keep) << label;
        EXPECT_EQ(usedArenaBlocks(arena), usedBefore - 2) << label;
        SizeClassHeap::destroy(heap);
        // Zero includes the heap object, which takes an arena block of its own.
        EXPECT_EQ(usedArenaBlocks(arena), 0u) << label;
    }
}

TEST_F(SizeClassHeapTest, AnEmptiedSlabStaysUntilTheKeepLimitIsPassed) {
    // Five slabs of 16 slots, one more than the keep limit of 4 for this class.
    std::vector<void*> slabs[5];
    for (auto& slab : slabs) {
        for (int i = 0; i < 16; ++i)
            slab.push_back(take(8));
    }
    const SizeClassBin& bin = heap_->bin(0);
    ASSERT_EQ(bin.full.count, 5);
    // Five slabs and the heap object. The count must hold while empty slabs are kept.
    const uint32_t used = usedArenaBlocks(arena_);

    for (void* b : slabs[0])
        releaseBlock(b);
    EXPECT_EQ(bin.empty.count, 1) << "a fully released slab is kept";
    EXPECT_EQ(bin.full.count, 4);
    for (int s = 1; s < 4; ++s) {
        for (void* b : slabs[s])
            releaseBlock(b);
    }
    EXPECT_EQ(bin.empty.count, 4);
    EXPECT_EQ(usedArenaBlocks(arena_), used);
    for (void* b : slabs[4])
        releaseBlock(b);
    EXPECT_EQ(bin.empty.count, 4) << "the fifth empty slab goes back at once";
    EXPECT_EQ(usedArenaBlocks(arena_), used - 1);
}

TEST_F(SizeClassHeapTest, EveryBlockIsZeroFilledIncludingReusedOnes) {
    auto* a = static_cast<unsigned char*>(take(40));
    std::memset(a, 0xCD, 40);
    releaseBlock(a);
    // 33 rounds up to the same 40-byte class, so the request lands on the slot just written.
    auto* again = static_cast<unsigned char*>(take(33));
    ASSERT_EQ(again, a) << "the lowest clear slot is reused";
    // Checks all 40 bytes of the slot, including the 7 past the request.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(again[i], 0u) << i;
    releaseBlock(again);
}

TEST_F(SizeClassHeapTest, TheLowestClearSlotIsTakenFirst) {
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i)
        blocks.push_back(take(100));
    // Released in descending order, so getting slot 2 first shows that position decides and not
    // the order of release.
    releaseBlock(blocks[7]);
    releaseBlock(blocks[2]);
    EXPECT_EQ(take(100), blocks[2]);
    EXPECT_EQ(take(100), blocks[7]);
    for (void* b : blocks)
        releaseBlock(b);
}

TEST_F(SizeClassHeapTest, BadSlotReleasesChangeNothing) {
    std::vector<char*> blocks;
    for (int i = 0; i < 3; ++i)
        blocks.push_back(static_cast<char*>(take(16)));
    Slab* slab = slabOf(blocks[0]);
    releaseBlock(blocks[1]);
    const uint32_t mask = slab->usedMask;
    const uint32_t count = slab->usedCount;
    // Bit i stands for slot i: slots 0 and 2 are in use, slot 1 is clear.
    ASSERT_EQ(mask, 0b101u);

    EXPECT_FALSE(releaseBlock(blocks[1])) << "a released slot has no owner any more";
    // The first slot starts after the 24-byte header. Slab::release takes a slot's start, the
    // address of its owner word, which is 4 bytes before the block.
    char* start = reinterpret_cast<char*>(slab) + 24;
    const int32_t stride = slab->bin->stride;
    // Calling the slab directly skips the owner lookup that already turns this block away in
    // releaseBlock, so the slab's own check of the mask is tested.
    slab->release(start + stride);           // the slot not in use, directly
    slab->release(blocks[0]);                // not a slot start
    slab->release(start + 2);                // inside slot 0
    // Slots 0 to 15 cover 16 * 20 = 320 bytes, so this address is the first one outside.
    slab->release(start + 16 * stride);      // one past the last slot
    slab->release(start + 40 * stride);      // far outside
    slab->release(reinterpret_cast<char*>(slab) + 4);  // inside the header
    EXPECT_EQ(slab->usedMask, mask);
    EXPECT_EQ(slab->usedCount, count);
    EXPECT_EQ(heap_->bin(1).partial.count, 1);
    EXPECT_EQ(ownerOf(blocks[0]), slab) << "slot 0 is untouched";
    releaseBlock(blocks[0]);
    releaseBlock(blocks[2]);
    EXPECT_EQ(heap_->bin(1).empty.count, 1);
}

TEST_F(SizeClassHeapTest, TrimGivesBackEveryEmptySlab) {
    std::vector<void*> blocks;
    for (uint32_t size : {8u, 300u, 1000u, 2400u})
        for (int i = 0; i < 40; ++i)
            blocks.push_back(take(size));
    // The 40 blocks of this class fill two slabs and half of a third. The live block joins the
    // third and keeps it from becoming empty.
    void* live = take(8);
    for (void* b : blocks)
        releaseBlock(b);
    // Taken after the releases, so slabs that went back because of the keep limit are not credited
    // to trim.
    const uint32_t usedBefore = usedArenaBlocks(arena_);
    heap_->trim();
    for (int32_t i = 0; i < SizeClassHeap::kBinCount; ++i)
        ASSERT_EQ(heap_->bin(i).empty.count, 0) << "bin " << i;
    EXPECT_LT(usedArenaBlocks(arena_), usedBefore);
    EXPECT_EQ(heap_->bin(0).partial.count, 1) << "a slab with a live block stays";
    releaseBlock(live);
}

TEST_F(SizeClassHeapTest, TheSlotCheckFindsAWrongOwnerWord) {
    std::vector<void*> blocks;
    for (uint32_t size : {8u, 64u, 640u})
        for (int i = 0; i < 20; ++i)
            blocks.push_back(take(size));
    BinCheckRecord record{};
    // A range covers its first bin but not its last, and the record may be null when only the
    // answer matters.
    EXPECT_FALSE(heap_->findCorruptSlab(0, SizeClassHeap::kBinCount, &record));
    EXPECT_FALSE(heap_->findCorruptSlab(-10, 5000, nullptr)) << "bin range is clamped";

    // Overwrite the owner word of a slot in use in the 64-byte class.
    char* victim = static_cast<char*>(blocks[25]);
    // Looked up before the owner word is overwritten, since slabOf reads that word.
    Slab* slab = slabOf(victim);
    void** word = reinterpret_cast<void**>(victim - 4);
    *word = victim;
    // 64 / 8 - 1 = 7 is the bin with the damage. The two ranges around it must stay silent, and 7
    // to 8 covers only it.
    EXPECT_FALSE(heap_->findCorruptSlab(0, 7, nullptr)) << "bins below the 64-byte class";
    EXPECT_FALSE(heap_->findCorruptSlab(8, 300, nullptr)) << "bins above it";
    ASSERT_TRUE(heap_->findCorruptSlab(7, 8, &record));
    EXPECT_EQ(record.slab, slab);
    EXPECT_EQ(record.slotsPerSlab, 16);
    // A slot of this class is 4 + 64 = 68 bytes. The victim is the sixth block taken from the
    // class, so it sits in slot 5.
    const int victimSlot = static_cast<int>((victim - 4 - (reinterpret_cast<char*>(slab) + 24)) / 68);
    for (int s = 0; s < 16; ++s) {
        EXPECT_EQ(record.slots[s].block, reinterpret_cast<char*>(slab) + 24 + s * 68 + 4);
        // Only a wrong owner word is recorded; the other slots show null.
        EXPECT_EQ(record.slots[s].headerWord, s == victimSlot ? victim : nullptr) << "slot " << s;
    }
    *word = slab;
    // The owner word is back in place by now. That has to happen before the releases below, which
    // find the slab through it.
    EXPECT_FALSE(heap_->findCorruptSlab(0, SizeClassHeap::kBinCount, nullptr));
    for (void* b : blocks)
        releaseBlock(b);
}

TEST_F(SizeClassHeapTest, DestroyGivesEverythingBack) {
    for (uint32_t size : {8u, 100u, 700u, 2400u, 5000u}) {
        std::vector<void*> blocks;
        for (int i = 0; i < 30; ++i)
            blocks.push_back(take(size));
        // Releasing every other block first leaves slabs with gaps before the second pass empties
        // them. The 5000-byte blocks bypass the slabs and go back to the arena directly.
        for (size_t i = 0; i < blocks.size(); i += 2)
            releaseBlock(blocks[i]);
        for (size_t i = 1; i < blocks.size(); i += 2)
            releaseBlock(blocks[i]);
    }
    SizeClassHeap::destroy(heap_);
    heap_ = nullptr;
    EXPECT_EQ(usedArenaBlocks(arena_), 0u);
    EXPECT_EQ(arena_->freeBlockCountForTesting(), 1u);
}

TEST_F(SizeClassHeapTest, ADestroyedHeapKeepsLiveBlocksValidUntilTheyAreReleased) {
    auto* live = static_cast<char*>(take(24));
    auto* other = static_cast<char*>(take(1000));
    // Shares the slab of `live`, so that slab holds both a free and a live slot when the heap is
    // destroyed.
    void* freed = take(24);
    releaseBlock(freed);
    std::memset(live, 0x5A, 24);
    SizeClassHeap::destroy(heap_);
    // Stops TearDown from destroying the heap a second time.
    heap_ = nullptr;
    EXPECT_EQ(usedArenaBlocks(arena_), 3u) << "two live slabs and the heap object";
    EXPECT_EQ(live[23], 0x5A);
    EXPECT_EQ(blockSize(live), 24u);
    EXPECT_TRUE(releaseBlock(live));
    // The slab goes back as soon as its last block does, since a destroyed heap keeps no empty
    // slabs. The heap object stays because the other slab still needs it.
    EXPECT_EQ(usedArenaBlocks(arena_), 2u);
    EXPECT_TRUE(releaseBlock(other));
    EXPECT_EQ(usedArenaBlocks(arena_), 0u) << "the last live block takes the heap with it";
}

TEST_F(SizeClassHeapTest, TheLastLiveBlockReleasedDuringDestroyLeavesTheHeapToDestroy) {
    // One empty slab in every other bin keeps destroy busy giving them back;
    // meanwhile another thread releases the one live block. The heap object
    // must outlive destroy's walk over the bins and still go back once.
    void* live = take(8);
    for (uint32_t size = 16; size <= SizeClassHeap::kLargestSmall; size += 8)
        releaseBlock(take(size));
    // Counts used and free blocks together, so it falls when slabs given back merge with free
    // space beside them.
    const uint32_t before = arena_->blockCountForTesting();
    // Ends the releaser's wait even if it never sees the count fall before destroy is over.
    std::atomic<bool> destroyed{false};
    std::thread releaser([&] {
        // Released once destroy has given back its first slab (or is over).
        while (!destroyed.load() && arena_->blockCountForTesting() >= before)
            std::this_thread::yield();
        EXPECT_TRUE(releaseBlock(live));
    });
    SizeClassHeap::destroy(heap_);
    destroyed.store(true);
    // Joined before the count below, so the live block's release is complete whichever thread
    // finished last.
    releaser.join();
    heap_ = nullptr;
    EXPECT_EQ(usedArenaBlocks(arena_), 0u) << "slabs and the heap object all went back";
}

TEST_F(SizeClassHeapTest, ReportWritesOneLinePerBinAndATotal) {
    // Static because the callback is a plain function pointer, so its lambda can capture nothing.
    // It is cleared because it would keep its lines if the test ran again in the same process.
    static std::vector<std::string> lines;
    lines.clear();
    ReportCallback previous;
    int32_t userValue;
    LowMemoryCallback lowMemory;
    // Saves all three settings, because setting the callback replaces them together.
    getMemoryCallbacks(&previous, &userValue, &lowMemory);
    setMemoryCallbacks([](const char* text) { lines.emplace_back(text); }, userValue, lowMemory);
    void* a = take(8);
    void* b = take(8);
    void* c = take(1000);
    heap_->report();
    // Restored before the assertions: a failing ASSERT returns at once and would leave the test's
    // callback installed.
    setMemoryCallbacks(previous, userValue, lowMemory);

    // One line for each of the 300 bins and the total at the end.
    ASSERT_EQ(lines.size(), 301u);
    // Two of the 16 slots are taken: 14 free slots of 12 bytes make 168.
    EXPECT_NE(lines[0].find("stride 12, 14 free slots in partial slabs, 168 bytes"), std::string::npos)
        << lines[0];
    // 1000 / 8 - 1 = 124. Slabs of this class have 4 slots, so one block leaves 3 free slots of
    // 1004 bytes.
    EXPECT_NE(lines[124].find("stride 1004, 3 free slots in partial slabs, 3012 bytes"),
              std::string::npos)
        << lines[124];
    EXPECT_NE(lines[1].find("0 free slots"), std::string::npos) << lines[1];
    // The sums of both bins: 14 + 3 slots and 168 + 3012 bytes.
    EXPECT_NE(lines[300].find("17 free slots in partial slabs, 3180 bytes"), std::string::npos)
        << lines[300];
    for (void* p : {a, b, c})
        releaseBlock(p);
}

TEST(SizeClassHeapSetUpTest, HeapsAreNumberedInOrderAndCreatedActive) {
    testing::ensureMemoryActive();
    TestArena arena;
    SizeClassHeap* first = SizeClassHeap::create(1, arena.get());
    SizeClassHeap* second = SizeClassHeap::create(0, arena.get());
    EXPECT_EQ(second->serial(), first->serial() + 1);
    EXPECT_TRUE(first->isActive());
    EXPECT_EQ(first->compact(), 1);
    EXPECT_EQ(second->compact(), 0);
    EXPECT_TRUE(arena->contains(first)) << "the heap object lives in the arena";
    for (int32_t i : {0, 1, 150, 299})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&second->bin(i)) % 64, 0u) << "bin " << i << " is line-aligned";
    EXPECT_EQ(SizeClassHeap::fromHeap(first), first);
    // An arena is a heap too, but not of this kind, so the conversion answers null.
    EXPECT_EQ(SizeClassHeap::fromHeap(arena.get()), nullptr);
    SizeClassHeap::destroy(first);
    SizeClassHeap::destroy(second);
    EXPECT_EQ(arena->freeBlockCountForTesting(), 1u);
}

// Threads in neighbouring size classes slow each other down when the line
// one bin locks borders a line another thread touches: an unused line lies
// between each bin's lines and the next bin's, and between the virtual
// table (read by every allocation) and bin 0.
TEST(SizeClassHeapSetUpTest, AnUnusedLineSeparatesEachBinFromItsNeighbours) {
    testing::ensureMemoryActive();
    TestArena arena;
    SizeClassHeap* heap = SizeClassHeap::create(1, arena.get());
    // Numbers the cache line an address falls on, so that distances can be compared in whole
    // lines.
    auto line = [](const void* p) { return reinterpret_cast<uintptr_t>(p) / kCacheLine; };
    // The line of the last byte of `index`, which is taken as the end of a bin's data.
    auto lastLine = [&](const SizeClassBin& bin) {
        return line(reinterpret_cast<const char*>(&bin.index) + sizeof bin.index - 1);
    };
    EXPECT_GE(line(&heap->bin(0).lock), line(heap) + 2) << "virtual table and bin 0";
    for (int32_t i = 0; i + 1 < SizeClassHeap::kBinCount; ++i)
        EXPECT_GE(line(&heap->bin(i + 1).lock), lastLine(heap->bin(i)) + 2) << "bins " << i << " and " << i + 1;
    SizeClassHeap::destroy(heap);
}

}  // namespace
}  // namespace sk
