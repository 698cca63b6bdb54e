#include "fs/file_stream.h"

#include "fs/file_errors.h"
#include "fs/file_system.h"
#include "fs/paths.h"

namespace sk {

namespace {

constexpr char kBufferName[] = "buffer";
constexpr char kCountName[] = "count";
constexpr char kModeName[] = "mode";

// Values other than read and write count as readWrite.
int32_t normalisedAccess(FileAccess access) noexcept {
    // Without this step a value such as 4 would carry neither the read nor the write bit, and the
    // stream could do nothing; here it becomes 3, both bits.
    const auto value = static_cast<int32_t>(access);
    return value == static_cast<int32_t>(FileAccess::kRead) || value == static_cast<int32_t>(FileAccess::kWrite)
               ? value
               : static_cast<int32_t>(FileAccess::kReadWrite);
}

bool includesRead(int32_t access) noexcept { return (access & static_cast<int32_t>(FileAccess::kRead)) != 0; }
bool includesWrite(int32_t access) noexcept { return (access & static_cast<int32_t>(FileAccess::kWrite)) != 0; }

DWORD accessFlags(int32_t access) noexcept {
    if (access == static_cast<int32_t>(FileAccess::kRead))
        return GENERIC_READ;
    if (access == static_cast<int32_t>(FileAccess::kWrite))
        return GENERIC_WRITE;
    return GENERIC_READ | GENERIC_WRITE;
}

DWORD shareFlags(FileShare share) noexcept {
    // The cast to unsigned lets one comparison reject both ends: -1 becomes 0xFFFFFFFF, which is
    // above 3, so it shares nothing. Values 0 to 3 already equal the FILE_SHARE_READ and
    // FILE_SHARE_WRITE bits.
    const auto value = static_cast<DWORD>(share);
    return value <= static_cast<DWORD>(FileShare::kReadWrite) ? value : 0;
}

FileAccess defaultAccess(FileMode mode) noexcept {
    // Append must default to write alone, because open refuses append combined with read access.
    return mode == FileMode::kAppend ? FileAccess::kWrite : FileAccess::kReadWrite;
}

FileShare defaultShare(FileAccess access) noexcept {
    return access == FileAccess::kWrite ? FileShare::kNone : FileShare::kRead;
}

bool createsOrEmpties(FileMode mode) noexcept {
    // kOpenOrCreate is not in the list, so open accepts it with read-only access.
    return mode == FileMode::kAppend || mode == FileMode::kCreateNew || mode == FileMode::kCreate ||
           mode == FileMode::kTruncate;
}

[[noreturn]] void throwArgument(const char* fixedName, FileMessage message, bool null) {
    // The name goes both into the message text and into the exception as the argument name.
    const RefString name(fixedName);
    const RefString text = fileMessage(message, name.span());
    if (null)
        throw ArgumentNullError(name, text);
    throw ArgumentRangeError(name, text);
}

}  // namespace

FileStream::FileStream(const RefString& path, FileMode mode)
    : FileStream(path, mode, defaultAccess(mode), FileShare::kRead) {}

FileStream::FileStream(const RefString& path, FileMode mode, FileAccess access)
    : FileStream(path, mode, access, defaultShare(access)) {}

FileStream::FileStream(const RefString& path, FileMode mode, FileAccess access, FileShare share)
    : path_(path), access_(normalisedAccess(access)) {
    // open reads path_ and access_, so both must be set before this call.
    open(mode, share);
}

FileStream::~FileStream() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; callers who care call close.
    }
}

void FileStream::open(FileMode mode, FileShare share) {
    validatePath(path_);
    checkPathLength(path_);
    if (directoryExists(path_))
        throw AccessDeniedError(fileMessage(FileMessage::kAccessDenied, getFullPath(path_).span()));
    const RefString modeName(kModeName);
    if (includesRead(access_) && mode == FileMode::kAppend)
        throw InvalidArgumentError(modeName, fileMessage(FileMessage::kAppendWithRead));
    if (!includesWrite(access_) && createsOrEmpties(mode))
        throw InvalidArgumentError(modeName, fileMessage(FileMessage::kModeNeedsWrite));
    const RefString parent = getDirectoryName(path_);
    if (!parent.isEmpty()) {
        const RefString full = getFullPath(parent);
        if (!directoryExists(full))
            throw DirectoryNotFoundError(fileMessage(FileMessage::kDirectoryMissing, full.span()), full);
    }
    if (includesRead(access_) && (mode == FileMode::kOpen || mode == FileMode::kTruncate) && !fileExists(path_))
        throw FileNotFoundError(fileMessage(FileMessage::kFileNotFound, path_.span()), path_);

    const DWORD disposition = mode == FileMode::kAppend ? OPEN_ALWAYS : static_cast<DWORD>(mode);
    handle_ = ScopedHandle(::CreateFileA(path_.c_str(), accessFlags(access_), shareFlags(share), nullptr, disposition,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle_.valid())
        throwWin32Error(lastWin32Error(), path_);
    // Should this throw, the constructor fails and the handle member closes
    // the file.
    if (mode == FileMode::kAppend)
        seek(0, SeekOrigin::kEnd);
}

void FileStream::close() {
    access_ = 0;
    if (!handle_.valid())
        return;
    if (!handle_.close())
        throwWin32Error(lastWin32Error(), path_);
}

bool FileStream::canRead() const noexcept { return includesRead(access_); }

bool FileStream::canWrite() const noexcept { return includesWrite(access_); }

void FileStream::ensureOpen() const {
    if (!handle_.valid())
        throw IoError(fileMessage(FileMessage::kStreamClosed, path_.span()), path_);
}

uint64_t FileStream::length() {
    ensureOpen();
    if (!canSeek())
        throw NotSupportedError(fileMessage(FileMessage::kSeekNotSupported));
    DWORD high = 0;
    // A low word of all ones is also a valid size: only the last error tells.
    ::SetLastError(NO_ERROR);
    const DWORD low = ::GetFileSize(handle_.get(), &high);
    if (low == INVALID_FILE_SIZE) {
        const int32_t error = lastWin32Error();
        if (error != NO_ERROR)
            throwWin32Error(error, path_);
    }
    return (static_cast<uint64_t>(high) << 32) | low;
}

uint32_t FileStream::position() {
    ensureOpen();
    if (!canSeek())
        throw NotSupportedError(fileMessage(FileMessage::kSeekNotSupported));
    return position_;
}

void FileStream::removeBytes(int32_t count) {
    ensureOpen();
    Stream::removeBytes(count);
}

void FileStream::checkTransfer(const void* buffer, int32_t count, bool allowed, FileMessage refusal) const {
    // The open check comes first because close clears the access: a closed stream would otherwise
    // be reported as one that does not support the operation.
    ensureOpen();
    if (buffer == nullptr)
        throwArgument(kBufferName, FileMessage::kArgumentNull, true);
    if (count < 0)
        throwArgument(kCountName, FileMessage::kArgumentOutOfRange, false);
    if (!allowed)
        throw NotSupportedError(fileMessage(refusal));
}

int32_t FileStream::read(void* buffer, int32_t count) {
    checkTransfer(buffer, count, canRead(), FileMessage::kReadNotSupported);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, static_cast<DWORD>(count), &got, nullptr))
        throwWin32Error(lastWin32Error(), path_);
    position_ += got;
    return static_cast<int32_t>(got);
}

int32_t FileStream::write(const void* buffer, int32_t count) {
    checkTransfer(buffer, count, canWrite(), FileMessage::kWriteNotSupported);
    DWORD written = 0;
    if (!::WriteFile(handle_.get(), buffer, static_cast<DWORD>(count), &written, nullptr))
        throwWin32Error(lastWin32Error(), path_);
    position_ += written;
    return static_cast<int32_t>(written);
}

uint32_t FileStream::seek(int32_t offset, SeekOrigin origin) {
    ensureOpen();
    if (!canSeek())
        throw NotSupportedError(fileMessage(FileMessage::kSeekNotSupported));
    // The origin is passed as the system's move method, so SeekOrigin must keep the values of
    // FILE_BEGIN, FILE_CURRENT and FILE_END. With no high word the offset is signed, so -10 moves
    // back.
    return movePointer(offset, nullptr, static_cast<DWORD>(origin));
}

// A seek from the start to any 32-bit position (a plain offset would read
// positions from 2 GiB on as negative).
uint32_t FileStream::seekAbsolute(uint32_t target) {
    // With a high word supplied, the low word is taken as unsigned. Target 3000000000 becomes
    // -1294967296 as a LONG, yet with high 0 it still means 3000000000.
    LONG high = 0;
    return movePointer(static_cast<LONG>(target), &high, FILE_BEGIN);
}

uint32_t FileStream::movePointer(LONG low, LONG* high, DWORD origin) {
    // All ones is also a valid position with a high word: only the last
    // error tells.
    ::SetLastError(NO_ERROR);
    const DWORD result = ::SetFilePointer(handle_.get(), low, high, origin);
    if (result == INVALID_SET_FILE_POINTER) {
        const int32_t error = lastWin32Error();
        if (error != NO_ERROR)
            throwWin32Error(error, path_);
    }
    position_ = result;
    return result;
}

void FileStream::setLength(uint32_t newLength) {
    ensureOpen();
    if (!canSeek())
        throw NotSupportedError(fileMessage(FileMessage::kSeekNotSupported));
    if (!canWrite())
        throw NotSupportedError(fileMessage(FileMessage::kWriteNotSupported));
    const uint32_t old = position_;
    if (old != newLength)
        seekAbsolute(newLength);
    if (!::SetEndOfFile(handle_.get()))
        throwWin32Error(lastWin32Error(), path_);
    if (old < newLength)
        seekAbsolute(old);
    else
        seek(0, SeekOrigin::kEnd);
}

void FileStream::flush() {
    ensureOpen();
    // The system refuses to flush a handle without write access.
    if (!canWrite())
        return;
    if (!::FlushFileBuffers(handle_.get()))
        throwWin32Error(lastWin32Error(), path_);
}

// ---- open functions ---------------------------------------------------------------------

std::unique_ptr<FileStream> createFile(const RefString& path) {
    // kCreate empties a file that already exists.
    return std::unique_ptr<FileStream>(new FileStream(path, FileMode::kCreate, FileAccess::kReadWrite, FileShare::kNone));
}

std::unique_ptr<FileStream> openFile(const RefString& path, FileMode mode) {
    // Shares nothing, unlike the constructor with the same two arguments, which shares reading.
    return openFile(path, mode, defaultAccess(mode), FileShare::kNone);
}

std::unique_ptr<FileStream> openFile(const RefString& path, FileMode mode, FileAccess access) {
    return openFile(path, mode, access, FileShare::kNone);
}

std::unique_ptr<FileStream> openFile(const RefString& path, FileMode mode, FileAccess access, FileShare share) {
    return std::unique_ptr<FileStream>(new FileStream(path, mode, access, share));
}

std::unique_ptr<FileStream> openRead(const RefString& path) {
    return openFile(path, FileMode::kOpen, FileAccess::kRead, FileShare::kRead);
}

std::unique_ptr<FileStream> openWrite(const RefString& path) {
    // An existing file is not emptied: writing 3 bytes to a 10-byte file leaves the last 7 in
    // place.
    return openFile(path, FileMode::kOpenOrCreate, FileAccess::kWrite, FileShare::kNone);
}

}  // namespace sk
