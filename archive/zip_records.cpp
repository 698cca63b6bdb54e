/*
 * Parses the three ZIP record kinds that lead to an entry's data. findEndRecord positions the
 * stream for readEndRecord, whose result locates the directory; readCentralRecord then takes one
 * directory record per call, and readLocalHeader steps over the header before the data. Each
 * reader works from the stream's current position, so the caller must seek to the directory and to
 * each local header first. Sizes and offsets are checked before they are passed on.
 */
#include "archive/zip_records.h"

#include "archive/field_reader.h"

namespace sk {

namespace {

// Reads `fields` in order, stopping at the first failure.
template <typename... Fields>
ErrorCode readFields(ArchiveFieldReader& reader, Fields&... fields) {
    ErrorCode status = kStreamOk;
    auto one = [&](auto& field) {
        // The comma fold runs left to right, which matches the record's byte order; after a
        // failure the remaining fields keep their initial values.
        if (status != kStreamOk)
            return;
        if constexpr (sizeof(field) == 2)
            status = reader.readU16(field);
        else
            status = reader.readU32(field);
    };
    (one(fields), ...);
    return status;
}

}  // namespace

ErrorCode findEndRecord(StatusStream& stream) {
    // The record is looked for only at the very end of the stream, so an archive with a trailing
    // comment is not found by searching back.
    if (stream.size() < kEndRecordSize)
        return kErrorMalformedData;
    return stream.seek(-kEndRecordSize, kSeekFromEnd);
}

ErrorCode readEndRecord(StatusStream& stream, EndRecord& record) {
    ArchiveFieldReader reader(stream);
    uint32_t signature = 0, centralSize = 0, centralOffset = 0;
    uint16_t disk = 0, centralDisk = 0, onThisDisk = 0, total = 0, commentLength = 0;
    const ErrorCode status =
        readFields(reader, signature, disk, centralDisk, onThisDisk, total, centralSize, centralOffset, commentLength);
    if (status != kStreamOk)
        return status;
    if (signature != kEndRecordSignature || disk != 0 || centralDisk != 0 || onThisDisk != total ||
        commentLength != 0)
        return kErrorNotSupported;
    // The directory lies before the end record, and every record there
    // takes at least its fixed part: a count beyond that is damage, caught
    // before anyone makes room for the entries.
    const int64_t endOffset = static_cast<int64_t>(stream.size()) - kEndRecordSize;
    // The first test keeps the difference from going negative. With 100 bytes before the end
    // record and a fixed part of 46 bytes, a count of 2 passes (92) and 3 fails (138).
    if (centralOffset > endOffset ||
        static_cast<int64_t>(total) * kCentralRecordFixedSize > endOffset - centralOffset)
        return kErrorMalformedData;
    record = EndRecord{total, centralSize, centralOffset};
    return kStreamOk;
}

ErrorCode readCentralRecord(StatusStream& stream, ArchiveEntry& entry) {
    ArchiveFieldReader reader(stream);
    uint32_t signature = 0, dosDateTime = 0, crc = 0, compressed = 0, uncompressed = 0, external = 0,
             localOffset = 0;
    uint16_t madeBy = 0, needed = 0, flags = 0, method = 0, nameLength = 0, extraLength = 0, commentLength = 0,
             diskStart = 0, internal = 0;
    ErrorCode status = readFields(reader, signature, madeBy, needed, flags, method, dosDateTime, crc, compressed,
                                  uncompressed, nameLength, extraLength, commentLength, diskStart, internal,
                                  external, localOffset);
    if (status != kStreamOk)
        return status;
    if (signature != kCentralRecordSignature)
        return kErrorMalformedData;
    if (needed > kMaxVersionNeeded || (flags & kRefusedFlags) != 0 ||
        (method != kMethodStored && method != kMethodDeflated))
        return kErrorNotSupported;
    if (uncompressed > kMaxEntrySize)
        return kErrorNotSupported;
    const bool deflated = method == kMethodDeflated;
    // Stored data is a plain copy, so its two sizes must agree.
    if (!deflated && compressed != uncompressed)
        return kErrorMalformedData;
    // Bounds the claimed size by what the compressed bytes could plausibly yield; the product is
    // taken in 64 bits so that it cannot wrap.
    if (deflated && uncompressed > static_cast<uint64_t>(compressed) * kMaxDeflateRatio + kDeflateRatioSlack)
        return kErrorMalformedData;
    // A lower bound, since the local header's own name and extra lengths are not known yet. The
    // 64-bit sum keeps a large offset from wrapping into range.
    const int64_t dataEnd = static_cast<int64_t>(localOffset) + kLocalHeaderFixedSize + compressed;
    if (dataEnd > stream.size())
        return kErrorMalformedData;
    RefString path;
    if (nameLength > 0) {
        status = reader.readBytes(path.writeBuffer(nameLength), nameLength);
        if (status != kStreamOk)
            return status;
    }
    // Passes the extra field and comment so that the next call starts at the next record. The two
    // 16-bit lengths are added as int and cannot overflow.
    status = reader.skip(extraLength + commentLength);
    if (status != kStreamOk)
        return status;
    // Assigned only after every check and read succeeded, so a failure leaves the caller's entry
    // unchanged.
    entry = ArchiveEntry{path, crc, compressed, uncompressed, localOffset, dosDateTime, deflated};
    return kStreamOk;
}

ErrorCode readLocalHeader(StatusStream& stream) {
    ArchiveFieldReader reader(stream);
    uint32_t signature = 0, dosDateTime = 0, crc = 0, compressed = 0, uncompressed = 0;
    uint16_t needed = 0, flags = 0, method = 0, nameLength = 0, extraLength = 0;
    const ErrorCode status = readFields(reader, signature, needed, flags, method, dosDateTime, crc, compressed,
                                        uncompressed, nameLength, extraLength);
    if (status != kStreamOk)
        return status;
    if (signature != kLocalHeaderSignature)
        return kErrorMalformedData;
    if (needed > kMaxVersionNeeded || (flags & kRefusedFlags) != 0)
        return kErrorNotSupported;
    // Uses this header's own lengths, which may differ from the directory's, to reach the first
    // data byte. The sizes and CRC read above are not compared with the directory's.
    return reader.skip(nameLength + extraLength);
}

}  // namespace sk
