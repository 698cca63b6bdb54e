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

}  // namespace sk
