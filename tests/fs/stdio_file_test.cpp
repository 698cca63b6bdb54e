/*
 * Runs StdioFile and the free file functions against real files in a temporary folder, checking
 * both the bytes left on disk and the exact error code of each failure. A test prepares files with
 * the fixture's write, works on them through StdioFile, then reads them back independently.
 * Contents are mostly compared after the stream is closed, because written bytes can wait in the
 * runtime's buffer until then. Failures go through one helper that matches the thrown code and,
 * where it matters, the path the error names.
 */
#include "fs/stdio_file.h"

#include "tests/fs/folder_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

namespace sk {
namespace {

using fs_test::patternText;
using fs_test::thrownBy;

// Adds two helpers to the temporary folder: one checks a thrown FileError, the other builds a
// stream whose writes are bound to fail.
class StdioFileTest : public fs_test::TempFolderTest {
protected:
    // Expects operation to throw a FileError with code and, when given, path.
    template <typename Operation>
    void expectCode(ErrorCode code, Operation&& operation, const RefString* path = nullptr) {
        const auto error = thrownBy<FileError>(operation);
        // A fatal assertion leaves only this helper, so the calling test carries on. It is needed
        // here because the lines below dereference error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), code);
        // The code is reachable both through the general accessor and the file-specific one, and
        // the two have to agree.
        EXPECT_EQ(error->fileCode(), code);
        if (path != nullptr) {
            EXPECT_EQ(error->path(), *path);
        }
    }

    // A FILE for writing whose handle may only read, so every write the
    // runtime passes to the system is denied.
    FILE* writerOverReadOnlyHandle(const std::string& relative) {
        // Sharing both reading and writing lets the test keep using the file by other means while
        // this handle is open.
        const HANDLE handle = ::CreateFileA(at(relative).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The checks here are non-fatal because gtest's ASSERT macros can only be used in
        // functions returning void.
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        // From here the descriptor owns the handle, and after _fdopen the stream owns the
        // descriptor. Closing the stream therefore releases all three, and the handle must not be
        // closed separately.
        const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        EXPECT_GE(descriptor, 0);
        FILE* stream = ::_fdopen(descriptor, "wb");
        EXPECT_NE(stream, nullptr);
        return stream;
    }
};

// ---- opening ---------------------------------------------------------------------------

TEST_F(StdioFileTest, OpenModes) {
    StdioFile file(path("new.bin"));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.mode(), StdioFile::kClosed);
    file.open(StdioFile::kReadWrite);  // missing: created empty
    EXPECT_EQ(file.mode(), StdioFile::kReadWrite);
    EXPECT_EQ(file.length(), 0);
    file.write("hello", 5);
    // The write left the position at 5, the end of the file, so a read without this seek would
    // find nothing. The C runtime also wants a reposition or flush when an update stream turns
    // from writing to reading.
    file.seek(0, SEEK_SET);
    char buffer[5];
    file.read(buffer, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    file.close();
    EXPECT_FALSE(file.isOpen());

    file.open(StdioFile::kReadWrite);  // existing: kept
    EXPECT_EQ(file.length(), 5);
    file.open(StdioFile::kRead);  // reopening closes first
    EXPECT_EQ(file.mode(), StdioFile::kRead);
    file.open(StdioFile::kWrite);  // empties
    file.close();
    EXPECT_EQ(read("new.bin"), "");
}

TEST_F(StdioFileTest, FailedOpensReportTheirCodes) {
    const RefString missing = path("missing.bin");
    StdioFile file(missing);
    // Starts with code 0 and an empty path, so the values checked below can only have come from
    // tryOpen.
    FileError error(0, RefString());
    // tryOpen answers true for failure and false for success, as the last open of this test shows.
    EXPECT_TRUE(file.tryOpen(StdioFile::kRead, &error));
    EXPECT_EQ(error.code(), kErrorFileOpenRead);
    EXPECT_EQ(error.path(), missing);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.tryOpen(StdioFile::kRead, nullptr));
    expectCode(
        kErrorFileOpenRead, [&] { file.open(StdioFile::kRead); }, &missing);

    const RefString noDirectory = path("nodir\\f.bin");
    StdioFile other(noDirectory);
    expectCode(
        kErrorFileOpenWrite, [&] { other.open(StdioFile::kWrite); }, &noDirectory);
    // A failed read-write open reports the read code, even though this mode can also create the
    // file.
    expectCode(
        kErrorFileOpenRead, [&] { other.open(StdioFile::kReadWrite); }, &noDirectory);
    // Opening for writing creates a missing file but not its missing parent directory.
    EXPECT_FALSE(exists("nodir"));

    mkdir("d");
    StdioFile directory(path("d"));
    expectCode(kErrorFileOpenRead, [&] { directory.open(StdioFile::kReadWrite); });
    EXPECT_TRUE(isDir("d"));

    write("f.bin", "x");
    StdioFile existing(path("f.bin"));
    EXPECT_FALSE(existing.tryOpen(StdioFile::kRead, &error));
    EXPECT_EQ(existing.mode(), StdioFile::kRead);
}

TEST_F(StdioFileTest, ReadWriteOpenOfAFileInUseLeavesItAlone) {
    write("busy.bin", "keep me");
    // Share mode 0 makes every other open fail while this handle lives. The file exists but cannot
    // be opened, which a read-write open must not mistake for a missing file: creating it anew
    // would empty it.
    const HANDLE held = ::CreateFileA(at("busy.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    StdioFile file(path("busy.bin"));
    expectCode(kErrorFileOpenRead, [&] { file.open(StdioFile::kReadWrite); });
    ::CloseHandle(held);
    // Readable only now that the exclusive handle is closed.
    EXPECT_EQ(read("busy.bin"), "keep me");
}

// ---- positions and lengths --------------------------------------------------------------

TEST_F(StdioFileTest, LengthKeepsThePosition) {
    write("f.bin", "0123456789");
    StdioFile file(path("f.bin"));
    file.open(StdioFile::kRead);
    file.seek(3, SEEK_SET);
    EXPECT_EQ(file.length(), 10);
    EXPECT_EQ(file.position(), 3);
    // Counted from the position to the end: 10 - 3 = 7.
    EXPECT_EQ(file.remaining(), 7);
    file.seek(-2, SEEK_END);
    EXPECT_EQ(file.position(), 8);
    // The target would lie before the start of the file, which the runtime refuses.
    expectCode(kErrorFileSeek, [&] { file.seek(-20, SEEK_SET); });
}

TEST_F(StdioFileTest, ReadsAndWritesOfNothingDoNothing) {
    write("f.bin", "abc");
    StdioFile file(path("f.bin"));
    file.open(StdioFile::kRead);
    // The stream is open for reading only, so a write that reached the runtime would fail. That
    // nothing is thrown shows that zero and negative counts return early, before the null pointer
    // matters.
    file.write(nullptr, 0);
    file.write("x", -3);
    file.read(nullptr, 0);
    EXPECT_EQ(file.position(), 0);
    char buffer[8];
    // A short read is an error, not a partial success: 4 bytes are asked for and 3 exist.
    expectCode(kErrorFileRead, [&] { file.read(buffer, 4); });  // only 3 there
}

TEST_F(StdioFileTest, WriteFailuresTellDeniedAccessApart) {
    write("f.bin", "abc");
    {
        // Written through a stream opened for reading: refused by the runtime.
        StdioFile file(path("f.bin"));
        file.open(StdioFile::kRead);
        // The system never sees this write, so there is no access-denied error to report and the
        // general write code results.
        expectCode(kErrorFileWrite, [&] { file.write("xyz", 3); });
    }
    {
        // Denied by the system: a write too big for the runtime's buffer goes
        // straight to the handle.
        StdioFile file(path("f.bin"));
        file.attachForTesting(writerOverReadOnlyHandle("f.bin"), StdioFile::kWrite);
        const std::string big(10000, 'b');
        expectCode(kErrorFileWriteDenied, [&] { file.write(big.data(), static_cast<int32_t>(big.size())); });
        // A buffered write is denied when flushed.
        file.write("small", 5);
        expectCode(kErrorFileWriteDenied, [&] { file.flush(); });
        // The stream is closed by the destructor; its failure is not thrown.
    }
    {
        StdioFile file(path("f.bin"));
        file.attachForTesting(writerOverReadOnlyHandle("f.bin"), StdioFile::kWrite);
        // Seven bytes fit in the buffer, so this succeeds and the denial only surfaces when close
        // flushes them.
        file.write("pending", 7);
        const RefString name = path("f.bin");
        expectCode(
            kErrorFileClose, [&] { file.close(); }, &name);
        // A failing close still lets go of the stream, so the object counts as closed and the
        // second close has nothing to do.
        EXPECT_FALSE(file.isOpen());
        file.close();  // given up on the first try
    }
    // None of the denied writes reached the file, and wrapping the handle with "wb" did not empty
    // it.
    EXPECT_EQ(read("f.bin"), "abc");
}

TEST_F(StdioFileTest, SetLengthAndTruncate) {
    write("f.bin", "0123456789");
    StdioFile file(path("f.bin"));
    file.open(StdioFile::kReadWrite);
    file.setLength(4);
    EXPECT_EQ(file.length(), 4);
    // setLength works in both directions: 10 to 4 cuts the file, 4 to 6 extends it.
    file.setLength(6);
    EXPECT_EQ(file.length(), 6);
    file.seek(2, SEEK_SET);
    file.truncateAtPosition();
    EXPECT_EQ(file.length(), 2);
    file.close();
    EXPECT_EQ(read("f.bin"), "01");

    StdioFile reader(path("f.bin"));
    reader.open(StdioFile::kRead);
    // An open stream that may not write gives the set-length code, whereas a closed one gives the
    // write code.
    expectCode(kErrorFileSetLength, [&] { reader.setLength(1); });
}

TEST_F(StdioFileTest, FlushAndTruncateAfterReadingKeepThePosition) {
    // The runtime has read ahead past the cut when the file is truncated.
    write("f.bin", "0123456789");
    StdioFile file(path("f.bin"));
    file.open(StdioFile::kReadWrite);
    char buffer[4] = {};
    file.read(buffer, 2);
    file.truncateAtPosition();
    EXPECT_EQ(file.position(), 2);
    // The bytes after the cut were already in the runtime's buffer. If truncation did not discard
    // them, this read would return the stale '2' instead of failing.
    expectCode(kErrorFileRead, [&] { file.read(buffer, 1); });
    file.close();
    EXPECT_EQ(read("f.bin"), "01");

    // A write after the cut goes where the reading stopped, not past the end.
    write("f.bin", "0123456789");
    file.open(StdioFile::kReadWrite);
    file.read(buffer, 2);
    // Cuts "0123456789" to "012345" and leaves the position at 2, so "xy" replaces the bytes at 2
    // and 3 and gives "01xy45".
    file.setLength(6);
    file.write("xy", 2);
    file.close();
    EXPECT_EQ(read("f.bin"), "01xy45");

    // A flush alone keeps the place of a stream that has been reading.
    file.open(StdioFile::kReadWrite);
    // Takes "01x" from "01xy45", so the byte after the flush has to be 'y'.
    file.read(buffer, 3);
    file.flush();
    EXPECT_EQ(file.position(), 3);
    file.read(buffer, 1);
    EXPECT_EQ(buffer[0], 'y');
    file.close();
}

TEST_F(StdioFileTest, OperationsOnAClosedFileThrowTheirCodes) {
    StdioFile file(path("never.bin"));
    char buffer[4];
    expectCode(kErrorFileSeek, [&] { file.seek(0, SEEK_SET); });
    expectCode(kErrorFilePosition, [&] { file.position(); });
    // Finding the length needs the position, so a closed file reports the position code here.
    expectCode(kErrorFilePosition, [&] { file.length(); });
    expectCode(kErrorFileRead, [&] { file.read(buffer, 1); });
    expectCode(kErrorFileWrite, [&] { file.write("x", 1); });
    // Flushing and setting the length count as writing when the file is closed.
    expectCode(kErrorFileWrite, [&] { file.flush(); });
    expectCode(kErrorFileWrite, [&] { file.setLength(0); });
    // Closing or detaching a file that was never opened is harmless: no throw, and detach answers
    // null.
    file.close();
    EXPECT_EQ(file.detach(), nullptr);
}

// ---- removeBytes, copies, detach -----------------------------------------------------------

TEST_F(StdioFileTest, RemoveBytesTable) {
    // Each row removes count bytes at position from "0123456789". With {2, 1} the '2' goes and the
    // rest moves down; with {0, 9} only "9" is left. Counts of zero or less change nothing.
    const struct {
        int32_t position;
        int32_t count;
        const char* expected;
    } cases[] = {
        {8, 5, "01234567"},  // past the end: cut at the position
        {2, 1, "013456789"}, {0, 9, "9"}, {0, 10, ""}, {4, 0, "0123456789"}, {4, -2, "0123456789"}, {9, 1, "012345678"},
    };
    for (const auto& c : cases) {
        write("f.bin", "0123456789");
        {
            StdioFile file(path("f.bin"));
            file.open(StdioFile::kReadWrite);
            file.seek(c.position, SEEK_SET);
            file.removeBytes(c.count);
            // A removal leaves the position at the new end of the file, not where the gap was.
            // Rows that remove nothing make no such promise, so they are skipped.
            if (c.count > 0) {
                EXPECT_EQ(file.position(), file.length()) << c.position << "/" << c.count;
            }
            file.close();
        }
        EXPECT_EQ(read("f.bin"), c.expected) << c.position << "/" << c.count;
    }
}

TEST_F(StdioFileTest, RemoveBytesAcrossSeveralChunks) {
    const std::string content = patternText(StdioFile::kRemoveChunkSize * 2 + 99);
    write("big.bin", content);
    {
        StdioFile file(path("big.bin"));
        file.open(StdioFile::kReadWrite);
        file.seek(10, SEEK_SET);
        // The tail moves down by 1000 bytes and has to go front to back, since writing a later
        // chunk first would overwrite bytes not yet read.
        file.removeBytes(1000);
        file.close();
    }
    EXPECT_EQ(read("big.bin"), content.substr(0, 10) + content.substr(1010));
}

TEST_F(StdioFileTest, CopyToCopiesFromThePosition) {
    // After the first 150 bytes are used up, a full chunk and 350 bytes remain, so the second copy
    // needs more than one round.
    const std::string content = patternText(StdioFile::kCopyChunkSize + 500);
    write("src.bin", content);
    StdioFile source(path("src.bin"));
    source.open(StdioFile::kRead);
    source.seek(100, SEEK_SET);
    {
        StdioFile part(path("part.bin"));
        part.open(StdioFile::kWrite);
        source.copyTo(part, 50);
        part.close();
    }
    EXPECT_EQ(read("part.bin"), content.substr(100, 50));
    EXPECT_EQ(source.position(), 150);
    {
        StdioFile rest(path("rest.bin"));
        rest.open(StdioFile::kWrite);
        // The count is capped at what remains, unlike read, which fails when it asks for too much.
        source.copyTo(rest, 1 << 30);  // more than remains: all of it
        rest.close();
    }
    EXPECT_EQ(read("rest.bin"), content.substr(150));
}

TEST_F(StdioFileTest, CopyToPath) {
    const std::string content = patternText(300000);
    write("src.bin", content);
    StdioFile source(path("src.bin"));
    source.open(StdioFile::kReadWrite);
    source.seek(1000, SEEK_SET);
    // Copies the whole file although the position is 1000, and closes the source on the way.
    source.copyToPath(path("copy.bin"));
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(read("copy.bin"), content);

    // Onto itself, however written: refused before anything is emptied.
    std::string same = at("SRC.bin");
    const RefString sameName(same.c_str());
    // Only the case of the name differs, which Windows treats as the same file. The error names
    // the destination exactly as it was passed.
    expectCode(
        kErrorFileCopy, [&] { source.copyToPath(sameName); }, &sameName);
    EXPECT_EQ(read("src.bin"), content);

    StdioFile missing(path("missing.bin"));
    // The source has to open before the destination is created, otherwise a failed copy would
    // leave an empty file behind.
    expectCode(kErrorFileOpenRead, [&] { missing.copyToPath(path("never.bin")); });
    EXPECT_FALSE(exists("never.bin"));
}

TEST_F(StdioFileTest, DetachHandsOverTheStream) {
    write("f.bin", "abc");
    StdioFile file(path("f.bin"));
    file.open(StdioFile::kRead);
    // The caller now owns the stream and must close it; the StdioFile no longer will.
    FILE* stream = file.detach();
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(std::fgetc(stream), 'a');
    EXPECT_EQ(std::fclose(stream), 0);
}

// ---- coded functions and whole-file reads ----------------------------------------------------

TEST_F(StdioFileTest, DeleteFileCoded) {
    write("ro.bin", "x");
    // Windows refuses to delete a file with the read-only attribute, so deleteFileCoded has to
    // deal with it first.
    setReadOnly("ro.bin");
    deleteFileCoded(path("ro.bin"));
    EXPECT_FALSE(exists("ro.bin"));
    const RefString missing = path("missing.bin");
    expectCode(
        kErrorFileDelete, [&] { deleteFileCoded(missing); }, &missing);
    mkdir("d");
    expectCode(kErrorFileDelete, [&] { deleteFileCoded(path("d")); });
    EXPECT_TRUE(isDir("d"));
}

TEST_F(StdioFileTest, CopyFileCodedMakesTheDirectories) {
    write("src.bin", "content");
    // The destination comes first and the source second, in copying and moving alike.
    copyFileCoded(path("a\\b\\c\\dst.bin"), path("src.bin"));
    EXPECT_EQ(read("a\\b\\c\\dst.bin"), "content");
    write("other.bin", "new");
    copyFileCoded(path("a\\b\\c\\dst.bin"), path("other.bin"));  // replaces
    EXPECT_EQ(read("a\\b\\c\\dst.bin"), "new");
    const RefString missing = path("missing.bin");
    // The error carries the source path, not the destination.
    expectCode(
        kErrorFileCopy, [&] { copyFileCoded(path("x.bin"), missing); }, &missing);
}

TEST_F(StdioFileTest, MoveFileCodedOverwriteOnAndOff) {
    write("a.bin", "a");
    write("b.bin", "b");
    const RefString source = path("a.bin");
    // The source is named here too, although the existing destination is what blocks the move.
    expectCode(
        kErrorFileMove, [&] { moveFileCoded(path("b.bin"), source, false); }, &source);
    EXPECT_EQ(read("b.bin"), "b");
    moveFileCoded(path("b.bin"), source, true);
    EXPECT_EQ(read("b.bin"), "a");
    EXPECT_FALSE(exists("a.bin"));
    moveFileCoded(path("c.bin"), path("b.bin"), false);
    EXPECT_EQ(read("c.bin"), "a");
}

TEST_F(StdioFileTest, ReadWholeFile) {
    // The length of 2 keeps the zero byte in the string. Ending in 0 and 0xFF catches a reader
    // that stops at a terminator or confuses a byte with EOF.
    const std::string content = patternText(70000) + std::string("\0\xFF", 2);
    write("f.bin", content);
    ByteBuffer buffer;
    readWholeFile(path("f.bin"), buffer);
    // Fatal, because the next line reads content.size() bytes from the buffer.
    ASSERT_EQ(buffer.length, static_cast<int32_t>(content.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data), content.size()), content);

    write("empty.bin", "");
    // Reuses the filled buffer, so the old length has to be replaced by 0.
    readWholeFile(path("empty.bin"), buffer);
    EXPECT_EQ(buffer.length, 0);

    buffer.length = 3;
    expectCode(kErrorFileOpenRead, [&] { readWholeFile(path("missing.bin"), buffer); });
    EXPECT_EQ(buffer.length, 3);  // untouched when the file cannot be read
}

}  // namespace
}  // namespace sk
