// Reads an entry's bytes the way the archive source does: a window over
// its data, inflated when deflated (never past its recorded size, its
// CRC-32 checked at the end), compared with the record's CRC-32 when
// stored.
#pragma once

#include "archive/deflate_stream.h"
#include "archive/window_stream.h"
#include "archive/zip_records.h"

#include <zlib.h>

#include <string>

namespace sk::archive_test {

struct EntryBytes {
    ErrorCode status = kStreamOk;
    std::string bytes;
};

inline EntryBytes readEntry(StatusStream& archive, const ArchiveEntry& entry, int32_t dataOffset) {
    EntryBytes result;
    WindowStream window;
    result.status = window.open(&archive, /*ownsInner=*/false, static_cast<uint32_t>(dataOffset), entry.compressedSize);
    if (result.status == kStreamOk)
        result.status = window.seek(0, kSeekFromStart);  // open leaves the inner where it stood, held to the window
    if (result.status != kStreamOk)
        return result;
    result.bytes.assign(entry.uncompressedSize, '\0');
    const auto size = static_cast<int32_t>(entry.uncompressedSize);
    if (entry.deflated) {
        DeflateStream inflating;
        result.status = inflating.open(&window, /*compress=*/false, /*ownsInner=*/false, size);
        if (result.status != kStreamOk)
            return result;
        inflating.verifyAgainst(entry.crc32);
        result.status = inflating.read(result.bytes.data(), size, nullptr);
        if (result.status == kStreamOk)
            result.status = inflating.close();
        return result;
    }
    result.status = window.read(result.bytes.data(), size, nullptr);
    if (result.status == kStreamOk &&
        ::crc32(0, reinterpret_cast<const Bytef*>(result.bytes.data()), static_cast<uInt>(size)) != entry.crc32)
        result.status = kErrorFileRead;
    return result;
}

}  // namespace sk::archive_test
