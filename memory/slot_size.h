// The usable size of a size-class heap's slot, read inline.
//
// Some paths ask a block's usable size on every small edit (a string
// append asks whether the text still fits its block). The Allocator's
// answer goes through range checks and a virtual call that cost more than
// the edit; for the common case, a slot of a size-class heap, the owner word
// names the slab, and the slab's size class knows the size. This header
// reads that without including the heap's own (which needs <windows.h>).
//
// Threads: any; it only reads a live block's owner and its size class.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sk {

// The virtual table every Slab points to, recorded when the first
// size-class heap is made (before any slab exists); null until then.
extern std::atomic<const void*> g_slabVirtualTable;

// Where a slab names its size class, and where the class keeps its stride
// (block size + 4); size_class_heap.h asserts both.
inline constexpr size_t kSlabBinOffset = 12;
inline constexpr size_t kBinStrideOffset = 64;

// The usable size of `block` when it is a slot of a size-class heap of this
// module, else 0 (ask blockSize). `block` must be a live block from the
// Allocator: its owner word is read.
inline uint32_t slotBlockSize(const void* block) noexcept {
    const char* owner = *reinterpret_cast<const char* const*>(static_cast<const char*>(block) - 4);
    if (owner == nullptr ||
        *reinterpret_cast<const void* const*>(owner) != g_slabVirtualTable.load(std::memory_order_relaxed))
        return 0;
    const char* bin = *reinterpret_cast<const char* const*>(owner + kSlabBinOffset);
    return static_cast<uint32_t>(*reinterpret_cast<const int32_t*>(bin + kBinStrideOffset)) - 4;
}

}  // namespace sk
