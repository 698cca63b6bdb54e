// Chained hash buckets whose nodes and bucket block come from the
// Allocator: the table shape the archive's entry map and the message
// catalogue share. A Node has `Node* next` and `uint32_t hash`, and was
// placed in an Allocator block of its own.
#pragma once

#include "memory/allocator.h"

#include <cstdint>

namespace sk {

// Destroys every node and frees the bucket block: buckets null, count 0.
template <class Node>
void releaseHashChains(Node**& buckets, int32_t& bucketCount) noexcept {
    for (int32_t b = 0; b < bucketCount; ++b) {
        Node* node = buckets[b];
        while (node != nullptr) {
            Node* next = node->next;
            node->~Node();
            releaseBlock(node);
            node = next;
        }
    }
    if (buckets != nullptr)
        releaseBlock(buckets);
    buckets = nullptr;
    bucketCount = 0;
}

// Moves every node into a fresh block of `newCount` buckets, each to the
// head of the chain its hash picks, and frees the old block. Nodes are
// relinked, never copied, so pointers to them stay valid.
template <class Node>
void rehashChains(Node**& buckets, int32_t& bucketCount, int32_t newCount) {
    auto** fresh = static_cast<Node**>(
        allocate(static_cast<uint32_t>(newCount) * sizeof(Node*), nullptr, nullptr, /*zeroFill=*/true));
    for (int32_t b = 0; b < bucketCount; ++b) {
        Node* node = buckets[b];
        while (node != nullptr) {
            Node* next = node->next;
            Node*& head = fresh[node->hash % static_cast<uint32_t>(newCount)];
            node->next = head;
            head = node;
            node = next;
        }
    }
    if (buckets != nullptr)
        releaseBlock(buckets);
    buckets = fresh;
    bucketCount = newCount;
}

// The node of the chain `hash` picks whose hash is `hash` and that
// `matches` (a predicate on the node), or null.
template <class Node, class Matches>
Node* findInChains(Node* const* buckets, int32_t bucketCount, uint32_t hash, Matches matches) noexcept {
    if (buckets == nullptr)
        return nullptr;
    for (Node* node = buckets[hash % static_cast<uint32_t>(bucketCount)]; node != nullptr; node = node->next)
        if (node->hash == hash && matches(*node))
            return node;
    return nullptr;
}

// Inserts or replaces: `update(node)` on the node findInChains answers for
// `hash` and `matches`, else a new node `place(block, hash, next)` puts in
// a fresh Allocator block (tagged `tag`) at the head of its chain. The
// table starts with `firstCount` buckets and grows to 2n + 1 once it holds
// more nodes than buckets. A throw from `place` frees the block again.
template <class Node, class Matches, class Update, class Place>
void upsertChains(Node**& buckets, int32_t& bucketCount, int32_t& count, int32_t firstCount, uint32_t hash,
                  AllocationTag* tag, Matches matches, Update update, Place place) {
    if (buckets == nullptr)
        rehashChains(buckets, bucketCount, firstCount);
    if (Node* node = findInChains(buckets, bucketCount, hash, matches)) {
        update(*node);
        return;
    }
    if (count > bucketCount)
        rehashChains(buckets, bucketCount, 2 * bucketCount + 1);
    void* block = allocate(sizeof(Node), nullptr, tag, /*zeroFill=*/true);
    Node*& head = buckets[hash % static_cast<uint32_t>(bucketCount)];
    try {
        head = place(block, hash, head);
    } catch (...) {
        releaseBlock(block);
        throw;
    }
    ++count;
}

}  // namespace sk
