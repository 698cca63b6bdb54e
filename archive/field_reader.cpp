/*
 * Decodes fields by pulling bytes from the stream and assembling them in local variables.
 * Multi-byte numbers and texts reach the caller's variable only once the whole field has arrived,
 * so a failed read leaves the old value in place. The stream is not moved back after a failure.
 */
#include "archive/field_reader.h"

namespace sk {

namespace {

constexpr int64_t kMaxTextOfUnknownStream = 1 << 20;

template <typename T>
ErrorCode readLittleEndian(ArchiveFieldReader& reader, T& value) {
    uint8_t bytes[sizeof(T)];
    const ErrorCode status = reader.readBytes(bytes, sizeof(T));
    if (status != kStreamOk)
        return status;
    T result = 0;
    // Runs from the last byte down, so the result does not depend on the host's byte order: 34 12
    // gives 0x12, then 0x1234.
    for (size_t i = sizeof(T); i-- > 0;)
        result = static_cast<T>((result << 8) | bytes[i]);
    value = result;
    return kStreamOk;
}

}  // namespace

ErrorCode ArchiveFieldReader::readU16(uint16_t& value) { return readLittleEndian(*this, value); }
ErrorCode ArchiveFieldReader::readU32(uint32_t& value) { return readLittleEndian(*this, value); }
ErrorCode ArchiveFieldReader::readU64(uint64_t& value) { return readLittleEndian(*this, value); }

ErrorCode ArchiveFieldReader::readBool(bool& value) {
    uint8_t byte = 0;
    const ErrorCode status = readU8(byte);
    if (status == kStreamOk)
        value = byte != 0;
    return status;
}

ErrorCode ArchiveFieldReader::readVarUint(uint32_t& value) {
    uint32_t result = 0;
    uint32_t shift = 0;
    for (;;) {
        uint8_t byte = 0;
        const ErrorCode status = readU8(byte);
        if (status != kStreamOk)
            return status;
        // AC 02 gives 0x2C, then 2 << 7 = 256 on top: 300.
        result |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            break;
        // Keeps the shift below 32, where a 32-bit shift is defined; after 28 comes 3.
        shift = (shift + 7) % 32;
    }
    value = result;
    return kStreamOk;
}

ErrorCode ArchiveFieldReader::readText(RefString& text) {
    uint32_t length = 0;
    ErrorCode status = readVarUint(length);
    if (status != kStreamOk)
        return status;
    const auto n = static_cast<int32_t>(length);
    if (n <= 0) {
        text.clear();
        return kStreamOk;
    }
    // A stream that cannot tell its size still gets a bound, so a damaged
    // length never asks for more than a text can sensibly hold.
    const int64_t left = stream_->size() > 0 ? static_cast<int64_t>(stream_->size()) - stream_->position()
                                             : kMaxTextOfUnknownStream;
    // A stream whose position is always 0, such as DeflateStream, is bounded by its whole size;
    // the exact-length read below then catches a text that runs past the end.
    if (n > left)
        return kErrorMalformedData;
    RefString read;
    status = readBytes(read.writeBuffer(n), n);
    if (status != kStreamOk)
        return status;
    text = read;
    return kStreamOk;
}

ErrorCode ArchiveFieldReader::peekByte(uint8_t& value) {
    // Asked before reading, so a stream that cannot step back loses no byte.
    if (!stream_->canSeek())
        return kErrorFileSeek;
    const ErrorCode status = readU8(value);
    if (status != kStreamOk)
        return status;
    return stream_->seek(-1, kSeekFromCurrent);
}

}  // namespace sk
