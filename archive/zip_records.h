// Zip archive records: the end-of-central-directory record, the central
// directory records and the local file headers, with the rules of the one
// profile the system reads.
//
// The profile: one disk, no archive comment, no 64-bit extensions (version
// needed at most 20), entries stored or deflated, no encryption or patch
// flags. Anything outside it answers kErrorNotSupported; a record that is
// not what it claims (a wrong central or local signature, an archive of
// fewer than 22 bytes, sizes or offsets that cannot lie in the archive)
// answers kErrorMalformedData. Those checks run before anything is
// allocated for the record, so a damaged archive costs at most its own
// size. Stream failures pass through. Nothing here throws.
//
// The readers read from whatever stream they are given: the archive itself
// for a plain archive, or a KeyedReader over it for a keyed one. A reader
// that meets a refused record stops there. One thread at a time.
#pragma once

#include "archive/status_stream.h"
#include "base/ref_string.h"

#include <cstddef>
#include <cstdint>

namespace sk {

constexpr uint32_t kEndRecordSignature = 0x06054B50u;
constexpr uint32_t kCentralRecordSignature = 0x02014B50u;
constexpr uint32_t kLocalHeaderSignature = 0x04034B50u;
constexpr int32_t kEndRecordSize = 22;
constexpr int32_t kCentralRecordFixedSize = 46;
constexpr int32_t kLocalHeaderFixedSize = 30;
// Version needed to extract: anything above is outside the profile.
constexpr uint16_t kMaxVersionNeeded = 20;
// Encrypted, patched data, strong encryption, masked central directory.
constexpr uint16_t kRefusedFlags = 0x2061;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// The most an entry may hold once inflated (1 GiB): its bytes must fit one
// block of a 32-bit process's address space with room to spare, so a
// larger entry is refused (kErrorNotSupported) when its record is read,
// though the format could describe it.
constexpr uint32_t kMaxEntrySize = 0x40000000u;
// Deflate cannot expand more than about 1032 to 1: a record claiming more
// is damaged (the slack covers tiny entries).
constexpr uint32_t kMaxDeflateRatio = 1032;
constexpr uint32_t kDeflateRatioSlack = 1024;

// What the end record gives.
struct EndRecord {
    uint16_t entryCount;     // central-directory records
    uint32_t centralSize;    // as recorded; not relied on
    uint32_t centralOffset;  // where the central directory starts
};

// One entry as its central record describes it, in the order the archive
// source keeps it.
struct ArchiveEntry {
    RefString path;              // bytes as in the archive, '/' separated
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t localHeaderOffset;
    uint32_t dosDateTime;        // time in the low 16 bits, date in the high
    bool deflated;               // method 8; otherwise stored
};
static_assert(offsetof(ArchiveEntry, path) == 0 && offsetof(ArchiveEntry, crc32) == 4 &&
                  offsetof(ArchiveEntry, compressedSize) == 8 && offsetof(ArchiveEntry, uncompressedSize) == 12 &&
                  offsetof(ArchiveEntry, localHeaderOffset) == 16 && offsetof(ArchiveEntry, dosDateTime) == 20 &&
                  offsetof(ArchiveEntry, deflated) == 24 && sizeof(ArchiveEntry) == 28,
              "the archive entry record: path, CRC-32, sizes, local offset, DOS date and time, deflated");

// Seeks to 22 bytes before the end; kErrorMalformedData for a stream of
// fewer than 22 bytes. Errors of the seek pass through.
[[nodiscard]] ErrorCode findEndRecord(StatusStream& stream);

// Reads the end record at the stream's position (the archive's size − 22).
// kErrorNotSupported for a wrong signature, another disk, a record count
// that differs from the total, or a comment; kErrorMalformedData when the
// central directory cannot lie before the end record or cannot hold the
// counted records.
[[nodiscard]] ErrorCode readEndRecord(StatusStream& stream, EndRecord& record);

// Reads one central record at the stream's position into `entry` and
// leaves the stream after its extra field and comment. kErrorMalformedData
// for a wrong signature, a stored entry whose two sizes differ, a deflated
// one claiming more than deflate can give, or data reaching past the end of
// the archive (the stream's size); kErrorNotSupported for version needed
// above 20, a refused flag, a method other than stored and deflated, or an
// entry larger than kMaxEntrySize. `entry` is written only on success.
[[nodiscard]] ErrorCode readCentralRecord(StatusStream& stream, ArchiveEntry& entry);

// Reads a local header and moves past its name and extra field, to the
// entry's first byte of data. kErrorMalformedData for a wrong signature;
// kErrorNotSupported for version needed above 20 or a refused flag.
[[nodiscard]] ErrorCode readLocalHeader(StatusStream& stream);

}  // namespace sk
