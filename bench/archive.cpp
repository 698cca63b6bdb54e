// The archive layer's inflating path against zlib itself: a 50 MB entry
// inflated through openEntry (one read of the whole entry from the
// entry's stream) and through openEntryAsync (a read job on a work-queue
// thread into a MemoryBlockStream), against what a careful caller of zlib
// does: one inflate call over the same compressed bytes into a ready
// buffer, then crc32 over the output, since both archive paths compare the
// entry's CRC-32. zlib without the CRC, zlib into a fresh block (the read
// job must answer a block of its own, whose pages are touched first) and
// zlib fed in pieces are printed beside, and so are zlib into a block of
// the read job's kind, here and on the work queue's thread, zlib into the
// ready buffer on that thread, and the read job run on the calling thread:
// they split openEntryAsync's gap into the first touch of a fresh block,
// the block's kind, the job's own work and the work queue's thread, and
// the thread's share into plain work and first touch. Then opening and
// listing a 3000-entry archive. The archive sits in memory, so the figures
// are the layer's and zlib's, not the disk's. The sides run in a shuffled
// order each round; each figure is the median of its runs, each share and
// ratio the median of its rounds' differences or ratios. What each side
// read is compared with what was packed in one untimed run before them:
// the product's paths check the CRC-32 as zlib's careful caller does, and
// only that is timed.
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
constexpr int kRounds = 21;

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

// Each side's time in every round.
using Times = std::vector<std::vector<double>>;

// Runs every side once, verifying, untimed; then once a round, for
// `rounds` rounds, in an order shuffled afresh each round (seeded, so every
// run takes the same orders): a busy moment of the shared machine weighs on
// all of them alike, and no side always follows the same one (a side that
// just released 50 MB, or just ran on the other thread).
Times takingTurns(const std::vector<Side>& sides, int rounds) {
    for (const Side& side : sides)
        side(true);
    Times times(sides.size());
    std::vector<size_t> order(sides.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    uint32_t state = 0x5EED2027u;
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = order.size() - 1; i > 0; --i) {
            state = state * 1664525u + 1013904223u;
            std::swap(order[i], order[(state >> 8) % (i + 1)]);
        }
        for (const size_t i : order) {
            const double start = seconds();
            sides[i](false);
            times[i].push_back(seconds() - start);
        }
    }
    return times;
}

// The median of a side's runs.
double medianOf(const Times& times, size_t side) { return median(times[side]); }

// The median over the rounds of (a's run - b's run): the two ran in the
// same round, so the machine's slow and quick moments drop out of the
// difference, where a difference of two medians keeps them.
double pairedDifference(const Times& times, size_t a, size_t b) {
    std::vector<double> d;
    for (size_t r = 0; r < times[a].size(); ++r)
        d.push_back(times[a][r] - times[b][r]);
    return median(d);
}

// The ratios reference / path of each round: their median, and the
// quartiles, the spread a verdict is read against.
struct Ratio {
    double median, low, high;
};
Ratio pairedRatio(const Times& times, size_t reference, size_t path) {
    std::vector<double> q;
    for (size_t r = 0; r < times[path].size(); ++r)
        q.push_back(times[reference][r] / times[path][r]);
    std::sort(q.begin(), q.end());
    return {median(q), q[q.size() / 4], q[(3 * q.size()) / 4]};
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

    // zlib into a block of the read job's kind (MemoryBlockStream::
    // setCapacity: tryAllocateForData, a region of its own), then crc32.
    auto rawIntoBlock = [&](MemoryBlockStream& fresh) {
        if (fresh.setCapacity(kEntrySize) != kStreamOk || fresh.setSize(kEntrySize) != kStreamOk) {
            allRight = false;
            return;
        }
        inflateInto(fresh.data());
        if (crcOf(fresh.data()) != entry->crc32)
            allRight = false;
    };
    auto rawIntoJobsBlock = [&] {
        MemoryBlockStream fresh;
        rawIntoBlock(fresh);
    };

    enum : size_t {
        kRaw, kRawCrc, kRawCrcOnQueue, kRawFreshCrc, kFirstTouch, kPieces, kPieces64, kStream, kStreamFresh,
        kRawJobsBlock, kRawJobsBlockOnQueue, kRawJobsBlockReleasedHere, kJobInline, kJob, kTinySide, kSides
    };
    // The read job of the tiny entry, many times: the queue's hand-over and
    // the completion, without the bytes.
    constexpr int kTinyJobs = 200;
    std::vector<Side> sides(kSides);
    sides[kRaw] = [&](bool verify) {
        inflateInto(out.data());
        if (verify)
            check(out.data(), out.size());
    };
    sides[kRawCrc] = [&](bool) {
        inflateInto(out.data());
        if (crcOf(out.data()) != entry->crc32)
            allRight = false;
    };
    // The same on the work queue's thread: what that thread costs work
    // that touches no fresh page.
    sides[kRawCrcOnQueue] = [&](bool) { onQueue([&] { sides[kRawCrc](false); }); };
    sides[kRawFreshCrc] = [&](bool) {
        // The same into a fresh block each time, as a read job must answer
        // a block of its own: the block's first touch is part of it.
        MemoryBlockStream fresh(kEntrySize, /*full=*/true);
        inflateInto(fresh.data());
        if (crcOf(fresh.data()) != entry->crc32)
            allRight = false;
    };
    sides[kFirstTouch] = [&](bool) {
        MemoryBlockStream fresh(kEntrySize, /*full=*/true);
        std::memset(fresh.data(), 0, kEntrySize);
    };
    sides[kPieces] = [&](bool verify) {
        inflatePieces(4096);
        if (verify)
            check(out.data(), out.size());
    };
    sides[kPieces64] = [&](bool verify) {
        inflatePieces(DeflateStream::kReadBufferSize);
        if (verify)
            check(out.data(), out.size());
    };
    sides[kStream] = [&](bool verify) {
        StatusStream* stream = source.openEntry(StringSpan::of("big.txt"));
        if (stream == nullptr || stream->read(out.data(), kEntrySize, nullptr) != kStreamOk)
            allRight = false;
        destroyStream(stream);
        if (verify)
            check(out.data(), out.size());
    };
    sides[kStreamFresh] = [&](bool verify) {
        // The stream's read into a fresh block on this thread: what the
        // read job does, without the work queue.
        MemoryBlockStream fresh(kEntrySize, /*full=*/true);
        StatusStream* stream = source.openEntry(StringSpan::of("big.txt"));
        if (stream == nullptr || stream->read(fresh.data(), kEntrySize, nullptr) != kStreamOk)
            allRight = false;
        destroyStream(stream);
        if (verify)
            check(fresh.data(), static_cast<size_t>(fresh.size()));
    };
    // zlib into the job's kind of block, here and as an item on the work
    // queue's thread: what the block kind costs zlib, and what that thread
    // costs zlib itself.
    sides[kRawJobsBlock] = [&](bool) { rawIntoJobsBlock(); };
    sides[kRawJobsBlockOnQueue] = [&](bool) { onQueue(rawIntoJobsBlock); };
    // The same, the block released here as a job's receiver releases it:
    // its pages were faulted on the other thread.
    sides[kRawJobsBlockReleasedHere] = [&](bool) {
        MemoryBlockStream fresh;
        onQueue([&] { rawIntoBlock(fresh); });
    };
    // The read job itself on this thread (an inline executor), and on the
    // work queue.
    sides[kJobInline] = [&](bool verify) { readJob(inlineSource, verify); };
    sides[kJob] = [&](bool verify) { readJob(source, verify); };
    sides[kTinySide] = [&](bool) {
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
    const Times t = takingTurns(sides, kRounds);
    const double rawWithCrc = medianOf(t, kRawCrc);
    const auto line = [&](const char* what, size_t side) {
        std::vector<double> v = t[side];
        std::sort(v.begin(), v.end());
        const double m = median(v);
        std::printf("  %-52s %7.1f ms (%5.1f-%5.1f)  %6.1f MB/s  %5.3fx\n", what, m * 1000, v[v.size() / 4] * 1000,
                    v[(3 * v.size()) / 4] * 1000, kEntrySize / 1048576.0 / m, rawWithCrc / m);
    };
    std::printf("inflating %d MB, %d rounds, the sides in a shuffled order each round; the median of each side's\n"
                "runs, its quartiles in brackets (ratios: zlib's time over the line's; the reference is zlib in\n"
                "one call, then crc32):\n",
                kEntrySize >> 20, kRounds);
    line("zlib inflate, one call, then crc32", kRawCrc);
    line("zlib inflate, one call (no CRC)", kRaw);
    line("zlib inflate, one call, then crc32, on the work queue", kRawCrcOnQueue);
    line("zlib one call into a fresh block, then crc32", kRawFreshCrc);
    line("a fresh block's first touch alone (memset)", kFirstTouch);
    line("zlib inflate fed 4096 bytes a call", kPieces);
    line("zlib inflate fed 64 KiB a call", kPieces64);
    line("openEntry, one read (CRC-32 checked)", kStream);
    line("openEntry, one read into a fresh block", kStreamFresh);
    line("zlib into a job's kind of block, then crc32", kRawJobsBlock);
    line("the same as an item on the work queue's thread", kRawJobsBlockOnQueue);
    line("the same, the block released on this thread", kRawJobsBlockReleasedHere);
    line("openEntryAsync's read job run on this thread", kJobInline);
    line("openEntryAsync on a work queue (CRC-32 checked)", kJob);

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

    // openEntryAsync answers a block of its own, so its gap to zlib into a
    // ready buffer splits into: the first touch of a fresh block's pages
    // (zlib pays it too, into a fresh block of the heap's), the kind of
    // block (a region of its own, which the job must take so that an entry
    // too large for the address space is refused), the job's own work (the
    // stream and the job against zlib into that same kind of block, on the
    // same thread), and the work queue's thread (the job there against the
    // job here: the hand-over, the wake-up of the waiter, a thread that
    // starts each job from a sleep, and the receiver's release of pages
    // that thread faulted). Each share is a median of differences within a
    // round.
    const double tinyJob = medianOf(t, kTinySide) / kTinyJobs;
    const double asyncGap = pairedDifference(t, kJob, kRawCrc);
    const double touchShare = pairedDifference(t, kRawFreshCrc, kRawCrc);
    const double blockShare = pairedDifference(t, kRawJobsBlock, kRawFreshCrc);
    const double ownShare = pairedDifference(t, kJobInline, kRawJobsBlock);
    const double threadShare = pairedDifference(t, kJob, kJobInline);
    const double zlibThreadShare = pairedDifference(t, kRawJobsBlockOnQueue, kRawJobsBlock);
    const double plainThreadShare = pairedDifference(t, kRawCrcOnQueue, kRawCrc);
    const double releaseShare = pairedDifference(t, kRawJobsBlockReleasedHere, kRawJobsBlockOnQueue);
    const double notTouch = pairedDifference(t, kJob, kRawFreshCrc);
    std::printf("openEntryAsync's gap to zlib + crc32 into a ready buffer: %.1f ms; its shares (medians of\n"
                "differences within a round):\n",
                asyncGap * 1000);
    std::printf("  %-70s %6.1f ms\n", "first touch of a fresh block's pages (zlib into a fresh block pays it too)",
                touchShare * 1000);
    std::printf("  %-70s %6.1f ms\n", "the job's kind of block (a region of its own) beyond the heap's", blockShare * 1000);
    std::printf("  %-70s %6.1f ms\n", "the job's own work beyond zlib's, into that kind of block", ownShare * 1000);
    std::printf("  %-70s %6.1f ms\n", "the work queue's thread beyond this one, for the job", threadShare * 1000);
    std::printf("  %-70s %6.1f ms\n", "  the same for zlib into that kind of block", zlibThreadShare * 1000);
    std::printf("  %-70s %6.1f ms\n", "  the same for zlib into a ready buffer (no first touch)", plainThreadShare * 1000);
    std::printf("  %-70s %6.1f ms\n", "  releasing the block here, its pages faulted on that thread", releaseShare * 1000);
    std::printf("  %-70s %6.3f ms\n", "  a job's fixed cost, queue and completion (the tiny entry's job)", tinyJob * 1000);
    std::printf("  %-70s %6.1f ms\n", "all but the first touch (the job against zlib into a fresh block)", notTouch * 1000);
    std::printf("against zlib without the CRC: openEntry %.3fx, openEntryAsync %.3fx\n",
                medianOf(t, kRaw) / medianOf(t, kStream), medianOf(t, kRaw) / medianOf(t, kJob));
    // The verdicts: the median of the rounds' ratios, the quartiles beside.
    const Ratio streamRatio = pairedRatio(t, kRawCrc, kStream);
    const Ratio jobRatio = pairedRatio(t, kRawFreshCrc, kJob);
    std::printf("goal: openEntry >= 0.95x zlib in one call + crc32: %.3fx (rounds %.3f-%.3f): %s\n",
                streamRatio.median, streamRatio.low, streamRatio.high, streamRatio.median >= 0.95 ? "met" : "NOT met");
    std::printf("goal: openEntryAsync >= 0.95x zlib in one call into a fresh block + crc32: %.3fx (rounds "
                "%.3f-%.3f): %s (%.3fx of zlib + crc32 into a ready buffer)\n",
                jobRatio.median, jobRatio.low, jobRatio.high, jobRatio.median >= 0.95 ? "met" : "NOT met",
                pairedRatio(t, kRawCrc, kJob).median);
    const Ratio sameThread = pairedRatio(t, kRawJobsBlockOnQueue, kJob);
    std::printf("  for information: openEntryAsync against zlib + crc32 into the job's kind of block on the same\n"
                "  thread: %.3fx (rounds %.3f-%.3f)\n",
                sameThread.median, sameThread.low, sameThread.high);
    if (!allRight)
        std::puts("archive: a path read other bytes than were packed");
    return allRight ? 0 : 1;
}
