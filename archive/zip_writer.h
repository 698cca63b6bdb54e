// ZipWriter: writes an archive of the profile the readers accept: one
// disk, no comments, no 64-bit extensions, entries stored or deflated.
//
// Entries are written one after another as they are added, each with its
// local header; finish writes the central directory and the end record.
// A deflated entry that would not shrink is stored instead. Names with
// bytes above 0x7F are marked as UTF-8. The writer does not own the
// stream, which must be writable (and, for keyed archives, scrambled
// afterwards with encipherHeaders).
//
// Answers: the stream's failures; kErrorNotSupported for more than 65535
// entries, a name longer than 65535 bytes or an entry beyond the readers'
// size limit; kErrorNotAvailable after finish. One thread at a time.
#pragma once

#include "archive/status_stream.h"
#include "archive/zip_records.h"
#include "base/ref_string.h"
#include "memory/container_allocator.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace sk {

class ZipWriter {
public:
    explicit ZipWriter(StatusStream& out) noexcept : out_(&out) {}

    // Adds `size` bytes of `data` as `path` ('/' separated) with the DOS
    // date and time given (time in the low 16 bits).
    [[nodiscard]] ErrorCode addEntry(const RefString& path, const uint8_t* data, int32_t size, bool deflate,
                                     uint32_t dosDateTime);
    // Writes the central directory and the end record; then no more entries.
    [[nodiscard]] ErrorCode finish();

    int32_t entryCount() const noexcept { return static_cast<int32_t>(entries_.size()); }

private:
    StatusStream* out_;  // not owned
    std::vector<ArchiveEntry, ContainerAllocator<ArchiveEntry>> entries_;
    bool finished_ = false;
};

// The DOS date and time of a Windows file time, in local time; 1980-01-01
// for times the DOS form cannot hold.
uint32_t dosDateTimeFromFileTime(const FILETIME& time) noexcept;

}  // namespace sk
