// Archives written by Python's zipfile (tests/archive/make_reference_archives.py,
// run by the build) read back as its manifest says.
#include "archive/archive_file_stream.h"
#include "archive/directory_reader.h"
#include "archive/entry_reader.h"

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
    std::vector<std::pair<std::string, std::string>> entries;  // name, bytes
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
    // The writer makes seven archives; fewer means the build did not run it.
    ASSERT_EQ(archives.size(), 7u);
    for (const auto& [name, expected] : archives) {
        ArchiveFileStream stream;
        ASSERT_EQ(stream.openRead((kFolder + name).c_str()), kStreamOk) << name;
        const Directory d = readDirectory(stream, RefString());
        ASSERT_EQ(d.status, expected.status) << name;
        if (d.status != kStreamOk)
            continue;
        ASSERT_EQ(d.entries.size(), expected.entries.size()) << name;
        for (size_t i = 0; i < d.entries.size(); ++i) {
            EXPECT_EQ(std::string(d.entries[i].path.c_str()), expected.entries[i].first) << name;
            const EntryBytes bytes = readEntry(stream, d.entries[i], d.dataOffsets[i]);
            ASSERT_EQ(bytes.status, kStreamOk) << name << " entry " << i;
            EXPECT_EQ(bytes.bytes, expected.entries[i].second) << name << " entry " << i;
        }
    }
}

}  // namespace
}  // namespace sk
