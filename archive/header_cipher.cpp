#include "archive/header_cipher.h"

#include "archive/memory_block_stream.h"
#include "archive/zip_records.h"
#include "memory/container_allocator.h"

#include <vector>

namespace sk {

KeyState initCipherKeys(const RefString& key, uint32_t offset) noexcept {
    return KeyState::forRegion(offset, key.data(), key.length());
}

ErrorCode encipherRegion(StatusStream& stream, const RefString& key, int32_t start, int32_t end) {
    if (end < start)
        return kErrorNotAvailable;
    if (end == start)
        return kStreamOk;
    if (start < 0 || end > stream.size())
        return kErrorFileRead;
    const int32_t length = end - start;
    MemoryBlockStream buffer(length, /*full=*/true);
    ErrorCode status = stream.seek(start, kSeekFromStart);
    if (status == kStreamOk)
        status = stream.read(buffer.data(), length, nullptr);
    if (status != kStreamOk)
        return status;
    KeyState keys = initCipherKeys(key, static_cast<uint32_t>(start));
    keys.encipher(buffer.data(), length);
    // The read left the position at the region's end, so the write has to go back first.
    status = stream.seek(start, kSeekFromStart);
    if (status != kStreamOk)
        return status;
    return stream.write(buffer.data(), length, nullptr);
}

ErrorCode encipherHeaders(StatusStream& stream, const RefString& key) {
    ErrorCode status = findEndRecord(stream);
    if (status != kStreamOk)
        return status;
    int32_t start = stream.position();
    EndRecord end{};
    status = readEndRecord(stream, end);
    if (status == kStreamOk)
        status = encipherRegion(stream, key, start, stream.position());
    if (status != kStreamOk)
        return status;

    status = stream.seek(static_cast<int32_t>(end.centralOffset), kSeekFromStart);
    if (status != kStreamOk)
        return status;
    start = stream.position();
    // readEndRecord has checked that the count fits in the archive.
    std::vector<ArchiveEntry, ContainerAllocator<ArchiveEntry>> entries(end.entryCount);
    for (ArchiveEntry& entry : entries) {
        status = readCentralRecord(stream, entry);
        if (status != kStreamOk)
            return status;
    }
    status = encipherRegion(stream, key, start, stream.position());
    if (status != kStreamOk)
        return status;

    for (const ArchiveEntry& entry : entries) {
        status = stream.seek(static_cast<int32_t>(entry.localHeaderOffset), kSeekFromStart);
        if (status != kStreamOk)
            return status;
        start = stream.position();
        status = readLocalHeader(stream);
        if (status == kStreamOk)
            status = encipherRegion(stream, key, start, stream.position());
        if (status != kStreamOk)
            return status;
    }
    return stream.close();
}

}  // namespace sk
