/*
 * Wraps one C runtime stream and turns its failures into FileError codes, with functions that
 * delete, copy, move or read a file by path beside it. tryOpen sets the stream and mode together,
 * close and detach clear them together, and the stream operations go through streamOr, which
 * throws when nothing is open. Copying and cutting are built from length, position, seek, read and
 * write, so they need a file already open in a mode that allows those steps. copyToPath and
 * readWholeFile do their own opening and closing.
 */
#include "fs/stdio_file.h"

#include "base/text_utils.h"
#include "fs/paths.h"

#include <windows.h>

#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace sk {

namespace {

// Whether two paths name the same file once the system has made them full.
bool sameFile(const RefString& a, const RefString& b) noexcept {
    char fullA[MAX_PATH * 4];
    char fullB[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameA(a.c_str(), sizeof fullA, fullA, nullptr);
    const DWORD m = ::GetFullPathNameA(b.c_str(), sizeof fullB, fullB, nullptr);
    // Zero means the call failed, and a result at or above the buffer size is the room it needed;
    // either way a buffer holds no usable path, so the paths are compared as given.
    if (n == 0 || m == 0 || n >= sizeof fullA || m >= sizeof fullB)
        return pathsEqual(a, b);
    return pathsEqual(RefString(fullA, static_cast<int32_t>(n)), RefString(fullB, static_cast<int32_t>(m)));
}

}  // namespace

StdioFile::~StdioFile() {
    try {
        // During destruction this call reaches StdioFile's own close, not an override in a derived
        // class.
        close();
    } catch (...) {
        // A destructor must not throw; callers who care call close.
    }
}

void StdioFile::fail(ErrorCode code) const { throw FileError(code, path_); }

void StdioFile::failWrite() const {
    // The callers clear the thread's last error before the runtime call, so a denial left over
    // from earlier work is not taken for this failure. Nothing may run between the failed call and
    // this test that could change that value.
    fail(::GetLastError() == ERROR_ACCESS_DENIED ? kErrorFileWriteDenied : kErrorFileWrite);
}

FILE* StdioFile::streamOr(ErrorCode code) const {
    if (stream_ == nullptr)
        fail(code);
    return stream_;
}

bool StdioFile::tryOpen(int32_t mode, FileError* error) {
    // If closing the held stream throws, the new open is not attempted.
    close();
    ErrorCode failure = kErrorFileOpenWrite;
    if (mode == kRead) {
        stream_ = std::fopen(path_.c_str(), "rb");
        failure = kErrorFileOpenRead;
    } else if (mode == kReadWrite) {
        stream_ = std::fopen(path_.c_str(), "r+b");
        // Created only when missing: a file that exists but cannot be opened
        // for update must not be emptied by the write mode.
        if (stream_ == nullptr && ::GetFileAttributesA(path_.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // This stream only creates the file. Reopening with "r+b" gives the same kind of
            // stream an existing file gets, and a failed reopen falls through to the error path
            // below.
            if (FILE* created = std::fopen(path_.c_str(), "wb")) {
                std::fclose(created);
                stream_ = std::fopen(path_.c_str(), "r+b");
            }
        }
        failure = kErrorFileOpenRead;
    } else {
        stream_ = std::fopen(path_.c_str(), "wb");
    }
    if (stream_ != nullptr) {
        mode_ = mode;
        return false;
    }
    mode_ = kClosed;
    if (error != nullptr)
        *error = FileError(failure, path_);
    return true;
}

void StdioFile::open(int32_t mode) {
    // The code given here is a placeholder; tryOpen overwrites it with the code of the mode that
    // failed.
    FileError error(kErrorFileOpenWrite, path_);
    if (tryOpen(mode, &error))
        throw error;
}

void StdioFile::close() {
    if (mode_ == kClosed && stream_ == nullptr)
        return;
    // The fields are cleared before the stream is flushed, so when fail throws the object is
    // already closed and a second close, such as the destructor's, returns at once instead of
    // closing the stream twice.
    FILE* stream = stream_;
    stream_ = nullptr;
    mode_ = kClosed;
    if (stream == nullptr)
        return;
    // Flushed first: some runtimes' fclose answers success when writing the
    // buffered bytes failed, which would lose them silently.
    const bool flushed = std::fflush(stream) == 0;
    const bool closed = std::fclose(stream) == 0;
    if (!flushed || !closed)
        fail(kErrorFileClose);
}

void StdioFile::seek(int32_t offset, int32_t origin) {
    if (std::fseek(streamOr(kErrorFileSeek), offset, origin) != 0)
        fail(kErrorFileSeek);
}

int32_t StdioFile::position() {
    const long at = std::ftell(streamOr(kErrorFilePosition));
    if (at == -1)
        fail(kErrorFilePosition);
    return static_cast<int32_t>(at);
}

int32_t StdioFile::length() {
    const int32_t at = position();
    seek(0, SEEK_END);
    const int32_t n = position();
    seek(at, SEEK_SET);
    return n;
}

void StdioFile::write(const void* buffer, int32_t count) {
    if (count < 1)
        return;
    FILE* stream = streamOr(kErrorFileWrite);
    if (buffer == nullptr)
        fail(kErrorFileWrite);
    ::SetLastError(NO_ERROR);
    // The whole block is one item, so the result is 1 only when all count bytes were accepted; a
    // partial write gives 0. read relies on the same rule.
    if (std::fwrite(buffer, static_cast<size_t>(count), 1, stream) != 1)
        failWrite();
}

void StdioFile::read(void* buffer, int32_t count) {
    if (count < 1)
        return;
    FILE* stream = streamOr(kErrorFileRead);
    if (buffer == nullptr || std::fread(buffer, static_cast<size_t>(count), 1, stream) != 1)
        fail(kErrorFileRead);
}

void StdioFile::flush() {
    FILE* stream = streamOr(kErrorFileWrite);
    // Flushing a stream that has been reading drops the runtime's read-ahead
    // and leaves the descriptor past it, so the position is put back after.
    const long at = std::ftell(stream);
    ::SetLastError(NO_ERROR);
    if (std::fflush(stream) != 0)
        failWrite();
    if (at != -1 && std::fseek(stream, at, SEEK_SET) != 0)
        fail(kErrorFileSeek);
}

void StdioFile::setLength(int32_t n) {
    // flush throws when there is no stream, which keeps a null one from _fileno below. It also
    // hands buffered bytes to the descriptor before the length changes; written later, they could
    // make the file grow again.
    flush();
    if (::_chsize(::_fileno(stream_), n) != 0)
        fail(kErrorFileSetLength);
}

void StdioFile::truncateAtPosition() { setLength(position()); }

int32_t StdioFile::remaining() {
    const int32_t total = length();
    return total - position();
}

void StdioFile::copyTo(StdioFile& destination, int32_t count) {
    const int32_t available = remaining();
    // copyToPath passes -1 to get everything from the position on.
    if (count < 0 || count > available)
        count = available;
    ByteVector buffer(static_cast<size_t>(std::min(count, kCopyChunkSize)));
    while (count > 0) {
        // With 300000 bytes to copy the chunks are 131072, 131072 and 37856, so the buffer, sized
        // for the first one, fits them all.
        const int32_t chunk = std::min(count, kCopyChunkSize);
        read(buffer.data(), chunk);
        destination.write(buffer.data(), chunk);
        count -= chunk;
    }
}

void StdioFile::removeBytes(int32_t count) {
    if (count < 1)
        return;
    const int32_t total = length();
    int32_t writeAt = position();
    // 64-bit: a count near the int32 limit must not wrap the read position.
    int64_t readAt = static_cast<int64_t>(writeAt) + count;
    if (readAt >= total) {
        setLength(writeAt);
        return;
    }
    // The narrowing is sound because readAt is below total here. With 10 bytes, position 2 and
    // count 3, readAt is 5 and tail is 5: bytes 5 to 9 land on 2 to 6, and the file is then cut to
    // 7 bytes.
    int32_t tail = total - static_cast<int32_t>(readAt);
    ByteVector buffer(static_cast<size_t>(std::min(tail, kRemoveChunkSize)));
    while (tail > 0) {
        const int32_t chunk = std::min(tail, kRemoveChunkSize);
        seek(static_cast<int32_t>(readAt), SEEK_SET);
        read(buffer.data(), chunk);
        // The seeks do more than move the position: C requires one between reading and writing, in
        // either direction, on a stream open for update. Writing lower than the read position
        // keeps unread bytes intact.
        seek(writeAt, SEEK_SET);
        write(buffer.data(), chunk);
        writeAt += chunk;
        readAt += chunk;
        tail -= chunk;
    }
    setLength(writeAt);
}

void StdioFile::copyToPath(const RefString& path) {
    if (sameFile(path_, path))
        throw FileError(kErrorFileCopy, path);
    // Opening closes any stream this file already held, so bytes still buffered there reach the
    // file before it is copied.
    open(kRead);
    StdioFile target(path);
    target.open(kWrite);
    copyTo(target, -1);
    close();
    // Closed here rather than by the destructor, which could not report a
    // failed final write.
    target.close();
}

FILE* StdioFile::detach() noexcept {
    FILE* stream = stream_;
    stream_ = nullptr;
    mode_ = kClosed;
    return stream;
}

void StdioFile::attachForTesting(FILE* stream, int32_t mode) noexcept {
    stream_ = stream;
    // A null stream forces kClosed, so isOpen cannot report an open file that has no stream.
    mode_ = stream != nullptr ? mode : kClosed;
}

// ---- coded file functions ----------------------------------------------------------------

void deleteFileCoded(const RefString& path) {
    if (std::remove(path.c_str()) == 0)
        return;
    // A read-only file: make it writable and try once more.
    if (errno == EACCES && ::_chmod(path.c_str(), _S_IWRITE) == 0 && std::remove(path.c_str()) == 0)
        return;
    throw FileError(kErrorFileDelete, path);
}

void copyFileCoded(const RefString& destination, const RefString& source) {
    // A directory that could not be created shows up as the failure of the copy itself.
    ensureDirectories(destination);
    if (!::CopyFileA(source.c_str(), destination.c_str(), /*failIfExists=*/FALSE))
        throw FileError(kErrorFileCopy, source);
}

void moveFileCoded(const RefString& destination, const RefString& source, bool overwrite) {
    // Without the flag that allows copying, the system refuses to move a file to another volume.
    // Unlike copyFileCoded, this creates no directories.
    if (!::MoveFileExA(source.c_str(), destination.c_str(), overwrite ? MOVEFILE_REPLACE_EXISTING : 0))
        throw FileError(kErrorFileMove, source);
}

void readWholeFile(const RefString& path, ByteBuffer& buffer) {
    StdioFile file(path);
    file.open(StdioFile::kRead);
    const int32_t n = file.length();
    buffer.length = 0;
    buffer.grow(n);
    file.read(buffer.data, n);
    // The length is set to n only once the read has delivered all n bytes, since a short read
    // throws before this.
    buffer.length = n;
    file.close();
}

}  // namespace sk
