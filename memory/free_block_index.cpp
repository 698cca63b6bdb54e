/*
 * Keeps a page arena's free blocks sorted by payload size and recycles the tree nodes needed for
 * that. Searches and inserts descend from the root, steering by the key bounds stored in the
 * nodes; remove and next start at the block's own leaf link, and changes then travel up through
 * parent links. An insert may split nodes upward, and a removal may hand emptied nodes back to the
 * pool. Both directions work only while block links, parent links, bounds and the leaf list agree,
 * which checkStructure verifies. The pool must outlive the index, because its destructor releases
 * the memory the nodes occupy.
 */
#include "memory/free_block_index.h"

#include "memory/stop_hook.h"
#include "memory/virtual_memory.h"

#include <windows.h>

#include <cstring>

namespace sk {

namespace {

constexpr uint32_t kOrder = IndexNode::kOrder;
// A split leaves the first half-order entries in the new node before it.
constexpr uint32_t kSplitMoved = kOrder / 2;
// Each region's last aligned word links it to the previous region; the
// nodes end before it.
constexpr uint32_t kRegionLinkOffset = (NodePool::kRegionBytes - sizeof(void*)) & ~3u;
// With 96-byte nodes, 42 of them end at offset 4032, and the link sits at (4095 - 4) & ~3 = 4088,
// so writing the link cannot overwrite a node.
static_assert(NodePool::kNodesPerRegion * sizeof(IndexNode) <= kRegionLinkOffset,
              "the region link lies past the last node");

// Slots are untyped, so callers must know from isLeaf which accessor applies: child for inner
// nodes, entry for leaves.
IndexNode* child(const IndexNode* node, uint32_t i) noexcept {
    return static_cast<IndexNode*>(node->items[i]);
}

ArenaBlock* entry(const IndexNode* leaf, uint32_t i) noexcept {
    return static_cast<ArenaBlock*>(leaf->items[i]);
}

// Compares pointers instead of keys, so blocks of equal size are told apart and inner nodes, whose
// keys are not maintained, can be searched too.
uint32_t slotOf(const IndexNode* node, const void* item) noexcept {
    for (uint32_t i = 0; i < node->count; ++i) {
        if (node->items[i] == item)
            return i;
    }
    // The links say the item is here; anything else is a corrupted index.
    stopProcess();
}

}  // namespace

// ---- NodePool ------------------------------------------------------------

NodePool::~NodePool() {
    void* region = lastRegion_;
    while (region != nullptr) {
        // The link lives inside the region, so it has to be read before the region is released.
        void* previous = *reinterpret_cast<void**>(static_cast<char*>(region) + kRegionLinkOffset);
        ::VirtualFree(region, 0, MEM_RELEASE);
        region = previous;
    }
}

// The new nodes join the free list in address order, so take hands out the lowest one first. The
// first region stores a null link, which ends the destructor's walk.
void NodePool::addRegion() {
    void* region = virtualAlloc(nullptr, kRegionBytes, MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr)
        fatalOutOfMemory(sizeof(IndexNode));
    *reinterpret_cast<void**>(static_cast<char*>(region) + kRegionLinkOffset) = lastRegion_;
    lastRegion_ = region;
    ++regionCount_;
    auto* node = static_cast<IndexNode*>(region);
    for (uint32_t i = 0; i < kNodesPerRegion; ++i)
        give(node + i);
}

// The free-list link overlays the node's first word, so head_ moves on before the node is cleared.
// Callers depend on the zero fill: insert and split leave parent and list links unset where null
// is meant.
IndexNode* NodePool::take() {
    if (head_ == nullptr)
        addRegion();
    FreeNode* node = head_;
    head_ = node->next;
    if (head_ == nullptr)
        tail_ = nullptr;
    --freeCount_;
    auto* result = reinterpret_cast<IndexNode*>(node);
    std::memset(result, 0, sizeof *result);
    return result;
}

// Overwrites the node's parent word with the list link, so a caller must read whatever it still
// needs from the node first.
void NodePool::give(IndexNode* node) noexcept {
    auto* free = reinterpret_cast<FreeNode*>(node);
    free->next = nullptr;
    if (tail_ != nullptr)
        tail_->next = free;
    else
        head_ = free;
    tail_ = free;
    ++freeCount_;
}

// ---- FreeBlockIndex: queries ------------------------------------------------

ArenaBlock* FreeBlockIndex::findFit(uint32_t request) const noexcept {
    if (root_ == nullptr || root_->maxKey < request)
        return nullptr;
    const IndexNode* node = root_;
    while (!node->isLeaf) {
        // The root's bound guarantees some child holds a key >= request.
        uint32_t i = 0;
        while (child(node, i)->maxKey < request)
            ++i;
        node = child(node, i);
    }
    uint32_t i = 0;
    while (node->keys[i] < request)
        ++i;
    return entry(node, i);
}

ArenaBlock* FreeBlockIndex::first() const noexcept {
    // Slot 0 is always filled here, because a leaf that becomes empty leaves the list at once.
    return firstLeaf_ != nullptr ? entry(firstLeaf_, 0) : nullptr;
}

// Needs a block that is still indexed, since remove clears the leaf link. A walk that removes
// entries must fetch the successor before removing the current block.
ArenaBlock* FreeBlockIndex::next(const ArenaBlock* block) const noexcept {
    const IndexNode* leaf = block->leaf;
    const uint32_t i = slotOf(leaf, block);
    if (i + 1 < leaf->count)
        return entry(leaf, i + 1);
    return leaf->next != nullptr ? entry(leaf->next, 0) : nullptr;
}

// Following first children is enough: leaves share one depth, as the tree gains a level only above
// the root.
uint32_t FreeBlockIndex::height() const noexcept {
    uint32_t levels = 0;
    for (const IndexNode* node = root_; node != nullptr;
         node = node->isLeaf ? nullptr : child(node, 0))
        ++levels;
    return levels;
}

// ---- FreeBlockIndex: operations ----------------------------------------------

void FreeBlockIndex::insert(ArenaBlock* block) {
    const uint32_t key = block->freePayload;
    if (root_ == nullptr) {
        IndexNode* leaf = pool_->take();
        leaf->isLeaf = 1;
        leaf->count = 1;
        leaf->keys[0] = key;
        leaf->items[0] = block;
        leaf->minKey = leaf->maxKey = key;
        block->leaf = leaf;
        root_ = firstLeaf_ = lastLeaf_ = leaf;
        size_ = 1;
        return;
    }
    // Descend to the subtree holding the first key >= key; the last one
    // when every key is smaller.
    IndexNode* node = root_;
    while (!node->isLeaf) {
        uint32_t i = 0;
        // Stopping at the first child whose maximum equals the key puts a new block ahead of its
        // equals even when they span several leaves.
        while (i + 1 < node->count && child(node, i)->maxKey < key)
            ++i;
        node = child(node, i);
    }
    uint32_t pos = 0;
    while (pos < node->count && node->keys[pos] < key)
        ++pos;
    // Shifting runs from the end so no entry is overwritten before it is copied. A leaf with 8
    // entries spills into the ninth slot until the split below.
    for (uint32_t i = node->count; i > pos; --i) {
        node->keys[i] = node->keys[i - 1];
        node->items[i] = node->items[i - 1];
    }
    node->keys[pos] = key;
    node->items[pos] = block;
    ++node->count;
    block->leaf = node;
    ++size_;
    // Ancestors must learn the new bounds before the split, which recomputes only the two halves
    // and a new root.
    updateBounds(node);
    if (node->count > kOrder)
        split(node);
}

// Nine entries with keys 10 to 90 become 10 to 40 in the new node and 50 to 90 in the old one.
// Because the old node keeps the upper half, its place in the parent, its next link and lastLeaf_
// stay right, and only the moved entries need new back links.
void FreeBlockIndex::split(IndexNode* node) {
    IndexNode* left = pool_->take();
    left->isLeaf = node->isLeaf;
    for (uint32_t i = 0; i < kSplitMoved; ++i) {
        left->keys[i] = node->keys[i];
        left->items[i] = node->items[i];
        if (node->isLeaf)
            entry(left, i)->leaf = left;
        else
            child(left, i)->parent = left;
    }
    left->count = kSplitMoved;
    const uint32_t kept = node->count - kSplitMoved;
    for (uint32_t i = 0; i < kept; ++i) {
        node->keys[i] = node->keys[i + kSplitMoved];
        node->items[i] = node->items[i + kSplitMoved];
    }
    node->count = static_cast<uint16_t>(kept);
    // Only the two halves change: the parent still covers the same entries.
    setBounds(left);
    setBounds(node);

    if (node->isLeaf) {
        left->prev = node->prev;
        left->next = node;
        if (node->prev != nullptr)
            node->prev->next = left;
        else
            firstLeaf_ = left;
        node->prev = left;
    }

    IndexNode* parent = node->parent;
    // A root split is the one place where the tree grows taller; the old root becomes the second
    // child.
    if (parent == nullptr) {
        IndexNode* root = pool_->take();
        root->count = 2;
        root->items[0] = left;
        root->items[1] = node;
        left->parent = node->parent = root;
        root_ = root;
        setBounds(root);
        return;
    }
    const uint32_t pos = slotOf(parent, node);
    for (uint32_t i = parent->count; i > pos; --i)
        parent->items[i] = parent->items[i - 1];
    parent->items[pos] = left;
    // Set before the parent may split, because that split redirects the parent link of the
    // children it moves.
    left->parent = parent;
    ++parent->count;
    if (parent->count > kOrder)
        split(parent);
}

// Finds the slot through the leaf link without descending, so the cost does not depend on the
// number of entries.
void FreeBlockIndex::remove(ArenaBlock* block) noexcept {
    IndexNode* leaf = block->leaf;
    const uint32_t pos = slotOf(leaf, block);
    for (uint32_t i = pos + 1; i < leaf->count; ++i) {
        leaf->keys[i - 1] = leaf->keys[i];
        leaf->items[i - 1] = leaf->items[i];
    }
    --leaf->count;
    --size_;
    block->leaf = nullptr;
    if (leaf->count == 0)
        removeNode(leaf);
    else
        updateBounds(leaf);
}

// Climbs as long as taking out a node empties its parent. An inner root left with one child is
// kept, so the height drops only when the index becomes empty.
void FreeBlockIndex::removeNode(IndexNode* node) noexcept {
    // Underfull nodes stay as they are; only empty ones leave the tree.
    for (;;) {
        if (node->isLeaf) {
            if (node->prev != nullptr)
                node->prev->next = node->next;
            else
                firstLeaf_ = node->next;
            if (node->next != nullptr)
                node->next->prev = node->prev;
            else
                lastLeaf_ = node->prev;
        }
        IndexNode* parent = node->parent;
        if (parent == nullptr) {
            root_ = nullptr;
            pool_->give(node);
            return;
        }
        // The slot search and the read of the parent link come before give, which reuses the
        // node's first word.
        const uint32_t pos = slotOf(parent, node);
        for (uint32_t i = pos + 1; i < parent->count; ++i)
            parent->items[i - 1] = parent->items[i];
        --parent->count;
        pool_->give(node);
        if (parent->count != 0) {
            updateBounds(parent);
            return;
        }
        node = parent;
    }
}

// Needs at least one entry, since a count of 0 would wrap the last slot number. For inner nodes
// the children's bounds must already be current, so updates run from the bottom up.
bool FreeBlockIndex::setBounds(IndexNode* node) noexcept {
    // Entries are in key order, so the bounds are the first and last keys.
    const uint32_t last = node->count - 1u;
    const uint32_t low = node->isLeaf ? node->keys[0] : child(node, 0)->minKey;
    const uint32_t high = node->isLeaf ? node->keys[last] : child(node, last)->maxKey;
    if (low == node->minKey && high == node->maxKey)
        return false;
    node->minKey = low;
    node->maxKey = high;
    return true;
}

void FreeBlockIndex::updateBounds(IndexNode* node) noexcept {
    // Unchanged bounds here mean unchanged bounds above.
    while (node != nullptr && setBounds(node))
        node = node->parent;
}

// ---- FreeBlockIndex: self-check -----------------------------------------------

const char* FreeBlockIndex::checkStructure() const noexcept {
    if (root_ == nullptr) {
        if (size_ != 0 || firstLeaf_ != nullptr || lastLeaf_ != nullptr)
            return "empty index with entries or leaves";
        return nullptr;
    }
    if (root_->parent != nullptr)
        return "root has a parent";

    // Walk the tree depth-first with an explicit path (height is small).
    struct Frame {
        const IndexNode* node;
        // Next child to visit; 0 also marks a node not examined yet, so the checks run once per
        // node.
        uint32_t next;
    };
    Frame path[32];
    uint32_t depth = 0;
    path[0] = {root_, 0};
    uint32_t leafDepth = 0;
    uint32_t entries = 0;
    const IndexNode* expectedLeaf = firstLeaf_;
    const IndexNode* previousLeaf = nullptr;
    uint32_t previousKey = 0;

    for (;;) {
        Frame& frame = path[depth];
        const IndexNode* node = frame.node;
        if (frame.next == 0) {
            if (node->count == 0 || node->count > kOrder)
                return "node fill out of range";
            const uint32_t last = node->count - 1u;
            if (node->isLeaf) {
                // Depths are stored plus one, which leaves 0 to mean that no leaf has been seen.
                if (leafDepth == 0)
                    leafDepth = depth + 1;
                else if (leafDepth != depth + 1)
                    return "leaves at different depths";
                if (node != expectedLeaf)
                    return "leaf list out of tree order";
                if (node->prev != previousLeaf)
                    return "leaf list back link broken";
                for (uint32_t i = 0; i < node->count; ++i) {
                    const ArenaBlock* block = entry(node, i);
                    if (block->leaf != node)
                        return "entry does not name its leaf";
                    if (block->state != kBlockFree)
                        return "entry is not a free block";
                    if (block->freePayload != node->keys[i])
                        return "entry key differs from its block";
                    // previousKey carries over from leaf to leaf, so order is checked across leaf
                    // borders too; equal keys pass.
                    if (entries != 0 && node->keys[i] < previousKey)
                        return "keys out of order";
                    previousKey = node->keys[i];
                    ++entries;
                }
                if (node->minKey != node->keys[0] || node->maxKey != node->keys[last])
                    return "leaf bounds wrong";
                previousLeaf = node;
                expectedLeaf = node->next;
            } else {
                for (uint32_t i = 0; i < node->count; ++i) {
                    if (child(node, i)->parent != node)
                        return "child does not name its parent";
                }
                // Compares with the bounds the children claim; those are verified in turn when the
                // walk reaches them.
                if (node->minKey != child(node, 0)->minKey ||
                    node->maxKey != child(node, last)->maxKey)
                    return "inner bounds wrong";
            }
        }
        if (!node->isLeaf && frame.next < node->count) {
            if (depth + 1 >= sizeof path / sizeof path[0])
                return "tree too deep";
            path[depth + 1] = {child(node, frame.next), 0};
            ++frame.next;
            ++depth;
            continue;
        }
        if (depth == 0)
            break;
        --depth;
    }
    // After the last leaf the list must have ended as well, and lastLeaf_ must name that leaf.
    if (expectedLeaf != nullptr || previousLeaf != lastLeaf_)
        return "leaf list holds leaves outside the tree";
    if (entries != size_)
        return "entry count differs from the size";
    return nullptr;
}

}  // namespace sk
