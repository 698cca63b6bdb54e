// Whole archives read as the archive source reads them: the directory
// through the header cipher, then every entry's bytes through a window and,
// when deflated, the inflating stream.
#include "archive/archive_source.h"
#include "archive/directory_reader.h"
#include "archive/entry_reader.h"
#include "archive/header_cipher.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace archive_test;

std::string pattern(size_t n, int seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 31 + seed * 7 + (i >> 5)) % 251);
    return s;
}

struct Read {
    ErrorCode status = kStreamOk;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
};

Read readArchive(std::vector<uint8_t>& bytes, const char* key) {
    Read result;
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), /*writable=*/false);
    const Directory d = readDirectory(stream, RefString(key));
    result.status = d.status;
    if (d.status != kStreamOk)
        return result;
    for (size_t i = 0; i < d.entries.size(); ++i) {
        const EntryBytes entry = readEntry(stream, d.entries[i], d.dataOffsets[i]);
        if (entry.status != kStreamOk) {
            result.status = entry.status;
            return result;
        }
        result.paths.emplace_back(d.entries[i].path.c_str());
        result.contents.push_back(entry.bytes);
    }
    return result;
}

std::vector<uint8_t> keyed(std::vector<uint8_t> bytes, const char* key) {
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), /*writable=*/true);
    EXPECT_EQ(encipherHeaders(stream, RefString(key)), kStreamOk);
    return bytes;
}

struct ArchiveCase {
    const char* scenario;
    ArchiveSpec spec;
};

const ArchiveCase kArchives[] = {
    {"stored", {{{"a.txt", pattern(1000, 1), 0}}}},
    {"deflated", {{{"a.txt", pattern(70000, 2), 8}}}},
    {"empty archive", {{}}},
    {"data descriptor flag", {{{"a.txt", pattern(5000, 3), 8, 0x0008}, {"b", pattern(10, 4), 0, 0x0008}}}},
    {"UTF-8 names", {{{"\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", pattern(100, 5), 8, 0x0800}}}},
    {"duplicate paths", {{{"same", pattern(10, 6), 0}, {"same", pattern(20, 7), 8}}}},
    {"mixed case and backslashes", {{{"Dir\\File.TXT", pattern(30, 8), 8}, {"dir/file.txt", pattern(40, 9), 0}}}},
    {"empty entries", {{{"e0", "", 0}, {"e8", "", 8}}}},
};

TEST(ArchiveRead, EveryEntryReadsBackPlainAndKeyed) {
    for (const ArchiveCase& c : kArchives) {
        std::vector<uint8_t> plain = buildArchive(c.spec);
        std::vector<uint8_t> scrambled = keyed(plain, "a key text");
        const Read forms[] = {readArchive(plain, ""), readArchive(scrambled, "a key text")};
        for (const Read& r : forms) {
            ASSERT_EQ(r.status, kStreamOk) << c.scenario;
            ASSERT_EQ(r.contents.size(), c.spec.entries.size()) << c.scenario;
            for (size_t i = 0; i < r.contents.size(); ++i) {
                EXPECT_EQ(r.paths[i], c.spec.entries[i].name) << c.scenario;
                EXPECT_EQ(r.contents[i], c.spec.entries[i].data) << c.scenario;
            }
        }
    }
}

struct DamagedCase {
    const char* scenario;
    std::vector<uint8_t> bytes;
    const char* key;
    ErrorCode expected;
};

std::vector<uint8_t> flipped(std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x01;
    return bytes;
}

TEST(ArchiveRead, DamagedEntriesAndWrongKeysAnswerTheirCodes) {
    const ArchiveSpec stored{{{"s", pattern(200, 1), 0}}};
    const ArchiveSpec deflated{{{"d", pattern(20000, 2), 8}}};
    const std::vector<uint8_t> storedBytes = buildArchive(stored);
    const std::vector<uint8_t> deflatedBytes = buildArchive(deflated);
    const size_t dataAt = 30 + 1;  // one-character names
    const DamagedCase cases[] = {
        {"stored data changed", flipped(storedBytes, dataAt + 50), "", kErrorFileRead},
        {"deflated data changed", flipped(deflatedBytes, dataAt + 40), "", kErrorFileRead},
        {"keyed archive read without the key", keyed(deflatedBytes, "k"), "", kErrorNotSupported},
        {"plain archive read with a key", deflatedBytes, "k", kErrorNotSupported},
        {"keyed archive read with another key", keyed(storedBytes, "k"), "K", kErrorNotSupported},
    };
    for (const DamagedCase& c : cases) {
        std::vector<uint8_t> bytes = c.bytes;
        EXPECT_EQ(readArchive(bytes, c.key).status, c.expected) << c.scenario;
    }
}

// A fixed-seed generator: the same mutations on every run.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    size_t below(size_t n) { return n == 0 ? 0 : next() % n; }

    std::vector<uint8_t> mutate(std::vector<uint8_t> bytes) {
        switch (below(4)) {
        case 0: {  // bit flips
            const size_t flips = 1 + below(8);
            for (size_t i = 0; i < flips && !bytes.empty(); ++i)
                bytes[below(bytes.size())] ^= static_cast<uint8_t>(1u << below(8));
            break;
        }
        case 1:  // truncation
            bytes.resize(below(bytes.size()));
            break;
        case 2: {  // an extreme 32-bit field
            static const uint32_t extremes[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0, 0x40000001u, 0xFFFFFFEAu};
            if (bytes.size() >= 4)
                put32(bytes, below(bytes.size() - 3), extremes[below(std::size(extremes))]);
            break;
        }
        default: {  // an extreme 16-bit field
            static const uint32_t extremes[] = {0xFFFF, 0x8000, 0, 0x7FFF, 1};
            if (bytes.size() >= 2)
                put16(bytes, below(bytes.size() - 1), extremes[below(std::size(extremes))]);
            break;
        }
        }
        return bytes;
    }

private:
    uint32_t state_;
};

// Damaged archives of every kind: the reader never crashes, hangs, reads
// outside the archive or grows without bound; it answers success or one of
// the layer's codes, and what it accepts stays within its records.
TEST(ArchiveRead, SeededMutationsAnswerOnlyTheLayersCodes) {
    const std::set<ErrorCode> allowed = {kStreamOk,         kErrorMalformedData, kErrorNotSupported,
                                         kErrorFileRead,    kErrorFileSeek,      kErrorWindowOutside,
                                         kErrorInvalidArgument};
    std::vector<std::pair<std::vector<uint8_t>, const char*>> bases;
    for (const ArchiveCase& c : kArchives) {
        bases.emplace_back(buildArchive(c.spec), "");
        bases.emplace_back(keyed(buildArchive(c.spec), "key"), "key");
    }
    Mutator mutator(20261220);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto& [base, key] = bases[mutator.below(bases.size())];
        std::vector<uint8_t> bytes = mutator.mutate(base);
        const Read r = readArchive(bytes, key);
        ASSERT_TRUE(allowed.count(r.status) == 1) << "round " << round << " answered " << std::hex << r.status;
        // The archive source on the same bytes: every entry it kept opens,
        // or answers one of the codes, both ways.
        InlineExecutor executor;
        MemoryArchiveSource source(&executor, bytes.data(), static_cast<int32_t>(bytes.size()));
        const ErrorCode opened = source.open(RefString(key));
        ASSERT_TRUE(allowed.count(opened) == 1) << "round " << round << " opened " << std::hex << opened;
        std::vector<RefString> paths;
        source.entries().forEach([&](const ArchiveEntry& entry) { paths.push_back(entry.path); });
        for (const RefString& path : paths) {
            Completion* completion = source.openEntryAsync(path.span(), 0);
            ASSERT_TRUE(completion != nullptr && completion->isDone()) << "round " << round;
            ASSERT_TRUE(allowed.count(completion->status()) == 1) << "round " << round;
            completion->release();
            if (StatusStream* stream = source.openEntry(path.span())) {
                char piece[512];
                int32_t moved = 1;
                ErrorCode status = kStreamOk;
                for (int reads = 0; status == kStreamOk && moved > 0 && reads < 10000; ++reads)
                    status = stream->read(piece, sizeof piece, &moved);
                EXPECT_TRUE(allowed.count(status) == 1) << "round " << round;
                destroyStream(stream);
            }
        }
        if (r.status == kStreamOk) {
            ++accepted;
            for (const std::string& content : r.contents)
                ASSERT_LE(content.size(), bytes.size() * kMaxDeflateRatio + kDeflateRatioSlack) << "round " << round;
        }
    }
    // Some mutations leave an archive readable (a flipped byte in a name);
    // most do not. Both paths must have run.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 3000);
}

}  // namespace
}  // namespace sk
