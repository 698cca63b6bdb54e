// Whole archives read as the archive source reads them: the directory
// through the header cipher, then every entry's bytes through a window and,
// when deflated, the inflating stream.
#include "archive/mutation_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace archive_test;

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

// 3000 entries, names in mixed case with both separators, plain and keyed:
// the source finds each by its other spellings and reads it.
TEST(ArchiveRead, ThreeThousandEntriesAreFoundByEverySpellingPlainAndKeyed) {
    ArchiveSpec spec;
    for (int i = 0; i < 3000; ++i)
        spec.entries.push_back({(i % 2 ? "Dir" : "dir\\Sub") + std::to_string(i % 30) + "/Name" + std::to_string(i) +
                                    ".Txt",
                                pattern(static_cast<size_t>(i % 50), i), static_cast<uint16_t>(i % 3 ? 8 : 0)});
    for (const char* key : {"", "many"}) {
        std::vector<uint8_t> bytes = buildArchive(spec);
        if (*key != '\0')
            bytes = keyed(bytes, key);
        InlineExecutor executor;
        MemoryArchiveSource source(&executor, bytes.data(), static_cast<int32_t>(bytes.size()));
        ASSERT_EQ(source.open(RefString(key)), kStreamOk) << key;
        ASSERT_EQ(source.entries().count(), 3000);
        for (const EntrySpec& e : spec.entries) {
            std::string upper = e.name, lower = e.name;
            for (char& c : upper)
                c = c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            for (char& c : lower)
                c = c == '\\' ? '/' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ASSERT_TRUE(source.entryExists(StringSpan::of(upper.c_str()))) << upper;
            Completion* completion = source.openEntryAsync(StringSpan::of(lower.c_str()), 0);
            ASSERT_EQ(completion->status(), kStreamOk) << lower;
            auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
            completion->release();
            ASSERT_NE(memory, nullptr) << lower;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), static_cast<size_t>(memory->size())),
                      e.data)
                << lower;
            destroyStream(memory);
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

// A damaged archive never crashes, hangs or escapes the layer's codes; a
// longer run of the same kind is bench/archive_mutations.cpp.
TEST(ArchiveRead, SeededMutationsAnswerOnlyTheLayersCodes) {
    const MutationRun run = runMutations(20261220, 3000);
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.rounds, 3000);
    // Some mutations leave an archive readable (a flipped byte in a name);
    // most do not. Both paths must have run.
    EXPECT_GT(run.accepted, 0);
    EXPECT_LT(run.accepted, 3000);
}

}  // namespace
}  // namespace sk
