// EntryMap: an archive's entries by path, in buckets of singly linked
// nodes, and the path rules it hashes and compares by.
//
// Paths compare ignoring the case of A-Z, with '/' and '\' equal, so that
// "Dir\File.TXT" finds "dir/file.txt". The bucket array is made on the
// first insertion (127 buckets) and grows to 2 x buckets + 1 when it holds
// more entries than buckets. Inserting a path that is present overwrites
// that entry. Nodes come from the Allocator under the tag "Archive".
//
// Filled by one thread, then read by any number.
#pragma once

#include "archive/zip_records.h"
#include "base/string_span.h"

#include <cstdint>

namespace sk {

// hash = hash * 5 + c over the characters, '\' as '/', A-Z as a-z, each
// taken as a signed 8-bit value.
uint32_t archivePathHash(StringSpan path) noexcept;
// Same length and every character equal under the rules above.
bool archivePathsEqual(StringSpan a, StringSpan b) noexcept;

class EntryMap {
public:
    struct Node {
        ArchiveEntry entry;
        uint32_t hash;
        Node* next;
    };

    EntryMap() noexcept = default;
    ~EntryMap();
    EntryMap(const EntryMap&) = delete;
    EntryMap& operator=(const EntryMap&) = delete;

    void insert(const ArchiveEntry& entry);
    // The entry for `path`, or null.
    const ArchiveEntry* find(StringSpan path) const noexcept;
    int32_t count() const noexcept { return count_; }
    int32_t bucketCount() const noexcept { return bucketCount_; }
    // Every entry, bucket by bucket, then along each chain.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (int32_t b = 0; b < bucketCount_; ++b)
            for (const Node* node = buckets_[b]; node != nullptr; node = node->next)
                visit(node->entry);
    }
    void clear() noexcept;

private:
    Node** buckets_ = nullptr;  // bucketCount_ chains, or null before the first insertion
    int32_t bucketCount_ = 0;
    int32_t count_ = 0;
};

}  // namespace sk
