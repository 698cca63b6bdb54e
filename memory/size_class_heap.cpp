#include "memory/size_class_heap.h"

#include "memory/page_arena.h"

#include <windows.h>

#include <cstring>
#include <emmintrin.h>
#include <new>

namespace sk {

struct SizeClassHeapLayout {
    static_assert(offsetof(SizeClassHeap, bins_) == 2 * kCacheLine,
                  "one unused line between the virtual table and the bins");
    static_assert(sizeof(SizeClassHeap::bins_) == 300 * sizeof(SizeClassBin), "300 bins");
};

namespace {

constexpr uint32_t kSlabHeaderSize = sizeof(Slab);
// A slab's last byte lies 3 bytes or more into its line (see
// kSlabTailPadding); the next slab's first byte then starts a later line.
static_assert(kUsedHeaderSize % 4 == 0 && kSlabHeaderSize % 4 == 0, "slab bytes end at 3 mod 4");
static_assert(kSlabTailPadding % 8 == 0 && 3 + 1 + kSlabTailPadding + kUsedHeaderSize >= kCacheLine,
              "a slab's last byte and the next slab's first lie on different cache lines");

// constinit rules out dynamic initialisation, so the tags are ready even for allocations made
// while other static objects are being constructed.
constinit SiteTag g_defaultTag("memory_default");
constinit SiteTag g_slabTag("memory_slab");

volatile LONG g_heapCounter = 0;

BinCheckRecord g_binCheckRecord;

struct Geometry {
    int32_t slots;
    int32_t keepLimit;
};

// Slots per slab and empty slabs kept, by block size; `compact` trades
// fewer slots per slab for less memory held by half-used slabs.
Geometry geometryFor(uint32_t blockSize, uint8_t compact) noexcept {
    // At the upper edge of this step a slab is 32 * 252 + 24 = 8088 bytes, or 16 * 252 + 24 = 4056
    // when compact. No geometry may exceed 32 slots, the width of usedMask.
    if (blockSize <= 248)
        return compact ? Geometry{16, 4} : Geometry{32, 4};
    if (blockSize <= 504)
        return compact ? Geometry{12, 3} : Geometry{16, 3};
    return compact ? Geometry{4, 1} : Geometry{8, 2};
}

// The slab must not be on a list already: its old links are overwritten without a look.
void append(SlabList& list, Slab* slab) noexcept {
    slab->next = nullptr;
    slab->prev = list.tail;
    if (list.tail != nullptr)
        list.tail->next = slab;
    else
        list.head = slab;
    list.tail = slab;
    ++list.count;
}

// The caller must name the list the slab is really on; otherwise the wrong head, tail and count
// change.
void unlink(SlabList& list, Slab* slab) noexcept {
    if (slab->prev != nullptr)
        slab->prev->next = slab->next;
    else
        list.head = slab->next;
    if (slab->next != nullptr)
        slab->next->prev = slab->prev;
    else
        list.tail = slab->prev;
    slab->next = slab->prev = nullptr;
    --list.count;
}

void move(SlabList& from, SlabList& to, Slab* slab) noexcept {
    unlink(from, slab);
    append(to, slab);
}

// Zeroes a slot: 16-byte stores where the processor has them. A slot is at
// most 2404 bytes and a multiple of 4.
__attribute__((target("sse2"))) void zeroWide(char* p, uint32_t bytes) noexcept {
    // Unaligned stores are needed because slots are only sure to be 4-aligned.
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), zero);
    // Strides are multiples of 8 plus 4, so 4 or 12 bytes remain here: a stride of 28 takes one
    // wide store and three words.
    for (; i < bytes; i += 4)
        *reinterpret_cast<uint32_t*>(p + i) = 0;
}

// Until this initialiser has run the flag reads false, and zeroSlot falls back to memset, which
// gives the same result.
const bool g_hasSse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
}();

void zeroSlot(char* p, uint32_t bytes) noexcept {
    if (g_hasSse2)
        zeroWide(p, bytes);
    else
        std::memset(p, 0, bytes);
}

char* slotAt(Slab* slab, int32_t stride, uint32_t i) noexcept {
    return reinterpret_cast<char*>(slab) + kSlabHeaderSize + i * static_cast<uint32_t>(stride);
}

}  // namespace

BinCheckRecord& binCheckRecord() noexcept { return g_binCheckRecord; }

// ---- Slab -----------------------------------------------------------------------

void* Slab::allocate(uint32_t, uint32_t, const char*, int32_t, AllocationTag*) { return nullptr; }

void Slab::release(void* headerWord) { bin->heap->releaseSlot(this, headerWord); }

uint32_t Slab::blockSize(const void*) { return bin->blockSize(); }

// ---- construction ---------------------------------------------------------------

SizeClassHeap::SizeClassHeap(PageArena* arena, void* block) noexcept
    : initialised_(0),
      serial_(0),
      reserved_(0),
      compact_(0),
      active_(0),
      arena_(arena),
      retired_(false),
      selfReleased_(false),
      block_(block),
      liveSlabs_(1) {}

std::atomic<const void*> g_slabVirtualTable{nullptr};

SizeClassHeap* SizeClassHeap::create(uint8_t compact, PageArena* arena) {
    if (g_slabVirtualTable.load(std::memory_order_relaxed) == nullptr) {
        const Slab probe(nullptr);
        g_slabVirtualTable.store(*reinterpret_cast<const void* const*>(&probe), std::memory_order_relaxed);
    }
    // Arena blocks are only 4-aligned; the bins want whole cache lines.
    constexpr uintptr_t kAlign = alignof(SizeClassHeap);
    void* block = arena->allocate(sizeof(SizeClassHeap) + kAlign - 4, kAllocHeapObject, nullptr, 0,
                                  g_defaultTag.get());
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + kAlign - 1) & ~(kAlign - 1);
    auto* heap = new (reinterpret_cast<void*>(at)) SizeClassHeap(arena, block);
    heap->setUp(compact);
    return heap;
}

void SizeClassHeap::setUp(uint8_t compact) noexcept {
    if (initialised_ != 0)
        return;
    reserved_ = 0;
    compact_ = compact;
    serial_ = ::InterlockedIncrement(&g_heapCounter);
    active_ = 1;
    initialised_ = 1;
    for (int32_t i = 0; i < kBinCount; ++i) {
        SizeClassBin& bin = bins_[i];
        const uint32_t blockSize = 8 * static_cast<uint32_t>(i + 1);
        const Geometry geometry = geometryFor(blockSize, compact);
        bin.full = bin.partial = bin.empty = SlabList{0, nullptr, nullptr};
        bin.slotsPerSlab = geometry.slots;
        bin.stride = static_cast<int32_t>(blockSize) + 4;
        bin.ownerOffset = 0;
        bin.keepLimit = geometry.keepLimit;
        bin.heap = this;
        bin.index = i;
        // ceil(2^32 / stride): offsets of slot starts times this, shifted
        // down 32, give the slot index exactly.
        const uint64_t stride = static_cast<uint64_t>(bin.stride);
        // For stride 12 this is 357913942. Offset 24 times that, shifted down, gives 2; rounding
        // the reciprocal down instead would give 1. The smallest stride is 12, so the result fits
        // 32 bits.
        strideReciprocal_[i] = static_cast<uint32_t>(((uint64_t{1} << 32) + stride - 1) / stride);
    }
}

void SizeClassHeap::destroy(SizeClassHeap* heap) {
    if (heap == nullptr || heap->initialised_ == 0)
        return;
    // From here on a slab that empties goes straight back (see releaseSlot).
    heap->retired_.store(true);
    for (SizeClassBin& bin : heap->bins_) {
        ScopedLock guard(bin.lock);
        while (Slab* slab = bin.empty.head) {
            unlink(bin.empty, slab);
            heap->giveBack(bin, slab);
        }
    }
    heap->initialised_ = 0;
    // Drops the heap's own hold: whoever takes the count to zero, this walk
    // or the release of the last live block, gives the heap object back, so
    // it is never freed under the other.
    if (heap->liveSlabs_.fetch_sub(1) == 1)
        heap->releaseSelfWhenDone();
}

SizeClassHeap* SizeClassHeap::fromHeap(Heap* heap) noexcept {
    return dynamic_cast<SizeClassHeap*>(heap);
}

// May be reached from destroy or from a last release; the exchange lets one caller through. The
// object is gone on return, so callers must not touch it afterwards.
void SizeClassHeap::releaseSelfWhenDone() {
    if (!retired_.load() || liveSlabs_.load() != 0 || selfReleased_.exchange(true))
        return;
    // Copied out first, because the member cannot be read once the destructor has run.
    void* block = block_;
    this->~SizeClassHeap();
    allocator().release(block, 0, 1);
}

// ---- Heap -----------------------------------------------------------------------

void* SizeClassHeap::allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                              AllocationTag* tag) {
    const uint32_t index = binIndex(size);
    if (index >= static_cast<uint32_t>(kBinCount))
        return arena_->allocate(size, flags, file, line, tag != nullptr ? tag : g_defaultTag.get());

    SizeClassBin& bin = bins_[index];
    ScopedLock guard(bin.lock);
    Slab* slab;
    for (;;) {
        slab = bin.partial.head != nullptr ? bin.partial.head : bin.empty.head;
        if (slab != nullptr)
            break;
        // The arena is never called with a bin lock held.
        const uint32_t bytes =
            static_cast<uint32_t>(bin.slotsPerSlab * bin.stride) + kSlabHeaderSize + kSlabTailPadding;
        void* memory;
        {
            ScopedUnlock unlocked(bin.lock);
            memory = arena_->allocate(bytes, 0, file, line, g_slabTag.get());
        }
        append(bin.empty, new (memory) Slab(&bin));
    }

    const uint32_t slot = static_cast<uint32_t>(__builtin_ctz(~slab->usedMask));
    if (slab->usedCount == 0) {
        move(bin.empty, bin.partial, slab);
        liveSlabs_.fetch_add(1, std::memory_order_relaxed);
    }
    ++slab->usedCount;
    if (slab->usedCount == static_cast<uint32_t>(bin.slotsPerSlab))
        move(bin.partial, bin.full, slab);
    slab->usedMask |= 1u << slot;

    char* start = slotAt(slab, bin.stride, slot);
    zeroSlot(start, static_cast<uint32_t>(bin.stride));
    *reinterpret_cast<Slab**>(start) = slab;
    return start + 4;
}

void SizeClassHeap::releaseSlot(Slab* slab, void* headerWord) {
    SizeClassBin& bin = *slab->bin;
    bool emptied = false;
    {
        ScopedLock guard(bin.lock);
        if (!releaseSlotLocked(bin, slab, headerWord, emptied))
            return;
    }
    if (emptied && liveSlabs_.fetch_sub(1) == 1)
        releaseSelfWhenDone();
}

// The bin's part of releaseSlot, under its lock: false when headerWord is no
// slot in use (nothing changes); `emptied` says the slab has no block left.
bool SizeClassHeap::releaseSlotLocked(SizeClassBin& bin, Slab* slab, void* headerWord, bool& emptied) {
    // Only the exact start of a slot in use counts; anything else would free
    // a neighbour or corrupt the counts. The offset is divided through the
    // bin's reciprocal: exact for every slot start, and any other offset
    // fails the multiply-back check (one below zero wraps far out of range).
    const auto offset = static_cast<uint32_t>(static_cast<char*>(headerWord) -
                                              slotAt(slab, bin.stride, 0));
    const auto index = static_cast<uint32_t>(
        (static_cast<uint64_t>(offset) * strideReciprocal_[bin.index]) >> 32);
    if (index >= static_cast<uint32_t>(bin.slotsPerSlab) ||
        index * static_cast<uint32_t>(bin.stride) != offset ||
        (slab->usedMask & (1u << index)) == 0)
        return false;
    slab->usedMask &= ~(1u << index);
    // A second release of the block now finds no owner and is ignored.
    *static_cast<Slab**>(headerWord) = nullptr;
    if (slab->usedCount == static_cast<uint32_t>(bin.slotsPerSlab))
        move(bin.full, bin.partial, slab);
    --slab->usedCount;
    if (slab->usedCount == 0) {
        move(bin.partial, bin.empty, slab);
        emptied = true;
    }
    const bool retired = retired_.load(std::memory_order_relaxed);
    const int32_t keep = retired ? 0 : bin.keepLimit;
    while (bin.empty.count > keep) {
        Slab* surplus = bin.empty.head;
        unlink(bin.empty, surplus);
        giveBack(bin, surplus);
    }
    return true;
}

void SizeClassHeap::giveBack(SizeClassBin& bin, Slab* slab) {
    ScopedUnlock unlocked(bin.lock);
    allocator().release(slab, 0, 1);
}

void SizeClassHeap::release(void*) {}

uint32_t SizeClassHeap::blockSize(const void* block) {
    if (block == nullptr)
        return 0;
    BlockOwner* owner = *reinterpret_cast<BlockOwner* const*>(static_cast<const char*>(block) - 4);
    // An owner word naming this heap would make the call below re-enter this method without end.
    if (owner == nullptr || owner == this)
        return 0;
    return owner->blockSize(block);
}

void SizeClassHeap::report() {
    long totalSlots = 0;
    long totalBytes = 0;
    for (SizeClassBin& bin : bins_) {
        long freeSlots = 0;
        {
            // The lock covers the walk only, not the reporting. Bins are read one after another,
            // so the totals are no snapshot of a single moment.
            ScopedLock guard(bin.lock);
            for (const Slab* slab = bin.partial.head; slab != nullptr; slab = slab->next)
                freeSlots += bin.slotsPerSlab - static_cast<long>(slab->usedCount);
        }
        // Counted by stride, so owner words are included: 11 free slots of stride 12 make 132
        // bytes.
        const long bytes = freeSlots * bin.stride;
        memoryReport("size class %ld: stride %ld, %ld free slots in partial slabs, %ld bytes",
                     static_cast<long>(bin.index), static_cast<long>(bin.stride), freeSlots, bytes);
        totalSlots += freeSlots;
        totalBytes += bytes;
    }
    memoryReport("size-class heap %ld: %ld free slots in partial slabs, %ld bytes",
                 static_cast<long>(serial_), totalSlots, totalBytes);
}

// ---- operations -------------------------------------------------------------------

void SizeClassHeap::trim() {
    for (SizeClassBin& bin : bins_) {
        ScopedLock guard(bin.lock);
        while (Slab* slab = bin.empty.head) {
            unlink(bin.empty, slab);
            giveBack(bin, slab);
        }
    }
}

bool SizeClassHeap::findCorruptSlab(int32_t first, int32_t end, BinCheckRecord* record) {
    if (first < 0)
        first = 0;
    if (end > kBinCount)
        end = kBinCount;
    for (int32_t i = first; i < end; ++i) {
        SizeClassBin& bin = bins_[i];
        ScopedLock guard(bin.lock);
        for (SlabList* list : {&bin.full, &bin.partial, &bin.empty}) {
            for (Slab* slab = list->head; slab != nullptr; slab = slab->next) {
                // Each slot is checked on its own: differences could cancel
                // out in a sum.
                bool corrupt = false;
                for (int32_t s = 0; s < bin.slotsPerSlab; ++s) {
                    // Free slots are skipped, because their first word need not hold the slab's
                    // address.
                    if ((slab->usedMask & (1u << s)) != 0 &&
                        *reinterpret_cast<Slab**>(slotAt(slab, bin.stride, s)) != slab)
                        corrupt = true;
                }
                if (!corrupt)
                    continue;
                if (record != nullptr) {
                    // Clears the entries beyond slotsPerSlab too, so nothing from an earlier check
                    // remains in them.
                    std::memset(record, 0, sizeof *record);
                    record->slab = slab;
                    record->slotsPerSlab = bin.slotsPerSlab;
                    for (int32_t s = 0; s < bin.slotsPerSlab; ++s) {
                        char* slot = slotAt(slab, bin.stride, s);
                        void* word = *reinterpret_cast<void**>(slot);
                        const bool inUse = (slab->usedMask & (1u << s)) != 0;
                        // Every slot of the slab is listed, intact ones included; a non-null third
                        // field marks the damaged ones and shows what was found there.
                        record->slots[s] = {slot + 4, inUse ? 1u : 0u,
                                            inUse && word != slab ? word : nullptr};
                    }
                }
                return true;
            }
        }
    }
    return false;
}

}  // namespace sk
