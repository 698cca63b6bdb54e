/*
 * Checks the memory stream in its three forms: one that grows on its own, one made with a fixed
 * size, and a view over a caller's block. The tests drive position, size and capacity through
 * reads, writes and seeks, and pin down the status given at each limit. Position may lie beyond
 * the size, the size stays within the capacity, and growth must keep the data already there. One
 * test swaps the system's region allocator for refuseRegions to see growth fail.
 */
#include "archive/memory_block_stream.h"
#include "memory/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sk {
namespace {

TEST(MemoryBlockStream, GrowableStartsEmptyAndWritable) {
    MemoryBlockStream stream;
    EXPECT_TRUE(stream.canRead());
    EXPECT_TRUE(stream.canWrite());
    EXPECT_TRUE(stream.canSeek());
    EXPECT_TRUE(stream.ownsBlock());
    EXPECT_EQ(stream.size(), 0);
    // No block exists until something is written or a capacity is set, so data() may be null on an
    // open stream.
    EXPECT_EQ(stream.capacity(), 0);
    EXPECT_EQ(stream.data(), nullptr);
}

TEST(MemoryBlockStream, GrowthTakesTheLargestOf256TheEndAndTwiceTheCapacity) {
    MemoryBlockStream stream;
    const std::string bytes(1000, 'x');
    ASSERT_EQ(stream.write(bytes.data(), 10, nullptr), kStreamOk);
    EXPECT_EQ(stream.capacity(), 256);
    // The write starts at 10 and ends at 310. The candidates are 256, 310 and 512, and the largest
    // wins; the third write ends at 1310, which beats twice 512.
    ASSERT_EQ(stream.write(bytes.data(), 300, nullptr), kStreamOk);
    EXPECT_EQ(stream.capacity(), 512);  // twice 256 is more than 310
    ASSERT_EQ(stream.write(bytes.data(), 1000, nullptr), kStreamOk);
    EXPECT_EQ(stream.capacity(), 1310);  // the end of the write is more than 1024
    EXPECT_EQ(stream.size(), 1310);
}

TEST(MemoryBlockStream, SizedFormIsZeroFilledAndFullOnlyWhenAsked) {
    MemoryBlockStream full(16, /*full=*/true);
    MemoryBlockStream empty(16, /*full=*/false);
    EXPECT_EQ(full.size(), 16);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.capacity(), 16);
    uint8_t bytes[16];
    // Filling the buffer with another value first makes sure the zeros come from the stream.
    std::memset(bytes, 0xAA, sizeof bytes);
    ASSERT_EQ(full.read(bytes, 16, nullptr), kStreamOk);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);
}

TEST(MemoryBlockStream, ReadNearTheEndFollowsTheOutCountRule) {
    // Nine letters and the terminating zero fill the 10 bytes. Three from the end is position 7,
    // which leaves 'h', 'i' and the zero, so the comparison below takes 3 bytes.
    char block[10] = "abcdefghi";
    MemoryBlockStream stream(block, 10, /*writable=*/false);
    char out[8] = {};
    int32_t moved = -1;
    ASSERT_EQ(stream.seek(-3, kSeekFromEnd), kStreamOk);
    EXPECT_EQ(stream.read(out, 8, &moved), kStreamOk);
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(std::memcmp(out, "hi", 3), 0);
    ASSERT_EQ(stream.seek(-3, kSeekFromEnd), kStreamOk);
    // Without a count pointer a short read cannot be reported, so it becomes an error, although
    // the position still moves to the end.
    EXPECT_EQ(stream.read(out, 8, nullptr), kErrorFileRead);
    EXPECT_EQ(stream.position(), 10);  // what there was was taken
}

TEST(MemoryBlockStream, SeekClampsBeforeTheStartAndAllowsBeyondTheEnd) {
    MemoryBlockStream stream(8, /*full=*/true);
    ASSERT_EQ(stream.seek(-5, kSeekFromStart), kStreamOk);
    EXPECT_EQ(stream.position(), 0);
    // A position of 20 in a stream of 8 bytes is accepted, and a read there succeeds with 0 bytes.
    // Seeking from the end counts from the size, not from the position: 8 + 2 = 10.
    ASSERT_EQ(stream.seek(20, kSeekFromCurrent), kStreamOk);
    EXPECT_EQ(stream.position(), 20);
    char out[4];
    int32_t moved = -1;
    EXPECT_EQ(stream.read(out, 4, &moved), kStreamOk);
    EXPECT_EQ(moved, 0);
    ASSERT_EQ(stream.seek(2, kSeekFromEnd), kStreamOk);
    EXPECT_EQ(stream.position(), 10);
}

TEST(MemoryBlockStream, WriteBeyondTheSizeLeavesZerosBetween) {
    MemoryBlockStream stream;
    ASSERT_EQ(stream.seek(4, kSeekFromStart), kStreamOk);
    ASSERT_EQ(stream.write("ab", 2, nullptr), kStreamOk);
    EXPECT_EQ(stream.size(), 6);
    // The literal holds zeros, so the comparison goes by length. The octal escape ends before 'a';
    // a hexadecimal one would swallow the letters.
    EXPECT_EQ(std::memcmp(stream.data(), "\0\0\0\0ab", 6), 0);
}

TEST(MemoryBlockStream, AWriteOfItsOwnBytesSurvivesGrowth) {
    MemoryBlockStream stream;
    const std::string first(256, 'q');
    ASSERT_EQ(stream.write(first.data(), 256, nullptr), kStreamOk);
    ASSERT_EQ(stream.capacity(), 256);
    // The source pointer is the stream's own full block. Growth to 512 must keep the old block
    // readable until the new bytes are copied, or the write would read released memory.
    ASSERT_EQ(stream.write(stream.data(), 256, nullptr), kStreamOk);  // grows while reading itself
    EXPECT_EQ(stream.size(), 512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.data()), 512), std::string(512, 'q'));
}

TEST(MemoryBlockStream, ViewCannotGrow) {
    char block[4] = {};
    MemoryBlockStream stream(block, 4, /*writable=*/true);
    EXPECT_EQ(stream.setCapacity(8), kErrorNotSupported);
    ASSERT_EQ(stream.seek(2, kSeekFromStart), kStreamOk);
    // Three bytes from position 2 would end at 5, past the block of 4. The write is refused as a
    // whole and the position stays, which is why the next byte lands in block[2].
    EXPECT_EQ(stream.write("xyz", 3, nullptr), kErrorNotSupported);
    EXPECT_EQ(stream.write("x", 1, nullptr), kStreamOk);
    EXPECT_EQ(block[2], 'x');
    EXPECT_EQ(stream.setCapacity(4), kStreamOk);  // the same capacity is no change
}

TEST(MemoryBlockStream, ReadOnlyViewRefusesWrites) {
    char block[4] = {};
    MemoryBlockStream stream(block, 4, /*writable=*/false);
    EXPECT_FALSE(stream.canWrite());
    EXPECT_EQ(stream.write("x", 1, nullptr), kErrorFileWriteDenied);
}

TEST(MemoryBlockStream, SetCapacityKeepsTheDataAndRefusesLessThanTheSize) {
    MemoryBlockStream stream;
    ASSERT_EQ(stream.write("hello", 5, nullptr), kStreamOk);
    EXPECT_EQ(stream.setCapacity(4), kErrorInvalidArgument);
    // The first write made a capacity of 256, so this shrinks the block to exactly the size of the
    // data, the lowest value allowed.
    ASSERT_EQ(stream.setCapacity(5), kStreamOk);
    EXPECT_EQ(stream.capacity(), 5);
    EXPECT_EQ(std::memcmp(stream.data(), "hello", 5), 0);
}

// Refuses the regions asked for whole (reserve and commit at once, as large
// blocks are), so the heaps' own reservations and commits go on.
LPVOID WINAPI refuseRegions(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
    // The flags are compared exactly, so a reserve or a commit on its own passes through, whatever
    // its size.
    return type == (MEM_RESERVE | MEM_COMMIT) ? nullptr : ::VirtualAlloc(address, bytes, type, protect);
}

// A block of a megabyte or more that the system cannot give: growth
// answers kErrorOutOfMemory and leaves the stream as it was, where the
// heaps would stop the process.
TEST(MemoryBlockStream, GrowthThatCannotBeHadAnswersOutOfMemory) {
    MemoryBlockStream stream;
    ASSERT_EQ(stream.write("abc", 3, nullptr), kStreamOk);
    const VirtualAllocFunction previous = setVirtualAllocForTesting(&refuseRegions);
    // Results are kept in variables and checked after the old function is back. An ASSERT that
    // failed in between would leave the refusal in force for later tests.
    const ErrorCode grown = stream.setCapacity(4 * 1024 * 1024);
    std::string big(2 * 1024 * 1024, 'x');
    // Starting from -1 shows that a failed write sets the count to 0 itself.
    int32_t moved = -1;
    const ErrorCode written = stream.write(big.data(), static_cast<int32_t>(big.size()), &moved);
    const ErrorCode small = stream.setCapacity(64 * 1024);  // the heaps serve it
    setVirtualAllocForTesting(previous);
    EXPECT_EQ(grown, kErrorOutOfMemory);
    EXPECT_EQ(written, kErrorOutOfMemory);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(small, kStreamOk);
    EXPECT_EQ(stream.size(), 3);
    EXPECT_EQ(std::memcmp(stream.data(), "abc", 3), 0);
    // Without the refusal the same growth is had.
    EXPECT_EQ(stream.setCapacity(4 * 1024 * 1024), kStreamOk);
    EXPECT_EQ(std::memcmp(stream.data(), "abc", 3), 0);
}

TEST(MemoryBlockStream, SetSizeMakesTheBlocksBytesTheDataWithinItsCapacity) {
    MemoryBlockStream stream;
    ASSERT_EQ(stream.setCapacity(100), kStreamOk);
    // Setting a capacity leaves the size at 0; setSize then turns the first 60 bytes into data,
    // and they read as zeros. Sizes outside 0 to 100 are refused without changing the 60.
    EXPECT_EQ(stream.setSize(60), kStreamOk);
    EXPECT_EQ(stream.size(), 60);
    EXPECT_EQ(stream.data()[59], 0);
    EXPECT_EQ(stream.setSize(101), kErrorInvalidArgument);
    EXPECT_EQ(stream.setSize(-1), kErrorInvalidArgument);
    EXPECT_EQ(stream.size(), 60);
    ASSERT_EQ(stream.close(), kStreamOk);
    // The size 10 would be valid on an open stream, so the closed state is what decides here.
    EXPECT_EQ(stream.setSize(10), kErrorFilePosition);
}

TEST(MemoryBlockStream, NullBuffersAndNegativeCountsAreRefused) {
    MemoryBlockStream stream(8, /*full=*/true);
    char out[4];
    // The count is 1, not 0, so the null buffer really would be used. A negative count is refused
    // even with a good buffer.
    EXPECT_EQ(stream.read(nullptr, 1, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(stream.write(nullptr, 1, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(stream.read(out, -1, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(stream.write(out, -1, nullptr), kErrorInvalidArgument);
}

// Every operation that needs the data answers "not open" after close.
TEST(MemoryBlockStream, ClosedStreamAnswersNotOpen) {
    MemoryBlockStream stream(8, /*full=*/true);
    ASSERT_EQ(stream.close(), kStreamOk);
    char out[4];
    EXPECT_FALSE(stream.canRead());
    EXPECT_FALSE(stream.canWrite());
    EXPECT_FALSE(stream.canSeek());
    EXPECT_EQ(stream.read(out, 1, nullptr), kErrorFilePosition);
    EXPECT_EQ(stream.write(out, 1, nullptr), kErrorFilePosition);
    EXPECT_EQ(stream.seek(0, kSeekFromStart), kErrorFilePosition);
    // A capacity of 16 would be a plain growth for an open stream of 8; after close no new block
    // may be made.
    EXPECT_EQ(stream.setCapacity(16), kErrorFilePosition);
}

}  // namespace
}  // namespace sk
