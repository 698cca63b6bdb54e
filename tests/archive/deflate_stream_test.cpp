/*
 * Compresses and inflates raw deflate data through a stream placed over a memory block, and
 * compares the outcome with the plain bytes. A reading stream is told the plain size when opened
 * and may be given a CRC-32 to check; reads then stop at that size and report damage as a read
 * failure. Other cases cover seeking, where the inner stream stands after close, and who destroys
 * it.
 */
#include "archive/deflate_stream.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace sk {
namespace {

using namespace archive_test;

// Every seventh byte is noise from a generator with a fixed seed; the others run through 'a' to
// 'm'. The text thus compresses without becoming trivial, and is the same on each run.
std::string sample(size_t n) {
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>(i % 7 == 0 ? (x >> 16) & 0xFF : 'a' + i % 13);
    }
    return s;
}

// Member order matters: inner points into this object's own copy of the data, so data must be
// built first, and stream is destroyed before the inner it reads. A temporary string can be passed
// in because of that copy. The outcome of open is kept in status for the test to check.
struct Inflating {
    explicit Inflating(const std::string& compressed, int32_t size)
        : data(compressed), inner(data.data(), static_cast<int32_t>(data.size()), false) {
        status = stream.open(&inner, /*compress=*/false, /*ownsInner=*/false, size);
    }
    std::string data;
    MemoryBlockStream inner;
    DeflateStream stream;
    ErrorCode status;
};

TEST(DeflateStream, CompressesAndDecompressesAcrossManyBuffers) {
    const std::string plain = sample(50000);
    MemoryBlockStream compressed;
    {
        DeflateStream deflating;
        ASSERT_EQ(deflating.open(&compressed, /*compress=*/true, false), kStreamOk);
        EXPECT_TRUE(deflating.canWrite());
        EXPECT_FALSE(deflating.canRead());
        EXPECT_EQ(deflating.size(), 0);
        // 50000 bytes go in as seven pieces of 7000 and a last one of 1000.
        for (size_t at = 0; at < plain.size(); at += 7000) {
            const auto n = static_cast<int32_t>(std::min<size_t>(7000, plain.size() - at));
            int32_t moved = 0;
            ASSERT_EQ(deflating.write(plain.data() + at, n, &moved), kStreamOk);
            EXPECT_EQ(moved, n);
        }
        // Closing finishes the deflate data, so the compressed block must not be read before this.
        ASSERT_EQ(deflating.close(), kStreamOk);
    }
    EXPECT_LT(compressed.size(), static_cast<int32_t>(plain.size()));
    const std::string data(reinterpret_cast<const char*>(compressed.data()), compressed.size());
    Inflating in(data, static_cast<int32_t>(plain.size()));
    ASSERT_EQ(in.status, kStreamOk);
    // The check is set before reading, since it is judged when the last byte has been produced.
    in.stream.verifyAgainst(crcOf(plain));
    std::string out(plain.size(), '\0');
    ASSERT_EQ(in.stream.read(out.data(), static_cast<int32_t>(out.size()), nullptr), kStreamOk);
    EXPECT_EQ(out, plain);
}

// Level 0 makes deflate store the data without compressing it. Past the end, a caller that passes
// a moved count gets success with 0 bytes, one that passes none gets a read failure, and a request
// for 0 bytes succeeds.
TEST(DeflateStream, StoredBlocksComeBackUnchangedAndNothingFollowsTheEnd) {
    const std::string plain = sample(10000);
    Inflating in(deflateRaw(plain, /*level=*/0), static_cast<int32_t>(plain.size()));
    ASSERT_EQ(in.status, kStreamOk);
    std::string out(plain.size(), '\0');
    ASSERT_EQ(in.stream.read(out.data(), static_cast<int32_t>(out.size()), nullptr), kStreamOk);
    EXPECT_EQ(out, plain);
    char more[4];
    int32_t moved = -1;
    EXPECT_EQ(in.stream.read(more, 4, &moved), kStreamOk);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(in.stream.read(more, 4, nullptr), kErrorFileRead);
    EXPECT_EQ(in.stream.read(more, 0, nullptr), kStreamOk);
}

// The data would inflate to 20000 bytes, but the given size of 100 ends the stream.
TEST(DeflateStream, NeverYieldsMoreThanTheSizeItWasGiven) {
    const std::string plain = sample(20000);
    Inflating in(deflateRaw(plain), 100);
    std::string out(20000, '\0');
    int32_t moved = 0;
    ASSERT_EQ(in.stream.read(out.data(), 20000, &moved), kStreamOk);
    EXPECT_EQ(moved, 100);
    EXPECT_EQ(out.substr(0, 100), plain.substr(0, 100));
}

// Deflate data cannot be entered in the middle, so going back from 25000 to 5000 means inflating
// again from the first byte. The seek from the end counts from the given size: 30000 - 100 =
// 29900.
TEST(DeflateStream, SeekingBackRestartsFromTheStart) {
    const std::string plain = sample(30000);
    Inflating in(deflateRaw(plain), static_cast<int32_t>(plain.size()));
    in.stream.verifyAgainst(crcOf(plain));
    char out[100];
    ASSERT_EQ(in.stream.seek(25000, kSeekFromStart), kStreamOk);
    EXPECT_EQ(in.stream.produced(), 25000);
    ASSERT_EQ(in.stream.seek(-20000, kSeekFromCurrent), kStreamOk);
    EXPECT_EQ(in.stream.produced(), 5000);
    ASSERT_EQ(in.stream.read(out, 100, nullptr), kStreamOk);
    EXPECT_EQ(std::string(out, 100), plain.substr(5000, 100));
    ASSERT_EQ(in.stream.seek(-100, kSeekFromEnd), kStreamOk);
    ASSERT_EQ(in.stream.read(out, 100, nullptr), kStreamOk);  // the whole check passes after a restart
    EXPECT_EQ(std::string(out, 100), plain.substr(plain.size() - 100));
    EXPECT_EQ(in.stream.seek(0, 9), kErrorInvalidArgument);
}

// The size and crc are what the stream is told, not necessarily what the data holds, so a case can
// spoil one of them and keep the compressed bytes good.
struct DamageCase {
    const char* scenario;
    std::string compressed;
    int32_t size;
    uint32_t crc;
};

TEST(DeflateStream, DamagedDataAndFailedChecksAnswerReadFailure) {
    const std::string plain = sample(5000);
    const std::string good = deflateRaw(plain);
    std::string flipped = good;
    flipped[0] = static_cast<char>(0xFF);  // a reserved block type
    const DamageCase cases[] = {
        {"wrong CRC-32", good, static_cast<int32_t>(plain.size()), crcOf(plain) ^ 1},
        {"data ends before the size", good, static_cast<int32_t>(plain.size()) + 10, crcOf(plain)},
        {"truncated data", good.substr(0, good.size() / 2), static_cast<int32_t>(plain.size()), crcOf(plain)},
        {"invalid block", flipped, static_cast<int32_t>(plain.size()), crcOf(plain)},
        {"no data at all", std::string(), static_cast<int32_t>(plain.size()), crcOf(plain)},
    };
    for (const DamageCase& c : cases) {
        Inflating in(c.compressed, c.size);
        // Opening succeeds even with no data at all; the damage shows at the first read.
        ASSERT_EQ(in.status, kStreamOk) << c.scenario;
        in.stream.verifyAgainst(c.crc);
        std::string out(static_cast<size_t>(c.size), '\0');
        EXPECT_EQ(in.stream.read(out.data(), c.size, nullptr), kErrorFileRead) << c.scenario;
        // The failure must last: reading again may not turn it into success.
        EXPECT_EQ(in.stream.read(out.data(), c.size, nullptr), kErrorFileRead) << c.scenario << " (again)";
    }
}

// The deflate data marks its own end, so the stream can tell that the 7 bytes of "TRAILER" are not
// part of it. After close the inner must stand at the "T", ready for whoever reads on.
TEST(DeflateStream, CloseLeavesTheInnerRightAfterTheCompressedData) {
    const std::string plain = sample(300);
    const std::string data = deflateRaw(plain) + "TRAILER";
    Inflating in(data, static_cast<int32_t>(plain.size()));
    std::string out(plain.size(), '\0');
    ASSERT_EQ(in.stream.read(out.data(), static_cast<int32_t>(out.size()), nullptr), kStreamOk);
    char probe[1];
    int32_t moved = -1;
    ASSERT_EQ(in.stream.read(probe, 1, &moved), kStreamOk);
    EXPECT_EQ(moved, 0);
    ASSERT_EQ(in.stream.close(), kStreamOk);
    EXPECT_EQ(in.inner.position(), static_cast<int32_t>(data.size()) - 7);
}

// The first stream was not opened, so reading, writing and seeking each answer with their own
// error. The second is open for inflating and refuses writes and a null buffer.
TEST(DeflateStream, RefusesWhatItCannotDo) {
    DeflateStream stream;
    EXPECT_EQ(stream.open(nullptr, false, false), kErrorInvalidArgument);
    char byte = 0;
    EXPECT_EQ(stream.read(&byte, 1, nullptr), kErrorFileRead);
    EXPECT_EQ(stream.write(&byte, 1, nullptr), kErrorFileWriteDenied);
    EXPECT_EQ(stream.seek(0, kSeekFromStart), kErrorFileSeek);
    Inflating in(deflateRaw("x"), 1);
    EXPECT_EQ(in.stream.write(&byte, 1, nullptr), kErrorFileWriteDenied);
    EXPECT_EQ(in.stream.read(nullptr, 1, nullptr), kErrorInvalidArgument);
}

TEST(DeflateStream, AnOwningStreamDestroysItsInnerOnClose) {
    const std::string data = deflateRaw("hello");
    // The inner is made with makeStream because the owning stream will destroy it on close; the
    // test must not destroy it again. The string has to outlive both.
    auto* inner = makeStream<MemoryBlockStream>(const_cast<char*>(data.data()), static_cast<int32_t>(data.size()), false);
    DeflateStream stream;
    ASSERT_EQ(stream.open(inner, false, /*ownsInner=*/true, 5), kStreamOk);
    char out[5];
    ASSERT_EQ(stream.read(out, 5, nullptr), kStreamOk);
    EXPECT_EQ(std::string(out, 5), "hello");
    EXPECT_EQ(stream.close(), kStreamOk);
    EXPECT_FALSE(stream.canRead());
}

}  // namespace
}  // namespace sk
