// mapForWriting: one store into each page of the range and nothing outside
// it, whatever the range's alignment and length.
#include "memory/virtual_memory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uintptr_t kPage = 4096;

TEST(MapForWriting, StoresOnlyAtThePageStartsInsideTheRange) {
    // Four pages of 0xAA, so each store shows; the range is cut out of the
    // middle pages in every combination of start and length below.
    auto* region = static_cast<uint8_t*>(::VirtualAlloc(nullptr, 4 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(region, nullptr);
    for (size_t start : {size_t{kPage}, kPage + 1, 2 * kPage - 1, kPage + 100}) {
        for (size_t length : {size_t{0}, size_t{1}, kPage - 1, kPage, kPage + 1, 2 * kPage}) {
            std::memset(region, 0xAA, 4 * kPage);
            sk::mapForWriting(region + start, length);
            for (size_t i = 0; i < 4 * kPage; ++i) {
                const bool inside = i >= start && i < start + length;
                const bool stored = inside && (i == start || i % kPage == 0);
                ASSERT_EQ(region[i], stored ? 0 : 0xAA)
                    << "byte " << i << " of a range at " << start << ", " << length << " bytes";
            }
        }
    }
    ::VirtualFree(region, 0, MEM_RELEASE);
}

// Fresh pages come out mapped and zero.
TEST(MapForWriting, LeavesAFreshBlockZero) {
    constexpr size_t kBytes = 64 * kPage;
    auto* block = static_cast<uint8_t*>(::VirtualAlloc(nullptr, kBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr);
    sk::mapForWriting(block, kBytes);
    for (size_t i = 0; i < kBytes; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace
