// RefString against std::string, and SystemHeap blocks against msvcrt
// malloc/free, in one run. Prints each figure and the ratio
// (alternative time / our time: above 1 means we are faster).
#include "base/ref_string.h"
#include "memory/allocator.h"
#include "memory/system_heap.h"

#include "timing.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using sk::RefString;

namespace {


volatile size_t g_sink;  // keeps results alive

void row(const char* what, double ours, double theirs, const char* theirName) {
    std::printf("%-44s %9.2f ms   %-12s %9.2f ms   ratio %5.2f\n", what, ours * 1e3, theirName, theirs * 1e3,
                theirs / ours);
}

// 1-16 byte pieces cut from one source text.
const char kPieces[] = "the quick brown fox jumps over the lazy dog 0123456789";
int pieceLength(int i) { return 1 + (i * 7 + i / 3) % 16; }

}  // namespace

int main() {
    constexpr int kAppends = 1000000;
    constexpr int kCopies = 1000000;
    constexpr int kPairs = 1000000;
    // The machine is shared: the best of several runs is the figure least
    // disturbed by others.
    constexpr int kRuns = 7;
    // Strings are measured as the framework runs them: after memory start-up.
    sk::initMemory(16, 8, 1);
    std::printf("RefString and SystemHeap benchmark (best of %d runs)\n\n", kRuns);

    // Appends into texts that are reset every 64 pieces: names, messages and
    // log lines are built this way.
    const auto refShortRun = [] {
        RefString text;
        size_t total = 0;
        for (int i = 0; i < kAppends; ++i) {
            if (i % 64 == 0) {
                total += static_cast<size_t>(text.length());
                text.clear();
            }
            text.append(kPieces + i % 32, pieceLength(i));
        }
        g_sink = total + static_cast<size_t>(text.length());
    };
    const auto stdShortRun = [] {
        std::string text;
        size_t total = 0;
        for (int i = 0; i < kAppends; ++i) {
            if (i % 64 == 0) {
                total += text.size();
                text = std::string();
            }
            text.append(kPieces + i % 32, static_cast<size_t>(pieceLength(i)));
        }
        g_sink = total + text.size();
    };
    // The goal's two sides take turns, run by run, so a slower moment of
    // the shared machine falls on both alike; more runs, as each is short.
    double refShort = 1e30;
    double stdShort = 1e30;
    for (int i = 0; i < 3 * kRuns; ++i) {
        refShort = std::min(refShort, timed(refShortRun));
        stdShort = std::min(stdShort, timed(stdShortRun));
    }
    row("1M appends of 1-16 bytes, texts of 64 pieces", refShort, stdShort, "std::string");
    std::printf("  goal: short appends at least 1.00x std::string: %s\n",
                stdShort / refShort >= 1.0 ? "met" : "NOT met");

    // One text that keeps growing: each move adds only 32 spare characters,
    // so this is the case to watch.
    constexpr int kLongAppends = 20000;
    const double refLong = best(kRuns, [] {
        RefString text;
        for (int i = 0; i < kLongAppends; ++i)
            text.append(kPieces + i % 32, pieceLength(i));
        g_sink = static_cast<size_t>(text.length());
    });
    const double stdLong = best(kRuns, [] {
        std::string text;
        for (int i = 0; i < kLongAppends; ++i)
            text.append(kPieces + i % 32, static_cast<size_t>(pieceLength(i)));
        g_sink = text.size();
    });
    row("20k appends into one growing text", refLong, stdLong, "std::string");
    std::printf("  (quadratic by design: each move adds 32 spare characters; reserve long texts)\n");

    // Copying a 1 KiB text.
    const std::string kilobyte(1024, 'k');
    const RefString refSource(kilobyte.c_str());
    const double refCopy = best(kRuns, [&refSource] {
        size_t total = 0;
        for (int i = 0; i < kCopies; ++i) {
            RefString copy(refSource);
            total += static_cast<size_t>(copy.length());
        }
        g_sink = total;
    });
    const double stdCopy = best(kRuns, [&kilobyte] {
        size_t total = 0;
        for (int i = 0; i < kCopies; ++i) {
            std::string copy(kilobyte);
            total += copy.size();
        }
        g_sink = total;
    });
    row("1M copies of a 1 KiB text", refCopy, stdCopy, "std::string");

    // Allocate/release pairs of small blocks.
    sk::SystemHeap* heap = sk::systemHeap();
    const double heapPairs = best(kRuns, [heap] {
        for (int i = 0; i < kPairs; ++i) {
            void* p = heap->allocate(static_cast<uint32_t>(8 + i % 248), 0, nullptr, 0, nullptr);
            sk::releaseBlock(p);
        }
    });
    const double mallocPairs = best(kRuns, [] {
        for (int i = 0; i < kPairs; ++i) {
            void* p = std::calloc(1, static_cast<size_t>(8 + i % 248));
            g_sink = reinterpret_cast<size_t>(p);
            std::free(p);
        }
    });
    row("1M SystemHeap allocate/release (8-255 B)", heapPairs, mallocPairs, "calloc/free");
    return 0;
}
