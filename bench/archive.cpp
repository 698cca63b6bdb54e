// The archive layer's inflating path against zlib itself: a 50 MB entry
// inflated through openEntry (one read of the whole entry from the
// entry's stream) and through openEntryAsync (a read job on a work-queue
// thread into a MemoryBlockStream), against what a careful caller of zlib
// does: one inflate call over the same compressed bytes into a ready
// buffer, then crc32 over the output, since both archive paths compare the
// entry's CRC-32. zlib without the CRC, zlib into a fresh block (the read
// job must answer a block of its own, whose pages it touches first) and
// zlib fed in pieces are printed beside, and so are zlib into a block of
// the read job's kind on the work queue's thread and the read job run on
// the calling thread, which split the job's cost into the thread's and the
// job's own. Then opening and listing a
// 3000-entry archive. The archive sits in memory, so the figures are the
// layer's and zlib's, not the disk's. The sides take turns run by run and
// each figure is the median of its runs. What each side read is compared
// with what was packed in one untimed run before them: the product's paths
// check the CRC-32 as zlib's careful caller does, and only that is timed.
#include "archive/archive_source.h"
#include "archive/deflate_stream.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_writer.h"

#include "timing.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace sk;

namespace {

constexpr int32_t kEntrySize = 50 * 1024 * 1024;
constexpr int kRuns = 7;
constexpr int kRounds = 15;

template <typename F>
double best(F&& f) {
    double result = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const double start = seconds();
        f();
        const double t = seconds() - start;
        if (t < result)
            result = t;
    }
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A side of the comparison; with `verify` it also compares what it read
// with what was packed. That comparison is the benchmark's, not the path's
// (it reads 100 MB, 10 ms and more), so it runs once before the timed runs
// and never inside them.
using Side = std::function<void(bool verify)>;

// Runs every side once, verifying, untimed; then once a round, in turn,
// for `rounds` rounds, so a busy moment of the shared machine weighs on
// all of them alike; the median of each side's runs.
std::vector<double> takingTurns(const std::vector<Side>& sides, int rounds) {
    for (const Side& side : sides)
        side(true);
    std::vector<std::vector<double>> times(sides.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t i = 0; i < sides.size(); ++i) {
            const double start = seconds();
            sides[i](false);
            times[i].push_back(seconds() - start);
        }
    std::vector<double> out;
    for (const std::vector<double>& t : times)
        out.push_back(median(t));
    return out;
}

// Text-like bytes: words from a small vocabulary in a seeded order, which
// deflate shrinks about as much as it does real documents.
std::vector<uint8_t> textLike(int32_t size) {
    static const char* const words[] = {"archive ", "entry ",  "central ", "record ", "deflate ", "window ",
                                        "stream ",  "status ", "key ",     "header ", "local ",   "data\n",
                                        "the ",     "of ",     "a ",       "and "};
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size));
    uint32_t state = 20261220;
    while (out.size() < static_cast<size_t>(size)) {
        state = state * 1664525u + 1013904223u;
        const char* w = words[(state >> 10) % 16];
        out.insert(out.end(), w, w + std::strlen(w));
        if ((state >> 20) % 7 == 0) {  // numbers break up the repetition
            char digits[12];
            const int n = std::snprintf(digits, sizeof digits, "%u ", state % 100000);
            out.insert(out.end(), digits, digits + n);
        }
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

std::vector<uint8_t> archiveOf(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& entries) {
    MemoryBlockStream out;
    ZipWriter writer(out);
    for (const auto& [name, data] : entries)
        if (writer.addEntry(RefString(name.c_str()), data->data(), static_cast<int32_t>(data->size()), true,
                            (0x5A21u << 16) | 0x6C00u) != kStreamOk)
            return {};
    if (writer.finish() != kStreamOk)
        return {};
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

// The entry's compressed bytes, as zlib is handed them.
std::vector<uint8_t> compressedOf(const std::vector<uint8_t>& archive, const ArchiveEntry& entry) {
    const size_t nameLength = archive[entry.localHeaderOffset + 26] | archive[entry.localHeaderOffset + 27] << 8;
    const size_t extraLength = archive[entry.localHeaderOffset + 28] | archive[entry.localHeaderOffset + 29] << 8;
    const size_t start = entry.localHeaderOffset + 30 + nameLength + extraLength;
    return std::vector<uint8_t>(archive.begin() + static_cast<long>(start),
                                archive.begin() + static_cast<long>(start + entry.compressedSize));
}

void line(const char* what, double t, double reference) {
    std::printf("  %-48s %8.1f ms  %7.1f MB/s  %5.3fx\n", what, t * 1000, kEntrySize / 1048576.0 / t,
                reference / t);
}

}  // namespace

int main() {
    const std::vector<uint8_t> content = textLike(kEntrySize);
    // A tiny entry beside it: its read job shows the job's fixed cost.
    const std::vector<uint8_t> tiny = textLike(100);
    const std::vector<uint8_t> archive = archiveOf({{"big.txt", &content}, {"tiny.txt", &tiny}});
    if (archive.empty()) {
        std::puts("archive: could not build the archive");
        return 1;
    }
    WorkQueueThread queue;
    if (!queue.start())
        return 1;
    MemoryArchiveSource source(&queue, archive.data(), static_cast<int32_t>(archive.size()));
    if (source.open(RefString()) != kStreamOk)
        return 1;
    // The same archive read through jobs run at once on the calling thread.
    InlineExecutor inlineQueue;
    MemoryArchiveSource inlineSource(&inlineQueue, archive.data(), static_cast<int32_t>(archive.size()));
    if (inlineSource.open(RefString()) != kStreamOk)
        return 1;
    // Runs `work` as an item on the work queue's thread and waits for it.
    const auto onQueue = [&queue](std::function<void()> work) {
        struct Job final : WorkItem {
            std::function<void()> work;
            Completion* done = nullptr;
            ~Job() override { done->release(); }
            void execute() override {
                work();
                done->complete(nullptr, kStreamOk);
            }
        };
        Completion* completion = Completion::create();
        auto* job = makeWorkItem<Job>();
        job->work = std::move(work);
        job->done = completion;
        completion->retain();
        queue.post(job);
        (void)completion->wait(INFINITE);
        completion->release();
    };
    const ArchiveEntry* entry = source.entries().find(StringSpan::of("big.txt"));
    const std::vector<uint8_t> compressed = compressedOf(archive, *entry);
    std::printf("archive: a %d MB text-like entry deflated to %.1f MB\n", kEntrySize >> 20,
                compressed.size() / 1048576.0);

    std::vector<uint8_t> out(static_cast<size_t>(kEntrySize));
    bool allRight = true;
    auto check = [&](const uint8_t* bytes, size_t size) {
        if (size != content.size() || std::memcmp(bytes, content.data(), size) != 0)
            allRight = false;
    };

    // The read job of big.txt through `from`, waited for (an inline one is
    // done at once), its bytes compared when `verify`.
    auto readJob = [&](ArchiveSource& from, bool verify) {
        Completion* completion = from.openEntryAsync(StringSpan::of("big.txt"), 0);
        (void)completion->wait(INFINITE);
        auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
        if (completion->status() != kStreamOk || memory == nullptr)
            allRight = false;
        else if (verify)
            check(memory->data(), static_cast<size_t>(memory->size()));
        destroyStream(memory);
        completion->release();
    };

    // zlib alone: one inflate call over all of the input into `into`.
    auto inflateInto = [&](uint8_t* into) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = into;
        z.avail_out = static_cast<uInt>(kEntrySize);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            allRight = false;
        inflateEnd(&z);
    };
    auto crcOf = [](const uint8_t* bytes) {
        return static_cast<uint32_t>(::crc32(0, bytes, static_cast<uInt>(kEntrySize)));
    };
    // zlib handed the input `piece` bytes at a time: each call also copies
    // its output's last part into zlib's window, the cost of feeding it in
    // pieces.
    auto inflatePieces = [&](size_t piece) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        size_t fed = 0;
        int result = Z_OK;
        while (result == Z_OK) {
            if (z.avail_in == 0) {
                z.next_in = const_cast<Bytef*>(compressed.data() + fed);
                z.avail_in = static_cast<uInt>(std::min<size_t>(piece, compressed.size() - fed));
                fed += z.avail_in;
            }
            result = inflate(&z, Z_NO_FLUSH);
        }
        if (result != Z_STREAM_END)
            allRight = false;
        inflateEnd(&z);
    };

    const std::vector<Side> sides = {
        [&](bool verify) {
            inflateInto(out.data());
            if (verify)
                check(out.data(), out.size());
        },
        [&](bool) {
            inflateInto(out.data());
            if (crcOf(out.data()) != entry->crc32)
                allRight = false;
        },
        [&](bool) {
            // The same into a fresh block each time, as a read job must
            // answer a block of its own: the block's first touch is part of it.
            MemoryBlockStream fresh(kEntrySize, /*full=*/true);
            inflateInto(fresh.data());
            if (crcOf(fresh.data()) != entry->crc32)
                allRight = false;
        },
        [&](bool) {
            MemoryBlockStream fresh(kEntrySize, /*full=*/true);
            std::memset(fresh.data(), 0, kEntrySize);
        },
        [&](bool verify) {
            inflatePieces(4096);
            if (verify)
                check(out.data(), out.size());
        },
        [&](bool verify) {
            inflatePieces(DeflateStream::kReadBufferSize);
            if (verify)
                check(out.data(), out.size());
        },
        [&](bool verify) {
            StatusStream* stream = source.openEntry(StringSpan::of("big.txt"));
            if (stream == nullptr || stream->read(out.data(), kEntrySize, nullptr) != kStreamOk)
                allRight = false;
            destroyStream(stream);
            if (verify)
                check(out.data(), out.size());
        },
        [&](bool verify) {
            // The stream's read into a fresh block on this thread: what the
            // read job does, without the work queue.
            MemoryBlockStream fresh(kEntrySize, /*full=*/true);
            StatusStream* stream = source.openEntry(StringSpan::of("big.txt"));
            if (stream == nullptr || stream->read(fresh.data(), kEntrySize, nullptr) != kStreamOk)
                allRight = false;
            destroyStream(stream);
            if (verify)
                check(fresh.data(), static_cast<size_t>(fresh.size()));
        },
        [&](bool) {
            // zlib into a fresh block as the read job's does it, on the
            // work queue's thread: what that thread costs zlib itself.
            onQueue([&] {
                MemoryBlockStream fresh;
                if (fresh.setCapacity(kEntrySize) != kStreamOk || fresh.setSize(kEntrySize) != kStreamOk)
                    allRight = false;
                else
                    inflateInto(fresh.data());
                if (crcOf(fresh.data()) != entry->crc32)
                    allRight = false;
            });
        },
        // The read job itself on this thread (an inline executor).
        [&](bool verify) { readJob(inlineSource, verify); },
        [&](bool verify) { readJob(source, verify); },
    };
    // The read job of the tiny entry, many times: the queue's hand-over and
    // the completion, without the bytes.
    constexpr int kTinyJobs = 200;
    const auto tinyJobs = [&](bool) {
        for (int i = 0; i < kTinyJobs; ++i) {
            Completion* completion = source.openEntryAsync(StringSpan::of("tiny.txt"), 0);
            (void)completion->wait(INFINITE);
            auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
            if (completion->status() != kStreamOk || memory == nullptr || memory->size() != 100)
                allRight = false;
            destroyStream(memory);
            completion->release();
        }
    };
    std::vector<Side> withTiny = sides;
    withTiny.push_back(tinyJobs);
    const std::vector<double> t = takingTurns(withTiny, kRounds);
    const double tinyJob = t.back() / kTinyJobs;
    const double raw = t[0], rawWithCrc = t[1], rawFreshWithCrc = t[2], firstTouch = t[3];
    const double rawPieces = t[4], rawPieces64 = t[5], viaStream = t[6], viaStreamFresh = t[7];
    const double rawFreshOnQueue = t[8], jobInline = t[9], viaJob = t[10];
    std::printf("inflating %d MB, the median of %d runs each, the sides in turn (ratios: zlib's time over the\n"
                "line's; the reference is zlib in one call, then crc32):\n",
                kEntrySize >> 20, kRounds);
    line("zlib inflate, one call, then crc32", rawWithCrc, rawWithCrc);
    line("zlib inflate, one call (no CRC)", raw, rawWithCrc);
    line("zlib one call into a fresh block, then crc32", rawFreshWithCrc, rawWithCrc);
    line("a fresh block's first touch alone (memset)", firstTouch, rawWithCrc);
    line("zlib inflate fed 4096 bytes a call", rawPieces, rawWithCrc);
    line("zlib inflate fed 64 KiB a call", rawPieces64, rawWithCrc);
    line("openEntry, one read (CRC-32 checked)", viaStream, rawWithCrc);
    line("openEntry, one read into a fresh block", viaStreamFresh, rawWithCrc);
    line("zlib into a job's kind of block, on the work queue", rawFreshOnQueue, rawWithCrc);
    line("openEntryAsync's read job run on this thread", jobInline, rawWithCrc);
    line("openEntryAsync on a work queue (CRC-32 checked)", viaJob, rawWithCrc);

    // 3000 small entries: the directory read into the path map, then listed.
    std::vector<std::vector<uint8_t>> small;
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> named;
    small.reserve(3000);
    for (int i = 0; i < 3000; ++i) {
        small.push_back(textLike(100 + i % 400));
        named.emplace_back("Folder" + std::to_string(i % 40) + "/Entry" + std::to_string(i) + ".txt", &small.back());
    }
    const std::vector<uint8_t> many = archiveOf(named);
    InlineExecutor inline_;
    size_t listedCount = 0;
    const double openTime = best([&] {
        MemoryArchiveSource m(&inline_, many.data(), static_cast<int32_t>(many.size()));
        if (m.open(RefString()) != kStreamOk)
            allRight = false;
    });
    MemoryArchiveSource m(&inline_, many.data(), static_cast<int32_t>(many.size()));
    if (m.open(RefString()) != kStreamOk)
        allRight = false;
    const double listTime = best([&] {
        RefStringList paths;
        if (m.listEntries(paths, StringSpan::of(""), StringSpan::of("*.txt"), true, false, true, true) != kStreamOk)
            allRight = false;
        listedCount = paths.size();
    });
    if (listedCount != 3000)
        allRight = false;
    std::printf("a 3000-entry archive (%.0f KB):\n", many.size() / 1024.0);
    std::printf("  %-44s %8.2f ms  %7.2f us an entry\n", "openArchive (directory into the path map)", openTime * 1000,
                openTime * 1e6 / 3000);
    std::printf("  %-44s %8.2f ms  %7.2f us an entry\n", "listEntries, every entry by pattern", listTime * 1000,
                listTime * 1e6 / 3000);

    // The read job answers a block of its own: the part of its gap that
    // zlib pays as well when it inflates into a fresh block is the first
    // touch of the block's pages; the rest is the job's.
    const double asyncGap = viaJob - rawWithCrc;
    const double touchPart = rawFreshWithCrc - rawWithCrc;
    std::printf("openEntryAsync's gap to zlib + crc32: %.1f ms, of which %.1f ms the fresh block's first touch "
                "(zlib pays it too), %.1f ms the rest:\n"
                "  %.1f ms the stream's read into a fresh block beyond zlib's, %.1f ms the job beyond that read\n"
                "  (a job's fixed cost, queue and completion, is %.3f ms: the tiny entry's job;\n"
                "  the work queue's thread beyond this one: %.1f ms for zlib, %.1f ms for the read job)\n",
                asyncGap * 1000, touchPart * 1000, (asyncGap - touchPart) * 1000,
                (viaStreamFresh - rawFreshWithCrc) * 1000, (viaJob - viaStreamFresh) * 1000, tinyJob * 1000,
                (rawFreshOnQueue - rawFreshWithCrc) * 1000, (viaJob - jobInline) * 1000);
    std::printf("against zlib without the CRC: openEntry %.3fx, openEntryAsync %.3fx\n", raw / viaStream,
                raw / viaJob);
    const double streamRatio = rawWithCrc / viaStream;
    const double jobRatio = rawFreshWithCrc / viaJob;
    std::printf("goal: openEntry >= 0.95x zlib in one call + crc32: %.3fx: %s\n", streamRatio,
                streamRatio >= 0.95 ? "met" : "NOT met");
    std::printf("goal: openEntryAsync >= 0.95x zlib in one call into a fresh block + crc32: %.3fx: %s "
                "(%.3fx of zlib + crc32 into a ready buffer)\n",
                jobRatio, jobRatio >= 0.95 ? "met" : "NOT met", rawWithCrc / viaJob);
    if (!allRight)
        std::puts("archive: a path read other bytes than were packed");
    return allRight ? 0 : 1;
}
