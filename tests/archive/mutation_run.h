// The archive read tests' table of archives, the reader they are read
// with, and the seeded mutation run over them (bit flips, truncations,
// length fields set to extremes), shared by the tests and the longer run
// in bench/.
#pragma once

#include "archive/archive_source.h"
#include "archive/directory_reader.h"
#include "archive/entry_reader.h"
#include "archive/header_cipher.h"
#include "archive/memory_block_stream.h"
#include "archive/zip_builder.h"

#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace sk::archive_test {

inline std::string pattern(size_t n, int seed) {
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

inline Read readArchive(std::vector<uint8_t>& bytes, const char* key) {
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

// Empty when the headers could not be scrambled.
inline std::vector<uint8_t> keyed(std::vector<uint8_t> bytes, const char* key) {
    MemoryBlockStream stream(bytes.data(), static_cast<int32_t>(bytes.size()), /*writable=*/true);
    if (encipherHeaders(stream, RefString(key)) != kStreamOk)
        bytes.clear();
    return bytes;
}

struct ArchiveCase {
    const char* scenario;
    ArchiveSpec spec;
};

inline const ArchiveCase kArchives[] = {
    {"stored", {{{"a.txt", pattern(1000, 1), 0}}}},
    {"deflated", {{{"a.txt", pattern(70000, 2), 8}}}},
    {"empty archive", {{}}},
    {"data descriptor flag", {{{"a.txt", pattern(5000, 3), 8, 0x0008}, {"b", pattern(10, 4), 0, 0x0008}}}},
    {"UTF-8 names", {{{"\xC3\xA9t\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", pattern(100, 5), 8, 0x0800}}}},
    {"duplicate paths", {{{"same", pattern(10, 6), 0}, {"same", pattern(20, 7), 8}}}},
    {"mixed case and backslashes", {{{"Dir\\File.TXT", pattern(30, 8), 8}, {"dir/file.txt", pattern(40, 9), 0}}}},
    {"empty entries", {{{"e0", "", 0}, {"e8", "", 8}}}},
};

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

// What a mutation run found: how many mutated archives the reader still
// accepted, and the first answer outside the layer's codes (empty: none).
struct MutationRun {
    int rounds = 0;
    int accepted = 0;
    std::string failure;
};

// Damaged archives of every kind, `rounds` of them from `seed`: the reader
// must never crash, hang, read outside the archive or grow without bound;
// it answers success or one of the layer's codes, and what it accepts
// stays within its records. The archive source reads the same bytes: every
// entry it kept opens, or answers one of the codes, both ways.
inline MutationRun runMutations(uint32_t seed, int rounds) {
    const std::set<ErrorCode> allowed = {kStreamOk,         kErrorMalformedData, kErrorNotSupported,
                                         kErrorFileRead,    kErrorFileSeek,      kErrorWindowOutside,
                                         kErrorInvalidArgument};
    std::vector<std::pair<std::vector<uint8_t>, const char*>> bases;
    for (const ArchiveCase& c : kArchives) {
        bases.emplace_back(buildArchive(c.spec), "");
        bases.emplace_back(keyed(buildArchive(c.spec), "key"), "key");
    }
    // Archives refused as they stand, whose mutations may come close to
    // acceptable ones: a comment, version 45, the encryption flag, method 12.
    const std::string data = pattern(300, 11);
    bases.emplace_back(buildArchive({{{"a", data, 8}}, "comment"}), "");
    for (const EntrySpec& refused : {EntrySpec{"a", data, 8, 0, 45}, EntrySpec{"a", data, 0, 0x0001},
                                     EntrySpec{"a", data, 12}})
        bases.emplace_back(buildArchive({{{"first", data, 8}, refused}}), "");
    MutationRun run;
    auto refuse = [&](int round, const char* what, ErrorCode status) {
        char text[96];
        std::snprintf(text, sizeof text, "round %d: %s answered 0x%08X", round, what, static_cast<unsigned>(status));
        run.failure = text;
    };
    Mutator mutator(seed);
    for (int round = 0; round < rounds; ++round, ++run.rounds) {
        const auto& [base, key] = bases[mutator.below(bases.size())];
        std::vector<uint8_t> bytes = mutator.mutate(base);
        const Read r = readArchive(bytes, key);
        if (allowed.count(r.status) == 0)
            return refuse(round, "the directory reader", r.status), run;
        InlineExecutor executor;
        MemoryArchiveSource source(&executor, bytes.data(), static_cast<int32_t>(bytes.size()));
        const ErrorCode opened = source.open(RefString(key));
        if (allowed.count(opened) == 0)
            return refuse(round, "openArchive", opened), run;
        std::vector<RefString> paths;
        source.entries().forEach([&](const ArchiveEntry& entry) { paths.push_back(entry.path); });
        for (const RefString& path : paths) {
            Completion* completion = source.openEntryAsync(path.span(), 0);
            if (completion == nullptr || !completion->isDone())
                return refuse(round, "an inline read left its completion pending", 0), run;
            const ErrorCode read = completion->status();
            completion->release();
            if (allowed.count(read) == 0)
                return refuse(round, "openEntryAsync", read), run;
            if (StatusStream* stream = source.openEntry(path.span())) {
                char piece[512];
                int32_t moved = 1;
                ErrorCode status = kStreamOk;
                // An entry yields at most its record's size: the bound only
                // stops a stream that would run on.
                int reads = 0;
                for (; status == kStreamOk && moved > 0 && reads < 1 << 20; ++reads)
                    status = stream->read(piece, sizeof piece, &moved);
                destroyStream(stream);
                if (allowed.count(status) == 0)
                    return refuse(round, "an entry stream", status), run;
                if (reads >= 1 << 20)
                    return refuse(round, "an entry stream ran on past any record", 0), run;
            }
        }
        if (r.status == kStreamOk) {
            ++run.accepted;
            for (const std::string& content : r.contents)
                if (content.size() > bytes.size() * kMaxDeflateRatio + kDeflateRatioSlack)
                    return refuse(round, "an entry larger than deflate can give", 0), run;
        }
    }
    return run;
}

}  // namespace sk::archive_test
