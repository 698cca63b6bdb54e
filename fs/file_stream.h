// FileStream: a Stream over a Win32 file handle, opened with an explicit
// mode, access and sharing.
//
// Opening checks the request in a fixed order and throws before the file is
// created or opened, so a refused open creates no file:
//   1. a blank path: InvalidArgumentError; a path of more than kMaxPath
//      characters: PathTooLongError;
//   2. a path naming a directory: AccessDeniedError naming its full path;
//   3. append with read access: InvalidArgumentError;
//   4. append, createNew, create or truncate without write access:
//      InvalidArgumentError;
//   5. the file's directory missing: DirectoryNotFoundError naming its full
//      path (also in `path`);
//   6. open or truncate with read access and no such file:
//      FileNotFoundError;
//   then the system's refusal through throwWin32Error (a file in use
//   without sharing: IoError, sharing violation).
// An append stream starts at the end of the file.
//
// After close, every operation but the capability queries and close throws
// IoError (stream-closed message), and canRead and canWrite are false.
// Positions are updated only after successful system calls. A stream is
// used by one thread at a time.
#pragma once

#include "base/ref_string.h"
#include "fs/file_errors.h"
#include "fs/stream.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sk {

// How to open: values 1-5 are the system's creation dispositions.
enum class FileMode : int32_t {
    kAppend = 0,        // open or create, then start at the end; needs write-only access
    kCreateNew = 1,     // create; fails when the file exists
    kCreate = 2,        // create, or empty an existing file
    kOpen = 3,          // open an existing file
    kOpenOrCreate = 4,  // open, creating the file when missing
    kTruncate = 5,      // open an existing file and empty it
};

// What the stream may do. Any other value counts as kReadWrite.
enum class FileAccess : int32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

// What other handles on the file may do meanwhile. Any other value counts
// as kNone.
enum class FileShare : int32_t { kNone = 0, kRead = 1, kWrite = 2, kReadWrite = 3 };

class FileStream final : public Stream {
public:
    // Access write for append, else readWrite; sharing read.
    FileStream(const RefString& path, FileMode mode);
    // Sharing none for write access, else read.
    FileStream(const RefString& path, FileMode mode, FileAccess access);
    FileStream(const RefString& path, FileMode mode, FileAccess access, FileShare share);
    // Closes; a failing close is not reported here (call close to see it).
    ~FileStream() override;

    // ---- Stream ----------------------------------------------------------------------
    // Closes the handle (a failing CloseHandle throws, the handle is given up
    // either way); nothing when closed.
    void close() override;
    bool canRead() const noexcept override;
    bool canWrite() const noexcept override;
    // Whether the handle is open.
    bool canSeek() const noexcept override { return handle_.valid(); }
    uint64_t length() override;
    // The position as last set by read, write or seek.
    uint32_t position() override;
    void removeBytes(int32_t count) override;
    // Throws ArgumentNullError (argument "buffer") for a null buffer,
    // ArgumentRangeError (argument "count") for a negative count,
    // NotSupportedError without read access.
    int32_t read(void* buffer, int32_t count) override;
    // As read, for write access.
    int32_t write(const void* buffer, int32_t count) override;
    // SetFilePointer with a 32-bit offset; a position before the start or
    // past 4 GiB is refused by the system (IoError).
    uint32_t seek(int32_t offset, SeekOrigin origin) override;
    // Ends the file at length. Needs seek and write. A position inside the
    // new length stays; one past it moves to the new end.
    void setLength(uint32_t length) override;

    // ---- file operations -----------------------------------------------------------------
    // Writes the system's buffers for the file to disk. Nothing for a stream
    // without write access, which has nothing to write.
    void flush();
    bool isOpen() const noexcept { return handle_.valid(); }
    const RefString& path() const noexcept { return path_; }
    // The access opened with; 0 after close.
    int32_t access() const noexcept { return access_; }

private:
    void open(FileMode mode, FileShare share);
    void ensureOpen() const;
    // The checks of read and write, in order: open, buffer, count, access.
    void checkTransfer(const void* buffer, int32_t count, bool allowed, FileMessage refusal) const;
    uint32_t seekAbsolute(uint32_t position);
    // SetFilePointer; the position follows only a successful move.
    uint32_t movePointer(LONG low, LONG* high, DWORD origin);

    ScopedHandle handle_;    // the file; empty when closed
    RefString path_;         // as passed to open; named by every error
    int32_t access_;         // a FileAccess value; 0 after close
    uint32_t position_ = 0;  // as last set by read, write or seek

    friend struct FileStreamLayout;
};

// Streams cross module boundaries: the layout is shared.
struct FileStreamLayout {
    static_assert(sizeof(ScopedHandle) == 4, "the handle is one word, -1 when closed");
    static_assert(offsetof(FileStream, handle_) == 4 && offsetof(FileStream, path_) == 8 &&
                      offsetof(FileStream, access_) == 12 && offsetof(FileStream, position_) == 16 &&
                      sizeof(FileStream) == 20,
                  "FileStream: virtual table, handle, path, access, position");
};

// The open functions: a new FileStream owned by the caller, or the opening
// errors above.
// Mode create, access readWrite, sharing none.
std::unique_ptr<FileStream> createFile(const RefString& path);
// Access write for append, else readWrite; sharing none.
std::unique_ptr<FileStream> openFile(const RefString& path, FileMode mode);
// Sharing none.
std::unique_ptr<FileStream> openFile(const RefString& path, FileMode mode, FileAccess access);
std::unique_ptr<FileStream> openFile(const RefString& path, FileMode mode, FileAccess access, FileShare share);
// Mode open, access read, sharing read.
std::unique_ptr<FileStream> openRead(const RefString& path);
// Mode openOrCreate, access write, sharing none.
std::unique_ptr<FileStream> openWrite(const RefString& path);

}  // namespace sk
