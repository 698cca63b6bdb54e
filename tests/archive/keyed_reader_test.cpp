/*
 * Scrambles bytes with a key state and reads them back through a keyed reader over a memory block.
 * The state depends on the key text and on the region's start offset, so both sides must be given
 * the same pair. The reader moves forward through its region, and its key state must advance with
 * every byte read or skipped.
 */
#include "archive/keyed_reader.h"
#include "archive/memory_block_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sk {
namespace {

// Produces the scrambled form the reader tests start from. The key length comes from strlen, so a
// key passed here ends at its first zero byte.
std::vector<uint8_t> scrambled(const std::string& plain, const char* key, uint32_t start) {
    KeyState keys = KeyState::forRegion(start, key, static_cast<int32_t>(std::strlen(key)));
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    keys.encipher(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

TEST(KeyState, TheFixedValuesStayAsArchivesWereWritten) {
    // Archives already scrambled depend on these values: pin them.
    EXPECT_EQ(kKeySeeds[0], 0x5D3A71C4u);
    EXPECT_EQ(kKeySeeds[1], 0x2B96E08Fu);
    EXPECT_EQ(kKeySeeds[2], 0x7146C93Du);
    EXPECT_EQ(kKeyMultiplier, 0x2E5BF271u);
    EXPECT_EQ(keyTableEntry(0), 0u);
    EXPECT_EQ(keyTableEntry(128), kKeyTableGenerator);
    // Two states built from the same start and key must give the same first byte.
    KeyState keys = KeyState::forRegion(0, "k", 1);
    const uint8_t first = keys.keystreamByte();
    KeyState again = KeyState::forRegion(0, "k", 1);
    EXPECT_EQ(again.keystreamByte(), first);
}

// The start offset replaces the seed at index start % 3: 30 goes to word 0, 31 to word 1, 32 to
// word 2. An offset of 0 also replaces word 0, leaving 0 there. The key is empty so that no key
// text alters the words.
TEST(KeyState, TheStartOffsetPicksTheWordItReplaces) {
    struct Case {
        uint32_t start;
        int word;
    };
    const Case cases[] = {{30, 0}, {31, 1}, {32, 2}, {0, 0}};
    for (const Case& c : cases) {
        const KeyState keys = KeyState::forRegion(c.start, nullptr, 0);
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(keys.words[w], w == c.word ? c.start : kKeySeeds[w]) << c.start << " word " << w;
    }
}

TEST(KeyState, DifferentKeysAndStartsGiveDifferentKeystreams) {
    const std::string plain(64, 'a');
    EXPECT_NE(scrambled(plain, "one", 0), scrambled(plain, "two", 0));
    // The same key with another start must differ too, so that regions of one archive do not share
    // a keystream.
    EXPECT_NE(scrambled(plain, "one", 0), scrambled(plain, "one", 22));
    EXPECT_NE(scrambled(plain, "one", 0), std::vector<uint8_t>(plain.begin(), plain.end()));
}

TEST(KeyedReader, UnscramblesWhatTheKeyStateScrambled) {
    const std::string plain = "central directory bytes, and more of them";
    std::vector<uint8_t> bytes = scrambled(plain, "secret", 1234);
    MemoryBlockStream inner(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    KeyedReader reader(&inner, "secret", 6, 1234);
    EXPECT_TRUE(reader.scrambles());
    std::string out(plain.size(), '\0');
    // The 41 bytes are read as 10 and then 31, which works only if the key state carries over
    // between reads.
    ASSERT_EQ(reader.read(out.data(), 10, nullptr), kStreamOk);
    ASSERT_EQ(reader.read(out.data() + 10, static_cast<int32_t>(plain.size()) - 10, nullptr), kStreamOk);
    EXPECT_EQ(out, plain);
}

TEST(KeyedReader, EmptyKeyPassesBytesUnchanged) {
    char block[] = "plain bytes";
    MemoryBlockStream inner(block, 11, false);
    // A key length of 0 turns scrambling off, whatever the start.
    KeyedReader reader(&inner, "", 0, 0);
    EXPECT_FALSE(reader.scrambles());
    char out[11];
    ASSERT_EQ(reader.read(out, 11, nullptr), kStreamOk);
    EXPECT_EQ(std::memcmp(out, "plain bytes", 11), 0);
}

TEST(KeyedReader, SkippingForwardKeepsTheKeystreamInStep) {
    std::string plain;
    for (int i = 0; i < 400; ++i)
        plain += static_cast<char>('a' + i % 26);
    std::vector<uint8_t> bytes = scrambled(plain, "key", 7);
    MemoryBlockStream inner(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    KeyedReader reader(&inner, "key", 3, 7);
    // Skipped bytes still have to use up their keystream; otherwise byte 300 would be unscrambled
    // with the keystream meant for byte 0.
    ASSERT_EQ(reader.seek(300, kSeekFromCurrent), kStreamOk);  // more than two pieces
    char out[100];
    ASSERT_EQ(reader.read(out, 100, nullptr), kStreamOk);
    EXPECT_EQ(std::string(out, 100), plain.substr(300));
}

TEST(KeyedReader, ShortReadUnscramblesOnlyWhatArrived) {
    const std::string plain = "abcdef";
    std::vector<uint8_t> bytes = scrambled(plain, "k", 0);
    MemoryBlockStream inner(bytes.data(), 6, false);
    KeyedReader reader(&inner, "k", 1, 0);
    char out[10] = {};
    // Ten bytes are asked for and six exist. Without a moved count that is an error, yet the six
    // are delivered unscrambled. With a count, reading at the end succeeds and reports 0.
    EXPECT_EQ(reader.read(out, 10, nullptr), kErrorFileRead);
    EXPECT_EQ(std::string(out, 6), plain);
    int32_t moved = -1;
    EXPECT_EQ(reader.read(out, 10, &moved), kStreamOk);
    EXPECT_EQ(moved, 0);
}

TEST(KeyedReader, RefusesWritesOtherOriginsBackwardSkipsAndSkipsPastTheEnd) {
    char block[8] = {};
    MemoryBlockStream inner(block, 8, true);
    KeyedReader reader(&inner, "k", 1, 0);
    EXPECT_EQ(reader.write(block, 1, nullptr), kErrorNotSupported);
    EXPECT_EQ(reader.seek(0, kSeekFromStart), kErrorNotSupported);
    EXPECT_EQ(reader.seek(0, kSeekFromEnd), kErrorNotSupported);
    EXPECT_EQ(reader.seek(-1, kSeekFromCurrent), kErrorNotSupported);
    // Skipping 9 of 8 bytes is a permitted direction that runs out of data, hence a read error
    // rather than "not supported".
    EXPECT_EQ(reader.seek(9, kSeekFromCurrent), kErrorFileRead);
    // A reader can be built over a null inner; the error comes when it is read.
    KeyedReader orphan(nullptr, "k", 1, 0);
    EXPECT_EQ(orphan.read(block, 1, nullptr), kErrorInvalidArgument);
}

}  // namespace
}  // namespace sk
