// The archive layer's inflating path against zlib itself: a 50 MB entry
// inflated through openEntry (one read of the whole entry from the
// entry's stream) and through openEntryAsync (a read job on a work-queue
// thread into a MemoryBlockStream), against one call of zlib's inflate on
// the same compressed bytes into a ready buffer. Both archive paths also
// compare the entry's CRC-32, so the figure of zlib's inflate followed by
// crc32 is printed too. Then opening and listing a 3000-entry archive.
// The archive sits in memory, so the figures are the layer's and zlib's,
// not the disk's. Each figure is the best of several runs.
#include "archive/archive_source.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_writer.h"

#include "timing.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace sk;

namespace {

constexpr int32_t kEntrySize = 50 * 1024 * 1024;
constexpr int kRuns = 7;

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

void line(const char* what, double t, double raw) {
    std::printf("  %-44s %8.1f ms  %7.1f MB/s  %5.3fx raw zlib\n", what, t * 1000, kEntrySize / 1048576.0 / t,
                raw / t);
}

}  // namespace

int main() {
    const std::vector<uint8_t> content = textLike(kEntrySize);
    const std::vector<uint8_t> archive = archiveOf({{"big.txt", &content}});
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

    // zlib alone: one inflate call over all of the input into all of the output.
    auto rawInflate = [&] {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            allRight = false;
        inflateEnd(&z);
    };
    const double raw = best(rawInflate);
    check(out.data(), out.size());
    uint32_t crc = 0;
    const double rawWithCrc = best([&] {
        rawInflate();
        crc = static_cast<uint32_t>(::crc32(0, out.data(), static_cast<uInt>(out.size())));
    });
    if (crc != entry->crc32)
        allRight = false;

    // zlib handed the input 4096 bytes at a time, as the inflating stream's
    // fixed buffer hands it: each call also copies its output's last part
    // into zlib's window, the cost of feeding it in pieces.
    const double rawPieces = best([&] {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        size_t fed = 0;
        int result = Z_OK;
        while (result == Z_OK) {
            if (z.avail_in == 0) {
                z.next_in = const_cast<Bytef*>(compressed.data() + fed);
                z.avail_in = static_cast<uInt>(std::min<size_t>(4096, compressed.size() - fed));
                fed += z.avail_in;
            }
            result = inflate(&z, Z_NO_FLUSH);
        }
        if (result != Z_STREAM_END)
            allRight = false;
        inflateEnd(&z);
    });
    check(out.data(), out.size());

    // The same one call into a fresh block each time, as a read job must
    // answer a block of its own: the block's first touch is part of it.
    const double rawFresh = best([&] {
        MemoryBlockStream fresh(kEntrySize, /*full=*/true);
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = const_cast<Bytef*>(compressed.data());
        z.avail_in = static_cast<uInt>(compressed.size());
        z.next_out = fresh.data();
        z.avail_out = static_cast<uInt>(kEntrySize);
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            allRight = false;
        inflateEnd(&z);
    });

    const double viaStream = best([&] {
        StatusStream* stream = source.openEntry(StringSpan::of("big.txt"));
        if (stream == nullptr || stream->read(out.data(), kEntrySize, nullptr) != kStreamOk)
            allRight = false;
        destroyStream(stream);
    });
    check(out.data(), out.size());

    const double viaJob = best([&] {
        Completion* completion = source.openEntryAsync(StringSpan::of("big.txt"), 0);
        (void)completion->wait(INFINITE);
        auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
        if (completion->status() != kStreamOk || memory == nullptr)
            allRight = false;
        else
            check(memory->data(), static_cast<size_t>(memory->size()));
        destroyStream(memory);
        completion->release();
    });

    std::printf("inflating %d MB:\n", kEntrySize >> 20);
    line("zlib inflate, one call", raw, raw);
    line("zlib inflate, one call, then crc32", rawWithCrc, raw);
    line("zlib inflate, one call, into a fresh block", rawFresh, raw);
    line("zlib inflate fed 4096 bytes a call", rawPieces, raw);
    line("openEntry, one read (CRC-32 checked)", viaStream, raw);
    line("openEntryAsync on a work queue (CRC-32 checked)", viaJob, raw);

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

    const double worst = raw / (viaStream > viaJob ? viaStream : viaJob);
    std::printf("against zlib fed as the stream's fixed 4096-byte buffer feeds it: openEntry %.3fx; against one call "
                "into a fresh block: openEntryAsync %.3fx\n",
                rawPieces / viaStream, rawFresh / viaJob);
    std::printf("goal: archive path >= 0.95x raw zlib: openEntry %.3fx, openEntryAsync %.3fx: %s\n", raw / viaStream,
                raw / viaJob, worst >= 0.95 ? "met" : "NOT met");
    if (!allRight)
        std::puts("archive: a path read other bytes than were packed");
    return allRight ? 0 : 1;
}
