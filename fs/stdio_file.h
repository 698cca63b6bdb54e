// StdioFile: a file of the standard runtime library (fopen and its family)
// whose failures are FileError codes, and three coded file functions.
//
// A lighter layer beside FileStream: every failure throws a FileError
// (base/exceptions.h) carrying the code of the failed operation (the
// kErrorFile... codes of base/error_codes.h) and the file's path, never the
// typed errors of file_errors.h. tryOpen is the one operation that reports
// failure by its result. All files are opened in binary mode. Operations on
// a closed file throw their own code rather than reach the runtime with no
// stream.
//
// The main use is reading a whole file into a ByteBuffer (readWholeFile).
//
// Threads: one thread per object; no locks.
#pragma once

#include "base/byte_buffer.h"
#include "base/error_codes.h"
#include "base/exceptions.h"
#include "base/ref_string.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sk {

class StdioFile {
public:
    // Open modes (the argument of open and tryOpen, and mode()).
    static constexpr int32_t kClosed = 1;
    // An existing file, for reading. Failure: kErrorFileOpenRead.
    static constexpr int32_t kRead = 2;
    // Created or emptied, for writing (any mode but kRead and kReadWrite).
    // Failure: kErrorFileOpenWrite.
    static constexpr int32_t kWrite = 4;
    // For reading and writing, created empty when missing. Failure:
    // kErrorFileOpenRead.
    static constexpr int32_t kReadWrite = 6;
    // The chunks of copyTo and removeBytes.
    static constexpr int32_t kCopyChunkSize = 0x20000;
    static constexpr int32_t kRemoveChunkSize = 0x40000;

    StdioFile() noexcept = default;
    explicit StdioFile(const RefString& path) noexcept : path_(path) {}
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    // ---- virtual operations, in their fixed order -------------------------------------
    // Closes; a failing close is not reported here (call close to see it).
    virtual ~StdioFile();
    // tryOpen, throwing the filled FileError on failure.
    virtual void open(int32_t mode);
    // Flushes and closes the stream; kErrorFileClose when either fails (the
    // stream is given up either way). Nothing when closed.
    virtual void close();
    // fseek with the runtime's origins; kErrorFileSeek.
    virtual void seek(int32_t offset, int32_t origin);
    // The length, with the position left where it was; kErrorFilePosition
    // or kErrorFileSeek.
    virtual int32_t length();
    // kErrorFilePosition.
    virtual int32_t position();
    // Writes all count bytes (count < 1: nothing). kErrorFileWriteDenied
    // when the system denied access, kErrorFileWrite otherwise.
    virtual void write(const void* buffer, int32_t count);
    // Reads exactly count bytes (count < 1: nothing); kErrorFileRead when
    // fewer arrive.
    virtual void read(void* buffer, int32_t count);
    // Writes the runtime's buffer; the codes of write. The position stays
    // where it was, also after reading.
    virtual void flush();
    // flush, then the file ends at n bytes; kErrorFileSetLength.
    virtual void setLength(int32_t n);
    // Copies count bytes from the position to destination's write (count <
    // 0, or more than remain: all remaining), in chunks of kCopyChunkSize.
    virtual void copyTo(StdioFile& destination, int32_t count);

    // ---- other operations --------------------------------------------------------------
    // Opens path in mode (a held stream is closed first, which may throw
    // kErrorFileClose). Answers false on success; on failure the file is
    // closed, error (when given) holds the mode's code and the path, and the
    // answer is true.
    [[nodiscard]] bool tryOpen(int32_t mode, FileError* error);
    bool isOpen() const noexcept { return mode_ != kClosed; }
    int32_t mode() const noexcept { return mode_; }
    const RefString& path() const noexcept { return path_; }
    // For the next open.
    void setPath(const RefString& path) { path_ = path; }
    // setLength(position()).
    void truncateAtPosition();
    // length() - position().
    int32_t remaining();
    // Cuts count bytes out at the position, moving the rest down (count <
    // 1: nothing); with fewer than count bytes after the position, the file
    // ends at the position. Afterwards the position is at the new end.
    void removeBytes(int32_t count);
    // Copies this whole file to path, which is created or emptied: this file
    // is opened for reading (from its start), copied and closed, then the
    // copy is closed. kErrorFileCopy (with path) when path names this very
    // file, which opening it for writing would empty.
    void copyToPath(const RefString& path);
    // Gives up the stream without closing it: the caller owns it now. The
    // file is closed afterwards.
    FILE* detach() noexcept;

    // Takes over stream as if opened in mode, so tests can hand in streams
    // the runtime opens only in unusual ways.
    void attachForTesting(FILE* stream, int32_t mode) noexcept;

private:
    // The stream, or the operation's FileError when there is none.
    FILE* streamOr(ErrorCode code) const;
    [[noreturn]] void fail(ErrorCode code) const;
    // kErrorFileWriteDenied for a denied access, else kErrorFileWrite.
    [[noreturn]] void failWrite() const;

    int32_t mode_ = kClosed;  // kClosed, or the mode of the last successful open
    FILE* stream_ = nullptr;  // null when closed
    RefString path_;          // the file's path

    friend struct StdioFileLayout;
};

// Shared between modules: virtual table, then the three fields in order.
struct StdioFileLayout {
    static_assert(offsetof(StdioFile, mode_) == 4 && offsetof(StdioFile, stream_) == 8 &&
                      offsetof(StdioFile, path_) == 12 && sizeof(StdioFile) == 16,
                  "StdioFile: virtual table, mode, stream, path");
};

// Deletes the file at path, making a read-only file writable first.
// Failure: kErrorFileDelete with path.
void deleteFileCoded(const RefString& path);
// Copies source to destination, replacing an existing file and creating the
// missing directories of destination (ensureDirectories). Failure:
// kErrorFileCopy with source.
void copyFileCoded(const RefString& destination, const RefString& source);
// Moves source to destination on the same volume, replacing an existing
// destination only with overwrite. Failure: kErrorFileMove with source.
void moveFileCoded(const RefString& destination, const RefString& source, bool overwrite);

// Reads the whole file at path into buffer, whose length becomes the file's
// length. Failure: the FileError of opening, measuring or reading.
void readWholeFile(const RefString& path, ByteBuffer& buffer);

}  // namespace sk
