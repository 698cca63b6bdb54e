/*
 * Writes archives with ZipWriter into a memory stream and reads them back through
 * MemoryArchiveSource, with and without enciphered headers. The order is fixed: add the entries,
 * finish, encipher the headers if there is a key, then open the bytes as a source. The remaining
 * tests cover an archive without entries and arguments that have to be refused.
 */
#include "archive/archive_source.h"
#include "archive/header_cipher.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sk {
namespace {

struct Written {
    const char* path;
    std::string data;
    bool deflate;
    bool expectDeflated;  // a deflated entry that would not shrink is stored
};

std::string repeated(size_t n) { return std::string(n, 'r'); }

// Deflate is only a request. "x" would take three bytes deflated, so it has to come back as
// stored, while 20000 equal characters shrink and stay deflated.
TEST(ZipWriter, WritesWhatTheArchiveSourceReadsBack) {
    const Written entries[] = {
        {"plain.txt", "stored bytes", false, false},
        {"dir/squeezed.txt", repeated(20000), true, true},
        {"tiny", "x", true, false},
        {"empty", "", true, false},
        {"\xC3\xA9t\xC3\xA9.txt", repeated(100), true, true},
    };
    for (const char* key : {"", "writer key"}) {
        MemoryBlockStream out;
        ZipWriter writer(out);
        for (const Written& e : entries)
            ASSERT_EQ(writer.addEntry(RefString(e.path), reinterpret_cast<const uint8_t*>(e.data.data()),
                                      static_cast<int32_t>(e.data.size()), e.deflate, (0x5A21u << 16) | 0x6C00u),
                      kStreamOk);
        ASSERT_EQ(writer.finish(), kStreamOk);
        // After finish the writer is closed: neither a second finish nor a late entry may add to
        // the archive.
        EXPECT_EQ(writer.finish(), kErrorNotAvailable);
        EXPECT_EQ(writer.addEntry(RefString("late"), nullptr, 0, false, 0), kErrorNotAvailable);
        if (*key != '\0') {
            // Only possible after finish, because the walk over the headers needs the central
            // directory and the end record.
            ASSERT_EQ(encipherHeaders(out, RefString(key)), kStreamOk);
        }

        InlineExecutor executor;
        MemoryArchiveSource source(&executor, out.data(), out.size());
        ASSERT_EQ(source.open(RefString(key)), kStreamOk);
        EXPECT_EQ(source.entries().count(), static_cast<int32_t>(std::size(entries)));
        for (const Written& e : entries) {
            const ArchiveEntry* entry = source.entries().find(StringSpan::of(e.path));
            ASSERT_NE(entry, nullptr) << e.path;
            EXPECT_EQ(entry->deflated, e.expectDeflated) << e.path;
            Completion* completion = source.openEntryAsync(StringSpan::of(e.path), 0);
            ASSERT_EQ(completion->status(), kStreamOk) << e.path;
            // The taken stream belongs to the test, which destroys it itself; the completion is
            // released separately.
            auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), memory->size()), e.data) << e.path;
            destroyStream(memory);
            completion->release();
        }
    }
}

TEST(ZipWriter, AnArchiveWithoutEntriesIsItsEndRecord) {
    MemoryBlockStream out;
    ZipWriter writer(out);
    ASSERT_EQ(writer.finish(), kStreamOk);
    EXPECT_EQ(out.size(), kEndRecordSize);
}

TEST(ZipWriter, RefusesWhatTheReadersWouldNot) {
    MemoryBlockStream out;
    ZipWriter writer(out);
    EXPECT_EQ(writer.addEntry(RefString("a"), nullptr, 1, false, 0), kErrorInvalidArgument);
    EXPECT_EQ(writer.addEntry(RefString("a"), reinterpret_cast<const uint8_t*>("x"), -1, false, 0),
              kErrorInvalidArgument);
    RefString longName;
    // 65536 characters are one more than the 16-bit name length of a zip header can express.
    longName.appendChars('n', 0x10000);
    EXPECT_EQ(writer.addEntry(longName, reinterpret_cast<const uint8_t*>("x"), 1, false, 0), kErrorNotSupported);
    // A refused entry must not be counted, or the end record would announce records that were
    // never written.
    EXPECT_EQ(writer.entryCount(), 0);
}

}  // namespace
}  // namespace sk
