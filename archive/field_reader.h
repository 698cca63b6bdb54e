// ArchiveFieldReader: little-endian fields, variable-length numbers and
// texts read from a StatusStream with exact-length reads.
//
// Every read wants all of its bytes: a short read answers the stream's
// failure (kErrorFileRead). Texts are bounded by what the stream still
// holds, so a damaged length never allocates more than the stream's size.
// The reader does not own the stream. One thread at a time.
#pragma once

#include "archive/status_stream.h"
#include "base/ref_string.h"

#include <cstdint>

namespace sk {

class ArchiveFieldReader {
public:
    explicit ArchiveFieldReader(StatusStream& stream) noexcept : stream_(&stream) {}

    [[nodiscard]] ErrorCode readBytes(void* buffer, int32_t count) { return stream_->read(buffer, count, nullptr); }
    [[nodiscard]] ErrorCode readU8(uint8_t& value) { return readBytes(&value, 1); }
    [[nodiscard]] ErrorCode readU16(uint16_t& value);
    [[nodiscard]] ErrorCode readU32(uint32_t& value);
    [[nodiscard]] ErrorCode readU64(uint64_t& value);
    // One byte; non-zero is true.
    [[nodiscard]] ErrorCode readBool(bool& value);
    // Groups of 7 bits, least significant first, 0x80 on every byte but
    // the last; the shift is taken modulo 32, so long runs wrap.
    [[nodiscard]] ErrorCode readVarUint(uint32_t& value);
    // A variable-length length, then that many bytes; 0 or less (as int32)
    // is the empty text. A length beyond the bytes left in the stream (1 MiB
    // for a stream of unknown size) answers kErrorMalformedData before
    // anything is allocated.
    [[nodiscard]] ErrorCode readText(RefString& text);
    // The next byte without moving: needs canSeek (else kErrorFileSeek).
    [[nodiscard]] ErrorCode peekByte(uint8_t& value);
    // Moves `count` bytes on from the current position.
    [[nodiscard]] ErrorCode skip(int32_t count) { return count == 0 ? kStreamOk : stream_->seek(count, kSeekFromCurrent); }

    StatusStream& stream() const noexcept { return *stream_; }

private:
    StatusStream* stream_;  // not owned
};

}  // namespace sk
