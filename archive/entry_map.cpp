#include "archive/entry_map.h"

#include "memory/allocator.h"
#include "memory/hash_chains.h"

#include <new>

namespace sk {

namespace {

constexpr int32_t kFirstBucketCount = 127;
// The archive layer's tag, which the entry map's nodes carry.
constinit SiteTag g_archiveTag("Archive");

char folded(char c) noexcept {
    if (c == '\\')
        return '/';
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return c;
}

}  // namespace

uint32_t archivePathHash(StringSpan path) noexcept {
    uint32_t hash = 0;
    // The cast through int8_t fixes the sign whatever the platform's char is: byte 0xE9 adds
    // 0xFFFFFFE9. "A\" and "a/" both give 97 * 5 + 47 = 532.
    for (int32_t i = 0; i < path.length; ++i)
        hash = hash * 5u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(folded(path.data[i]))));
    return hash;
}

bool archivePathsEqual(StringSpan a, StringSpan b) noexcept {
    if (a.length != b.length)
        return false;
    for (int32_t i = 0; i < a.length; ++i)
        if (folded(a.data[i]) != folded(b.data[i]))
            return false;
    return true;
}

EntryMap::~EntryMap() { clear(); }

void EntryMap::clear() noexcept {
    releaseHashChains(buckets_, bucketCount_);
    count_ = 0;
}

void EntryMap::insert(const ArchiveEntry& entry) {
    const StringSpan path = entry.path.span();
    upsertChains(
        buckets_, bucketCount_, count_, kFirstBucketCount, archivePathHash(path), g_archiveTag.get(),
        [&](const Node& node) { return archivePathsEqual(node.entry.path.span(), path); },
        [&](Node& node) { node.entry = entry; },
        [&](void* block, uint32_t hash, Node* next) { return new (block) Node{entry, hash, next}; });
}

const ArchiveEntry* EntryMap::find(StringSpan path) const noexcept {
    const Node* node = findInChains(buckets_, bucketCount_, archivePathHash(path), [&](const Node& candidate) {
        return archivePathsEqual(candidate.entry.path.span(), path);
    });
    return node != nullptr ? &node->entry : nullptr;
}

}  // namespace sk
