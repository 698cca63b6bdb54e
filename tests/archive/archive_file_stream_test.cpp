#include "archive/archive_file_stream.h"
#include "archive/archive_source.h"
#include "archive/directory_reader.h"
#include "archive/entry_reader.h"
#include "archive/temp_file.h"
#include "archive/zip_builder.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

namespace sk {
namespace {

using namespace archive_test;

using ArchiveFileStreamTest = TempFileTest;

TEST_F(ArchiveFileStreamTest, CreateWritesAndOpenReadReadsBack) {
    ArchiveFileStream out;
    ASSERT_EQ(out.create(path_.c_str()), kStreamOk);
    EXPECT_TRUE(out.canWrite());
    EXPECT_FALSE(out.canRead());
    EXPECT_TRUE(out.canSeek());
    ASSERT_EQ(out.write("0123456789", 10, nullptr), kStreamOk);
    EXPECT_EQ(out.position(), 10);
    ASSERT_EQ(out.flush(), kStreamOk);
    char byte;
    EXPECT_EQ(out.read(&byte, 1, nullptr), kErrorFileRead);  // write-only
    ASSERT_EQ(out.close(), kStreamOk);
    EXPECT_EQ(out.close(), kStreamOk);

    ArchiveFileStream in;
    ASSERT_EQ(in.openRead(path_.c_str()), kStreamOk);
    EXPECT_EQ(in.size(), 10);
    EXPECT_EQ(in.write("x", 1, nullptr), kErrorFileWriteDenied);  // read-only
    ASSERT_EQ(in.seek(-4, kSeekFromEnd), kStreamOk);
    EXPECT_EQ(in.position(), 6);
    char tail[8] = {};
    int32_t moved = 0;
    ASSERT_EQ(in.read(tail, 8, &moved), kStreamOk);
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(std::string(tail, 4), "6789");
    ASSERT_EQ(in.seek(0, kSeekFromStart), kStreamOk);
    EXPECT_EQ(in.read(tail, 11, nullptr), kErrorFileRead);  // short without an out count
}

TEST_F(ArchiveFileStreamTest, OpenReadOfAMissingFileAnswersItsWin32Error) {
    ArchiveFileStream in;
    EXPECT_EQ(in.openRead(path_.c_str()), codeFromWin32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(in.isOpen());
    char byte;
    EXPECT_EQ(in.read(&byte, 1, nullptr), kErrorFilePosition);
    EXPECT_EQ(in.write(&byte, 1, nullptr), kErrorFilePosition);
    EXPECT_EQ(in.seek(0, kSeekFromStart), kErrorFilePosition);
    EXPECT_EQ(in.flush(), kErrorFilePosition);
    EXPECT_EQ(in.size(), 0);
}

TEST_F(ArchiveFileStreamTest, SeekBeforeTheStartAnswersItsWin32Error) {
    writeFile({1, 2, 3});
    ArchiveFileStream in;
    ASSERT_EQ(in.openRead(path_.c_str()), kStreamOk);
    EXPECT_EQ(in.seek(-10, kSeekFromStart), codeFromWin32(ERROR_NEGATIVE_SEEK));
    char byte;
    EXPECT_EQ(in.read(nullptr, 1, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(in.read(&byte, -1, nullptr), kErrorInvalidArgument);
}

TEST_F(ArchiveFileStreamTest, OpenReadWriteMakesAMissingFile) {
    ArchiveFileStream stream;
    ASSERT_EQ(stream.openReadWrite(path_.c_str()), kStreamOk);
    EXPECT_TRUE(stream.canRead());
    EXPECT_TRUE(stream.canWrite());
    EXPECT_EQ(stream.size(), 0);
}

TEST_F(ArchiveFileStreamTest, EncipheringAFileKeepsItsEntriesForTheKey) {
    const ArchiveSpec spec{{{"one.txt", "first entry", 0}, {"two/three.txt", std::string(3000, 'z'), 8}}};
    writeFile(buildArchive(spec));
    EncipheringFileStream cipher;
    EXPECT_EQ(cipher.openForEnciphering((path_ + ".missing").c_str(), RefString("key")), kErrorNoSuchEntry);
    ASSERT_EQ(cipher.openForEnciphering(path_.c_str(), RefString("key")), kStreamOk);
    EXPECT_EQ(cipher.key(), "key");
    ASSERT_EQ(cipher.encipher(), kStreamOk);
    EXPECT_FALSE(cipher.isOpen());  // enciphering closes the stream

    ArchiveFileStream in;
    ASSERT_EQ(in.openRead(path_.c_str()), kStreamOk);
    EXPECT_EQ(readDirectory(in, RefString()).status, kErrorNotSupported);
    const Directory d = readDirectory(in, RefString("key"));
    ASSERT_EQ(d.status, kStreamOk);
    ASSERT_EQ(d.entries.size(), 2u);
    for (size_t i = 0; i < d.entries.size(); ++i) {
        const EntryBytes entry = readEntry(in, d.entries[i], d.dataOffsets[i]);
        ASSERT_EQ(entry.status, kStreamOk);
        EXPECT_EQ(entry.bytes, spec.entries[i].data);
    }
}

}  // namespace
}  // namespace sk

namespace sk {
namespace {

using namespace archive_test;

using FileArchiveSourceTest = TempFileTest;

TEST_F(FileArchiveSourceTest, ReadsEntriesFromTheFileByStreamAndInTheBackground) {
    const ArchiveSpec spec{{{"one.txt", "first entry", 0}, {"Two/Three.txt", std::string(30000, 'q'), 8}}};
    writeFile(buildArchive(spec));
    WorkQueueThread queue;
    ASSERT_TRUE(queue.start());
    FileArchiveSource source(&queue, path_.c_str());
    ASSERT_EQ(source.open(RefString()), kStreamOk);
    for (const EntrySpec& e : spec.entries) {
        StatusStream* stream = source.openEntry(StringSpan::of(e.name.c_str()));
        ASSERT_NE(stream, nullptr) << e.name;
        std::string bytes(e.data.size(), '\0');
        EXPECT_EQ(stream->read(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr), kStreamOk);
        EXPECT_EQ(bytes, e.data);
        destroyStream(stream);
        Completion* completion = source.openEntryAsync(StringSpan::of(e.name.c_str()), 0);
        ASSERT_TRUE(completion->wait(sk::testing::kHangLimitMs));
        ASSERT_EQ(completion->status(), kStreamOk);
        auto* memory = static_cast<MemoryBlockStream*>(completion->takeResult());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->data()), memory->size()), e.data);
        destroyStream(memory);
        completion->release();
    }
}

TEST_F(FileArchiveSourceTest, AMissingFileAnswersItsWin32Error) {
    InlineExecutor executor;
    FileArchiveSource source(&executor, path_.c_str());
    EXPECT_EQ(source.open(RefString()), codeFromWin32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(source.newReader(), nullptr);
}

}  // namespace
}  // namespace sk
