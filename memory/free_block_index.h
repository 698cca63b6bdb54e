// The page arena's block header and the index of its free blocks.
//
// ArenaBlock is the header every block of a page arena starts with; a used
// block has a 20-byte header, a free one 24. FreeBlockIndex is an ordered
// multiset of free blocks keyed by free payload size: a B+ tree of order 8
// whose leaves form one doubly linked list in ascending key order, so the
// best fit for a request is the first entry whose key is at least the
// request. Equal keys keep the newest entry first. Nodes come from a
// NodePool of committed 4095-byte regions outside the arena itself, so the
// index never allocates from the memory it describes.
//
// Neither class locks: the owning arena calls them under its own lock.
#pragma once

#include "memory/allocator.h"

#include <cstddef>
#include <cstdint>

namespace sk {

struct IndexNode;

// Block states of the word at offset 8.
constexpr uint32_t kBlockUsed = 1;
constexpr uint32_t kBlockFree = 2;

// The header at the start of every block of a page arena. Blocks tile the
// arena's range in address order:
//   used: next, prev, state 1, payload size, owner  -> data at +20
//   free: next, prev, state 2, index link, owner, free payload size
//         -> free payload at +24
// The owner word at +16 is the one the Allocator reads at data - 4; a free
// block keeps the arena there, so a second release of a block still reaches
// the arena, which finds state 2 and ignores it.
struct ArenaBlock {
    ArenaBlock* next;  // following block in address order; null for the last
    ArenaBlock* prev;  // preceding block; null for the first
    uint32_t state;    // kBlockUsed or kBlockFree
    union {
        uint32_t usedPayload;  // used: bytes handed out from +20
        IndexNode* leaf;       // free: the index leaf holding this entry
    };
    BlockOwner* owner;     // the arena, in used and free blocks alike
    uint32_t freePayload;  // free only: bytes from +24 (a used block's data)
};

constexpr uint32_t kUsedHeaderSize = 20;
constexpr uint32_t kFreeHeaderSize = 24;
static_assert(sizeof(void*) == 4, "arena block layout is 32-bit");
static_assert(offsetof(ArenaBlock, state) == 8, "state word at +8");
static_assert(offsetof(ArenaBlock, usedPayload) == 12, "used payload size at +12");
static_assert(offsetof(ArenaBlock, leaf) == 12, "index link at +12");
static_assert(offsetof(ArenaBlock, owner) == kUsedHeaderSize - 4,
              "owner word sits right before a used block's data");
static_assert(offsetof(ArenaBlock, freePayload) == kUsedHeaderSize,
              "a used header is 20 bytes: the free payload word is its first data word");
static_assert(sizeof(ArenaBlock) == kFreeHeaderSize, "a free header is 24 bytes");

// One node of the index. Leaves hold blocks with their keys; inner nodes
// hold child nodes. Nine slots: a node briefly holds one entry over the
// order before it splits.
struct IndexNode {
    static constexpr uint32_t kOrder = 8;

    IndexNode* parent;  // null for the root
    IndexNode* prev;    // leaves: neighbours in the leaf list
    IndexNode* next;
    uint32_t minKey;    // smallest key under this node
    uint32_t maxKey;    // largest key under this node
    uint16_t count;     // slots in use
    uint8_t isLeaf;
    uint8_t unused;
    uint32_t keys[kOrder + 1];  // leaves: each block's free payload
    void* items[kOrder + 1];    // leaves: ArenaBlock*; inner nodes: IndexNode*
};
static_assert(sizeof(IndexNode) == 96, "index nodes are 96 bytes: 42 to a pool region");

// A free list of index nodes, filled a region at a time. Regions are
// committed with VirtualAlloc(null, 4095, MEM_COMMIT) and hold every node
// that fits wholly below their start + 4095; they are freed only with the
// pool.
class NodePool {
public:
    static constexpr uint32_t kRegionBytes = 4095;
    static constexpr uint32_t kNodesPerRegion = kRegionBytes / sizeof(IndexNode);

    NodePool() noexcept = default;
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // The head of the free list, zero-filled. A region that cannot be
    // committed ends in fatalOutOfMemory(sizeof(IndexNode)).
    IndexNode* take();
    // Appends `node` at the tail of the free list.
    void give(IndexNode* node) noexcept;

    uint32_t freeNodes() const noexcept { return freeCount_; }
    uint32_t regions() const noexcept { return regionCount_; }

private:
    struct FreeNode {
        FreeNode* next;
    };
    void addRegion();

    FreeNode* head_ = nullptr;  // taken first
    FreeNode* tail_ = nullptr;  // given back nodes go here
    uint32_t freeCount_ = 0;
    void* lastRegion_ = nullptr;  // regions chained through their spare tail word
    uint32_t regionCount_ = 0;
};

class FreeBlockIndex {
public:
    explicit FreeBlockIndex(NodePool& pool) noexcept : pool_(&pool) {}
    FreeBlockIndex(const FreeBlockIndex&) = delete;
    FreeBlockIndex& operator=(const FreeBlockIndex&) = delete;

    // ---- queries -------------------------------------------------------
    bool empty() const noexcept { return root_ == nullptr; }
    uint32_t size() const noexcept { return size_; }
    // The largest key held; 0 when empty.
    uint32_t largestKey() const noexcept { return root_ != nullptr ? root_->maxKey : 0; }
    // Best fit: the first entry whose key is >= `request` (among equal keys
    // the newest), or null.
    ArenaBlock* findFit(uint32_t request) const noexcept;
    // Entries in ascending key order, for walks and checks.
    ArenaBlock* first() const noexcept;
    ArenaBlock* next(const ArenaBlock* block) const noexcept;
    // The tree's height (0 when empty, 1 for a lone leaf).
    uint32_t height() const noexcept;
    // The pool the index takes its nodes from (owned by the caller).
    NodePool* pool() const noexcept { return pool_; }

    // ---- operations ----------------------------------------------------
    // Adds a free block keyed by its freePayload, before the first entry
    // whose key is >= it. Sets block->leaf.
    void insert(ArenaBlock* block);
    // Removes a block that is in the index (its leaf link names it).
    void remove(ArenaBlock* block) noexcept;

    // The first broken invariant found (order, bounds, links, counts,
    // node fill), or null when the tree is sound.
    const char* checkStructure() const noexcept;

private:
    void split(IndexNode* node);
    void removeNode(IndexNode* node) noexcept;
    // Recomputes one node's bounds from its first and last slots; true
    // when they changed.
    static bool setBounds(IndexNode* node) noexcept;
    // setBounds up the path while bounds keep changing.
    static void updateBounds(IndexNode* node) noexcept;

    NodePool* pool_;
    IndexNode* root_ = nullptr;
    IndexNode* firstLeaf_ = nullptr;  // the leaf list, ascending
    IndexNode* lastLeaf_ = nullptr;
    uint32_t size_ = 0;               // entries held
};

}  // namespace sk
