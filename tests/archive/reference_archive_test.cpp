// Archives written by Python's zipfile (tests/archive/make_reference_archives.py,
// run by the build) read back as its manifest says: record by record, and
// through the archive source by every spelling of each path.
#include "archive/archive_file_stream.h"
#include "archive/archive_source.h"
#include "archive/directory_reader.h"
#include "archive/entry_reader.h"

#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace archive_test;

// The tests run in the build's bin folder.
const std::string kFolder = "..\\test-data\\archive\\";

struct Expected {
    ErrorCode status = kStreamOk;
    // name, bytes: every record of an accepted archive; of a refused one,
    // the records before the refused one.
    std::vector<std::pair<std::string, std::string>> entries;
};

std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, Expected> manifest() {
    std::map<std::string, Expected> archives;
    std::ifstream in(kFolder + "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string archive, status, index, name, dataFile;
        if (!std::getline(fields, archive, '\t') || !std::getline(fields, status, '\t') ||
            !std::getline(fields, index, '\t') || !std::getline(fields, name, '\t') ||
            !std::getline(fields, dataFile, '\t'))
            continue;
        Expected& e = archives[archive];
        e.status = static_cast<ErrorCode>(std::stoul(status, nullptr, 16));
        if (index != "-1")
            e.entries.emplace_back(fromHex(name), fileBytes(kFolder + dataFile));
    }
    return archives;
}

TEST(ReferenceArchives, ReadAsTheIndependentWriterWroteThem) {
    const std::map<std::string, Expected> archives = manifest();
    // The writer makes sixteen archives; fewer means the build did not run it.
    ASSERT_EQ(archives.size(), 16u);
    for (const auto& [name, expected] : archives) {
        ArchiveFileStream stream;
        ASSERT_EQ(stream.openRead((kFolder + name).c_str()), kStreamOk) << name;
        const Directory d = readDirectory(stream, RefString());
        ASSERT_EQ(d.status, expected.status) << name;
        ASSERT_EQ(d.entries.size(), expected.entries.size()) << name;
        for (size_t i = 0; i < d.entries.size(); ++i)
            EXPECT_EQ(std::string(d.entries[i].path.c_str()), expected.entries[i].first) << name;
        if (d.status != kStreamOk)
            continue;
        for (size_t i = 0; i < d.entries.size(); ++i) {
            const EntryBytes bytes = readEntry(stream, d.entries[i], d.dataOffsets[i]);
            ASSERT_EQ(bytes.status, kStreamOk) << name << " entry " << i;
            EXPECT_EQ(bytes.bytes, expected.entries[i].second) << name << " entry " << i;
        }
    }
}

// A path as the map compares it: A-Z folded to a-z, '\\' as '/'.
std::string folded(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return out;
}

// The other spellings of a path the map must find it by: upper case with
// backslashes, lower case with slashes.
std::vector<std::string> spellings(const std::string& path) {
    std::string upper = path, lower = folded(path);
    for (char& c : upper)
        c = c == '/' ? '\\' : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return {path, upper, lower};
}

std::string readToEnd(StatusStream& stream) {
    std::string out;
    char piece[4096];
    int32_t moved = 0;
    while (stream.read(piece, sizeof piece, &moved) == kStreamOk && moved > 0)
        out.append(piece, static_cast<size_t>(moved));
    return out;
}

TEST(ReferenceArchives, TheSourceFindsEveryPathSpelledAnyWayAndTheLaterRecordWins) {
    const std::map<std::string, Expected> archives = manifest();
    ASSERT_EQ(archives.size(), 16u);
    for (const auto& [name, expected] : archives) {
        // What each path must read as: the last record of its folded form.
        std::map<std::string, std::pair<std::string, std::string>> wanted;
        for (const auto& entry : expected.entries)
            wanted[folded(entry.first)] = entry;
        InlineExecutor executor;
        FileArchiveSource source(&executor, (kFolder + name).c_str());
        ASSERT_EQ(source.open(RefString()), expected.status) << name;
        ASSERT_EQ(source.entries().count(), static_cast<int32_t>(wanted.size())) << name;
        for (const auto& [key, entry] : wanted) {
            const std::string& bytes = entry.second;
            for (const std::string& path : spellings(entry.first)) {
                const StringSpan span(path.data(), static_cast<int32_t>(path.size()));
                ASSERT_TRUE(source.entryExists(span)) << name << " " << path;
                EntryAttributes info{};
                ASSERT_EQ(source.entryInfo(span, info), kStreamOk) << name << " " << path;
                EXPECT_EQ(info.size, bytes.size()) << name << " " << path;
            }
            const std::string upper = spellings(entry.first)[1];
            StatusStream* stream = source.openEntry(StringSpan(upper.data(), static_cast<int32_t>(upper.size())));
            ASSERT_NE(stream, nullptr) << name << " " << upper;
            EXPECT_EQ(readToEnd(*stream), bytes) << name << " " << upper;
            destroyStream(stream);
        }
    }
}

// Every entry of the 3000 read in the background, all posted at once.
TEST(ReferenceArchives, ThreeThousandEntriesReadOnTheWorkQueue) {
    const Expected many = manifest()["many.zip"];
    ASSERT_EQ(many.entries.size(), 3000u);
    WorkQueueThread queue;
    ASSERT_TRUE(queue.start());
    FileArchiveSource source(&queue, (kFolder + "many.zip").c_str());
    ASSERT_EQ(source.open(RefString()), kStreamOk);
    // 127 buckets growing to 2 x n + 1 whenever the entries outnumber them.
    EXPECT_EQ(source.entries().bucketCount(), 4095);
    std::vector<Completion*> completions;
    for (const auto& entry : many.entries) {
        const std::string lower = folded(entry.first);
        completions.push_back(source.openEntryAsync(StringSpan(lower.data(), static_cast<int32_t>(lower.size())), 0));
    }
    for (size_t i = 0; i < completions.size(); ++i) {
        ASSERT_TRUE(completions[i]->wait(sk::testing::kHangLimitMs)) << i;
        EXPECT_EQ(completions[i]->status(), kStreamOk) << many.entries[i].first;
        auto* memory = static_cast<MemoryBlockStream*>(completions[i]->takeResult());
        ASSERT_NE(memory, nullptr) << many.entries[i].first;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), static_cast<size_t>(memory->size())),
                  many.entries[i].second)
            << many.entries[i].first;
        destroyStream(memory);
        completions[i]->release();
    }
}

}  // namespace
}  // namespace sk
