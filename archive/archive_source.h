// ArchiveSource: the entries of one zip archive as read-only files
// addressed by path, read once from the archive's central directory.
//
// openArchive reads the directory (through the header cipher when a key
// text is given) into an EntryMap; queries, listings and opens are then
// answered from memory. openEntry answers a stream that unpacks on demand
// (on a fresh reader of the archive's bytes, so opens never share a
// position); openEntryAsync has the Executor read a whole entry into a
// MemoryBlockStream, checked against its CRC-32, and reports it through a
// Completion. That memory is one block of the entry's size when the size
// is at most 16 times the entry's bytes in the archive (plus 16 KiB);
// beyond that it grows with the bytes actually unpacked (doubling, never
// past the stated size), so a damaged record's claimed size reserves at
// most 16 times what the archive holds. The stated size bounds what is
// unpacked: data that would give more is a damaged entry. A block the
// address space cannot give completes the job with kErrorOutOfMemory:
// reading an entry, however large, never stops the process.
// MemoryArchiveSource serves an archive in a memory block,
// FileArchiveSource one in a file.
//
// Answers: kStreamOk; kErrorInvalidArgument for openArchive without a
// stream; the record codes of zip_records.h (kErrorMalformedData,
// kErrorNotSupported); kErrorNoSuchEntry for a path not in the map;
// kErrorNotSupported for listing directories; a job's read, unpack or
// check failure (kErrorFileRead for a damaged entry) or kErrorOutOfMemory
// in its Completion. The modifying operations of a file
// source answer a fixed failure each and change nothing.
//
// Threads: openArchive on one thread; afterwards queries and opens on any.
// Jobs read the source's own archive stream on the executor's thread, one
// at a time; the source must outlive its jobs (destroy the executor, which
// finishes or drops them, first).
#pragma once

#include "archive/archive_file_stream.h"
#include "archive/entry_map.h"
#include "archive/memory_block_stream.h"
#include "archive/status_stream.h"
#include "async/work_queue.h"
#include "base/date_time.h"
#include "base/ref_string.h"

#include <cstddef>
#include <cstdint>

namespace sk {

// What entryInfo answers.
struct EntryAttributes {
    uint64_t size;        // the uncompressed size
    DateTime time;        // from the DOS date and time
    uint32_t attributes;  // FILE_ATTRIBUTE_NORMAL
};

// The DOS date (high 16 bits) and time (low 16 bits) as a DateTime.
DateTime dateTimeFromDos(uint32_t dosDateTime) noexcept;

class ArchiveSource {
public:
    // `executor` (may be null: no opens) runs the background reads; it is
    // not owned.
    explicit ArchiveSource(Executor* executor) noexcept : executor_(executor) {}
    // Closes and destroys an owned stream, then the map.
    virtual ~ArchiveSource();
    ArchiveSource(const ArchiveSource&) = delete;
    ArchiveSource& operator=(const ArchiveSource&) = delete;

    // Reads the directory of the archive in `stream` (made by makeStream
    // when `ownsStream`), un-scrambling its headers with `key` when it is
    // not empty. The first refused record is the answer; entries read
    // before it stay in the map.
    [[nodiscard]] ErrorCode openArchive(StatusStream* stream, bool ownsStream, const RefString& key);

    bool entryExists(StringSpan path) const noexcept { return entries_.find(path) != nullptr; }
    [[nodiscard]] ErrorCode checkEntry(StringSpan path) const noexcept;
    [[nodiscard]] ErrorCode entryInfo(StringSpan path, EntryAttributes& out) const noexcept;
    // Appends the file entries under `directory` whose last element matches
    // `pattern` ('*', '?', letters ignoring case): directly inside it, or
    // at any depth when `recursive`; as full paths or as the rest after the
    // directory. Directory entries (ending in '/') are never listed;
    // asking for directories answers kErrorNotSupported and lists nothing.
    [[nodiscard]] ErrorCode listEntries(RefStringList& out, StringSpan directory, StringSpan pattern,
                                        bool recursive, bool includeDirectories, bool includeFiles,
                                        bool fullPaths) const;
    // A stream of the entry's uncompressed bytes (checked against its
    // CRC-32 once read to the end; never more than the entry states, and
    // kErrorFileRead when the data would give more), unpacked as it is
    // read in a fixed amount of memory, owned by the caller (destroyStream);
    // null without an executor, for a missing path, when no reader can be
    // made or its local header is refused.
    StatusStream* openEntry(StringSpan path);
    // A Completion whose result, once complete, is a MemoryBlockStream
    // (destroyStream) holding the entry; null without an executor. A missing
    // path gives a completion already complete with kErrorNoSuchEntry. The
    // caller releases the completion.
    Completion* openEntryAsync(StringSpan path, int32_t callerValue);

    // A fresh stream over the archive's bytes, positioned independently of
    // every other; null when the source cannot make one (the base).
    virtual StatusStream* newReader() { return nullptr; }

    // The modifying operations of a file source: refused, nothing changes.
    [[nodiscard]] ErrorCode writeEntry(StringSpan) const noexcept { return kErrorFileWriteDenied; }
    [[nodiscard]] ErrorCode createDirectory(StringSpan) const noexcept { return kErrorNotSupported; }
    [[nodiscard]] ErrorCode deleteEntry(StringSpan) const noexcept { return kErrorFileDelete; }
    [[nodiscard]] ErrorCode moveEntry(StringSpan, StringSpan) const noexcept { return kErrorFileMove; }

    const EntryMap& entries() const noexcept { return entries_; }
    const RefString& key() const noexcept { return key_; }

private:
    friend struct ArchiveSourceLayout;
    void closeStream() noexcept;

    Executor* executor_;               // not owned; null: no opens
    int32_t ownsStream_ = 0;           // destroy stream_ with the source
    StatusStream* stream_ = nullptr;   // the archive; jobs read it
    EntryMap entries_;
    RefString key_;                    // empty: headers are plain
};

// An archive held in a memory block (a module resource, say) that the
// caller keeps alive for the source's life.
class MemoryArchiveSource final : public ArchiveSource {
public:
    MemoryArchiveSource(Executor* executor, const void* block, int32_t size) noexcept
        : ArchiveSource(executor), memory_(const_cast<void*>(block), size, /*writable=*/false) {}

    // openArchive over the block.
    [[nodiscard]] ErrorCode open(const RefString& key) { return openArchive(&memory_, false, key); }
    // A new read-only view of the same block.
    StatusStream* newReader() override {
        return makeStream<MemoryBlockStream>(memory_.data(), memory_.size(), /*writable=*/false);
    }

private:
    friend struct ArchiveSourceLayout;
    MemoryBlockStream memory_;  // a view of the caller's block: the archive stream openArchive reads
};

// An archive in a file, opened for reading (shared for reading) by
// `open`; every entry stream opens the file once more, so opens and
// background reads never share a position.
class FileArchiveSource final : public ArchiveSource {
public:
    FileArchiveSource(Executor* executor, const char* path) : ArchiveSource(executor), path_(path) {}

    // The file's Win32 status when it cannot be opened; else openArchive's.
    [[nodiscard]] ErrorCode open(const RefString& key);
    // Null when the file cannot be opened again.
    StatusStream* newReader() override;

    const RefString& path() const noexcept { return path_; }

private:
    RefString path_;
};

struct ArchiveSourceLayout {
    static_assert(offsetof(ArchiveSource, executor_) == 4 && offsetof(ArchiveSource, ownsStream_) == 8 &&
                      offsetof(ArchiveSource, stream_) == 12 && offsetof(ArchiveSource, entries_) == 16 &&
                      offsetof(ArchiveSource, key_) == 28 && sizeof(ArchiveSource) == 32,
                  "ArchiveSource: virtual table, executor, owns-stream flag, stream, entry map, key text");
    static_assert(offsetof(MemoryArchiveSource, memory_) == 32, "the memory source adds its block stream");
};

}  // namespace sk
