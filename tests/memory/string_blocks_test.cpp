// RefString edits on blocks of the size-class heap, where an append that
// fits takes the inline route: it reads the block's size from its slab and
// copies short pieces with one 16-byte load and store.
#include "base/ref_string.h"
#include "memory/size_class_heap.h"

#include "tests/memory/heap_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sk {
namespace {

std::string text(const RefString& s) { return std::string(s.data(), static_cast<size_t>(s.length())); }

class StringBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureMemoryActive(); }
};

// Appends of every short length, from sources anywhere, into texts that
// reach every distance from their block's end: the text matches
// std::string, and the slots around it (the same size class) keep their
// bytes, so no copy writes past the block's usable size.
TEST_F(StringBlocksTest, AppendsMatchStdStringAndStayInsideTheirBlock) {
    std::mt19937 random(7);
    std::string pool(4096, '\0');
    for (char& c : pool)
        c = static_cast<char>('a' + random() % 26);
    for (int round = 0; round < 400; ++round) {
        RefString s;
        std::string expected;
        std::vector<void*> guards;
        for (int i = 0; i < 40; ++i) {
            const int32_t n = 1 + static_cast<int32_t>(random() % 24);
            const size_t from = random() % (pool.size() - 24);
            const bool inPlace = slotBlockSize(s.c_str() - 8) != 0 && s.capacity() >= s.length() + n;
            s.append(pool.data() + from, n);
            expected.append(pool, from, static_cast<size_t>(n));
            ASSERT_EQ(text(s), expected);
            ASSERT_EQ(s.c_str()[s.length()], '\0');
            if (!inPlace && guards.size() < 8) {
                // A neighbour of the text's fresh block, filled with a mark.
                void* guard = allocate(blockSize(s.c_str() - 8), nullptr, nullptr, false);
                std::memset(guard, 0x5A, blockSize(guard));
                guards.push_back(guard);
            }
        }
        for (void* guard : guards) {
            const auto* bytes = static_cast<const unsigned char*>(guard);
            for (uint32_t k = 0; k < blockSize(guard); ++k)
                ASSERT_EQ(bytes[k], 0x5A) << "round " << round;
            releaseBlock(guard);
        }
    }
}

// A short source that ends at the end of its page, with nothing readable
// after it: the append must not read past the page.
TEST_F(StringBlocksTest, ASourceAtTheEndOfItsPageIsCopiedWithoutReadingPastIt) {
    char* pages = static_cast<char*>(::VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(::VirtualAlloc(pages, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    for (int32_t n = 1; n <= 16; ++n) {
        char* source = pages + 4096 - n;
        std::memset(source, 'q', static_cast<size_t>(n));
        RefString s("start");
        s.reserve(64);
        s.append(source, n);
        EXPECT_EQ(text(s), "start" + std::string(static_cast<size_t>(n), 'q'));
    }
    ::VirtualFree(pages, 0, MEM_RELEASE);
}

// Texts in exact blocks (no spare room) and in growth blocks, at every
// length a slot class holds: the inline route and the Allocator's agree.
TEST_F(StringBlocksTest, TheInlineSizeAgreesWithTheAllocatorForEveryClass) {
    for (int32_t length = 1; length <= 2392; length += 7) {
        const RefString s(std::string(static_cast<size_t>(length), 'x').c_str());
        EXPECT_EQ(slotBlockSize(s.c_str() - 8), blockSize(s.c_str() - 8)) << length;
        EXPECT_EQ(s.capacity(), static_cast<int32_t>(blockSize(s.c_str() - 8)) - 9) << length;
    }
    // A text too long for a slot lives in an arena block: no inline answer.
    const RefString large(std::string(5000, 'y').c_str());
    EXPECT_EQ(slotBlockSize(large.c_str() - 8), 0u);
    EXPECT_GE(large.capacity(), 5000);
}

}  // namespace
}  // namespace sk
