/*
 * Checks file streams and the file-backed archive source against real files at the fixture's
 * path_. The first group covers opening, reading, writing and seeking, then runs a table of
 * failures provoked through the system, and finally enciphers an archive in place and reads it
 * back. The second group reads the same entries through FileArchiveSource twice, once by a stream
 * and once through a work queue. Tests that need a file write it first; those for a missing file
 * rely on path_ not existing yet.
 */
#include "archive/archive_file_stream.h"
#include "archive/archive_source.h"
#include "archive/directory_reader.h"
#include "archive/entry_reader.h"
#include "archive/temp_file.h"
#include "archive/zip_builder.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    // Closing a stream that is already closed still answers kStreamOk.
    EXPECT_EQ(out.close(), kStreamOk);

    ArchiveFileStream in;
    ASSERT_EQ(in.openRead(path_.c_str()), kStreamOk);
    EXPECT_EQ(in.size(), 10);
    EXPECT_EQ(in.write("x", 1, nullptr), kErrorFileWriteDenied);  // read-only
    // Four back from the end of ten bytes is position 6, which leaves "6789" to read.
    ASSERT_EQ(in.seek(-4, kSeekFromEnd), kStreamOk);
    EXPECT_EQ(in.position(), 6);
    char tail[8] = {};
    int32_t moved = 0;
    // Eight bytes are asked for and four remain. With an out count a short read succeeds and the
    // count tells how much arrived.
    ASSERT_EQ(in.read(tail, 8, &moved), kStreamOk);
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(std::string(tail, 4), "6789");
    ASSERT_EQ(in.seek(0, kSeekFromStart), kStreamOk);
    EXPECT_EQ(in.read(tail, 11, nullptr), kErrorFileRead);  // short without an out count
}

// After a failed open the stream stays closed: reading, writing, seeking and flushing answer
// kErrorFilePosition instead of repeating the open's error, and size answers 0.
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
    // The failed seek leaves the stream open, so these two codes come from the arguments, a null
    // buffer and a negative count, and not from a closed stream.
    EXPECT_EQ(in.read(nullptr, 1, nullptr), kErrorInvalidArgument);
    EXPECT_EQ(in.read(&byte, -1, nullptr), kErrorInvalidArgument);
}

// Failures the system makes happen for real. A Win32 failure answers the
// thread's last error carried as a code; where the system may name the
// fault two ways (Wine gives ERROR_INVALID_USER_BUFFER for a write from
// unreadable memory, Windows ERROR_NOACCESS) either is the answer. Not in
// the table: a range locked by another handle (Wine does not enforce locks
// on reads and writes) and a read-only file opened for writing (the tests
// run as a user the host's file permissions do not stop).
struct ForcedFailure {
    const char* scenario;
    // A row passes when the status equals one of these.
    std::vector<ErrorCode> answers;
    // Sets the failure up around the file at `path` (three bytes) and
    // answers the stream's status for the operation that meets it.
    ErrorCode (*run)(const std::string& path, ArchiveFileStream& stream);
};

// Another handle on the file that shares nothing.
struct ExclusiveHandle {
    // The share mode of 0 is what makes a second open fail while this handle lives. OPEN_EXISTING
    // means the file must be there already, which the runner sees to.
    explicit ExclusiveHandle(const std::string& path)
        : handle(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~ExclusiveHandle() { ::CloseHandle(handle); }
    // A copy would close the same handle a second time.
    ExclusiveHandle(const ExclusiveHandle&) = delete;
    ExclusiveHandle& operator=(const ExclusiveHandle&) = delete;
    HANDLE handle;
};

// A page that may not be written to (a read lands in it) or not read from
// (a write takes its bytes from it).
struct GuardedPage {
    // Reserves and commits in one call, so the page really exists and an access fails because of
    // its protection, not because the address is unmapped.
    explicit GuardedPage(DWORD protection)
        : page(::VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, protection)) {}
    ~GuardedPage() { ::VirtualFree(page, 0, MEM_RELEASE); }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;
    void* page;
};

ErrorCode win32(DWORD error) { return codeFromWin32(error); }

// Where a row checks its preparation, it answers kErrorGeneral if that goes wrong. No row lists
// that code as an answer, so a broken set-up fails the test instead of passing as the expected
// failure.
const ForcedFailure kForcedFailures[] = {
    {"openRead of a file another handle holds unshared", {win32(ERROR_SHARING_VIOLATION)},
     [](const std::string& path, ArchiveFileStream& s) {
         // A local object, so the file stays held until openRead has answered and is let go when
         // the lambda returns.
         const ExclusiveHandle other(path);
         return s.openRead(path.c_str());
     }},
    {"openReadWrite of a file another handle holds unshared", {win32(ERROR_SHARING_VIOLATION)},
     [](const std::string& path, ArchiveFileStream& s) {
         const ExclusiveHandle other(path);
         return s.openReadWrite(path.c_str());
     }},
    {"create over a file another handle holds unshared", {win32(ERROR_SHARING_VIOLATION)},
     [](const std::string& path, ArchiveFileStream& s) {
         const ExclusiveHandle other(path);
         return s.create(path.c_str());
     }},
    {"create in a folder that does not exist", {win32(ERROR_PATH_NOT_FOUND)},
     [](const std::string& path, ArchiveFileStream& s) { return s.create((path + "\\missing\\x.zip").c_str()); }},
    {"openRead of a folder", {win32(ERROR_ACCESS_DENIED)},
     [](const std::string& path, ArchiveFileStream& s) {
         const std::string folder = path + ".folder";
         ::CreateDirectoryA(folder.c_str(), nullptr);
         // Kept in a variable so that the folder can be removed before returning; a folder left
         // behind would outlive the test row.
         const ErrorCode status = s.openRead(folder.c_str());
         ::RemoveDirectoryA(folder.c_str());
         return status;
     }},
    {"read into memory that may not be written", {win32(ERROR_NOACCESS)},
     [](const std::string& path, ArchiveFileStream& s) {
         if (s.openRead(path.c_str()) != kStreamOk)
             return kErrorGeneral;
         const GuardedPage page(PAGE_READONLY);
         // Three bytes is just what the file holds, so a short read cannot be the reason for the
         // failure.
         return s.read(page.page, 3, nullptr);
     }},
    {"write from memory that may not be read", {win32(ERROR_NOACCESS), win32(ERROR_INVALID_USER_BUFFER)},
     [](const std::string& path, ArchiveFileStream& s) {
         if (s.create(path.c_str()) != kStreamOk)
             return kErrorGeneral;
         // PAGE_NOACCESS forbids reading as well as writing, so the system cannot fetch the bytes
         // to be written.
         const GuardedPage page(PAGE_NOACCESS);
         return s.write(page.page, 3, nullptr);
     }},
    {"seek before the start", {win32(ERROR_NEGATIVE_SEEK)},
     [](const std::string& path, ArchiveFileStream& s) {
         if (s.openRead(path.c_str()) != kStreamOk)
             return kErrorGeneral;
         return s.seek(-1, kSeekFromStart);
     }},
    // Not a Win32 failure: ReadFile succeeds with fewer bytes, and the
    // read rule makes that a failure without an out count.
    {"a read past what the file holds", {kErrorFileRead},
     [](const std::string& path, ArchiveFileStream& s) {
         char bytes[8];
         // Seeking to 2 in a three-byte file leaves one byte for a read that asks for eight.
         if (s.openRead(path.c_str()) != kStreamOk || s.seek(2, kSeekFromStart) != kStreamOk)
             return kErrorGeneral;
         const ErrorCode status = s.read(bytes, 8, nullptr);
         // Position 3 shows that the one byte was consumed although the call failed; at another
         // position the row answers kErrorGeneral and so fails.
         return s.position() == 3 ? status : kErrorGeneral;  // the byte there was still read
     }},
    {"a write through a handle opened without write access", {kErrorFileWriteDenied},
     [](const std::string& path, ArchiveFileStream& s) {
         return s.openRead(path.c_str()) != kStreamOk ? kErrorGeneral : s.write("abc", 3, nullptr);
     }},
    {"a read through a handle opened without read access", {kErrorFileRead},
     [](const std::string& path, ArchiveFileStream& s) {
         char bytes[3];
         return s.create(path.c_str()) != kStreamOk ? kErrorGeneral : s.read(bytes, 3, nullptr);
     }},
};

TEST_F(ArchiveFileStreamTest, ForcedFailuresAnswerTheirCodes) {
    for (const ForcedFailure& f : kForcedFailures) {
        // Written anew for each row, because rows that call create on this path may change the
        // file, and later rows count on three bytes.
        writeFile({'x', 'y', 'z'});
        ArchiveFileStream stream;
        const ErrorCode status = f.run(path_, stream);
        // The scenario and the status in hexadecimal go into the message, since all rows share
        // this one check.
        EXPECT_TRUE(std::find(f.answers.begin(), f.answers.end(), status) != f.answers.end())
            << f.scenario << ": 0x" << std::hex << static_cast<uint32_t>(status);
        (void)stream.close();
    }
}

TEST_F(ArchiveFileStreamTest, OpenReadWriteMakesAMissingFile) {
    ArchiveFileStream stream;
    ASSERT_EQ(stream.openReadWrite(path_.c_str()), kStreamOk);
    EXPECT_TRUE(stream.canRead());
    EXPECT_TRUE(stream.canWrite());
    EXPECT_EQ(stream.size(), 0);
}

TEST_F(ArchiveFileStreamTest, EncipheringAFileKeepsItsEntriesForTheKey) {
    // One entry is stored (method 0) and one deflated (method 8), so both ways of reading data are
    // checked after enciphering.
    const ArchiveSpec spec{{{"one.txt", "first entry", 0}, {"two/three.txt", std::string(3000, 'z'), 8}}};
    writeFile(buildArchive(spec));
    EncipheringFileStream cipher;
    // A missing file answers kErrorNoSuchEntry here, not a Win32 code as openRead does. The same
    // object must then still open the real file.
    EXPECT_EQ(cipher.openForEnciphering((path_ + ".missing").c_str(), RefString("key")), kErrorNoSuchEntry);
    ASSERT_EQ(cipher.openForEnciphering(path_.c_str(), RefString("key")), kStreamOk);
    EXPECT_EQ(cipher.key(), "key");
    ASSERT_EQ(cipher.encipher(), kStreamOk);
    EXPECT_FALSE(cipher.isOpen());  // enciphering closes the stream

    ArchiveFileStream in;
    ASSERT_EQ(in.openRead(path_.c_str()), kStreamOk);
    // Without the key the directory is refused, yet the stream stays usable: the next call reads
    // it again with the key.
    EXPECT_EQ(readDirectory(in, RefString()).status, kErrorNotSupported);
    const Directory d = readDirectory(in, RefString("key"));
    ASSERT_EQ(d.status, kStreamOk);
    ASSERT_EQ(d.entries.size(), 2u);
    for (size_t i = 0; i < d.entries.size(); ++i) {
        // readEntry is given no key, only the entry and its data offset; the key is needed for the
        // directory alone.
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
    // Declared before the source that holds a pointer to it, so it is destroyed after the source.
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
        // The test destroys the stream that openEntry answered before it asks for the same entry
        // in the background.
        destroyStream(stream);
        Completion* completion = source.openEntryAsync(StringSpan::of(e.name.c_str()), 0);
        // The work runs on the queue's thread, so the status is read only after this wait, which
        // is bounded so that lost work fails the test instead of hanging it.
        ASSERT_TRUE(completion->wait(sk::testing::kHangLimitMs));
        ASSERT_EQ(completion->status(), kStreamOk);
        // Taking the result hands the memory stream to the test, which destroys it itself; the
        // completion is released separately afterwards.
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
    // A source whose open failed has no file to read from, so it answers no reader.
    EXPECT_EQ(source.newReader(), nullptr);
}

}  // namespace
}  // namespace sk
