// The content checksum's folding path against zlib's crc32, byte for byte
// the value stored in item files.
#include "host_client/content_crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t state = seed * 2654435761u + 12345;
    for (uint8_t& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

uint32_t zlibCrc(uint32_t crc, const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(::crc32(crc, p, static_cast<uInt>(n)));
}

TEST(ContentChecksum, KnownValues) {
    const char* text = "123456789";
    EXPECT_EQ(host::contentChecksum(0, text, 9), 0xCBF43926u);
    // 64 bytes and more take the folding path.
    const std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(host::contentChecksum(0, zeros.data(), 4096), zlibCrc(0, zeros.data(), 4096));
    const std::vector<uint8_t> ones(1000, 0xFF);
    EXPECT_EQ(host::contentChecksum(0, ones.data(), 1000), zlibCrc(0, ones.data(), 1000));
}

// Every length around the folding path's edges (64, the 16-byte blocks, the
// four-lane loop), at every alignment of the source, from a zero and a
// non-zero running value.
TEST(ContentChecksum, MatchesZlibAtEveryLengthAndAlignment) {
    const std::vector<uint8_t> bytes = randomBytes(1024 + 16, 7);
    for (uint32_t start : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        for (size_t align = 0; align < 16; ++align) {
            for (size_t n = 0; n <= 1024; ++n) {
                const uint8_t* p = bytes.data() + align;
                ASSERT_EQ(host::contentChecksum(start, p, static_cast<uint32_t>(n)), zlibCrc(start, p, n))
                    << "length " << n << ", alignment " << align << ", start " << start;
            }
        }
    }
}

// A large content summed whole, in uneven pieces chained through the
// running value, and by zlib alone: one value.
TEST(ContentChecksum, ChainedPiecesMatchTheWhole) {
    const std::vector<uint8_t> bytes = randomBytes(3 * 1024 * 1024 + 77, 11);
    const uint32_t whole = zlibCrc(0, bytes.data(), bytes.size());
    EXPECT_EQ(host::contentChecksum(0, bytes.data(), static_cast<uint32_t>(bytes.size())), whole);
    EXPECT_EQ(host::contentChecksum(0, bytes.data(), static_cast<uint32_t>(bytes.size()), /*folding=*/false),
              whole);
    const std::vector<size_t> pieces = {1, 63, 64, 65, 4096, 65536, 100003, 1 << 20, 17};
    uint32_t crc = 0;
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
        crc = host::contentChecksum(crc, bytes.data() + at, static_cast<uint32_t>(n));
        at += n;
    }
    EXPECT_EQ(crc, whole);
}

}  // namespace
