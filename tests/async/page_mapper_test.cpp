// PageMapper: what it stores (a zero at each page start of its block,
// nothing outside it), the hand-over to a filler writing behind it, what a
// filler's claim leaves it, and claims once it is stopped or was never
// started.
#include "async/page_mapper.h"

#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace sk {
namespace {

constexpr uint32_t kPage = 4096;

// A region of its own, released with the object.
class Region {
public:
    explicit Region(uint32_t bytes)
        : data_(static_cast<uint8_t*>(::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}
    ~Region() {
        if (data_ != nullptr)
            ::VirtualFree(data_, 0, MEM_RELEASE);
    }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_;
};

uint8_t patternAt(uint32_t i) { return static_cast<uint8_t>((i * 31 + 7) % 251 + 1); }

// Over a region of 0xAA, so that every store shows: the mapper stores a
// zero at its block's first byte and at each page start inside the block,
// and nowhere else, for blocks starting on, just after and just before a
// page start, shorter and longer than one step.
TEST(PageMapper, StoresOnlyAtThePageStartsOfItsBlock) {
    constexpr uint32_t kRegion = 2 * PageMapper::kStep + 8 * kPage;
    Region region(kRegion);
    ASSERT_NE(region.data(), nullptr);
    for (uint32_t start : {kPage, kPage + 16, 2 * kPage - 1}) {
        for (uint32_t length : {1u, kPage, PageMapper::kStep + 1, 2 * PageMapper::kStep + 100}) {
            std::memset(region.data(), 0xAA, kRegion);
            {
                PageMapper mapper(region.data() + start, length);
                ASSERT_TRUE(mapper.start());
                ASSERT_TRUE(mapper.join(sk::testing::kHangLimitMs));
                EXPECT_EQ(mapper.mappedAhead(), length);
            }
            for (uint32_t i = 0; i < kRegion; ++i) {
                const bool inside = i >= start && i < start + length;
                const bool stored = inside && (i == start || i % kPage == 0);
                ASSERT_EQ(region.data()[i], stored ? 0 : 0xAA)
                    << "byte " << i << " of a block at " << start << ", " << length << " bytes";
            }
        }
    }
}

// A filler writing each piece only once claim has answered for it keeps
// every byte it wrote, for pieces smaller than, equal to and larger than
// the mapper's step, in a fresh block whose pages the mapper and the
// filler fault side by side.
TEST(PageMapper, AFillerWritingBehindItsClaimsKeepsEveryByte) {
    constexpr uint32_t kSize = 6 * 1024 * 1024 + 123;
    for (uint32_t piece : {1000u, PageMapper::kStep, 3 * PageMapper::kStep + 5}) {
        Region region(kSize + 16);
        ASSERT_NE(region.data(), nullptr);
        uint8_t* block = region.data() + 16;  // as a large block's data lies
        {
            PageMapper mapper(block, kSize);
            ASSERT_TRUE(mapper.start());
            for (uint32_t done = 0; done < kSize;) {
                const uint32_t n = std::min(piece, kSize - done);
                mapper.claim(done + n);
                for (uint32_t i = done; i < done + n; ++i)
                    block[i] = patternAt(i);
                done += n;
            }
            EXPECT_LE(mapper.mappedAhead(), kSize);
        }
        for (uint32_t i = 0; i < kSize; ++i)
            ASSERT_EQ(block[i], patternAt(i)) << "byte " << i << ", pieces of " << piece;
    }
}

// What a filler has claimed the mapper never touches: with the first half
// claimed before it starts, it stores only into the second half, and with
// all of it claimed, nowhere.
TEST(PageMapper, LeavesWhatAFillerClaimedAlone) {
    constexpr uint32_t kSize = 4 * PageMapper::kStep;
    Region region(kSize);
    ASSERT_NE(region.data(), nullptr);
    for (uint32_t claimed : {kSize / 2 + 100, kSize}) {
        std::memset(region.data(), 0xAA, kSize);
        {
            PageMapper mapper(region.data(), kSize);
            mapper.claim(claimed);
            ASSERT_TRUE(mapper.start());
            ASSERT_TRUE(mapper.join(sk::testing::kHangLimitMs));
            EXPECT_EQ(mapper.mappedAhead(), kSize - claimed);
        }
        for (uint32_t i = 0; i < kSize; ++i) {
            const bool stored = i >= claimed && (i == claimed || i % kPage == 0);
            ASSERT_EQ(region.data()[i], stored ? 0 : 0xAA) << "byte " << i << ", " << claimed << " claimed";
        }
    }
}

// Claims answer at once, whatever they ask for, when the mapper never
// started and once it was asked to stop; a second start is refused.
TEST(PageMapper, ClaimsAnswerWithoutAThreadAndAfterAStop) {
    constexpr uint32_t kSize = 1024 * 1024;
    Region region(kSize);
    ASSERT_NE(region.data(), nullptr);
    {
        PageMapper idle(region.data(), kSize);
        sk::testing::TestThread filler([&] { idle.claim(2 * kSize); });
        EXPECT_TRUE(filler.finishedWithin(sk::testing::kHangLimitMs));
        EXPECT_EQ(idle.mappedAhead(), 0u);
    }
    {
        PageMapper stopped(region.data(), kSize);
        stopped.requestStop();  // before its thread runs: it maps nothing
        ASSERT_TRUE(stopped.start());
        sk::testing::TestThread filler([&] { stopped.claim(kSize); });
        EXPECT_TRUE(filler.finishedWithin(sk::testing::kHangLimitMs));
        ASSERT_TRUE(stopped.join(sk::testing::kHangLimitMs));
        EXPECT_EQ(stopped.mappedAhead(), 0u);
        EXPECT_FALSE(stopped.start());
    }
    for (uint32_t i = 0; i < kSize; ++i)
        ASSERT_EQ(region.data()[i], 0) << "byte " << i;
}

}  // namespace
}  // namespace sk
