/*
 * Writes a zip archive front to back on a stream. addEntry compresses in memory first, because the
 * local header in front of the data must already hold the sizes and the CRC-32; it then writes
 * header and payload and remembers the entry. finish turns the remembered entries into the central
 * directory and adds the end record, so it comes last. Offsets are the stream's own positions,
 * which takes the archive to begin at position 0.
 */
#include "archive/zip_writer.h"

#include "archive/deflate_stream.h"
#include "archive/memory_block_stream.h"

#include <zlib.h>

namespace sk {

namespace {

constexpr uint16_t kFlagUtf8Name = 0x0800;
// Made on Windows NTFS (host 10), to version 2.0. The host says how the
// external attributes and names are meant: standard tools take a name from
// an MS-DOS host (0) for the OEM code page even when it is marked UTF-8.
constexpr uint16_t kVersionMadeBy = 10 << 8 | 20;
constexpr uint32_t kDirectoryAttribute = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t kMaxCount = 0xFFFF;

// Gathers a record's fields in little-endian order so that they reach the stream in one write. The
// first failed append sticks in status_, later ones are skipped, and writeTo answers that status
// instead of sending a partial record, so callers check once.
class FieldWriter {
public:
    FieldWriter() = default;
    void u16(uint32_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        put(b, 2);
    }
    void u32(uint32_t v) {
        // Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04.
        u16(v & 0xFFFFu);
        u16(v >> 16);
    }
    void bytes(const void* data, int32_t n) { put(data, n); }
    ErrorCode writeTo(StatusStream& out) {
        if (status_ != kStreamOk || buffer_.size() == 0)
            return status_;
        return out.write(buffer_.data(), buffer_.size(), nullptr);
    }

private:
    void put(const void* data, int32_t n) {
        if (status_ == kStreamOk)
            status_ = buffer_.write(data, n, nullptr);
    }
    MemoryBlockStream buffer_;
    ErrorCode status_ = kStreamOk;
};

bool hasHighBytes(const RefString& text) {
    // The cast matters where char is signed: byte 0xC3 would otherwise compare as negative and
    // pass for ASCII.
    for (int32_t i = 0; i < text.length(); ++i)
        if (static_cast<uint8_t>(text[i]) > 0x7F)
            return true;
    return false;
}

}  // namespace

ErrorCode ZipWriter::addEntry(const RefString& path, const uint8_t* data, int32_t size, bool deflate,
                              uint32_t dosDateTime) {
    if (finished_)
        return kErrorNotAvailable;
    if ((data == nullptr && size > 0) || size < 0)
        return kErrorInvalidArgument;
    if (entries_.size() >= kMaxCount || path.length() > 0xFFFF || static_cast<uint32_t>(size) > kMaxEntrySize)
        return kErrorNotSupported;
    MemoryBlockStream compressed;
    deflate = deflate && size > 0;
    if (deflate) {
        DeflateStream deflating;
        ErrorCode status = deflating.open(&compressed, /*compress=*/true, /*ownsInner=*/false);
        if (status == kStreamOk)
            status = deflating.write(data, size, nullptr);
        // Closed before the compressed size is read, and even after a failure; an earlier error
        // wins over the close's.
        const ErrorCode closed = deflating.close();
        if (status == kStreamOk)
            status = closed;
        if (status != kStreamOk)
            return status;
        // Equal size counts as no gain: 100 bytes that deflate to 100 are stored, to 99 deflated.
        deflate = compressed.size() < size;
    }
    const uint8_t* payload = deflate ? compressed.data() : data;
    const int32_t payloadSize = deflate ? compressed.size() : size;
    // Taken before the header goes out, because the central record must point at the local header,
    // not at the data.
    const int32_t offset = out_->position();
    // The initialisers are positional and must follow ArchiveEntry's field order. The CRC-32
    // covers the original bytes, not the payload.
    ArchiveEntry entry{path,
                       static_cast<uint32_t>(::crc32(0, data, static_cast<uInt>(size))),
                       static_cast<uint32_t>(payloadSize),
                       static_cast<uint32_t>(size),
                       static_cast<uint32_t>(offset),
                       dosDateTime,
                       deflate};
    FieldWriter header;
    header.u32(kLocalHeaderSignature);
    header.u16(kMaxVersionNeeded);
    header.u16(hasHighBytes(path) ? kFlagUtf8Name : 0);
    header.u16(deflate ? kMethodDeflated : kMethodStored);
    header.u32(dosDateTime);
    header.u32(entry.crc32);
    header.u32(entry.compressedSize);
    header.u32(entry.uncompressedSize);
    header.u16(static_cast<uint32_t>(path.length()));
    header.u16(0);
    header.bytes(path.data(), path.length());
    ErrorCode status = header.writeTo(*out_);
    if (status == kStreamOk && payloadSize > 0)
        status = out_->write(payload, payloadSize, nullptr);
    if (status != kStreamOk)
        return status;
    // Remembered only once both writes have succeeded, so finish does not list an entry whose
    // write failed.
    entries_.push_back(entry);
    return kStreamOk;
}

ErrorCode ZipWriter::finish() {
    if (finished_)
        return kErrorNotAvailable;
    // Set before anything is written, so a finish that fails cannot be repeated.
    finished_ = true;
    const int32_t centralOffset = out_->position();
    FieldWriter central;
    for (const ArchiveEntry& e : entries_) {
        central.u32(kCentralRecordSignature);
        central.u16(kVersionMadeBy);
        central.u16(kMaxVersionNeeded);
        central.u16(hasHighBytes(e.path) ? kFlagUtf8Name : 0);
        central.u16(e.deflated ? kMethodDeflated : kMethodStored);
        central.u32(e.dosDateTime);
        central.u32(e.crc32);
        central.u32(e.compressedSize);
        central.u32(e.uncompressedSize);
        central.u16(static_cast<uint32_t>(e.path.length()));
        central.u16(0);  // extra field
        central.u16(0);  // comment
        central.u16(0);  // disk
        central.u16(0);  // internal attributes
        // A trailing slash marks a folder; the length test keeps an empty path from being indexed
        // at -1.
        const bool folder = e.path.length() > 0 && e.path[e.path.length() - 1] == '/';
        central.u32(folder ? kDirectoryAttribute : 0);  // external attributes
        central.u32(e.localHeaderOffset);
        central.bytes(e.path.data(), e.path.length());
    }
    ErrorCode status = central.writeTo(*out_);
    if (status != kStreamOk)
        return status;
    const auto count = static_cast<uint32_t>(entries_.size());
    FieldWriter end;
    end.u32(kEndRecordSignature);
    end.u16(0);
    end.u16(0);
    end.u16(count);
    end.u16(count);
    // The central directory is already out and the end record is not, so the difference is the
    // directory's size: one entry with a 5-character name gives 46 + 5 = 51.
    end.u32(static_cast<uint32_t>(out_->position() - centralOffset));
    end.u32(static_cast<uint32_t>(centralOffset));
    end.u16(0);
    status = end.writeTo(*out_);
    return status != kStreamOk ? status : out_->flush();
}

uint32_t dosDateTimeFromFileTime(const FILETIME& time) noexcept {
    FILETIME local{};
    WORD date = 0, dosTime = 0;
    // The fallback packs year 0 (1980), month 1 and day 1 as 1 << 5 | 1 = 33 in the high half,
    // with time 0 below it.
    if (::FileTimeToLocalFileTime(&time, &local) == FALSE || ::FileTimeToDosDateTime(&local, &date, &dosTime) == FALSE)
        return (1u << 5 | 1u) << 16;  // 1 January 1980, midnight
    return static_cast<uint32_t>(date) << 16 | dosTime;
}

}  // namespace sk
