/*
 * Hands out variable-sized blocks from one reserved address range per arena, committing pages as
 * blocks come to cover them and decommitting them when they fall wholly inside free space. The
 * blocks tile the range in an address-ordered list, and the free ones are also filed in an index
 * that answers the fit search. An allocation takes a fitting free block, commits its pages, splits
 * off the rest if that is large enough, and zeroes the payload; a release merges the block with
 * free neighbours and trims pages. What an arena cannot serve goes to its fallback arena, then to
 * the system heap. A per-arena lock guards the list, index and commit bitmap, while a small global
 * table of ranges lets isReadable answer without a lock.
 */
#include "memory/page_arena.h"

#include "memory/system_heap.h"
#include "memory/virtual_memory.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sk {

// These offsets hold for 4-byte pointers: the lock at 4 leaves room for one virtual table pointer,
// and the 20 bytes from 32 to 52 are the five words of the commit map.
struct PageArenaLayout {
    static_assert(offsetof(PageArena, lock_) == 4, "lock follows the virtual table");
    static_assert(offsetof(PageArena, number_) == 28, "PageArena field order");
    static_assert(offsetof(PageArena, commitMap_) == 32, "PageArena field order");
    static_assert(offsetof(PageArena, index_) == 52, "PageArena field order");
    static_assert(offsetof(PageArena, blocks_) > offsetof(PageArena, index_) &&
                      offsetof(PageArena, reservedSize_) > offsetof(PageArena, blocks_) &&
                      offsetof(PageArena, pageSize_) > offsetof(PageArena, reservedSize_) &&
                      offsetof(PageArena, fallback_) > offsetof(PageArena, pageSize_),
                  "PageArena field order");
};

namespace {

constexpr uint32_t kSmallPageSize = 4096;
// The process-wide arenas.
constexpr uint32_t kDllArenaBytes = 0x100000;
// Address space only: 768 MiB here and 384 MiB for the fallback below. Memory is used up page by
// page as blocks are handed out.
constexpr uint32_t kExecutableArenaBytes = 0x30000000;
constexpr uint32_t kExecutableFallbackBytes = 0x18000000;
// The least a process arena may come out with when the address space is
// short: a DLL arena must still hold the size-class heap object and its
// slabs; an executable's arena below this is not worth keeping.
constexpr uint32_t kDllArenaMinimum = 0x40000;
constexpr uint32_t kExecutableArenaMinimum = 0x1000000;
// The largest-free-region search gives up after this many rounds.
constexpr int kSearchDepthLimit = 20;
constexpr uint32_t kReportScale = 1024;  // report lines are in KiB

// Incremented before use, so the first arena built gets number 1.
volatile LONG g_arenaCounter = 0;
PageArena* volatile g_processArena = nullptr;

// The ranges of live arenas, for isReadable: what the check needs, packed
// so that it reads one table and one bitmap word. Written when an arena is
// made or destroyed (start-up and tests, one thread at a time); read by any
// thread without a lock.
struct ArenaRange {
    const char* base;
    uint32_t size;        // 0 while the slot is being filled or cleared
    uint32_t pageShift;   // log2 of the page size
    // Points at the arena's own live bitmap, not a copy, so later commits show here at once. The
    // entry must be cleared before that bitmap is freed.
    const uint32_t* bits;
};
constexpr uint32_t kRegistrySlots = 16;
PageArena* volatile g_registry[kRegistrySlots] = {};
ArenaRange g_ranges[kRegistrySlots] = {};
volatile LONG g_registryUsed = 0;  // slots at or beyond this were never used

// Claims a free slot by swapping null for the arena, so two arenas cannot take the same one, then
// fills in the range that belongs to the slot.
void registerArena(PageArena* arena, const uint32_t* bits) noexcept {
    for (uint32_t i = 0; i < kRegistrySlots; ++i) {
        if (::InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&g_registry[i]),
                                                arena, nullptr) != nullptr)
            continue;
        g_ranges[i].base = arena->base();
        // The shift stands in for a division, which is right only when the page size is a power of
        // two: 4096 gives 12.
        g_ranges[i].pageShift = static_cast<uint32_t>(__builtin_ctz(arena->pageSize()));
        g_ranges[i].bits = bits;
        // The size goes in last. While it is 0 no offset compares below it, so a half-filled slot
        // matches no address.
        __atomic_store_n(&g_ranges[i].size, arena->reservedSize(), __ATOMIC_RELEASE);
        LONG used = g_registryUsed;
        // Raises the mark to i + 1 but never lowers it. If another thread moved it meanwhile, the
        // exchange returns the newer value and the test is made again.
        while (used < static_cast<LONG>(i + 1)) {
            const LONG seen = ::InterlockedCompareExchange(&g_registryUsed, i + 1, used);
            if (seen == used)
                break;
            used = seen;
        }
        return;
    }
    // More live arenas than slots: this one is simply not checked.
}

void unregisterArena(PageArena* arena) noexcept {
    for (uint32_t i = 0; i < kRegistrySlots; ++i) {
        if (g_registry[i] == arena) {
            // Zeroing the size first stops the range from matching before the slot becomes free
            // for another arena. g_registryUsed stays as it is, since an empty slot below it costs
            // only one failed compare.
            __atomic_store_n(&g_ranges[i].size, 0u, __ATOMIC_RELEASE);
            g_registry[i] = nullptr;
        }
    }
}

// 0 becomes 8, 8 stays 8 and 13 becomes 16. Sizes within 7 of the 32-bit limit would wrap, so
// allocateCore bounds the size first.
uint32_t roundUp8(uint32_t size) noexcept { return size <= 8 ? 8 : (size + 7) & ~7u; }

// The pool is taken from LocalAlloc because the index must exist before the arena can serve its
// first block. The arena's destructor destroys and frees it by hand.
NodePool* makeNodePool() {
    void* memory = ::LocalAlloc(LPTR, sizeof(NodePool));
    if (memory == nullptr)
        fatalOutOfMemory(sizeof(NodePool));
    return new (memory) NodePool();
}

// The arenas of the process: one small arena in DLL mode, otherwise a
// large one with a fallback behind it.
PageArena* buildProcessArenas(bool dllMode) {
    // A DLL arena gets no fallback, so what it cannot serve goes straight to the system heap.
    if (dllMode)
        return PageArena::create(kDllArenaBytes, kSmallPageSize, kDllArenaMinimum, /*dllMode=*/true);
    // The larger range is reserved first, while the address space is least broken up. Each of the
    // two must reach kExecutableArenaMinimum on its own.
    PageArena* first = PageArena::create(kExecutableArenaBytes, kSmallPageSize,
                                         kExecutableArenaMinimum, /*dllMode=*/false);
    first->setFallback(PageArena::create(kExecutableFallbackBytes, kSmallPageSize,
                                         kExecutableArenaMinimum, /*dllMode=*/false));
    return first;
}

// An arena's destructor leaves its fallback alone, so the chain is walked here. The link is read
// before destroy, which frees the memory holding it.
void destroyChain(PageArena* first) noexcept {
    while (first != nullptr) {
        PageArena* next = first->fallback();
        PageArena::destroy(first);
        first = next;
    }
}

}  // namespace

// ---- construction -------------------------------------------------------------

PageArena* PageArena::create(uint32_t reserve, uint32_t pageSize, uint32_t minimum, bool dllMode) {
    void* memory = ::LocalAlloc(LPTR, sizeof(PageArena));
    if (memory == nullptr)
        fatalOutOfMemory(0);
    // Built in place in LocalAlloc memory, so it must end through destroy, not through delete.
    return new (memory) PageArena(reserve, pageSize, minimum, dllMode);
}

void PageArena::destroy(PageArena* arena) noexcept {
    if (arena == nullptr)
        return;
    arena->~PageArena();
    ::LocalFree(arena);
}

// The steps depend on each other: the range is reserved, the bitmap allocated, the first page
// committed, and only then can a block header be written at the base. Registration comes last,
// once base, size and bitmap are final.
PageArena::PageArena(uint32_t reserve, uint32_t pageSize, uint32_t minimum, bool dllMode)
    : lock_(127),
      number_(::InterlockedIncrement(&g_arenaCounter)),
      commitMap_{},
      index_(*makeNodePool()),
      blocks_{},
      reservedSize_(reserve - reserve % pageSize),
      pageSize_(pageSize),
      fallback_(nullptr),
      highestCommitted_(0),
      dllMode_(dllMode) {
    char* base = reserveRange(minimum);
    // Tested after reserveRange because the search may have lowered reservedSize_ to what the
    // address space could give.
    if (base == nullptr || reservedSize_ < minimum || reservedSize_ < pageSize_)
        fatalOutOfMemory(0);

    // 256 pages give (256 + 31) / 32 + 1 = 9 words, one more than the bits fill. LPTR zeroes them,
    // so each page starts as uncommitted.
    const uint32_t words = (pageCount() + 31) / 32 + 1;
    auto* bits = static_cast<uint32_t*>(::LocalAlloc(LPTR, words * sizeof(uint32_t)));
    if (bits == nullptr)
        fatalOutOfMemory(0);
    // Must be in place before commitPages, which finds both the base address and the bitmap
    // through it.
    commitMap_ = CommitMap{this, pageSize_, base, 0, bits};
    if (!commitPages(0, 0, nullptr))
        fatalOutOfMemory(0);

    // The arena starts as one free block covering the whole range, so list, index and tiling rule
    // hold from the start.
    auto* whole = reinterpret_cast<ArenaBlock*>(base);
    whole->next = nullptr;
    whole->prev = nullptr;
    whole->state = kBlockFree;
    whole->owner = this;
    whole->freePayload = reservedSize_ - kFreeHeaderSize;
    blocks_ = ArenaBlockList{whole, whole, 1};
    index_.insert(whole);
    registerArena(this, bits);
}

PageArena::~PageArena() {
    // Comes first so that isReadable no longer finds this range when its pages and bitmap go away.
    unregisterArena(this);
    // MEM_RELEASE with size 0 gives back the whole reservation, including a tail that was cut off
    // when reservedSize_ was rounded down.
    if (commitMap_.base != nullptr)
        ::VirtualFree(commitMap_.base, 0, MEM_RELEASE);
    if (commitMap_.bits != nullptr)
        ::LocalFree(commitMap_.bits);
    // The index's nodes live in the pool's regions: nothing to give back one
    // by one.
    NodePool* pool = index_.pool();
    pool->~NodePool();
    ::LocalFree(pool);
}

char* PageArena::reserveRange(uint32_t minimum) {
    // Arenas of large pages get a single attempt and no search; a null result makes the
    // constructor stop the process.
    if (pageSize_ == kLargePageSize)
        return static_cast<char*>(virtualAlloc(nullptr, reservedSize_, MEM_RESERVE | MEM_TOP_DOWN,
                                               PAGE_READWRITE));
    // The whole size first: when it can be had, it is what the search would
    // find too, and Wine reports the upper half of a large-address-aware
    // process as reserved although VirtualAlloc hands it out.
    if (void* range = virtualAlloc(nullptr, reservedSize_, MEM_RESERVE, PAGE_READWRITE))
        return static_cast<char*>(range);
    return searchLargestRegion(minimum, 0);
}

// Each round walks the address space for its largest free region and tries to reserve from it; a
// round whose attempts all fail starts over with a new walk. Null means no free region was found.
// A range smaller than `minimum` is still returned, and the constructor turns it down.
char* PageArena::searchLargestRegion(uint32_t minimum, int depth) {
    for (;; ++depth) {
        if (depth >= kSearchDepthLimit)
            fatalOutOfMemory(minimum);
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        auto* at = static_cast<const char*>(info.lpMinimumApplicationAddress);
        auto* end = static_cast<const char*>(info.lpMaximumApplicationAddress);
        SIZE_T largest = 0;
        while (at < end) {
            MEMORY_BASIC_INFORMATION region;
            if (::VirtualQuery(at, &region, sizeof region) != sizeof region)
                break;
            if (region.State == MEM_FREE && region.RegionSize > largest)
                largest = region.RegionSize;
            // A region size of 0 would keep the walk at the same address forever, so it moves on
            // by one page instead.
            const SIZE_T step = region.RegionSize != 0 ? region.RegionSize : info.dwPageSize;
            const auto* from = static_cast<const char*>(region.BaseAddress);
            if (step > static_cast<SIZE_T>(end - from))
                break;  // the last region: stepping past it would wrap
            at = from + step;
        }
        if (largest == 0)
            return nullptr;
        // Never more than was asked for, and cut to whole 4 KiB pages: a largest region of
        // 0x2345678 bytes gives 0x2345000.
        const uint32_t size = static_cast<uint32_t>(std::min<SIZE_T>(largest, reservedSize_)) &
                              ~(kSmallPageSize - 1);
        // Shrink a page at a time: the region found may be unaligned to the
        // reservation granularity, or taken by another thread meanwhile.
        for (uint32_t i = 0; i < size / kSmallPageSize; ++i) {
            const uint32_t attempt = size - i * kSmallPageSize;
            if (void* range = virtualAlloc(nullptr, attempt, MEM_RESERVE, PAGE_READWRITE)) {
                // The arena shrinks to what was obtained, again in whole arena pages. The bitmap
                // and first block are sized from this value afterwards.
                reservedSize_ = attempt - attempt % pageSize_;
                return static_cast<char*>(range);
            }
        }
    }
}

// ---- queries ----------------------------------------------------------------

bool PageArena::isPageCommitted(uint32_t page) const noexcept {
    // Page 37 is bit 5 of word 1. The range test comes first, so a page number past the end
    // answers false without touching the bitmap.
    return page < pageCount() && (commitMap_.bits[page / 32] & (1u << (page % 32))) != 0;
}

bool PageArena::contains(const void* address) const noexcept {
    const auto* p = static_cast<const char*>(address);
    // The range is half open: the base belongs to it, the address just after the last byte does
    // not. The first compare keeps the difference from being negative.
    return p >= commitMap_.base && static_cast<uint32_t>(p - commitMap_.base) < reservedSize_;
}

// Sums this arena and those behind it; called on a later arena it leaves out the earlier ones. It
// takes no lock, so the figures can lag behind running allocations.
ArenaStatistics PageArena::statistics() const noexcept {
    ArenaStatistics total{};
    for (const PageArena* arena = this; arena != nullptr; arena = arena->fallback_) {
        ++total.chainLength;
        total.reserved += arena->reservedSize_;
        total.committed += static_cast<uint64_t>(arena->commitMap_.committedPages) * arena->pageSize_;
    }
    total.uncommitted = total.reserved - total.committed;
    return total;
}

bool PageArena::isReadable(const void* headerWord) noexcept {
    const auto* p = static_cast<const char*>(headerWord);
    const LONG used = g_registryUsed;
    for (LONG i = 0; i < used; ++i) {
        const ArenaRange& range = g_ranges[i];
        // An address below the base wraps to a large unsigned value (4 bytes below gives
        // 0xFFFFFFFC), so the one compare with the size covers both ends of the range.
        const auto offset = static_cast<uint32_t>(p - range.base);
        if (offset < __atomic_load_n(&range.size, __ATOMIC_ACQUIRE)) {
            const uint32_t page = offset >> range.pageShift;
            return ((range.bits[page / 32] >> (page % 32)) & 1u) != 0;
        }
    }
    // An address in no registered range also answers true, so the result means only that it is not
    // known to lie on an uncommitted arena page.
    return true;
}

// A header may straddle a page boundary, so the pages of its first and last byte are both tested.
// With 16 bytes at offset 4088 these are pages 0 and 1. `bytes` must be at least 1 and no more
// than a page.
bool PageArena::isHeaderCommitted(const void* header, uint32_t bytes) const noexcept {
    const auto offset = static_cast<uint32_t>(static_cast<const char*>(header) - commitMap_.base);
    return isPageCommitted(offset / pageSize_) && isPageCommitted((offset + bytes - 1) / pageSize_);
}

// Accepts a block only when its own header, its extent and the links of both neighbours agree. The
// lock must be held, since the links change with each split and merge.
bool PageArena::isUsedBlock(const ArenaBlock* block) const noexcept {
    // Every read is preceded by a check that it lands on a committed page
    // of this range, so any pointer can be tested without faulting.
    const char* base = commitMap_.base;
    const auto* start = reinterpret_cast<const char*>(block);
    if (!contains(start) || ((start - base) & 3) != 0 ||
        static_cast<uint32_t>(start - base) > reservedSize_ - kUsedHeaderSize)
        return false;
    if (!isHeaderCommitted(start, kUsedHeaderSize))
        return false;
    if (block->state != kBlockUsed || block->owner != this)
        return false;
    // Compared with the space left instead of adding first, so a huge payload value cannot wrap
    // the end address computed below.
    if (block->usedPayload > reservedSize_ - static_cast<uint32_t>(start - base) - kUsedHeaderSize)
        return false;
    const char* end = start + kUsedHeaderSize + block->usedPayload;
    // Only the tail has no successor, and it must end exactly where the range does.
    if (block->next == nullptr) {
        if (block != blocks_.tail || end != base + reservedSize_)
            return false;
    } else {
        // The pointer is compared with the computed end before it is followed, so the header check
        // on `end` also covers reading next->prev.
        if (reinterpret_cast<const char*>(block->next) != end ||
            !isHeaderCommitted(end, kUsedHeaderSize) || block->next->prev != block)
            return false;
    }
    if (block->prev == nullptr)
        return block == blocks_.head;
    const auto* prev = reinterpret_cast<const char*>(block->prev);
    // The back pointer is tested for range, alignment, order and a committed page before it is
    // followed; the && order matters.
    return contains(prev) && ((prev - base) & 3) == 0 && prev < start &&
           isHeaderCommitted(prev, kUsedHeaderSize) && block->prev->next == block;
}

// ---- Heap -------------------------------------------------------------------

void* PageArena::allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                          AllocationTag* tag) {
    // Large requests in DLL mode bypass the arena altogether, before the lock is taken.
    if (dllMode_ && size > kDllModeLargest)
        return systemHeap()->allocate(size, flags, file, line, tag);
    // The lock stays held through the calls to the fallback below, so arena locks are taken from
    // the front of the chain to its back. Locking in the other direction could deadlock.
    ScopedLock guard(lock_);
    if (void* block = allocateCore(size))
        return block;
    if (fallback_ != nullptr)
        return fallback_->allocate(size, flags, file, line, tag);
    return systemHeap()->allocate(size, flags, file, line, tag);
}

// Returns null when no free block fits or its pages cannot be committed, with list and index
// unchanged so that the caller can try elsewhere. The caller holds the lock.
void* PageArena::allocateCore(uint32_t size) {
    // Beyond this no block of the range could hold the request, and the
    // rounding below cannot wrap.
    if (size > reservedSize_ - kFreeHeaderSize)
        return nullptr;
    // Sizes are at least 8: a used block must leave room for a free header
    // when it is released.
    const uint32_t wanted = roundUp8(size);
    ArenaBlock* block = index_.findFit(wanted);
    if (block == nullptr)
        return nullptr;
    const uint32_t free = block->freePayload;
    char* start = reinterpret_cast<char*>(block);
    // The free payload that a split-off block would have. The old block spans kFreeHeaderSize +
    // free bytes; taking off the used header, the request and the new block's own free header
    // makes the two free headers cancel. It is signed because a close fit goes below zero.
    const int64_t remainder = static_cast<int64_t>(free) - wanted - kUsedHeaderSize;
    uint32_t payload;
    FreshPages fresh;
    if (remainder < static_cast<int64_t>(kFreeHeaderSize)) {
        // Too little left for a free block of its own: take it whole. Its
        // pages run to its last byte; the byte after it is the next block's
        // header (already committed) or lies past the end of the range.
        if (!commitSpan(start, start + kFreeHeaderSize + free - 1, &fresh)) {
            // commitSpan may have committed some runs before it failed. The block is still free,
            // so its inner pages go back, which keeps free space uncommitted.
            decommitFreeInterior(block);
            return nullptr;
        }
        // The index lets go of the block before its header changes and before zeroing, which
        // starts at the end of the shorter used header and so overwrites the rest of the free one.
        index_.remove(block);
        // The block's total length stays the same: the bytes by which a free header is longer than
        // a used one become payload.
        payload = free + (kFreeHeaderSize - kUsedHeaderSize);
    } else {
        char* restStart = start + kUsedHeaderSize + wanted;
        // The span runs to the last byte of the new free block's header, because that header is
        // written next.
        if (!commitSpan(start, restStart + kFreeHeaderSize - 1, &fresh)) {
            decommitFreeInterior(block);
            return nullptr;
        }
        auto* rest = reinterpret_cast<ArenaBlock*>(restStart);
        rest->state = kBlockFree;
        rest->owner = this;
        rest->freePayload = static_cast<uint32_t>(remainder);
        // Linked directly behind the block it was cut from, which keeps the list in address order.
        insertAfter(block, rest);
        index_.remove(block);
        index_.insert(rest);
        payload = wanted;
    }
    block->state = kBlockUsed;
    // Records the rounded size: a 13-byte request stores 16, or more when the block was taken
    // whole.
    block->usedPayload = payload;
    block->owner = this;
    zeroPayload(start + kUsedHeaderSize, payload, fresh);
    return start + kUsedHeaderSize;
}

void PageArena::zeroPayload(char* data, uint32_t bytes, const FreshPages& fresh) noexcept {
    char* end = data + bytes;
    // FreshPages holds the bounds of the first run only. With no run nothing is known to be zero,
    // and with several the others' bounds are lost, so the whole payload is cleared.
    if (fresh.runs != 1) {
        std::memset(data, 0, bytes);
        return;
    }
    // Pages committed just now are already zero: writing them would only
    // fault them in. They never hold a header, so they start after `data`.
    char* freshFrom = commitMap_.base + static_cast<size_t>(fresh.first) * pageSize_;
    // With data at offset 0x100, 0x3000 bytes and fresh pages 1 and 2, only 0x100 to 0x1000 and
    // 0x3000 to 0x3100 are written. The fresh run can also reach past `end`, when it took in the
    // page of a split-off header; then nothing is cleared behind it.
    char* freshTo = commitMap_.base + static_cast<size_t>(fresh.end) * pageSize_;
    if (freshFrom > data)
        std::memset(data, 0, static_cast<size_t>(std::min(end, freshFrom) - data));
    if (freshTo < end)
        std::memset(freshTo, 0, static_cast<size_t>(end - freshTo));
}

// `headerWord` is the address of the block's owner field, not of its data. Merging on both sides
// keeps the rule that no two free blocks touch.
void PageArena::release(void* headerWord) {
    ScopedLock guard(lock_);
    auto* block = reinterpret_cast<ArenaBlock*>(static_cast<char*>(headerWord) -
                                                offsetof(ArenaBlock, owner));
    // A pointer that is not a used block of this arena is ignored, and so is a block whose state
    // has already gone back to free.
    if (!isUsedBlock(block))
        return;
    uint32_t payload = block->usedPayload;
    ArenaBlock* next = block->next;
    if (next != nullptr && next->state == kBlockFree) {
        // Taken out of the index while its recorded size is still the one it was filed under.
        index_.remove(next);
        unlink(next);
        next->state = 0;  // an absorbed header is no block any more
        // The absorbed header counts as space too, so the gain is its payload plus a free header.
        payload += next->freePayload + kFreeHeaderSize;
    }
    ArenaBlock* merged = block;
    ArenaBlock* prev = block->prev;
    if (prev != nullptr && prev->state == kBlockFree) {
        // The predecessor grows, so it leaves the index and is filed again under its new size. The
        // block itself has no index entry yet.
        index_.remove(prev);
        unlink(block);
        block->state = 0;
        prev->freePayload += payload + kUsedHeaderSize;
        index_.insert(prev);
        merged = prev;
    } else {
        block->state = kBlockFree;
        // The longer free header takes its extra bytes from the payload. The 8-byte minimum in
        // allocateCore makes sure they are there.
        block->freePayload = payload - (kFreeHeaderSize - kUsedHeaderSize);
        index_.insert(block);
    }
    // Done once after both merges, so a page that spanned two of the joined blocks can go as well.
    decommitFreeInterior(merged);
}

uint32_t PageArena::blockSize(const void* block) {
    // Read without the lock and without isUsedBlock's tests, so `block` must be the data address
    // of a live block.
    return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(block) - 8);
}

void PageArena::report() {
    for (PageArena* arena = this; arena != nullptr; arena = arena->fallback_) {
        int32_t committed;
        {
            // Held just long enough to read the count, so writing the report line does not block
            // other threads.
            ScopedLock guard(arena->lock_);
            committed = arena->commitMap_.committedPages;
        }
        const uint32_t reserved = arena->reservedSize_ / kReportScale;
        // The page size is scaled before multiplying: 10 pages of 4096 bytes are 10 * 4 = 40 KiB.
        const uint32_t used = static_cast<uint32_t>(committed) * (arena->pageSize_ / kReportScale);
        memoryReport("page arena %ld: %lu KiB reserved, %lu KiB committed, %lu KiB uncommitted",
                     static_cast<long>(arena->number_), static_cast<unsigned long>(reserved),
                     static_cast<unsigned long>(used), static_cast<unsigned long>(reserved - used));
    }
}

// ---- pages ------------------------------------------------------------------

void PageArena::setPageBit(uint32_t page, bool committed) noexcept {
    // Changes the bit alone; commitPages and decommitPages keep committedPages in step with it.
    uint32_t& word = commitMap_.bits[page / 32];
    const uint32_t bit = 1u << (page % 32);
    word = committed ? word | bit : word & ~bit;
}

// `to` is the address of the last byte needed, not one past it. An end address here could commit
// one page too many.
bool PageArena::commitSpan(const char* from, const char* to, FreshPages* fresh) {
    const char* base = commitMap_.base;
    return commitPages(static_cast<uint32_t>(from - base) / pageSize_,
                       static_cast<uint32_t>(to - base) / pageSize_, fresh);
}

// Commits what is missing from `first` to `last`, both included. On failure the runs already done
// stay committed, with bits and count matching them, and the caller decides what to give back.
bool PageArena::commitPages(uint32_t first, uint32_t last, FreshPages* fresh) {
    if (fresh != nullptr)
        *fresh = FreshPages{};
    const DWORD type = MEM_COMMIT | (pageSize_ == kLargePageSize ? MEM_TOP_DOWN : 0);
    // Runs of uncommitted pages are committed with one call each.
    for (uint32_t page = first; page <= last;) {
        if (isPageCommitted(page)) {
            ++page;
            continue;
        }
        uint32_t end = page + 1;
        while (end <= last && !isPageCommitted(end))
            ++end;
        if (virtualAlloc(commitMap_.base + static_cast<size_t>(page) * pageSize_,
                         static_cast<size_t>(end - page) * pageSize_, type, PAGE_READWRITE) ==
            nullptr)
            return false;
        // Bits are set only after the system call succeeded, so a set bit means the page can be
        // touched.
        for (uint32_t p = page; p < end; ++p)
            setPageBit(p, true);
        if (fresh != nullptr) {
            // Runs are all counted, but only the first one's bounds are kept, which is why
            // zeroPayload relies on them only for a count of 1.
            if (fresh->runs++ == 0) {
                fresh->first = page;
                fresh->end = end;
            }
        }
        commitMap_.committedPages += static_cast<int32_t>(end - page);
        // Only ever grows. decommitPages uses it as an upper bound, so a value that is too high
        // costs time and nothing else.
        highestCommitted_ = std::max(highestCommitted_, end - 1);
        page = end;
    }
    return true;
}

void PageArena::decommitPages(uint32_t first, uint32_t last) {
    // No page above the highest ever committed can need it, which keeps a
    // release next to the range's big tail block cheap.
    last = std::min(last, highestCommitted_);
    for (uint32_t page = first; page <= last;) {
        // An empty bitmap word skips 32 pages at once, but only from a word boundary, where all 32
        // lie ahead.
        if (page % 32 == 0 && commitMap_.bits[page / 32] == 0) {
            page += 32;
            continue;
        }
        if (!isPageCommitted(page)) {
            ++page;
            continue;
        }
        // Neighbouring committed pages are gathered so that each run costs one VirtualFree call.
        uint32_t end = page + 1;
        while (end <= last && isPageCommitted(end))
            ++end;
        ::VirtualFree(commitMap_.base + static_cast<size_t>(page) * pageSize_,
                      static_cast<size_t>(end - page) * pageSize_, MEM_DECOMMIT);
        for (uint32_t p = page; p < end; ++p)
            setPageBit(p, false);
        commitMap_.committedPages -= static_cast<int32_t>(end - page);
        page = end;
    }
}

void PageArena::decommitFreeInterior(const ArenaBlock* block) {
    // Only pages wholly inside the free payload: the ones holding this
    // block's header and the next block's stay committed.
    const auto offset = static_cast<uint32_t>(reinterpret_cast<const char*>(block) -
                                              commitMap_.base);
    // With a payload from 0x1010 to 0x5020 and 4 KiB pages, first is 2 and endPage is 5, so pages
    // 2 to 4 go. Page 1 holds this header's end, page 5 the next block's header.
    const uint32_t first = (offset + kFreeHeaderSize) / pageSize_ + 1;
    const uint32_t endPage = (offset + kFreeHeaderSize + block->freePayload) / pageSize_;
    // A payload within one or two pages may contain no whole page. The test also keeps endPage - 1
    // from wrapping when endPage is 0.
    if (endPage >= first + 1)
        decommitPages(first, endPage - 1);
}

// ---- block list ---------------------------------------------------------------

void PageArena::insertAfter(ArenaBlock* block, ArenaBlock* fresh) noexcept {
    // The new block copies the old successor link before that link is overwritten below.
    fresh->prev = block;
    fresh->next = block->next;
    if (block->next != nullptr)
        block->next->prev = fresh;
    else
        blocks_.tail = fresh;
    block->next = fresh;
    ++blocks_.count;
}

// Changes only the neighbours, the list ends and the count. The block's own fields stay readable,
// which release uses when it adds the payload of a neighbour it has just unlinked. The index entry
// must be removed separately.
void PageArena::unlink(ArenaBlock* block) noexcept {
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else
        blocks_.head = block->next;
    if (block->next != nullptr)
        block->next->prev = block->prev;
    else
        blocks_.tail = block->prev;
    --blocks_.count;
}

// ---- checks -------------------------------------------------------------------

const char* PageArena::checkConsistencyForTesting() const {
    // Walks the blocks in address order and returns a text for the first rule found broken, or
    // null when all hold. The lock keeps the structure still meanwhile.
    ScopedLock guard(lock_);
    const char* base = commitMap_.base;
    // The address where the next header has to start; each block moves it on by its full length,
    // which shows up gaps and overlaps alike.
    const char* expected = base;
    const ArenaBlock* previous = nullptr;
    bool previousFree = false;
    int32_t count = 0;
    uint32_t freeCount = 0;
    for (const ArenaBlock* b = blocks_.head; b != nullptr; b = b->next) {
        const auto* start = reinterpret_cast<const char*>(b);
        if (start != expected)
            return "blocks do not tile the range";
        if (b->prev != previous)
            return "a back link is broken";
        if (b->owner != this)
            return "a block names another owner";
        uint32_t bytes;
        if (b->state == kBlockUsed) {
            if (!isHeaderCommitted(b, kUsedHeaderSize))
                return "a used header lies on an uncommitted page";
            bytes = kUsedHeaderSize + b->usedPayload;
            previousFree = false;
        } else if (b->state == kBlockFree) {
            if (!isHeaderCommitted(b, kFreeHeaderSize))
                return "a free header lies on an uncommitted page";
            if (previousFree)
                return "two free blocks touch";
            bool indexed = false;
            // The block names the leaf it is filed in, so only that leaf is searched.
            const IndexNode* leaf = b->leaf;
            for (uint32_t i = 0; leaf != nullptr && i < leaf->count; ++i)
                indexed = indexed || leaf->items[i] == b;
            if (!indexed)
                return "a free block is missing from the index";
            const auto offset = static_cast<uint32_t>(start - base);
            // The same arithmetic as in decommitFreeInterior; the two must change together.
            const uint32_t first = (offset + kFreeHeaderSize) / pageSize_ + 1;
            const uint32_t endPage = (offset + kFreeHeaderSize + b->freePayload) / pageSize_;
            for (uint32_t page = first; page < endPage; ++page) {
                if (isPageCommitted(page))
                    return "a page wholly inside free space is committed";
            }
            bytes = kFreeHeaderSize + b->freePayload;
            previousFree = true;
            ++freeCount;
        } else {
            return "a block has neither used nor free state";
        }
        if (bytes > reservedSize_ - static_cast<uint32_t>(start - base))
            return "a block runs past the range";
        expected = start + bytes;
        previous = b;
        ++count;
    }
    if (expected != base + reservedSize_)
        return "blocks do not cover the range";
    if (previous != blocks_.tail || count != blocks_.count)
        return "block list ends or count are wrong";
    if (const char* problem = index_.checkStructure())
        return problem;
    // Each free block was found in the index above, so equal counts mean that it holds no others.
    if (index_.size() != freeCount)
        return "the index holds other than the free blocks";
    // Recounts the bitmap from scratch to catch a commit or decommit that changed bits and counter
    // differently.
    int32_t bits = 0;
    for (uint32_t page = 0; page < pageCount(); ++page)
        bits += isPageCommitted(page) ? 1 : 0;
    if (bits != commitMap_.committedPages)
        return "committed page count differs from the bitmap";
    return nullptr;
}

uint32_t PageArena::freeBlockCountForTesting() const {
    ScopedLock guard(lock_);
    return index_.size();
}

uint32_t PageArena::blockCountForTesting() const {
    ScopedLock guard(lock_);
    return static_cast<uint32_t>(blocks_.count);
}

// ---- the process-wide arena -----------------------------------------------------

PageArena* PageArena::createProcessArenasForTesting(bool dllMode) {
    // The chain is not stored in g_processArena, so the caller owns it and hands it back through
    // destroyProcessArenasForTesting.
    return buildProcessArenas(dllMode);
}

void PageArena::destroyProcessArenasForTesting(PageArena* first) noexcept { destroyChain(first); }

PageArena* pageArena() {
    PageArena* arena = g_processArena;
    if (arena != nullptr)
        return arena;
    // Built during single-threaded start-up; the exchange only makes a
    // racing first use harmless.
    PageArena* fresh = buildProcessArenas(isDllMode());
    // Only the first thread to swap out the null installs its chain. A loser destroys its own and
    // returns the winner's, so all callers get the same arena.
    void* won = ::InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&g_processArena), fresh, nullptr);
    if (won != nullptr) {
        destroyChain(fresh);
        return static_cast<PageArena*>(won);
    }
    return fresh;
}

// Null until pageArena has built the arena; unlike that function it never builds one.
PageArena* existingPageArena() noexcept { return g_processArena; }

}  // namespace sk
