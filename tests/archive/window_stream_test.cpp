/*
 * Checks WindowStream, which shows a byte range of another stream as a stream of its own, and the
 * CRC-32 check it can make on reaching its end. The fixture's inner stream is a read-only view of
 * 200 bytes, most tests opening a window over bytes 100 to 149 of it. The window and its inner
 * stream share one position: the window's is the inner's less the window's start, so moving the
 * inner directly moves the window or puts it out of range.
 */
#include "archive/memory_block_stream.h"
#include "archive/window_stream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <numeric>
#include <vector>

namespace sk {
namespace {

class WindowStreamTest : public ::testing::Test {
protected:
    WindowStreamTest() : bytes_(200), inner_(nullptr, 0, false) {
        // Byte i holds the value i, so a byte read tells which inner offset it came from; 200
        // values still fit in a uint8_t.
        std::iota(bytes_.begin(), bytes_.end(), 0);
        new (&inner_) MemoryBlockStream(bytes_.data(), 200, false);
    }
    // Declared before the stream that views it, so it is destroyed after that stream.
    std::vector<uint8_t> bytes_;
    MemoryBlockStream inner_;
};

TEST_F(WindowStreamTest, ReadsOnlyItsRange) {
    WindowStream window;
    ASSERT_EQ(window.open(&inner_, false, 100, 50), kStreamOk);
    EXPECT_EQ(window.size(), 50);
    EXPECT_EQ(window.position(), 0);
    uint8_t out[60] = {};
    int32_t moved = 0;
    // The inner stream has 50 more bytes after offset 149, so the stop at 50 is the window's own
    // limit and not the end of the data.
    ASSERT_EQ(window.read(out, 60, &moved), kStreamOk);
    EXPECT_EQ(moved, 50);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[49], 149);
    EXPECT_EQ(window.position(), 50);
}

TEST_F(WindowStreamTest, SeekFromTheEndThenAShortReadFollowsTheRule) {
    WindowStream window;
    ASSERT_EQ(window.open(&inner_, false, 100, 50), kStreamOk);
    // Window position 50 - 10 = 40 is inner offset 140. Ten bytes remain for a read of 20, and
    // out[10] staying 0 shows that byte 150 did not leak in.
    ASSERT_EQ(window.seek(-10, kSeekFromEnd), kStreamOk);
    uint8_t out[20] = {};
    EXPECT_EQ(window.read(out, 20, nullptr), kErrorFileRead);
    EXPECT_EQ(out[0], 140);
    EXPECT_EQ(out[9], 149);
    EXPECT_EQ(out[10], 0);
}

TEST_F(WindowStreamTest, SeeksAreClampedToTheWindow) {
    WindowStream window;
    ASSERT_EQ(window.open(&inner_, false, 100, 50), kStreamOk);
    // Unlike MemoryBlockStream, which accepts a position beyond its end, a window stops at its
    // end.
    ASSERT_EQ(window.seek(1000, kSeekFromStart), kStreamOk);
    EXPECT_EQ(window.position(), 50);
    ASSERT_EQ(window.seek(-1000, kSeekFromCurrent), kStreamOk);
    EXPECT_EQ(window.position(), 0);
    EXPECT_EQ(window.seek(0, 7), kErrorInvalidArgument);
}

TEST_F(WindowStreamTest, OpenPutsTheInnerInsideTheWindow) {
    struct Case {
        int32_t innerAt;
        int32_t windowAt;
    };
    // An inner stream before the window is moved to its start and one past it to its end, giving 0
    // and 50. At 120 it is already inside and stays, giving 120 - 100 = 20.
    const Case cases[] = {{0, 0}, {120, 20}, {199, 50}};
    for (const Case& c : cases) {
        ASSERT_EQ(inner_.seek(c.innerAt, kSeekFromStart), kStreamOk);
        WindowStream window;
        ASSERT_EQ(window.open(&inner_, false, 100, 50), kStreamOk);
        EXPECT_EQ(window.position(), c.windowAt) << c.innerAt;
    }
}

TEST_F(WindowStreamTest, AnInnerMovedOutsideIsReported) {
    WindowStream window;
    ASSERT_EQ(window.open(&inner_, false, 100, 50), kStreamOk);
    ASSERT_EQ(inner_.seek(10, kSeekFromStart), kStreamOk);
    uint8_t out[4];
    EXPECT_EQ(window.read(out, 4, nullptr), kErrorWindowOutside);
    // Refused although the target itself lies in the window: a seek does not bring back an inner
    // stream that has left it.
    EXPECT_EQ(window.seek(0, kSeekFromStart), kErrorWindowOutside);
}

TEST_F(WindowStreamTest, OpenRefusesWhatCannotHoldTheWindow) {
    WindowStream window;
    EXPECT_EQ(window.open(nullptr, false, 0, 1), kErrorInvalidArgument);
    // 190 + 11 = 201, one byte more than the inner stream has.
    EXPECT_EQ(window.open(&inner_, false, 190, 11), kErrorFileSeek);
    // In 32 bits this sum wraps round to 0x10, which would pass a plain comparison with the size
    // of 200.
    EXPECT_EQ(window.open(&inner_, false, 0xFFFFFFF0u, 0x20), kErrorFileSeek);
    MemoryBlockStream closed(8, true);
    ASSERT_EQ(closed.close(), kStreamOk);
    EXPECT_EQ(window.open(&closed, false, 0, 1), kErrorFileRead);
    uint8_t out[1];
    EXPECT_EQ(window.read(out, 1, nullptr), kErrorFileRead);  // nothing opened
    EXPECT_EQ(window.seek(0, kSeekFromStart), kErrorFileSeek);
    EXPECT_EQ(window.write(out, 1, nullptr), kErrorNotSupported);
}

TEST(WindowStream, AnOwningWindowDestroysItsInnerOnClose) {
    // The inner closing is seen through a view of a block the test keeps.
    std::vector<uint8_t> bytes(16, 1);
    // Made on the heap because the window takes ownership and destroys it on close; the pointer
    // must not be used after that.
    auto* inner = makeStream<MemoryBlockStream>(bytes.data(), 16, false);
    WindowStream window;
    ASSERT_EQ(window.open(inner, true, 4, 8), kStreamOk);
    EXPECT_TRUE(window.canRead());
    EXPECT_EQ(window.close(), kStreamOk);
    EXPECT_FALSE(window.canRead());
    // The size outlasts the close, although the inner stream is gone.
    EXPECT_EQ(window.size(), 8);
}

}  // namespace
}  // namespace sk

namespace sk {
namespace {

uint32_t crcOfBytes(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
    return static_cast<uint32_t>(::crc32(0, bytes.data() + from, static_cast<uInt>(n)));
}

struct CheckCase {
    const char* scenario;
    bool rightCrc;
    bool skipAhead;  // a seek into the middle turns the check off
    ErrorCode expected;
};

TEST_F(WindowStreamTest, ReadToItsEndTheWindowChecksItsCrc) {
    const CheckCase cases[] = {
        {"right CRC-32", true, false, kStreamOk},
        {"wrong CRC-32", false, false, kErrorFileRead},
        {"wrong CRC-32 after a skip", false, true, kStreamOk},
    };
    for (const CheckCase& c : cases) {
        WindowStream window;
        // The previous case left the inner stream at 150, and open would keep the window at its
        // end. Each case has to start at the window's first byte.
        ASSERT_EQ(inner_.seek(100, kSeekFromStart), kStreamOk);
        ASSERT_EQ(window.open(&inner_, false, 100, 50), kStreamOk);
        // Flipping the lowest bit gives a value that is certain to differ from the right one.
        window.verifyAgainst(crcOfBytes(bytes_, 100, 50) ^ (c.rightCrc ? 0u : 1u));
        uint8_t out[50];
        if (c.skipAhead) {
            ASSERT_EQ(window.seek(10, kSeekFromStart), kStreamOk);
        }
        // Makes the two reads end exactly at the window's end, 20 + 30 from the start or 20 + 20
        // after the skip. No read is then short, so an error can only come from the CRC-32.
        const int32_t n = c.skipAhead ? 40 : 50;
        ASSERT_EQ(window.read(out, 20, nullptr), kStreamOk) << c.scenario;
        EXPECT_EQ(window.read(out, n - 20, nullptr), c.expected) << c.scenario;
        int32_t moved = -1;
        // With an out count a read at the end would succeed with 0 bytes, so an error here shows
        // that a failed check is remembered.
        EXPECT_EQ(window.read(out, 1, &moved), c.expected) << c.scenario << " (again)";
    }
}

}  // namespace
}  // namespace sk
