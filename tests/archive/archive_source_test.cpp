/*
 * Builds ZIP archives in memory, damages some of them byte by byte, and checks what an archive
 * source answers when it opens, looks up, lists and reads their entries. Bytes from buildArchive
 * go into a MemoryArchiveSource, whose open fills the entry map; openEntry then gives a stream
 * read on the calling thread, while openEntryAsync hands a job to an executor and returns a
 * Completion. The source works on the caller's bytes and executor, so both are set up before it. A
 * Completion's result is taken, destroyed as a stream of its own, and the Completion released
 * separately. The first tests cover path hashing and the entry map without an archive.
 */
#include "archive/archive_source.h"
#include "archive/header_cipher.h"
#include "archive/zip_builder.h"
#include "async/page_mapper.h"

#include "memory/allocator.h"
#include "memory/tag_registry.h"
#include "memory/virtual_memory.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace archive_test;
using sk::testing::kHangLimitMs;

// The bytes run from 20 to 116 and repeat after 97, since 13 and 97 share no factor; with seed 1
// they start 21, 34, 47. Different seeds shift the sequence, so entries of the tree do not pass
// for one another.
std::string content(size_t n, int seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>((i * 13 + seed) % 97 + 20);
    return s;
}

// The last number is the ZIP method: 8 is deflated, 0 stored. Mixed case, a nested directory, an
// entry for a directory itself and an empty one are there on purpose, and tests refer to entries
// by position (entries[3] is dir/sub/c.txt), so inserting one in the middle changes what they
// compare.
const ArchiveSpec kTree{{
    {"dir/", "", 0},
    {"dir/a.txt", content(300, 1), 8},
    {"dir/B.TXT", content(40, 2), 0},
    {"dir/sub/c.txt", content(5000, 3), 8},
    {"dir/sub/d.bin", content(10, 4), 0},
    {"other.txt", content(1, 5), 0},
}};

// No count pointer is passed, so the status alone has to show that the whole size was delivered. A
// size of 0, as for "dir/", still makes a read call, which must succeed.
std::string readAll(StatusStream* stream, size_t size) {
    std::string out(size, '\0');
    EXPECT_EQ(stream->read(out.data(), static_cast<int32_t>(size), nullptr), kStreamOk);
    return out;
}

// A set makes the comparison independent of the order in which the map yields its names. The two
// flags after recursive are fixed at false and true here; the listing test below calls listEntries
// directly for the other settings.
std::set<std::string> listed(const ArchiveSource& source, const char* dir, const char* pattern, bool recursive,
                             bool fullPaths = false) {
    RefStringList out;
    EXPECT_EQ(source.listEntries(out, StringSpan::of(dir), StringSpan::of(pattern), recursive, false, true, fullPaths),
              kStreamOk);
    std::set<std::string> names;
    for (const RefString& name : out)
        names.insert(name.c_str());
    return names;
}

TEST(ArchivePath, HashFoldsCaseAndSeparatorsAndTakesBytesAsSigned) {
    // The hash is the previous value times 5 plus the next folded byte, modulo 2^32: "ab" gives 97
    // * 5 + 98 = 583, and "A\B" gives (485 + 47) * 5 + 98 = 2758. The byte 0xC3 is -61 as a signed
    // char, which wraps to 0xFFFFFFC3; taken as unsigned it would give 195 and land elsewhere.
    struct Case {
        const char* path;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 97 * 5 + 98},
        {"A\\B", (97 * 5 + '/') * 5 + 98},  // folded to "a/b"
        {"\xC3", 0xFFFFFFC3u},                // a byte above 0x7F counts as negative
    };
    for (const Case& c : cases)
        EXPECT_EQ(archivePathHash(StringSpan::of(c.path)), c.hash) << c.path;
    EXPECT_TRUE(archivePathsEqual(StringSpan::of("Dir\\File.TXT"), StringSpan::of("dir/file.txt")));
    EXPECT_FALSE(archivePathsEqual(StringSpan::of("dir/file.txt"), StringSpan::of("dir/file.tx")));
    // The two strings are the UTF-8 forms of a lower and an upper case e with acute accent. They
    // must stay different, because folding works on single ASCII bytes.
    EXPECT_FALSE(archivePathsEqual(StringSpan::of("\xC3\xA9"), StringSpan::of("\xC3\x89")));  // only A-Z fold
}

TEST(EntryMap, GrowsFrom127BucketsAndKeepsEveryEntry) {
    EntryMap map;
    EXPECT_EQ(map.bucketCount(), 0);
    for (int i = 0; i < 300; ++i) {
        ArchiveEntry entry{};
        entry.path = RefString(("f" + std::to_string(i)).c_str());
        entry.crc32 = static_cast<uint32_t>(i);
        map.insert(entry);
        // The bucket array is made by the first insert, not by the constructor, which is why the
        // count was 0 above.
        if (i == 0) {
            EXPECT_EQ(map.bucketCount(), 127);
        }
    }
    EXPECT_EQ(map.count(), 300);
    // A growth takes twice the buckets plus one: 127, 255, 511. Three hundred entries therefore
    // pass through two growths, and the lookups below show that none was lost on the way.
    EXPECT_EQ(map.bucketCount(), 2 * (2 * 127 + 1) + 1);
    for (int i = 0; i < 300; ++i) {
        // Entries went in as "f0", "f1" and so on; asking for "F0" also shows that the stored and
        // the sought path fold to the same bucket after the growths.
        const ArchiveEntry* entry = map.find(StringSpan::of(("F" + std::to_string(i)).c_str()));
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(entry->crc32, static_cast<uint32_t>(i));
    }
}

// The default heap while it lives: passes every request on to the heap
// before it and keeps the tag each came with.
class TagRecordingHeap final : public Heap {
public:
    // Both old settings are read in the initialiser list, before the body replaces them. Reading
    // them later would save this object as its own predecessor and make allocate call itself
    // without end.
    TagRecordingHeap() : previousHeap_(allocator().defaultHeap()), previousResolver_(allocator().tagResolver()) {
        // Tags resolve through the registry, as they do once the framework runs.
        allocator().setTagResolver(&resolveRegisteredTag);
        allocator().setDefaultHeap(this);
    }
    ~TagRecordingHeap() {
        allocator().setDefaultHeap(previousHeap_);
        allocator().setTagResolver(previousResolver_);
    }
    // The tag is noted before the request goes on, null tags included, so the last element belongs
    // to the latest request. The block comes from the earlier heap and can outlive this object.
    void* allocate(uint32_t size, uint32_t flags, const char* file, int32_t line, AllocationTag* tag) override {
        tags.push_back(tag);
        return previousHeap_->allocate(size, flags, file, line, tag);
    }
    // Blocks carry the owner word of the heap that made them: nothing comes here.
    void release(void*) override {}
    uint32_t blockSize(const void* block) override { return previousHeap_->blockSize(block); }
    void report() override {}

    std::vector<AllocationTag*> tags;

private:
    Heap* previousHeap_;
    TagResolver previousResolver_;
};

TEST(EntryMap, NodesCarryTheArchiveTag) {
    EntryMap map;
    ArchiveEntry entry{};
    entry.path = RefString("dir/a.txt");
    {
        // The path string is made before this scope, so its own allocation is not recorded. The
        // scope ends before the map is used again: the default heap is back in place while the
        // bucket array and node made inside it remain valid.
        TagRecordingHeap heap;
        map.insert(entry);  // the bucket array, then the node
        ASSERT_FALSE(heap.tags.empty());
        AllocationTag* node = heap.tags.back();
        // This has to be an ASSERT, as the next line calls through the pointer.
        ASSERT_NE(node, nullptr) << "the node is allocated with a tag";
        EXPECT_STREQ(node->tagName(), "Archive");
    }
    EXPECT_NE(map.find(StringSpan::of("DIR/A.TXT")), nullptr);
}

// Members are destroyed in reverse order, so source_ goes before the bytes and the executor it was
// given pointers to. Keep source_ declared last.
class ArchiveSourceTest : public ::testing::Test {
protected:
    void openTree(const char* key = "") {
        bytes_ = buildArchive(kTree);
        if (*key != '\0') {
            // The stream is a writable view of bytes_, so the headers are enciphered in place and
            // the vector keeps its size. The same key must then be given to open. An empty key
            // skips this step and leaves a plain archive.
            MemoryBlockStream stream(bytes_.data(), static_cast<int32_t>(bytes_.size()), true);
            ASSERT_EQ(encipherHeaders(stream, RefString(key)), kStreamOk);
        }
        source_.emplace(&executor_, bytes_.data(), static_cast<int32_t>(bytes_.size()));
        ASSERT_EQ(source_->open(RefString(key)), kStreamOk);
    }

    InlineExecutor executor_;
    std::vector<uint8_t> bytes_;
    std::optional<MemoryArchiveSource> source_;
};

TEST_F(ArchiveSourceTest, LooksUpPathsIgnoringCaseAndSeparators) {
    openTree();
    EXPECT_TRUE(source_->entryExists(StringSpan::of("Dir\\A.TXT")));
    EXPECT_EQ(source_->checkEntry(StringSpan::of("DIR/sub\\C.txt")), kStreamOk);
    EXPECT_EQ(source_->checkEntry(StringSpan::of("dir/missing")), kErrorNoSuchEntry);
    EntryAttributes info{};
    ASSERT_EQ(source_->entryInfo(StringSpan::of("dir/sub/c.txt"), info), kStreamOk);
    EXPECT_EQ(info.size, 5000u);
    EXPECT_EQ(info.attributes, static_cast<uint32_t>(FILE_ATTRIBUTE_NORMAL));
    // The tree states no time, so this is the one buildArchive writes into its records; changing
    // it there breaks this check.
    EXPECT_EQ(info.time.ticks(), DateTime(2025, 1, 1, 13, 32, 0).ticks());
    EXPECT_EQ(source_->entryInfo(StringSpan::of("nope"), info), kErrorNoSuchEntry);
}

TEST_F(ArchiveSourceTest, ListsFilesOfADirectoryByPattern) {
    openTree();
    // Names come back relative to the directory asked for and in the spelling of the archive. The
    // files under sub are left out without recursion, and the entry "dir/" is not listed as a
    // file.
    EXPECT_EQ(listed(*source_, "dir", "*", false), (std::set<std::string>{"a.txt", "B.TXT"}));
    EXPECT_EQ(listed(*source_, "dir/", "*.txt", true), (std::set<std::string>{"a.txt", "B.TXT", "sub/c.txt"}));
    // "?.*" wants one character before the dot, which fits c.txt and d.bin. With full paths the
    // result has the archive's "dir/sub/", not the "DIR\SUB" of the request.
    EXPECT_EQ(listed(*source_, "DIR\\SUB", "?.*", false, true),
              (std::set<std::string>{"dir/sub/c.txt", "dir/sub/d.bin"}));
    EXPECT_EQ(listed(*source_, "", "*", false), (std::set<std::string>{"other.txt"}));
    RefStringList out;
    // With the flag after recursive set, the listing is refused outright and the output stays
    // empty. With both middle flags off the call succeeds and finds nothing, so an empty list
    // alone does not tell the two cases apart.
    EXPECT_EQ(source_->listEntries(out, StringSpan::of("dir"), StringSpan::of("*"), true, true, true, false),
              kErrorNotSupported);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(source_->listEntries(out, StringSpan::of("dir"), StringSpan::of("*"), true, false, false, false),
              kStreamOk);
    EXPECT_TRUE(out.empty());
}

TEST_F(ArchiveSourceTest, OpensEntriesAsStreamsPlainAndKeyed) {
    // Both rounds must give the same contents, so the key may change how the headers are read but
    // not what an entry holds. The loop includes "dir/", which opens as a stream of size 0,
    // whereas a path that is absent gives a null pointer.
    for (const char* key : {"", "source key"}) {
        openTree(key);
        for (const EntrySpec& e : kTree.entries) {
            StatusStream* stream = source_->openEntry(StringSpan::of(e.name.c_str()));
            ASSERT_NE(stream, nullptr) << e.name;
            EXPECT_EQ(stream->size(), static_cast<int32_t>(e.data.size()));
            EXPECT_EQ(readAll(stream, e.data.size()), e.data) << e.name << " key '" << key << "'";
            destroyStream(stream);
        }
        EXPECT_EQ(source_->openEntry(StringSpan::of("missing")), nullptr);
    }
}

TEST_F(ArchiveSourceTest, InlineReadsAreCompleteWhenTheCallReturns) {
    openTree();
    // The inline executor runs the job inside this call, so the completion is checked without a
    // wait. That would be a race with a queue thread.
    Completion* completion = source_->openEntryAsync(StringSpan::of("dir/sub/c.txt"), 42);
    ASSERT_NE(completion, nullptr);
    EXPECT_TRUE(completion->isDone());
    EXPECT_EQ(completion->status(), kStreamOk);
    // The cast relies on a background read giving its bytes as a MemoryBlockStream. Taking the
    // result passes it to the caller, hence the destroyStream next to the release.
    auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), memory->size()), kTree.entries[3].data);
    destroyStream(memory);
    completion->release();

    // An absent path still gives a Completion, already finished with kErrorNoSuchEntry, unlike
    // openEntry, which answers null. The caller has to release it in this case too.
    Completion* missing = source_->openEntryAsync(StringSpan::of("missing"), 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isDone());
    EXPECT_EQ(missing->status(), kErrorNoSuchEntry);
    EXPECT_EQ(missing->takeResult(), nullptr);
    missing->release();
}

TEST_F(ArchiveSourceTest, AStoredEntryWhoseBytesChangedFailsItsCheck) {
    bytes_ = buildArchive({{{"s", content(100, 9), 0}}});
    // A local header has 30 fixed bytes, then the name, here the 1 byte "s". Offset 41 is thus
    // byte 10 of the stored data, and flipping one bit there leaves the headers intact so that
    // open still succeeds.
    bytes_[30 + 1 + 10] ^= 0x20;
    source_.emplace(&executor_, bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ASSERT_EQ(source_->open(RefString()), kStreamOk);
    Completion* completion = source_->openEntryAsync(StringSpan::of("s"), 0);
    ASSERT_TRUE(completion->isDone());
    EXPECT_EQ(completion->status(), kErrorFileRead);
    EXPECT_EQ(completion->takeResult(), nullptr);
    completion->release();
    // The entry's stream fails the same way once read to its end.
    StatusStream* stream = source_->openEntry(StringSpan::of("s"));
    ASSERT_NE(stream, nullptr);
    char bytes[100];
    // The CRC-32 covers the whole entry, so the damage at byte 10 goes unnoticed in the first 60
    // bytes and shows when the last 40 complete the sum.
    EXPECT_EQ(stream->read(bytes, 60, nullptr), kStreamOk);
    EXPECT_EQ(stream->read(bytes, 40, nullptr), kErrorFileRead);
    destroyStream(stream);
}

TEST_F(ArchiveSourceTest, AnEntryClaimingMoreThanItsDataHoldsFailsItsRead) {
    bytes_ = buildArchive({{{"d", std::string(100, 'a'), 8}}});
    const size_t central = centralOffsetOf(bytes_);
    // In a central record the compressed size is at offset 20 and the uncompressed size at 24. A
    // claim of 1000 times the compressed bytes passes open, so the failure has to come from the
    // read, when the data ends too early.
    put32(bytes_, central + 24, get32(bytes_, central + 20) * 1000);  // within what deflate could give
    source_.emplace(&executor_, bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ASSERT_EQ(source_->open(RefString()), kStreamOk);
    Completion* completion = source_->openEntryAsync(StringSpan::of("d"), 0);
    ASSERT_TRUE(completion->isDone());
    EXPECT_EQ(completion->status(), kErrorFileRead);
    EXPECT_EQ(completion->takeResult(), nullptr);
    completion->release();
}

// A background read fills one block of the entry's size when the size is
// plausible for its compressed bytes, and grows its memory otherwise
// (very repetitive data, or a record claiming too much): both give the
// entry's bytes, and a damaged byte fails either way.
TEST_F(ArchiveSourceTest, BackgroundReadsOfPlausibleAndOfHighlyCompressedSizes) {
    const std::string plausible = content(200000, 6);       // about 3 to 1
    const std::string repetitive(3 * 1024 * 1024, 'r');     // about 1000 to 1
    for (bool damage : {false, true}) {
        bytes_ = buildArchive({{{"plausible", plausible, 8}, {"repetitive", repetitive, 8}}});
        if (damage) {
            // A bit of the first entry's deflated data, well inside it; the
            // second's recorded CRC-32 (a changed bit of all-alike data may
            // still inflate to the same bytes).
            bytes_[30 + 9 + 500] ^= 0x10;
            // The second central record starts after the first one's 46 fixed bytes and 9 letter
            // name, and its CRC-32 is at offset 16: 46 + 9 + 16 = 71 bytes past the directory's
            // start.
            bytes_[centralOffsetOf(bytes_) + 46 + 9 + 16] ^= 0x01;
        }
        source_.emplace(&executor_, bytes_.data(), static_cast<int32_t>(bytes_.size()));
        ASSERT_EQ(source_->open(RefString()), kStreamOk);
        // Deducing the pair turns both literals into const char*, which gives the two pairs one
        // type. The strings are passed by address, so the megabytes are not copied.
        for (const auto& [name, data] : {std::pair{"plausible", &plausible}, std::pair{"repetitive", &repetitive}}) {
            Completion* completion = source_->openEntryAsync(StringSpan::of(name), 0);
            ASSERT_TRUE(completion->isDone());
            auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
            if (damage) {
                EXPECT_EQ(completion->status(), kErrorFileRead) << name;
                EXPECT_EQ(memory, nullptr) << name;
            } else {
                ASSERT_EQ(completion->status(), kStreamOk) << name;
                ASSERT_NE(memory, nullptr) << name;
                // Comparing inside EXPECT_TRUE keeps a failure from printing both strings in full.
                EXPECT_TRUE(std::string(reinterpret_cast<const char*>(memory->data()),
                                        static_cast<size_t>(memory->size())) == *data)
                    << name;
            }
            destroyStream(memory);
            completion->release();
        }
    }
}

// Entries from PageMapper::kWorthFrom on are read behind a mapper that
// faults the block's pages in on a thread of its own: a deflated one (of a
// plausible ratio, so one block of its size) and a stored one, on this
// thread and on the work queue's, read back whole; with a byte of each
// changed, both fail their check.
TEST_F(ArchiveSourceTest, BackgroundReadsOfLargeEntriesReadBehindTheirBlocksMapping) {
    std::string words;
    // Pseudo-random letters keep the text from shrinking as far as repeated bytes would. From
    // state 7 the first step gives 1025555898: its top byte 61 is 9 modulo 26, so 'j', and its
    // upper half 15648 divides by 6, so a space follows. A step may add two characters, so the
    // text can end one byte beyond the limit.
    for (uint32_t state = 7; words.size() < PageMapper::kWorthFrom + 5 * 4096 + 37;) {
        state = state * 1664525u + 1013904223u;
        words += static_cast<char>('a' + (state >> 24) % 26);
        if ((state >> 16) % 6 == 0)
            words += ' ';
    }
    WorkQueueThread queue;
    ASSERT_TRUE(queue.start());
    for (bool damage : {false, true}) {
        bytes_ = buildArchive({{{"deflated", words, 8}, {"stored", words, 0}}});
        if (damage) {
            // The name "deflated" has 8 letters, so the data starts at offset 38 and the changed
            // byte lies 100000 bytes into it.
            bytes_[30 + 8 + 100000] ^= 0x10;  // deep in the deflated data
            // The stored entry is the last one and its data ends where the central directory
            // begins, so its start is found by counting back. The byte changed next is the last
            // but one, a place a read reaches at its very end.
            const size_t stored = centralOffsetOf(bytes_) - words.size();
            bytes_[stored + words.size() - 2] ^= 0x01;  // the stored entry's last page
        }
        // The casts give the list one element type. A new source is made for each executor over
        // the same bytes, damaged or not.
        for (Executor* executor : {static_cast<Executor*>(&executor_), static_cast<Executor*>(&queue)}) {
            source_.emplace(executor, bytes_.data(), static_cast<int32_t>(bytes_.size()));
            ASSERT_EQ(source_->open(RefString()), kStreamOk);
            for (const char* name : {"deflated", "stored"}) {
                Completion* completion = source_->openEntryAsync(StringSpan::of(name), 0);
                // On the queue the job may still be running, so the wait must come before status
                // and result are looked at. Its limit turns a hang into a failure.
                ASSERT_TRUE(completion->wait(kHangLimitMs)) << name;
                auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
                if (damage) {
                    EXPECT_EQ(completion->status(), kErrorFileRead) << name;
                    EXPECT_EQ(memory, nullptr) << name;
                } else {
                    ASSERT_EQ(completion->status(), kStreamOk) << name;
                    ASSERT_NE(memory, nullptr) << name;
                    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(memory->data()),
                                            static_cast<size_t>(memory->size())) == words)
                        << name;
                }
                destroyStream(memory);
                completion->release();
            }
        }
    }
}

// While alive, the system refuses every region asked for whole (reserve
// and commit at once, as large blocks are asked for): the address space of
// a process that cannot give an entry's block.
class NoLargeRegions {
public:
    // The replaced function is a plain pointer with no room for an object, so the previous one is
    // kept in a static. Two of these alive at once would overwrite it; keep their lifetimes apart.
    NoLargeRegions() { previous_ = setVirtualAllocForTesting(&call); }
    ~NoLargeRegions() { setVirtualAllocForTesting(previous_); }
    NoLargeRegions(const NoLargeRegions&) = delete;
    NoLargeRegions& operator=(const NoLargeRegions&) = delete;

private:
    static LPVOID WINAPI call(LPVOID address, SIZE_T bytes, DWORD type, DWORD protect) {
        // Both flags must be set together and the size be at least 1048576 bytes. Separate reserve
        // or commit calls and smaller regions go to the system, so the rest of the process keeps
        // working.
        if (type == (MEM_RESERVE | MEM_COMMIT) && bytes >= 1024 * 1024)
            return nullptr;
        return ::VirtualAlloc(address, bytes, type, protect);
    }
    static inline VirtualAllocFunction previous_ = nullptr;
};

// A deflated entry of 2 MiB (about 1000 to 1, within what deflate gives: its
// memory doubles as it arrives) and a stored one (one block of its size):
// when the block cannot be had the job completes with kErrorOutOfMemory.
// Doubling up to a block the address space could not give stopped the
// process.
TEST_F(ArchiveSourceTest, ABlockThatCannotBeHadAnswersOutOfMemory) {
    const std::string repetitive(2 * 1024 * 1024, 'r');
    bytes_ = buildArchive({{{"deflated", repetitive, 8}, {"stored", repetitive, 0}}});
    source_.emplace(&executor_, bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ASSERT_EQ(source_->open(RefString()), kStreamOk);
    for (const char* name : {"deflated", "stored"}) {
        // The refused round comes first, so the second one also shows that the same source reads
        // the entry normally after running out of memory.
        for (bool refused : {true, false}) {
            // Declared inside the loop body, the refusal lasts through the read and the checks and
            // is lifted at the end of the round.
            std::optional<NoLargeRegions> noRoom;
            if (refused)
                noRoom.emplace();
            Completion* completion = source_->openEntryAsync(StringSpan::of(name), 0);
            ASSERT_TRUE(completion->isDone());
            auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
            EXPECT_EQ(completion->status(), refused ? kErrorOutOfMemory : kStreamOk) << name;
            EXPECT_EQ(memory != nullptr, !refused) << name;
            if (memory != nullptr) {
                EXPECT_EQ(memory->size(), static_cast<int32_t>(repetitive.size())) << name;
            }
            destroyStream(memory);
            completion->release();
        }
    }
}

// Data that inflates to more than its record states: the stated size
// bounds what is unpacked, and the rest makes it a damaged entry, in a
// background read and through the entry's stream.
TEST_F(ArchiveSourceTest, DataGivingMoreThanTheStatedSizeIsADamagedEntry) {
    const std::string data = content(1000, 7);
    const std::string stated = data.substr(0, 600);
    bytes_ = buildArchive({{{"longer", data, 8}}});
    const size_t central = centralOffsetOf(bytes_);
    // The CRC-32 is at offset 14 of the local header, which starts at 0 for the first entry, and
    // at 16 of the central record; the stated size is at 22 and 24. Both copies are made to agree
    // with the first 600 bytes, so a reader that stopped at 600 without looking further would find
    // nothing wrong.
    for (size_t at : {size_t{14}, central + 16})
        put32(bytes_, at, crcOf(stated));
    for (size_t at : {size_t{22}, central + 24})
        put32(bytes_, at, static_cast<uint32_t>(stated.size()));
    source_.emplace(&executor_, bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ASSERT_EQ(source_->open(RefString()), kStreamOk);
    Completion* completion = source_->openEntryAsync(StringSpan::of("longer"), 0);
    ASSERT_TRUE(completion->isDone());
    EXPECT_EQ(completion->status(), kErrorFileRead);
    EXPECT_EQ(completion->takeResult(), nullptr);
    completion->release();
    StatusStream* stream = source_->openEntry(StringSpan::of("longer"));
    ASSERT_NE(stream, nullptr);
    char bytes[1000];
    int32_t moved = 0;
    EXPECT_EQ(stream->read(bytes, 599, &moved), kStreamOk);
    // Of the 600 stated bytes one is left after the first read. Asking for 400 may hand over that
    // byte at most, and none of the 400 surplus bytes may reach the buffer.
    EXPECT_EQ(stream->read(bytes, 400, &moved), kErrorFileRead);
    EXPECT_LE(moved, 1);
    destroyStream(stream);
}

TEST(ArchiveSource, BackgroundReadsCompleteOnTheWorkQueueThread) {
    const std::vector<uint8_t> bytes = buildArchive(kTree);
    WorkQueueThread queue;
    ASSERT_TRUE(queue.start());
    MemoryArchiveSource source(&queue, bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(source.open(RefString()), kStreamOk);
    std::vector<Completion*> completions;
    // Every entry is queued before the first wait, so jobs can pile up behind one another. Waiting
    // then goes in the order of the tree, which ties completions[i] to entries[i].
    for (const EntrySpec& e : kTree.entries)
        completions.push_back(source.openEntryAsync(StringSpan::of(e.name.c_str()), 0));
    for (size_t i = 0; i < completions.size(); ++i) {
        ASSERT_TRUE(completions[i]->wait(kHangLimitMs)) << i;
        EXPECT_EQ(completions[i]->status(), kStreamOk) << i;
        auto* memory = static_cast<MemoryBlockStream*>(completions[i]->takeResult());
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), memory->size()),
                  kTree.entries[i].data);
        destroyStream(memory);
        completions[i]->release();
    }
}

TEST(ArchiveSource, DuplicatePathsKeepTheLaterRecord) {
    const std::vector<uint8_t> bytes = buildArchive({{{"same", "one", 0}, {"SAME", "second", 0}}});
    InlineExecutor executor;
    MemoryArchiveSource source(&executor, bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_EQ(source.open(RefString()), kStreamOk);
    // "same" and "SAME" fold to one path, so the map holds one entry, and the later record
    // replaces the earlier one. The two contents differ in length, so a mix of old size and new
    // data would show as well.
    EXPECT_EQ(source.entries().count(), 1);
    StatusStream* stream = source.openEntry(StringSpan::of("same"));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(stream, 6), "second");
    destroyStream(stream);
}

TEST(ArchiveSource, RefusalsKeepWhatWasReadAndWithoutAnExecutorNothingOpens) {
    ArchiveSource empty(nullptr);
    EXPECT_EQ(empty.openArchive(nullptr, false, RefString()), kErrorInvalidArgument);
    // Method 12 is neither stored nor deflated, and open stops at that record with
    // kErrorNotSupported. The record before it stays in the map, so a failed open can leave a
    // source that still answers lookups.
    const std::vector<uint8_t> bytes = buildArchive({{{"first", "1", 0}, {"second", "2", 12}}});
    MemoryArchiveSource source(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(source.open(RefString()), kErrorNotSupported);
    EXPECT_TRUE(source.entryExists(StringSpan::of("first")));
    EXPECT_FALSE(source.entryExists(StringSpan::of("second")));
    // "first" is known to the source, yet both ways of opening it give null. With no executor
    // openEntryAsync does not even return a Completion, so callers must check the pointer before
    // they ask for a status.
    EXPECT_EQ(source.openEntry(StringSpan::of("first")), nullptr);
    EXPECT_EQ(source.openEntryAsync(StringSpan::of("first"), 0), nullptr);
    // Changing an archive is refused with a code that depends on the operation, so callers cannot
    // test for one common error.
    EXPECT_EQ(source.writeEntry(StringSpan::of("x")), kErrorFileWriteDenied);
    EXPECT_EQ(source.createDirectory(StringSpan::of("x")), kErrorNotSupported);
    EXPECT_EQ(source.deleteEntry(StringSpan::of("x")), kErrorFileDelete);
    EXPECT_EQ(source.moveEntry(StringSpan::of("x"), StringSpan::of("y")), kErrorFileMove);
}

}  // namespace
}  // namespace sk
