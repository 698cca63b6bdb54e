/*
 * Turns the status-code stream calls into Win32 calls on a single file handle. The public opens
 * differ only in the flags they hand to the private open, which sets the handle, the position and
 * the two permission flags together. Read, write and seek then keep position_ in step with the
 * system's file pointer, so position() needs no system call. Close resets this state and also runs
 * before a reopen and on destruction. The enciphering subclass stores its key when it opens, so
 * openForEnciphering has to come before encipher.
 */
#include "archive/archive_file_stream.h"

#include "archive/header_cipher.h"

namespace sk {

namespace {

// Call this straight after the failing Win32 call: a later call on the same thread can overwrite
// the last error.
ErrorCode lastErrorStatus() { return codeFromWin32(::GetLastError()); }

}  // namespace

ArchiveFileStream::~ArchiveFileStream() { (void)close(); }

ErrorCode ArchiveFileStream::open(const char* path, DWORD access, DWORD share, DWORD disposition,
                                  DWORD attributes, bool readable, bool writable) {
    (void)close();
    ::SetLastError(0);
    handle_ = ::CreateFileA(path, access, share, /*security=*/nullptr, disposition, attributes, /*template=*/nullptr);
    // isOpen compares with INVALID_HANDLE_VALUE alone, so a null handle is turned into that one
    // closed value.
    if (handle_ == nullptr)
        handle_ = INVALID_HANDLE_VALUE;
    position_ = 0;
    readable_ = isOpen() && readable;
    writable_ = isOpen() && writable;
    return isOpen() ? kStreamOk : lastErrorStatus();
}

ErrorCode ArchiveFileStream::openRead(const char* path) {
    return open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, true, false);
}

ErrorCode ArchiveFileStream::openReadWrite(const char* path) {
    return open(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, true, true);
}

ErrorCode ArchiveFileStream::create(const char* path) {
    return open(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0, false, true);
}

ErrorCode ArchiveFileStream::close() {
    if (!isOpen())
        return kStreamOk;
    if (::CloseHandle(handle_) == FALSE)
        return lastErrorStatus();
    handle_ = INVALID_HANDLE_VALUE;
    readable_ = writable_ = false;
    position_ = 0;
    return kStreamOk;
}

int32_t ArchiveFileStream::size() {
    if (!isOpen())
        return 0;
    DWORD high = 0;
    ::SetLastError(0);
    const DWORD low = ::GetFileSize(handle_, &high);
    // INVALID_FILE_SIZE can also be the real low half of a large size. Only the last error tells
    // the two apart, which is why it is cleared before the call.
    if (low == INVALID_FILE_SIZE && ::GetLastError() != 0)
        return 0;
    return static_cast<int32_t>(low + (static_cast<uint64_t>(high) << 32));
}

ErrorCode ArchiveFileStream::flush() {
    if (!isOpen())
        return kErrorFilePosition;
    ::SetLastError(0);
    if (::FlushFileBuffers(handle_) == FALSE && ::GetLastError() != 0)
        return lastErrorStatus();
    return kStreamOk;
}

ErrorCode ArchiveFileStream::read(void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (!isOpen())
        return kErrorFilePosition;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    if (!readable_)
        return kErrorFileRead;
    DWORD got = 0;
    ::SetLastError(0);
    if (::ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr) == FALSE) {
        const ErrorCode status = lastErrorStatus();
        // A FALSE answer without a last error is not treated as a failure; the bytes counted in
        // `got` are still accepted.
        if (status != 0)
            return status;
    }
    position_ += static_cast<int32_t>(got);
    // With 40 bytes left and a count of 100, a caller passing `moved` gets 40 and kStreamOk, while
    // one passing null gets kErrorFileRead. The position has advanced by 40 either way.
    if (moved != nullptr) {
        *moved = static_cast<int32_t>(got);
        return kStreamOk;
    }
    return static_cast<int32_t>(got) == count ? kStreamOk : kErrorFileRead;
}

ErrorCode ArchiveFileStream::write(const void* buffer, int32_t count, int32_t* moved) {
    if (moved != nullptr)
        *moved = 0;
    if (!isOpen())
        return kErrorFilePosition;
    if (buffer == nullptr || count < 0)
        return kErrorInvalidArgument;
    if (!writable_)
        return kErrorFileWriteDenied;
    DWORD put = 0;
    ::SetLastError(0);
    if (::WriteFile(handle_, buffer, static_cast<DWORD>(count), &put, nullptr) == FALSE) {
        const ErrorCode status = lastErrorStatus();
        if (status != 0)
            return status;
    }
    position_ += static_cast<int32_t>(put);
    if (moved != nullptr) {
        *moved = static_cast<int32_t>(put);
        return kStreamOk;
    }
    return static_cast<int32_t>(put) == count ? kStreamOk : kErrorFileWriteDenied;
}

ErrorCode ArchiveFileStream::seek(int32_t offset, int32_t origin) {
    if (!isOpen())
        return kErrorFilePosition;
    ::SetLastError(0);
    // `origin` goes to Windows unmapped, so the kSeekFrom values must equal the FILE_BEGIN family.
    // A failed seek leaves position_ as it was.
    const DWORD result = ::SetFilePointer(handle_, offset, /*high=*/nullptr, static_cast<DWORD>(origin));
    if (result == INVALID_SET_FILE_POINTER && ::GetLastError() != 0)
        return lastErrorStatus();
    position_ = static_cast<int32_t>(result);
    return kStreamOk;
}

ErrorCode EncipheringFileStream::openForEnciphering(const char* path, const RefString& key) {
    // openReadWrite uses OPEN_ALWAYS and would create a missing file, so existence is tested
    // first. A directory is refused here as well.
    const DWORD attributes = path != nullptr ? ::GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return kErrorNoSuchEntry;
    key_ = key;
    return openReadWrite(path);
}

ErrorCode EncipheringFileStream::encipher() {
    if (!isOpen())
        return kErrorFilePosition;
    return encipherHeaders(*this, key_);
}

}  // namespace sk
