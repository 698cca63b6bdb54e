// The allocator's entry points, the SystemHeap and the tag registry, in a
// process where start-up may already have run (start-up order itself is
// covered by tests/memory/startup).
#include "memory/allocator.h"
#include "memory/stop_hook.h"
#include "memory/system_heap.h"
#include "memory/tag_registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sk {
namespace {

// The owner pointer sits in the four bytes directly before the block, so the read starts there.
// Tests use it to see which heap a block belongs to without going through the allocator.
BlockOwner* ownerOf(const void* block) {
    return *reinterpret_cast<BlockOwner* const*>(static_cast<const char*>(block) - 4);
}

// ---- allocation through the owner word --------------------------------------

TEST(Allocator, NullBlocksAreIgnored) {
    EXPECT_FALSE(releaseBlock(nullptr));
    EXPECT_EQ(blockSize(nullptr), 0u);
    // Seeded with a nonzero value so the check for 0 shows that the failed lookup still writes its
    // output.
    uint32_t size = 123;
    EXPECT_FALSE(allocator().tryBlockSize(nullptr, &size));
    EXPECT_EQ(size, 0u);
}

// The second argument, the owner, is null here, yet every block must come back with a non-null
// owner word. Size 0 is included: it too yields a real block that has to be released.
TEST(Allocator, BlocksAreZeroFilledAndKnowTheirOwner) {
    for (uint32_t size : {0u, 1u, 7u, 8u, 100u, 4096u, 70000u}) {
        auto* block = static_cast<unsigned char*>(allocate(size, nullptr, nullptr, false));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_NE(ownerOf(block), nullptr) << size;
        EXPECT_GE(blockSize(block), size);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
        // Dirties the block before giving it back, so if a later, larger request reuses this
        // memory without clearing it, the zero check above fails.
        std::memset(block, 0xAB, size);
        EXPECT_TRUE(releaseBlock(block));
    }
}

TEST(Allocator, ReleaseWithoutDoReleaseKeepsTheBlock) {
    // The SystemHeap is named as owner so that its block count shows what happens. The count is
    // taken after the allocation and therefore already includes this block.
    void* block = allocate(32, systemHeap(), nullptr, true);
    const int32_t blocks = systemHeap()->blockCount();
    // With doRelease 0 the call still answers true for an owned block but leaves it allocated,
    // which is why the plain release below is valid and not a second release.
    EXPECT_TRUE(releaseBlock(block, 0, /*doRelease=*/0));
    EXPECT_EQ(systemHeap()->blockCount(), blocks);
    EXPECT_TRUE(releaseBlock(block));
    EXPECT_EQ(systemHeap()->blockCount(), blocks - 1);
}

TEST(Allocator, ABlockWithANullOwnerWordIsNotReleased) {
    // A foreign block: eight bytes whose "owner word" is zero.
    uint32_t foreign[2] = {0, 0x12345678};
    // Pointing at the second element makes foreign[0], which is zero, the word that is read as the
    // owner. With no owner to ask, release answers false, the size is 0 and the memory stays
    // untouched.
    void* block = &foreign[1];
    EXPECT_FALSE(releaseBlock(block));
    EXPECT_EQ(blockSize(block), 0u);
    EXPECT_EQ(foreign[1], 0x12345678u);
}

// ---- SystemHeap --------------------------------------------------------------

TEST(SystemHeap, CountsBlocksAndBytesWithHeaders) {
    SystemHeap* heap = systemHeap();
    // Other code in the process may already hold blocks, so the test compares against these
    // starting values instead of absolute counts.
    const int32_t blocks = heap->blockCount();
    const int32_t bytes = heap->currentBytes();
    void* a = heap->allocate(100, 0, nullptr, 0, nullptr);
    void* b = heap->allocate(1000, 0, nullptr, 0, nullptr);
    EXPECT_EQ(heap->blockCount(), blocks + 2);
    // Each block is charged its requested size plus a 12-byte header: 112 for the first and 1012
    // for the second, so the total rises by 1124.
    EXPECT_EQ(heap->currentBytes(), bytes + 100 + 12 + 1000 + 12);
    EXPECT_GE(heap->peakBytes(), heap->currentBytes());
    EXPECT_EQ(heap->blockSize(a), 100u);
    EXPECT_EQ(heap->blockSize(b), 1000u);
    EXPECT_EQ(ownerOf(a), heap);

    // The header ends where the block begins, so stepping back one SystemBlockHeader reaches it.
    // It stores the requested 100 bytes, without the header's own size.
    const auto* header = reinterpret_cast<const SystemBlockHeader*>(a) - 1;
    EXPECT_EQ(header->size, 100u);
    EXPECT_EQ(header->reserved, 0u);

    // Saved before the releases, because the peak must keep its value while the current count
    // falls back.
    const int32_t peak = heap->peakBytes();
    releaseBlock(a);
    releaseBlock(b);
    EXPECT_EQ(heap->blockCount(), blocks);
    EXPECT_EQ(heap->currentBytes(), bytes);
    EXPECT_EQ(heap->peakBytes(), peak);
    EXPECT_EQ(currentBytes(), heap->currentBytes());
    EXPECT_EQ(peakBytes(), heap->peakBytes());
}

// Each thread releases everything it allocated, so after the joins both counters must be back at
// their starting values. A lost update in either would leave a difference.
TEST(SystemHeap, CountersStayExactUnderThreads) {
    SystemHeap* heap = systemHeap();
    const int32_t blocks = heap->blockCount();
    const int32_t bytes = heap->currentBytes();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([heap, t] {
            std::vector<void*> held;
            for (int i = 0; i < 4000; ++i) {
                // Sizes run from 8 to 307 bytes and are shifted by the thread index. For i = 50
                // and t = 1, (350 + 1) % 300 + 8 gives 59.
                held.push_back(heap->allocate(static_cast<uint32_t>(8 + (i * 7 + t) % 300), 0, nullptr, 0, nullptr));
                // Releasing the oldest block once 17 are held keeps allocations and releases
                // interleaved across threads. At most 16 remain for the loop after this one.
                if (held.size() > 16) {
                    releaseBlock(held.front());
                    held.erase(held.begin());
                }
            }
            for (void* p : held)
                releaseBlock(p);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(heap->blockCount(), blocks);
    EXPECT_EQ(heap->currentBytes(), bytes);
}

// LocalAlloc stand-in that fails a set number of times.
int g_failuresLeft = 0;
// Counts down g_failuresLeft and then passes through to the real LocalAlloc, so a test sets
// exactly how many attempts fail before one can succeed.
HLOCAL WINAPI failingLocalAlloc(UINT flags, SIZE_T bytes) {
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        return nullptr;
    }
    return ::LocalAlloc(flags, bytes);
}

std::vector<uint32_t> g_lowMemoryCalls;
void recordLowMemory(uint32_t bytes) { g_lowMemoryCalls.push_back(bytes); }

// Replaces the low-memory callback and the LocalAlloc function for one test. Both are
// process-wide, so the earlier values are kept and put back, or later tests would run with the
// stubs.
class LowMemory : public ::testing::Test {
protected:
    void SetUp() override {
        getMemoryCallbacks(&report_, &user_, &low_);
        // Only the low-memory callback changes; the report callback and its user value are passed
        // back as they were read.
        setMemoryCallbacks(report_, user_, &recordLowMemory);
        g_lowMemoryCalls.clear();
        previous_ = setLocalAllocForTesting(&failingLocalAlloc);
    }
    void TearDown() override {
        setLocalAllocForTesting(previous_);
        setMemoryCallbacks(report_, user_, low_);
        // Failures a test armed but did not use up must not carry over into the next test.
        g_failuresLeft = 0;
    }

    LocalAllocFunction previous_ = nullptr;
    ReportCallback report_ = nullptr;
    int32_t user_ = 0;
    LowMemoryCallback low_ = nullptr;
};

// Three failures mean three callback calls before the fourth attempt succeeds. The callback is
// told 512, the 500 requested bytes plus the 12-byte header, while blockSize still answers 500.
TEST_F(LowMemory, RetriesAfterTellingTheCallbackTheFullSize) {
    g_failuresLeft = 3;
    void* block = systemHeap()->allocate(500, 0, nullptr, 0, nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(g_lowMemoryCalls, (std::vector<uint32_t>{512, 512, 512}));
    EXPECT_EQ(systemHeap()->blockSize(block), 500u);
    releaseBlock(block);
}

// EXPECT_EXIT runs the statement in a child process, so neither the armed failures nor the stop
// reach the parent. 1000 failures outlast the retries, and the message names the caller's 1000
// bytes, not the 1012 with the header.
TEST_F(LowMemory, FiveFailedRetriesStopTheProcess) {
    EXPECT_EXIT(
        {
            g_failuresLeft = 1000;
            systemHeap()->allocate(1000, 0, nullptr, 0, nullptr);
        },
        ::testing::ExitedWithCode(static_cast<int>(kOutOfMemoryExitCode)),
        "out of memory: a request for 1000 bytes");
}

// tryAllocate is for sizes a caller chose: a block that cannot be had is
// null at once, no retry, no low-memory call, no stop; one that can is an
// ordinary zero-filled block that goes back like any other.
TEST_F(LowMemory, TryAllocateAnswersNullInsteadOfStopping) {
    const int32_t blocks = systemHeap()->blockCount();
    // One armed failure is enough to expose a retry: a second attempt would reach the real
    // LocalAlloc and could return a block instead of null.
    g_failuresLeft = 1;
    EXPECT_EQ(tryAllocate(1u << 20), nullptr);
    EXPECT_TRUE(g_lowMemoryCalls.empty());
    EXPECT_EQ(g_failuresLeft, 0) << "one attempt, not more";
    EXPECT_EQ(systemHeap()->blockCount(), blocks);
    // Adding the 12-byte header to 0xFFFFFFF8 gives 4 in 32 bits. Without an overflow check, a
    // tiny block would be handed out for a huge request.
    EXPECT_EQ(tryAllocate(0xFFFFFFF8u), nullptr) << "a size that would wrap";

    auto* block = static_cast<unsigned char*>(tryAllocate(3000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(blockSize(block), 3000u);
    // The OR is zero only if both the first and the last byte are zero.
    EXPECT_EQ(block[0] | block[2999], 0);
    EXPECT_EQ(systemHeap()->blockCount(), blocks + 1);
    EXPECT_TRUE(releaseBlock(block));
    EXPECT_EQ(systemHeap()->blockCount(), blocks);
}

// The same size that makes tryAllocate answer null ends the process here, because allocate has no
// null answer for its caller to handle.
TEST(OutOfMemory, ASizeThatWouldWrapIsExhaustion) {
    EXPECT_EXIT(systemHeap()->allocate(0xFFFFFFF8u, 0, nullptr, 0, nullptr),
                ::testing::ExitedWithCode(static_cast<int>(kOutOfMemoryExitCode)),
                "out of memory");
}

// Report lines go to stderr, where the death test reads them.
void echoReport(const char* text) {
    std::fputs(text, stderr);
    // A bar ends each report instead of a newline, since the dot in the patterns below does not
    // match a newline and those patterns span several reports.
    std::fputc('|', stderr);
    std::fflush(stderr);
}

// The pattern asks for the failed request first and then at least three system heap lines. The
// callbacks are set inside the child process, so nothing has to be restored.
TEST(OutOfMemory, ReportsTheRequestAndEveryHeapBeforeStopping) {
    EXPECT_EXIT(
        {
            setMemoryCallbacks(&echoReport, 0, nullptr);
            fatalOutOfMemory(4242);
        },
        ::testing::ExitedWithCode(static_cast<int>(kOutOfMemoryExitCode)),
        "failed request: 4242 bytes\\|.*system heap: .*system heap: .*system heap: ");
}

// The hand-over: after the reports, the installed hook gets the byte count
// (here it ends the process with a code of its own, as the crash handling
// ends it with its report); a hook that returns is followed by the stop.
[[noreturn]] void exitWithBytes(uint32_t bytes) {
    std::fprintf(stderr, "hook: %lu bytes|", static_cast<unsigned long>(bytes));
    std::fflush(stderr);
    std::exit(7);
}
// Returns normally, so control goes back to fatalOutOfMemory, which must then stop the process
// itself.
void returningHook(uint32_t) {
    std::fputs("hook returned|", stderr);
    std::fflush(stderr);
}

TEST(OutOfMemory, HandsOverToTheHookAfterTheReports) {
    EXPECT_EXIT(
        {
            setMemoryCallbacks(&echoReport, 0, nullptr);
            setOutOfMemoryHook(&exitWithBytes);
            fatalOutOfMemory(4243);
        },
        ::testing::ExitedWithCode(7), "failed request: 4243 bytes\\|.*system heap: .*hook: 4243 bytes\\|");
    // Runs in a fresh child, so the hook from the first case is not installed here. Both the
    // hook's text and the out-of-memory exit code are required, which shows that the hook ran and
    // the stop followed.
    EXPECT_EXIT(
        {
            setOutOfMemoryHook(&returningHook);
            fatalOutOfMemory(1);
        },
        ::testing::ExitedWithCode(static_cast<int>(kOutOfMemoryExitCode)), "hook returned\\|");
    // The setter answers the hook it replaces. Null here confirms that the hooks set in the child
    // processes did not reach this one.
    EXPECT_EQ(setOutOfMemoryHook(nullptr), nullptr) << "the parent installed none";
}

// ---- reports -----------------------------------------------------------------

std::vector<std::string> g_reports;
// Stores a copy of the text, so tests can compare lines after the reporting call has returned.
void collectReport(const char* text) { g_reports.emplace_back(text); }
void throwingReport(const char*) { throw std::runtime_error("report sink failed"); }

// Collects report lines in g_reports for one test and restores the earlier callbacks afterwards.
// The low-memory callback is left as found, and 99 is just a recognisable user value.
class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        getMemoryCallbacks(&report_, &user_, &low_);
        setMemoryCallbacks(&collectReport, 99, low_);
        g_reports.clear();
    }
    void TearDown() override { setMemoryCallbacks(report_, user_, low_); }

    ReportCallback report_ = nullptr;
    int32_t user_ = 0;
    LowMemoryCallback low_ = nullptr;
};

TEST_F(Reports, CallbacksReadBackAsSet) {
    ReportCallback report = nullptr;
    int32_t user = 0;
    // Starts as a different callback, so the last check fails if getMemoryCallbacks leaves this
    // output unwritten.
    LowMemoryCallback low = &recordLowMemory;
    getMemoryCallbacks(&report, &user, &low);
    EXPECT_EQ(report, &collectReport);
    EXPECT_EQ(user, 99);
    EXPECT_EQ(low, low_);
}

// A 512-byte buffer leaves room for 511 characters. Prefix and text together may fill it exactly;
// one character more and the text goes out without the prefix. A null format gives the prefix
// alone.
TEST_F(Reports, LinesCarryThePrefixWhileItFits) {
    const size_t prefix = std::strlen(kMemoryReportPrefix);
    // Sized from the real prefix so the test stays on the boundary if the prefix changes. A
    // 10-character prefix would give 501 characters here and 502 for tooLong.
    const std::string fits(511 - prefix, 'x');
    const std::string tooLong(511 - prefix + 1, 'y');
    memoryReport("%d blocks", 3);
    memoryReport("%s", fits.c_str());
    memoryReport("%s", tooLong.c_str());
    memoryReport(nullptr);
    memoryReport("%s", std::string(600, 'z').c_str());
    ASSERT_EQ(g_reports.size(), 5u);
    EXPECT_EQ(g_reports[0], std::string(kMemoryReportPrefix) + "3 blocks");
    EXPECT_EQ(g_reports[1], kMemoryReportPrefix + fits);
    EXPECT_EQ(g_reports[2], tooLong);
    EXPECT_EQ(g_reports[3], kMemoryReportPrefix);
    EXPECT_EQ(g_reports[4], std::string(511, 'z'));  // cut by the 512-byte buffer
}

// Reporting must not fail its caller: without a callback the line is lost, and an exception from
// the callback does not leave memoryReport.
TEST_F(Reports, NoCallbackDropsTheLineAndAThrowingOneIsSwallowed) {
    setMemoryCallbacks(nullptr, 0, low_);
    memoryReport("dropped");
    setMemoryCallbacks(&throwingReport, 0, low_);
    EXPECT_NO_THROW(memoryReport("swallowed"));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(Reports, SystemHeapReportsItsCounters) {
    systemHeap()->report();
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("system heap: "), std::string::npos) << g_reports[0];
    // The block count is read again here, so the SystemHeap must not gain or lose blocks between
    // the report and this check.
    EXPECT_NE(g_reports[0].find(std::to_string(systemHeap()->blockCount()) + " blocks"), std::string::npos)
        << g_reports[0];
}

// ---- tag registry ------------------------------------------------------------

std::string extracted(const char* text, uint8_t mode) {
    // The result is copied into the returned string, so the local buffer does not outlive the
    // call.
    char out[1024];
    extractTagName(text, mode, out, sizeof out);
    return out;
}

TEST(TagNames, AreExtractedByMode) {
    // Mode 0 skips leading blanks and stops at a character such as a dot or parenthesis, while a
    // single colon stays in the name. Mode 1 takes the first name inside angle brackets, drops
    // class and struct keywords and trailing stars, and falls back to the bare text without
    // brackets.
    struct Case {
        const char* text;
        uint8_t mode;
        const char* name;
    } cases[] = {
        {"  ab_1:c.d", 0, "ab_1:c"},
        {"RefString", 0, "RefString"},
        {"--==", 0, ""},
        {"file.cpp(12)", 0, "file"},
        {"Holder<class Foo *>", 1, "Foo"},
        {"Map<struct Key, int>", 1, "Key"},
        {"List<struct class Node>", 1, "Node"},
        {"Ptr<int**>", 1, "int"},
        {"Bare * ", 1, "Bare"},
        {"<>", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extracted(c.text, c.mode), c.name) << c.text;
}

// Positions count from zero, so the first and third characters each add an extra 1024. For "abc"
// that makes 1121 + 98 + 1123 = 2342.
TEST(TagNames, HashAddsCharactersWithEvenPositionsWeighted) {
    EXPECT_EQ(tagNameHash(""), 0u);
    EXPECT_EQ(tagNameHash("a"), 97u + 1024u);
    EXPECT_EQ(tagNameHash("ab"), 97u + 1024u + 98u);
    EXPECT_EQ(tagNameHash("abc"), 97u + 1024u + 98u + 99u + 1024u);
}

// A tag is identified by its extracted name and its parent. The blanks and the .cpp ending are
// dropped before the lookup, so both spellings meet in one record, while "child" under two parents
// gives two.
TEST(TagRegistry, SameNameAndParentGiveTheSameTag) {
    AllocationTag* a = resolveRegisteredTag("  registry_case_1.cpp", nullptr, 0);
    AllocationTag* b = resolveRegisteredTag("registry_case_1", nullptr, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->tagName(), "registry_case_1");
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->attribute(), 0);

    AllocationTag* child1 = resolveRegisteredTag("child", a, 0);
    AllocationTag* other = resolveRegisteredTag("registry_case_2", nullptr, 0);
    AllocationTag* child2 = resolveRegisteredTag("child", other, 0);
    EXPECT_NE(child1, child2);
    EXPECT_EQ(child1->parent(), a);
    EXPECT_EQ(child2->parent(), other);
    EXPECT_EQ(resolveRegisteredTag("child", a, 0), child1);
    // Case matters.
    EXPECT_NE(resolveRegisteredTag("Child", a, 0), child1);
}

// A null name creates no tag: the parent itself comes back, and that is null when there is no
// parent.
TEST(TagRegistry, NullNameAnswersTheParent) {
    AllocationTag* parent = resolveRegisteredTag("registry_parent", nullptr, 0);
    EXPECT_EQ(resolveRegisteredTag(nullptr, parent, 0), parent);
    EXPECT_EQ(resolveRegisteredTag(nullptr, nullptr, 1), nullptr);
}

TEST(TagRegistry, LongNamesAreCutTo255Characters) {
    const std::string longName(400, 'q');
    AllocationTag* tag = resolveRegisteredTag(longName.c_str(), nullptr, 0);
    EXPECT_EQ(std::strlen(tag->tagName()), 255u);
    EXPECT_EQ(std::string(tag->tagName()), longName.substr(0, 255));
    // The cut name is the one stored, so a later lookup must find it
    // instead of making another record every time.
    EXPECT_EQ(resolveRegisteredTag(longName.c_str(), nullptr, 0), tag);
    // 300 characters cut to 255 give the same stored name as 400 did. Names that differ only
    // beyond the 255th character therefore share one tag.
    EXPECT_EQ(resolveRegisteredTag(longName.substr(0, 300).c_str(), nullptr, 0), tag);
}

TEST(TagRegistry, NamesInOneBucketStayApart) {
    // "ab" and "ba" hash alike only if positions did not matter; "ac" and
    // "ca" share a bucket: 97+1024+99 == 99+1024+97.
    ASSERT_EQ(tagNameHash("ac") % kTagBuckets, tagNameHash("ca") % kTagBuckets);
    // Both names hash to 1220, so the lookup has to compare the names within a bucket. Trusting
    // the hash alone would return the first tag for the second name.
    AllocationTag* ac = resolveRegisteredTag("ac", nullptr, 0);
    AllocationTag* ca = resolveRegisteredTag("ca", nullptr, 0);
    EXPECT_NE(ac, ca);
    EXPECT_EQ(resolveRegisteredTag("ac", nullptr, 0), ac);
    EXPECT_EQ(resolveRegisteredTag("ca", nullptr, 0), ca);
}

// Eight threads race to create the same 50 names, and each asks for every name ten times. If two
// threads could both insert a name, their pointers for it might differ.
TEST(TagRegistry, ConcurrentLookupsAgree) {
    std::vector<AllocationTag*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&seen, t] {
            AllocationTag* tag = nullptr;
            for (int i = 0; i < 500; ++i) {
                const std::string name = "concurrent_" + std::to_string(i % 50);
                AllocationTag* found = resolveRegisteredTag(name.c_str(), nullptr, 0);
                if (i == 7)
                    tag = found;
            }
            // Each thread writes only its own element of a vector sized beforehand, so no lock is
            // needed. The joins below must come before the elements are read.
            seen[t] = tag;
        });
    }
    for (auto& t : threads)
        t.join();
    for (AllocationTag* tag : seen)
        EXPECT_EQ(tag, seen[0]);
    EXPECT_STREQ(seen[0]->tagName(), "concurrent_7");
}

}  // namespace
}  // namespace sk
