/*
 * Builds the shared stream operations on the virtual ones that an implementation supplies. Single
 * bytes go through read and write, skip picks seeking or discarding by canSeek, and removeBytes
 * shifts the tail down in chunks and then shortens the stream. Arguments and capabilities are
 * checked before anything is moved, so those errors leave the contents as they were.
 */
#include "fs/stream.h"

#include "base/text_utils.h"
#include "fs/file_errors.h"
#include "memory/allocator.h"

#include <algorithm>

namespace sk {

namespace {

constinit SiteTag g_streamTag("Stream");

// The fixed name the range errors give for a count argument.
constexpr char kCountName[] = "count";

[[noreturn]] void throwCountOutOfRange() {
    const RefString name(kCountName);
    throw ArgumentRangeError(name, fileMessage(FileMessage::kArgumentOutOfRange, name.span()));
}

}  // namespace

Stream::~Stream() = default;

void* Stream::operator new(size_t size) {
    return allocate(static_cast<uint32_t>(size), nullptr, g_streamTag.get(), false);
}

void Stream::operator delete(void* block) noexcept { releaseBlock(block); }

int32_t Stream::readByte() {
    uint8_t value = 0;
    // The byte is unsigned, so 255 comes back as 255 and cannot be confused with the -1 for no
    // data.
    return read(&value, 1) == 1 ? value : -1;
}

void Stream::writeByte(uint8_t value) { write(&value, 1); }

void Stream::skip(int32_t count) {
    if (count < 0)
        throwCountOutOfRange();
    if (canSeek()) {
        seek(count, SeekOrigin::kCurrent);
        return;
    }
    uint8_t discard[kSkipChunkSize];
    while (count > 0) {
        const int32_t chunk = std::min(count, kSkipChunkSize);
        // A short read is taken as the end of the stream and not retried. Skipping 10000 bytes
        // asks for 4096, 4096 and 1808.
        if (read(discard, chunk) < chunk)
            throw EndOfStreamError();
        count -= chunk;
    }
}

void Stream::removeBytes(int32_t count) {
    if (count == 0)
        return;
    if (count < 1)
        throwCountOutOfRange();
    if (!canRead())
        throw NotSupportedError(fileMessage(FileMessage::kReadNotSupported));
    if (!canSeek())
        throw NotSupportedError(fileMessage(FileMessage::kSeekNotSupported));
    if (!canWrite())
        throw NotSupportedError(fileMessage(FileMessage::kWriteNotSupported));
    const uint64_t total = length();
    const uint64_t start = position();
    // The sum is 64-bit and cannot wrap. With 10 bytes and position 6, a count of 3 leaves one
    // byte to move, while 4 reaches the end and throws.
    if (start + static_cast<uint64_t>(count) >= total)
        throwCountOutOfRange();
    uint64_t readAt = start + static_cast<uint64_t>(count);
    uint64_t writeAt = start;
    uint64_t remaining = total - readAt;
    ByteVector buffer(static_cast<size_t>(std::min<uint64_t>(remaining, kRemoveChunkSize)));
    while (remaining > 0) {
        const auto chunk = static_cast<int32_t>(std::min<uint64_t>(remaining, buffer.size()));
        // Reads and writes share one position, so each needs its own seek. Going from front to
        // back with writeAt below readAt, a chunk only overwrites bytes that are cut out or
        // already moved.
        seek(static_cast<int32_t>(readAt), SeekOrigin::kBegin);
        if (read(buffer.data(), chunk) < chunk)
            throw EndOfStreamError();
        seek(static_cast<int32_t>(writeAt), SeekOrigin::kBegin);
        write(buffer.data(), chunk);
        readAt += static_cast<uint64_t>(chunk);
        writeAt += static_cast<uint64_t>(chunk);
        remaining -= static_cast<uint64_t>(chunk);
    }
    // The bytes past writeAt are leftovers of the moved tail; until this call the stream still has
    // its old length.
    setLength(static_cast<uint32_t>(writeAt));
}

}  // namespace sk
