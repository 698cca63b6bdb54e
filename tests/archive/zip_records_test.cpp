/*
 * Checks which archives the directory reader takes and with which code it refuses the rest, then
 * the header cipher and the field reader beneath them. Archives come from the builder as byte
 * vectors; a refusal case usually builds a good archive and patches one field at its fixed offset.
 * Streams are laid over those vectors, so a writable stream changes the vector itself, which the
 * cipher tests depend on. Most archive tests go through the read helper, which opens a read-only
 * stream and returns the whole directory with its status.
 */
#include "archive/field_reader.h"
#include "archive/header_cipher.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_records.h"
#include "archive/directory_reader.h"
#include "archive/zip_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace archive_test;

const std::string kText = "The quick brown fox jumps over the lazy dog, again and again and again.";

// One stored and one deflated entry, without extra fields or comments, so the patch offsets are
// easy to work out: the second local header starts at 30 + 5 + 71 = 106, and the central records
// take 46 + 5 and 46 + 9 bytes.
ArchiveSpec twoEntries() { return {{{"a.txt", kText, 0}, {"dir/b.bin", kText + kText, 8}}}; }

// The stream lives only for this call, while the tests go on using the Directory it returns. Calls
// that leave out the key read the archive as a plain one.
Directory read(std::vector<uint8_t>& bytes, const char* key = "") {
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), /*writable=*/false);
    return readDirectory(stream, RefString(key));
}

struct AcceptedCase {
    const char* scenario;
    ArchiveSpec spec;
};

// Paths must come back exactly as written and in directory order: case and backslashes are kept,
// and two entries with the same path both stay in the list. With the descriptor flag the local
// header holds zeros, so matching sizes and checksums show that the central record was used.
TEST(ZipRecords, AcceptsArchivesOfTheProfile) {
    const AcceptedCase cases[] = {
        {"stored", {{{"a.txt", kText, 0}}}},
        {"deflated", {{{"a.txt", kText, 8}}}},
        {"empty archive", {{}}},
        {"data descriptor flag", {{{"a.txt", kText, 8, 0x0008}}}},
        {"UTF-8 name", {{{"gr\xC3\xBC\xC3\x9F" "e/\xE2\x82\xAC.txt", kText, 0, 0x0800}}}},
        {"duplicate paths", {{{"same", "one", 0}, {"same", "two", 0}}}},
        {"mixed case and backslashes", {{{"Dir\\Sub/File.TXT", kText, 8}, {"dir\\sub/file.txt", "x", 0}}}},
        {"extra field and entry comment", {{{"a", kText, 0, 0, 20, "\x01\x00\x02\x00xy", "note"}}}},
        {"empty entries", {{{"empty-stored", "", 0}, {"empty-deflated", "", 8}}}},
    };
    for (const AcceptedCase& c : cases) {
        std::vector<uint8_t> bytes = buildArchive(c.spec);
        const Directory d = read(bytes);
        ASSERT_EQ(d.status, kStreamOk) << c.scenario;
        // Has to stop the test on a mismatch, since the loop below indexes the spec with the
        // reader's count.
        ASSERT_EQ(d.entries.size(), c.spec.entries.size()) << c.scenario;
        for (size_t i = 0; i < d.entries.size(); ++i) {
            const EntrySpec& e = c.spec.entries[i];
            EXPECT_EQ(std::string(d.entries[i].path.c_str()), e.name) << c.scenario;
            EXPECT_EQ(d.entries[i].crc32, crcOf(e.data)) << c.scenario;
            EXPECT_EQ(d.entries[i].uncompressedSize, e.data.size()) << c.scenario;
            EXPECT_EQ(d.entries[i].deflated, e.method == 8) << c.scenario;
            EXPECT_EQ(d.entries[i].dosDateTime, (0x5A21u << 16) | 0x6C00u) << c.scenario;
            // The payload of a stored entry is its data, so the bytes at the reported offset can
            // be compared directly. For "a.txt" as first entry that offset is 30 + 5 = 35: the
            // fixed local header and then the name.
            if (e.method == 0) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + d.dataOffsets[i], e.data.size()),
                          e.data)
                    << c.scenario;
            }
        }
    }
}

// Each archive is made by a function, so a case can build and patch its own bytes when its turn
// comes.
struct RefusedCase {
    const char* scenario;
    std::function<std::vector<uint8_t>()> make;
    ErrorCode expected;
};

std::vector<uint8_t> withEntry(EntrySpec e) { return buildArchive({{e}}); }

// Two codes are kept apart: kErrorNotSupported for archives that use something outside the
// profile, and kErrorMalformedData for records that contradict each other or the length of the
// file. The offsets from the end assume an end record of 22 bytes without a comment: disk number
// at -18, the two counts at -14 and -12, directory offset at -6.
TEST(ZipRecords, RefusesWhatLiesOutsideTheProfileWithItsCode) {
    const RefusedCase cases[] = {
        {"archive comment", [] { return buildArchive({{{"a", "x", 0}}, "comment"}); }, kErrorNotSupported},
        {"64-bit extensions (version 45)", [] { return withEntry({"a", "x", 0, 0, 45}); }, kErrorNotSupported},
        {"encryption flag", [] { return withEntry({"a", "x", 0, 0x0001}); }, kErrorNotSupported},
        {"strong encryption flag", [] { return withEntry({"a", "x", 0, 0x0040}); }, kErrorNotSupported},
        {"masked directory flag", [] { return withEntry({"a", "x", 0, 0x2000}); }, kErrorNotSupported},
        {"method 12", [] { return withEntry({"a", "x", 12}); }, kErrorNotSupported},
        {"21 bytes", [] { return std::vector<uint8_t>(21, 0); }, kErrorMalformedData},
        {"spanned archive",
         [] {
             auto b = buildArchive(twoEntries());
             put16(b, b.size() - 18, 1);
             return b;
         },
         kErrorNotSupported},
        {"records on this disk differ from the total",
         [] {
             auto b = buildArchive(twoEntries());
             // Changes only the count for this disk to 1; the total at -12 still says 2.
             put16(b, b.size() - 14, 1);
             return b;
         },
         kErrorNotSupported},
        {"overwritten end signature",
         [] {
             auto b = buildArchive(twoEntries());
             // Without its end signature the file gets the same code as an archive read with the
             // wrong key, not the code for damaged data.
             put32(b, b.size() - 22, 0x12345678);
             return b;
         },
         kErrorNotSupported},
        {"overwritten central signature",
         [] {
             auto b = buildArchive(twoEntries());
             // Differs from the true signature by one in the lowest byte, so a comparison of only
             // part of the signature could miss it.
             put32(b, centralOffsetOf(b), 0x02014B51);
             return b;
         },
         kErrorMalformedData},
        {"overwritten local signature",
         [] {
             auto b = buildArchive(twoEntries());
             // The first local header lies at offset 0. The end record and central directory stay
             // intact, so the refusal shows that the reader visits the local headers as well.
             put32(b, 0, 0);
             return b;
         },
         kErrorMalformedData},
        {"truncated central directory",
         [] {
             auto b = buildArchive(twoEntries());
             // The second record cut away: the count runs into the end record.
             const size_t central = centralOffsetOf(b);
             // The first record is 46 fixed bytes and the five of "a.txt". Everything from there
             // to the last 22 bytes goes, while the end record still counts two entries.
             const size_t second = central + 46 + 5;
             b.erase(b.begin() + static_cast<long>(second), b.end() - 22);
             return b;
         },
         kErrorMalformedData},
        {"more records counted than the directory can hold",
         [] {
             auto b = buildArchive(twoEntries());
             // Both counts are raised together, otherwise the case would be refused for their
             // difference, with the other code. 65535 records need at least 65535 * 46 = 3014610
             // bytes, and the directory has 106.
             put16(b, b.size() - 14, 0xFFFF);
             put16(b, b.size() - 12, 0xFFFF);
             return b;
         },
         kErrorMalformedData},
        {"directory offset past the end",
         [] {
             auto b = buildArchive(twoEntries());
             // Still positive as a signed 32-bit number, so a test for negative offsets alone
             // would let it through.
             put32(b, b.size() - 6, 0x7FFFFFF0);
             return b;
         },
         kErrorMalformedData},
        {"compressed size past the end",
         [] {
             auto b = buildArchive(twoEntries());
             // Offset 20 of a central record is the compressed size. 0xFFFFFF00 is -256 when taken
             // as signed, so a sum with the data offset could appear to lie inside the file.
             put32(b, centralOffsetOf(b) + 20, 0xFFFFFF00);
             return b;
         },
         kErrorMalformedData},
        {"local offset past the end",
         [] {
             auto b = buildArchive(twoEntries());
             // Offset 42 of a central record is the position of its local header, here moved to
             // 268435456.
             put32(b, centralOffsetOf(b) + 42, 0x10000000);
             return b;
         },
         kErrorMalformedData},
        {"stored entry whose sizes differ",
         [] {
             auto b = buildArchive(twoEntries());
             // Claims 72 bytes uncompressed while the compressed size stays 71; for a stored entry
             // the two must be equal.
             put32(b, centralOffsetOf(b) + 24, static_cast<uint32_t>(kText.size() + 1));
             return b;
         },
         kErrorMalformedData},
        {"deflated entry claiming more than deflate can give",
         [] {
             auto b = withEntry({"a", kText, 8});
             // Deflate expands by at most about 1032 to 1, so 15728640 bytes would need more than
             // 15000 compressed ones. The payload here comes from 71 bytes of text.
             put32(b, centralOffsetOf(b) + 24, 0x00F00000);
             return b;
         },
         kErrorMalformedData},
        {"entry larger than a 32-bit process can hold",
         [] {
             auto b = withEntry({"a", kText, 8});
             // This size is also far more than deflate could give, yet the expected code is the
             // one for unsupported archives: the limit on the size has to win over the ratio
             // check.
             put32(b, centralOffsetOf(b) + 24, 0xFFFFFFF0);
             return b;
         },
         kErrorNotSupported},
        {"local header needing version 45",
         [] {
             auto b = withEntry({"a", "x", 0});
             // Offset 4 of the local header is the version needed. The central record still says
             // 20, so only a check of the local header can refuse this.
             put16(b, 4, 45);
             return b;
         },
         kErrorNotSupported},
        {"local header with the encryption flag",
         [] {
             auto b = withEntry({"a", "x", 0});
             // Offset 6 of the local header holds the flags; the central record keeps them at 0.
             put16(b, 6, 1);
             return b;
         },
         kErrorNotSupported},
    };
    for (const RefusedCase& c : cases) {
        std::vector<uint8_t> bytes = c.make();
        EXPECT_EQ(read(bytes).status, c.expected) << c.scenario;
    }
}

// With no entries there are neither local headers nor central records, which leaves the 22 fixed
// bytes of the end record.
TEST(ZipRecords, AnEmptyArchiveIsItsEndRecordAlone) {
    std::vector<uint8_t> bytes = buildArchive({{}});
    ASSERT_EQ(bytes.size(), 22u);
    const Directory d = read(bytes);
    EXPECT_EQ(d.status, kStreamOk);
    EXPECT_TRUE(d.entries.empty());
}

// The stream is laid over the keyed vector, so enciphering changes that vector in place and the
// plain copy stays as reference. Reading both must give the same paths, checksums, sizes and data
// offsets, because the cipher alters header bytes without moving anything.
TEST(HeaderCipher, EncipheredHeadersReadBackWithTheKeyAsThePlainArchive) {
    std::vector<uint8_t> plain = buildArchive(twoEntries());
    std::vector<uint8_t> keyed = plain;
    MemoryBlockStream stream(keyed.data(), static_cast<int32_t>(keyed.size()), /*writable=*/true);
    ASSERT_EQ(encipherHeaders(stream, RefString("open sesame")), kStreamOk);
    EXPECT_NE(keyed, plain);

    const Directory expected = read(plain);
    const Directory got = read(keyed, "open sesame");
    ASSERT_EQ(got.status, kStreamOk);
    ASSERT_EQ(got.entries.size(), expected.entries.size());
    for (size_t i = 0; i < got.entries.size(); ++i) {
        EXPECT_EQ(got.entries[i].path, expected.entries[i].path);
        EXPECT_EQ(got.entries[i].crc32, expected.entries[i].crc32);
        EXPECT_EQ(got.entries[i].compressedSize, expected.entries[i].compressedSize);
        EXPECT_EQ(got.dataOffsets[i], expected.dataOffsets[i]);
        // Entry data is never scrambled.
        const auto at = static_cast<size_t>(got.dataOffsets[i]);
        EXPECT_TRUE(std::equal(plain.begin() + at, plain.begin() + at + got.entries[i].compressedSize,
                               keyed.begin() + at));
    }
}

// A missing key, a needless key and a wrong key give the same code, so a caller cannot tell from
// the status which of them happened.
TEST(HeaderCipher, TheWrongKeyReadsNeitherKindOfArchive) {
    std::vector<uint8_t> plain = buildArchive(twoEntries());
    std::vector<uint8_t> keyed = plain;
    MemoryBlockStream stream(keyed.data(), static_cast<int32_t>(keyed.size()), /*writable=*/true);
    ASSERT_EQ(encipherHeaders(stream, RefString("key")), kStreamOk);
    EXPECT_EQ(read(keyed).status, kErrorNotSupported);            // keyed, read without the key
    EXPECT_EQ(read(plain, "key").status, kErrorNotSupported);     // plain, read with a key
    EXPECT_EQ(read(keyed, "other key").status, kErrorNotSupported);
}

// The range runs from the first offset up to, but not including, the second: 4 to 8 touches bytes
// 4, 5, 6 and 7. An end before the start is refused, equal ends succeed without effect, and an end
// of 17 in a stream of 16 bytes is a read error.
TEST(HeaderCipher, EncipherRegionChecksItsRange) {
    std::vector<uint8_t> bytes(16, 7);
    MemoryBlockStream stream(bytes.data(), 16, /*writable=*/true);
    EXPECT_EQ(encipherRegion(stream, RefString("k"), 5, 4), kErrorNotAvailable);
    EXPECT_EQ(encipherRegion(stream, RefString("k"), 5, 5), kStreamOk);
    EXPECT_EQ(encipherRegion(stream, RefString("k"), 8, 17), kErrorFileRead);
    // Compared before the first call that should write, so this also shows that the failed range
    // left no bytes half scrambled.
    EXPECT_EQ(bytes, std::vector<uint8_t>(16, 7));
    ASSERT_EQ(encipherRegion(stream, RefString("k"), 4, 8), kStreamOk);
    // The expected bytes are made by running the key state directly over the four bytes of the
    // range; the other twelve have to stay 7.
    KeyState keys = initCipherKeys(RefString("k"), 4);
    std::vector<uint8_t> expected(16, 7);
    keys.encipher(expected.data() + 4, 4);
    EXPECT_EQ(bytes, expected);
}

// Enciphering walks the records itself and refuses method 12 with the same code as the reader.
TEST(HeaderCipher, ARefusedRecordStopsTheWalk) {
    std::vector<uint8_t> bytes = withEntry({"a", "x", 12});
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), /*writable=*/true);
    EXPECT_EQ(encipherHeaders(stream, RefString("k")), kErrorNotSupported);
}

struct VarUintCase {
    std::vector<uint8_t> bytes;
    uint32_t value;
};

// Seven bits per byte, lowest group first, with the high bit set while more bytes follow: 0x80
// 0x01 is 0 + (1 << 7) = 128. Five bytes carry a full 32-bit value, the last giving only its low
// four bits.
TEST(ArchiveFieldReader, ReadsVariableLengthNumbers) {
    const VarUintCase cases[] = {
        {{0x00}, 0},
        {{0x7F}, 127},
        {{0x80, 0x01}, 128},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFFu},
        // The sixth group's shift wraps to 3 (35 mod 32).
        {{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1u << 3},
    };
    for (const VarUintCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), false);
        ArchiveFieldReader reader(stream);
        uint32_t value = 0;
        ASSERT_EQ(reader.readVarUint(value), kStreamOk);
        EXPECT_EQ(value, c.value);
    }
}

// The fields lie one behind another, so the reads must keep this order: 2 + 4 + 8 bytes of
// numbers, the boolean, a text with its length in front, a text of length 0, and one last byte.
// The boolean is stored as 2 to show that a value other than 1 also counts as true.
TEST(ArchiveFieldReader, ReadsLittleEndianFieldsBooleansTextsAndPeeks) {
    std::vector<uint8_t> bytes = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 0x02,
                                  3,    'a',  'b',  'c',  0x00, 0x7F};
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), false);
    ArchiveFieldReader reader(stream);
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    bool flag = false;
    // Both start with old content, so the test fails if readText appends or leaves a text of
    // length 0 untouched.
    RefString text("old"), empty("old");
    uint8_t peeked = 0, next = 0;
    ASSERT_EQ(reader.readU16(u16), kStreamOk);
    ASSERT_EQ(reader.readU32(u32), kStreamOk);
    ASSERT_EQ(reader.readU64(u64), kStreamOk);
    ASSERT_EQ(reader.readBool(flag), kStreamOk);
    ASSERT_EQ(reader.readText(text), kStreamOk);
    ASSERT_EQ(reader.readText(empty), kStreamOk);
    // Peeking must not move the position: the readU8 after it has to return the same 0x7F, and the
    // one after that finds the stream at its end.
    ASSERT_EQ(reader.peekByte(peeked), kStreamOk);
    ASSERT_EQ(reader.readU8(next), kStreamOk);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(u64, 0x0807060504030201ull);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(peeked, 0x7F);
    EXPECT_EQ(next, 0x7F);
    EXPECT_EQ(reader.readU8(next), kErrorFileRead);
}

// Read as the variable-length number tested above, the first four bytes announce 268435455
// characters, and one byte follows. The answer is the code for malformed data, not the read error
// of a stream that runs out.
TEST(ArchiveFieldReader, ATextLongerThanTheStreamIsRefusedBeforeAllocating) {
    std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    MemoryBlockStream stream(bytes.data(), 5, false);
    ArchiveFieldReader reader(stream);
    RefString text;
    EXPECT_EQ(reader.readText(text), kErrorMalformedData);
}

TEST(ArchiveFieldReader, PeekNeedsASeekableStream) {
    std::vector<uint8_t> bytes = {1, 2};
    MemoryBlockStream inner(bytes.data(), 2, false);
    // The keyed reader refers to the inner stream, which therefore has to be declared first and
    // outlive it. The same peek works directly on a MemoryBlockStream, as in the test above.
    KeyedReader keyed(&inner, "", 0, 0);
    ArchiveFieldReader reader(keyed);
    uint8_t value = 0;
    EXPECT_EQ(reader.peekByte(value), kErrorFileSeek);
}

}  // namespace
}  // namespace sk
