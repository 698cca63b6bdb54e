// ArchiveFileStream: a StatusStream over a Win32 file, and its subclass
// that scrambles an archive's headers in place.
//
// Opened for reading (shared for reading), for reading and writing (no
// sharing, made when missing) or created for writing (no sharing,
// truncated). Positions are 32-bit: archives of the profile stay below
// 2 GiB. Win32 failures answer the thread's last error as a code
// (codeFromWin32); the others: kErrorFilePosition when not open,
// kErrorInvalidArgument for a null buffer or a negative count,
// kErrorFileRead / kErrorFileWriteDenied for reading a write-only or
// writing a read-only stream and for short transfers without an out count
// (the read and write rule of status_stream.h). The destructor closes.
//
// One thread at a time.
#pragma once

#include "archive/status_stream.h"
#include "base/ref_string.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

class ArchiveFileStream : public StatusStream {
public:
    ArchiveFileStream() noexcept = default;
    ~ArchiveFileStream() override;

    // Each open answers kStreamOk when the handle is valid, or when the
    // failed call left no last error; else the Win32 status. A stream that
    // is open is closed first.
    [[nodiscard]] ErrorCode openRead(const char* path);
    [[nodiscard]] ErrorCode openReadWrite(const char* path);
    [[nodiscard]] ErrorCode create(const char* path);

    // kStreamOk when already closed; a failed CloseHandle keeps the handle.
    [[nodiscard]] ErrorCode close() override;
    bool canRead() override { return readable_; }
    bool canWrite() override { return writable_; }
    bool canSeek() override { return isOpen(); }
    // 0 when closed or unknown.
    int32_t size() override;
    int32_t position() override { return isOpen() ? position_ : 0; }
    [[nodiscard]] ErrorCode flush() override;
    [[nodiscard]] ErrorCode read(void* buffer, int32_t count, int32_t* moved) override;
    [[nodiscard]] ErrorCode write(const void* buffer, int32_t count, int32_t* moved) override;
    [[nodiscard]] ErrorCode seek(int32_t offset, int32_t origin) override;

    bool isOpen() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }

private:
    friend struct ArchiveFileStreamLayout;
    [[nodiscard]] ErrorCode open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                                  bool readable, bool writable);

    HANDLE handle_ = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE (-1) when closed
    int32_t position_ = 0;
    bool readable_ = false;
    bool writable_ = false;
};

// Opens an existing archive for reading and writing and keeps the key text
// its headers are scrambled with.
class EncipheringFileStream final : public ArchiveFileStream {
public:
    // kErrorNoSuchEntry when `path` names no existing file; otherwise
    // openReadWrite's answer.
    [[nodiscard]] ErrorCode openForEnciphering(const char* path, const RefString& key);
    // Scrambles the headers of the plain archive opened (encipherHeaders),
    // which closes the stream.
    [[nodiscard]] ErrorCode encipher();

    const RefString& key() const noexcept { return key_; }

private:
    friend struct ArchiveFileStreamLayout;
    RefString key_;
};

struct ArchiveFileStreamLayout {
    static_assert(sizeof(HANDLE) == 4, "the handle is an int32 field");
    static_assert(offsetof(ArchiveFileStream, handle_) == 4 && offsetof(ArchiveFileStream, position_) == 8 &&
                      offsetof(ArchiveFileStream, readable_) == 12 && offsetof(ArchiveFileStream, writable_) == 13 &&
                      sizeof(ArchiveFileStream) == 16,
                  "ArchiveFileStream: virtual table, handle, position, readable, writable");
    static_assert(offsetof(EncipheringFileStream, key_) == 16 && sizeof(EncipheringFileStream) == 20,
                  "the enciphering stream adds the key text");
};

}  // namespace sk
