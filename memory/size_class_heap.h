// The size-class heap: the default heap once memory is initialised.
//
// Requests of up to 2400 bytes are served from 300 size classes 8 bytes
// apart (bin i holds blocks of 8 * (i + 1) bytes); each class keeps its
// blocks in Slabs of at most 32 equal slots, each slab one block of a
// PageArena. Larger requests go straight to the arena. Every block names its
// Slab (small) or the arena (large) in its owner word, so releases never
// reach the heap itself. There are no per-thread caches.
//
// Threads: any thread. Each size class has its own lock (a critical section
// with spin count 127), so threads using different sizes do not contend. A
// bin's lock is released around every arena call, so the arena's lock is
// never taken inside a bin lock.
#pragma once

#include "memory/allocator.h"
#include "memory/slot_size.h"
#include "win/critical_section.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sk {

class PageArena;
class SizeClassHeap;
struct SizeClassBin;

// One slab of a size class: a 24-byte header followed by its slots. Slot i
// starts at slab + 24 + i * stride; its first word holds the slab's address
// while the slot is handed out (the owner word), and the caller's block
// starts 4 bytes later.
class Slab final : public BlockOwner {
public:
    explicit Slab(SizeClassBin* bin) noexcept : next(nullptr), prev(nullptr), bin(bin) {}

    // A slab is not a heap: always null.
    void* allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                   AllocationTag* tag) override;
    // Frees the slot whose owner word is `headerWord`. A word that is not
    // the start of one of this slab's slots, or a slot not in use, is
    // ignored.
    void release(void* headerWord) override;
    // The class's block size.
    uint32_t blockSize(const void* block) override;
    void report() override {}

    Slab* next;            // neighbours in the bin's list
    Slab* prev;
    SizeClassBin* bin;     // the size class this slab serves
    uint32_t usedMask = 0; // bit i set while slot i is handed out
    uint32_t usedCount = 0;
};
static_assert(sizeof(void*) == 4, "slab layout is 32-bit");
static_assert(sizeof(Slab) == 24, "a slab header is 24 bytes");
static_assert(offsetof(Slab, next) == 4 && offsetof(Slab, prev) == 8 && offsetof(Slab, bin) == 12 &&
                  offsetof(Slab, usedMask) == 16 && offsetof(Slab, usedCount) == 20,
              "slab header: vtable, next, prev, bin, used mask, used count");
static_assert(offsetof(Slab, bin) == kSlabBinOffset, "slotBlockSize reads the bin here");

// A list of slabs; insertion is always at the tail.
struct SlabList {
    int32_t count;
    Slab* head;
    Slab* tail;
};
static_assert(sizeof(SlabList) == 12, "a slab list is count, head, tail");

// The cache line size the heap's layout is planned for.
constexpr size_t kCacheLine = 64;

// Unused bytes a slab asks the arena for after its last slot. The next
// arena block's header (20 bytes, written only by the arena) follows them,
// so no byte of one slab shares a cache line with a byte of the next:
// slabs of different size classes, which different threads use, never
// share a line. Arena payloads start 4-aligned and slabs are a multiple of
// 4 bytes long, so a slab's last byte is at least 3 bytes into its line,
// and 40 bytes are enough where 43 would be without that. Shared lines
// cost four threads in their own size classes about a fifth of their work
// (2.7x one thread's instead of 3.4x); the padding is under 2 % of the
// bytes of the slabs of blocks up to 256 bytes (the smallest classes pay
// more, up to 19 % for 8-byte blocks).
constexpr uint32_t kSlabTailPadding = 40;

// One size class. Its lock guards the three lists and every slab on them.
// Each bin has three cache lines of its own: the one it locks (lock and
// lists), the one its geometry sits on, and one left unused, so that the
// line a thread locks never borders a line that threads in the
// neighbouring size classes touch. With two lines the processor's
// neighbouring-line fetches still pulled a bin's lock line away from its
// thread: at four threads, each in its own size classes, the lock's first
// read missed up to 3.7 times as often as at one thread, and the heap did
// about a tenth less work.
struct alignas(kCacheLine) SizeClassBin {
    SizeClassBin() noexcept : lock(127) {}
    SizeClassBin(const SizeClassBin&) = delete;
    SizeClassBin& operator=(const SizeClassBin&) = delete;

    uint32_t blockSize() const noexcept { return static_cast<uint32_t>(stride) - 4; }

    CriticalSection lock;   // guards everything below and the slabs' fields
    SlabList full;          // every slot in use
    SlabList partial;       // some slots in use
    SlabList empty;         // no slot in use
    int32_t slotsPerSlab;   // at most 32
    int32_t stride;         // block size + 4
    int32_t ownerOffset;    // where the owner word sits in a slot: 0
    int32_t keepLimit;      // the most empty slabs the bin holds on to
    SizeClassHeap* heap;
    int32_t index;          // 0..299
    char spacing[3 * kCacheLine - 84];  // never touched
};
static_assert(offsetof(SizeClassBin, lock) == 0 && sizeof(CRITICAL_SECTION) == 24,
              "bin lock first");
static_assert(offsetof(SizeClassBin, full) == 24 && offsetof(SizeClassBin, partial) == 36 &&
                  offsetof(SizeClassBin, empty) == 48,
              "bin lists: full, partial, empty");
static_assert(offsetof(SizeClassBin, slotsPerSlab) == 60 && offsetof(SizeClassBin, stride) == 64 &&
                  offsetof(SizeClassBin, ownerOffset) == 68 &&
                  offsetof(SizeClassBin, keepLimit) == 72 && offsetof(SizeClassBin, heap) == 76 &&
                  offsetof(SizeClassBin, index) == 80,
              "bin fields in order");
static_assert(offsetof(SizeClassBin, stride) == kBinStrideOffset, "slotBlockSize reads the stride here");
static_assert(offsetof(SizeClassBin, index) + sizeof(int32_t) == 84, "bin fields take 84 bytes");
static_assert(sizeof(SizeClassBin) == 3 * kCacheLine, "bins are padded to three cache lines");

// What checkBins records about a slab with a corrupted slot header before
// it stops the process (kept in one process-wide record for the crash
// report and a debugger).
struct BinCheckRecord {
    struct SlotRecord {
        void* block;        // the address handed out for the slot
        uint32_t inUse;     // 1 when the slot's used bit is set
        void* headerWord;   // the slot's first word when it is wrong, else null
    };
    Slab* slab;
    int32_t slotsPerSlab;
    SlotRecord slots[32];
};

// The process-wide record checkBins fills before it stops the process.
BinCheckRecord& binCheckRecord() noexcept;

class SizeClassHeap final : public Heap {
public:
    static constexpr int32_t kBinCount = 300;
    static constexpr uint32_t kLargestSmall = 8 * kBinCount;  // 2400

    // A heap object in a block of `arena` (flags 0x40, the memory
    // subsystem's tag), placed at the block's first 64-byte boundary so each
    // bin has cache lines of its own, and set up with `compact` (1: fewer
    // slots per slab, as the default heap uses; 0: more). Its slabs and
    // large blocks come from the same arena.
    static SizeClassHeap* create(uint8_t compact, PageArena* arena);
    // Gives back every slab that holds no block in use and, when no slab
    // holds one, the heap object. Slabs with live blocks are kept, and with
    // them the heap object, so those blocks stay valid and can still be
    // released; the last such release then gives back the slab and the
    // heap. The heap must not be allocated from afterwards.
    static void destroy(SizeClassHeap* heap);
    // The heap when `heap` is a size-class heap, else null.
    static SizeClassHeap* fromHeap(Heap* heap) noexcept;

    // The bin serving `size`: size / 8, less one for a non-zero multiple of
    // 8 (0..8 -> 0, 9..16 -> 1, ..., 2393..2400 -> 299); 300 or more for
    // sizes the arena serves.
    static uint32_t binIndex(uint32_t size) noexcept {
        return size / 8 - ((size != 0 && size % 8 == 0) ? 1 : 0);
    }

    // ---- queries -------------------------------------------------------
    const SizeClassBin& bin(int32_t index) const noexcept { return bins_[index]; }
    uint8_t compact() const noexcept { return compact_; }
    int32_t serial() const noexcept { return serial_; }
    PageArena* arena() const noexcept { return arena_; }
    bool isActive() const noexcept { return initialised_ != 0; }

    // ---- Heap ----------------------------------------------------------
    // Up to 2400 bytes: a zero-filled slot of the size class (a null tag
    // becomes the memory subsystem's default tag). Larger: the arena's
    // allocate with the same arguments.
    void* allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                   AllocationTag* tag) override;
    // Never reached: blocks name their slab or the arena. Ignored.
    void release(void* headerWord) override;
    // The usable size of a block of this heap (its owner's answer); 0 for a
    // block whose owner word is null.
    uint32_t blockSize(const void* block) override;
    // One line per bin (stride, free slots in partial slabs and their
    // bytes), then the totals.
    void report() override;

    // ---- operations ----------------------------------------------------
    // Gives every empty slab back to the arena.
    void trim();
    // Checks the owner word of every slot in use in bins [first, end)
    // (clamped to the bins that exist). On the first slab with a wrong
    // word: fills `record` when given and answers true.
    bool findCorruptSlab(int32_t first, int32_t end, BinCheckRecord* record);

private:
    friend class Slab;
    friend struct SizeClassHeapLayout;
    SizeClassHeap(PageArena* arena, void* block) noexcept;
    ~SizeClassHeap() = default;

    void setUp(uint8_t compact) noexcept;
    void releaseSlot(Slab* slab, void* headerWord);
    bool releaseSlotLocked(SizeClassBin& bin, Slab* slab, void* headerWord, bool& emptied);
    // Gives `slab` back with the bin's lock released around the call.
    void giveBack(SizeClassBin& bin, Slab* slab);
    void releaseSelfWhenDone();

    // Every allocation reads the virtual table: the line after it is left
    // unused so that bin 0's lock line does not border it.
    char spacingBeforeBins_[2 * kCacheLine - sizeof(void*)];
    // No heap-wide allocation counter: one word stored by every allocation
    // made threads in different size classes slower together than alone.
    SizeClassBin bins_[kBinCount];
    uint8_t initialised_;             // set by setUp, cleared by destroy
    int32_t serial_;                  // from the process-wide heap counter
    int32_t reserved_;                // always 0
    uint8_t compact_;
    uint8_t active_;                  // 1 after set-up
    PageArena* arena_;                // where slabs and large blocks come from
    std::atomic<bool> retired_;       // destroyed while slabs were live
    std::atomic<bool> selfReleased_;  // the heap object has been given back
    void* block_;                     // the arena block the heap was built in
    uint32_t strideReciprocal_[kBinCount];  // ceil(2^32 / stride) per bin
    // Written by every thread (when a slab takes its first slot or frees its
    // last), so kept on cache lines of its own, away from read-mostly fields.
    char padBefore_[64];
    std::atomic<int32_t> liveSlabs_;  // slabs with a slot in use, plus one until destroy
    char padAfter_[60];
};

}  // namespace sk
