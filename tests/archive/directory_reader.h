// Reads an archive's directory the way the archive source does: the end
// record, the central directory and every local header, each region
// through a KeyedReader set up with the key text and the region's start.
#pragma once

#include "archive/header_cipher.h"
#include "archive/keyed_reader.h"
#include "archive/zip_records.h"

#include <vector>

namespace sk::archive_test {

struct Directory {
    ErrorCode status = kStreamOk;
    std::vector<ArchiveEntry> entries;
    // Where each entry's data starts, after its local header.
    std::vector<int32_t> dataOffsets;
};

inline Directory readDirectory(StatusStream& archive, const RefString& key) {
    Directory d;
    const bool scramble = !key.isEmpty();
    d.status = findEndRecord(archive);
    if (d.status != kStreamOk)
        return d;
    EndRecord end{};
    {
        const auto start = static_cast<uint32_t>(archive.position());
        KeyedReader reader(&archive, initCipherKeys(key, start), scramble);
        d.status = readEndRecord(reader, end);
        if (d.status != kStreamOk)
            return d;
    }
    d.status = archive.seek(static_cast<int32_t>(end.centralOffset), kSeekFromStart);
    if (d.status != kStreamOk)
        return d;
    {
        KeyedReader reader(&archive, initCipherKeys(key, end.centralOffset), scramble);
        for (int i = 0; i < end.entryCount; ++i) {
            ArchiveEntry entry{};
            d.status = readCentralRecord(reader, entry);
            if (d.status != kStreamOk)
                return d;
            d.entries.push_back(entry);
        }
    }
    for (const ArchiveEntry& entry : d.entries) {
        d.status = archive.seek(static_cast<int32_t>(entry.localHeaderOffset), kSeekFromStart);
        if (d.status != kStreamOk)
            return d;
        KeyedReader reader(&archive, initCipherKeys(key, entry.localHeaderOffset), scramble);
        d.status = readLocalHeader(reader);
        if (d.status != kStreamOk)
            return d;
        d.dataOffsets.push_back(archive.position());
    }
    return d;
}

}  // namespace sk::archive_test
