// The page arena: one reserved range of address space handed out as
// variable-size blocks, with pages committed only while blocks need them.
//
// An arena reserves its range once. A block is committed page by page when
// it first covers them; pages that lie wholly inside free space are
// decommitted again, so the footprint follows live data while addresses stay
// in one range. Free blocks are found best-fit through a FreeBlockIndex and
// merged with free neighbours on release. What an arena cannot serve goes to
// its fallback arena, and from the end of that chain to the SystemHeap, so a
// request never fails here: exhaustion ends in that heap's retries and
// fatalOutOfMemory.
//
// The process-wide arena (pageArena) serves the size-class heap's slabs and
// large blocks. In DLL mode it is one arena of 1 MiB and requests over
// 64 KiB go straight to the SystemHeap; in executable mode it is 768 MiB
// with a 384 MiB fallback.
//
// Threads: any thread. One lock per arena is held for the whole of
// allocate and release, including the hand-over to the fallback arena or
// the SystemHeap (lock order: arena, its fallback, SystemHeap). The
// size-class heap never calls an arena with a bin lock held.
#pragma once

#include "memory/allocator.h"
#include "memory/free_block_index.h"
#include "win/critical_section.h"

#include <cstddef>
#include <cstdint>

namespace sk {

class PageArena;

// One bit per page of an arena's range, set while the page is committed.
struct CommitMap {
    PageArena* owner;
    uint32_t pageSize;
    char* base;
    int32_t committedPages;
    uint32_t* bits;  // ceil(pages / 32) + 1 words from LocalAlloc(LPTR)
};
static_assert(sizeof(CommitMap) == 20, "CommitMap: owner, page size, base, count, bitmap");

// Every block of an arena's range, free or used, in address order.
struct ArenaBlockList {
    ArenaBlock* head;
    ArenaBlock* tail;
    int32_t count;
};

// Reserved and committed bytes over an arena and its fallbacks.
struct ArenaStatistics {
    uint32_t chainLength;
    uint64_t reserved;
    uint64_t committed;
    uint64_t uncommitted;  // reserved - committed
};

class PageArena final : public Heap {
public:
    // Above this, a DLL-mode arena hands a request to the SystemHeap.
    static constexpr uint32_t kDllModeLargest = 0x10000;
    // The page size at which the range is reserved top-down in one call.
    static constexpr uint32_t kLargePageSize = 0x10000;

    // A new arena of `reserve` bytes in pages of `pageSize` (a power of two,
    // at least 4096) in its own LocalAlloc(LPTR) block. With the large page
    // size the range is reserved top-down in one call; otherwise the
    // largest free region of the address space is searched and the
    // reservation may come out smaller. A range below `minimum`, no range at
    // all or no memory for the bookkeeping ends in fatalOutOfMemory.
    // `dllMode` selects the DLL-mode hand-over of requests over 64 KiB.
    static PageArena* create(uint32_t reserve, uint32_t pageSize, uint32_t minimum, bool dllMode);
    // Releases the range, the bookkeeping and the object. Blocks of the
    // arena must no longer be used; for arenas made with create only (the
    // process-wide arena lives as long as the process).
    static void destroy(PageArena* arena) noexcept;

    // ---- queries -------------------------------------------------------
    const char* base() const noexcept { return commitMap_.base; }
    uint32_t reservedSize() const noexcept { return reservedSize_; }
    uint32_t pageSize() const noexcept { return pageSize_; }
    uint32_t pageCount() const noexcept { return reservedSize_ / pageSize_; }
    int32_t number() const noexcept { return number_; }
    bool dllMode() const noexcept { return dllMode_; }
    PageArena* fallback() const noexcept { return fallback_; }
    int32_t committedPages() const noexcept { return commitMap_.committedPages; }
    bool isPageCommitted(uint32_t page) const noexcept;
    // True when `address` lies in this arena's range.
    bool contains(const void* address) const noexcept;
    ArenaStatistics statistics() const noexcept;

    // ---- Heap ----------------------------------------------------------
    // A zero-filled block of at least `size` bytes (rounded up to a multiple
    // of 8, at least 8): best fit from the free blocks; otherwise from the
    // fallback arena, or from the SystemHeap at the end of the chain (which
    // is also where DLL mode sends requests over 64 KiB).
    void* allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                   AllocationTag* tag) override;
    // Frees the block whose owner word is `headerWord` and merges it with
    // free neighbours. Anything that is not a used block of this arena (a
    // second release, a foreign pointer) is ignored.
    void release(void* headerWord) override;
    // The payload size of a block of this arena.
    uint32_t blockSize(const void* block) override;
    // One line per arena of the chain: reserved, committed and uncommitted
    // KiB.
    void report() override;

    // ---- chain ---------------------------------------------------------
    // Requests this arena cannot serve go to `arena` (null: the SystemHeap).
    void setFallback(PageArena* arena) noexcept { fallback_ = arena; }

    // False when `headerWord` lies in a live arena's range on a page that is
    // not committed: reading it would fault. The Allocator asks before it
    // reads an owner word, so a stale pointer into freed arena space is
    // ignored instead.
    static bool isReadable(const void* headerWord) noexcept;

    // ---- checks and test entry points ------------------------------------
    // Walks the block list under the lock: blocks tile the range, links and
    // states are consistent, no two free blocks touch, the index holds
    // exactly the free blocks, the commit count matches the bitmap and every
    // header lies on committed pages. The first problem found, or null.
    const char* checkConsistencyForTesting() const;
    // Calls visit(offset, state, payload) for every block in address order,
    // under the lock; payload is the used or the free payload size.
    template <typename Visit>
    void forEachBlockForTesting(Visit visit) const {
        ScopedLock guard(lock_);
        for (const ArenaBlock* b = blocks_.head; b != nullptr; b = b->next)
            visit(static_cast<uint32_t>(reinterpret_cast<const char*>(b) - base()), b->state,
                  b->state == kBlockUsed ? b->usedPayload : b->freePayload);
    }
    uint32_t freeBlockCountForTesting() const;
    uint32_t blockCountForTesting() const;
    const FreeBlockIndex& indexForTesting() const noexcept { return index_; }
    // Builds the arenas the process would get in the given mode (see
    // pageArena); destroy them with destroyProcessArenasForTesting.
    static PageArena* createProcessArenasForTesting(bool dllMode);
    static void destroyProcessArenasForTesting(PageArena* first) noexcept;

private:
    friend struct PageArenaLayout;
    PageArena(uint32_t reserve, uint32_t pageSize, uint32_t minimum, bool dllMode);
    ~PageArena();

    char* reserveRange(uint32_t minimum);
    char* searchLargestRegion(uint32_t minimum, int depth);
    // The first run of pages a commit found uncommitted, and how many runs.
    struct FreshPages {
        uint32_t first = 0;
        uint32_t end = 0;
        uint32_t runs = 0;
    };
    void* allocateCore(uint32_t size);
    bool commitPages(uint32_t first, uint32_t last, FreshPages* fresh);
    bool commitSpan(const char* from, const char* to, FreshPages* fresh);
    void zeroPayload(char* data, uint32_t bytes, const FreshPages& fresh) noexcept;
    void decommitPages(uint32_t first, uint32_t last);
    void decommitFreeInterior(const ArenaBlock* block);
    void setPageBit(uint32_t page, bool committed) noexcept;
    bool isUsedBlock(const ArenaBlock* block) const noexcept;
    bool isHeaderCommitted(const void* header, uint32_t bytes) const noexcept;
    void insertAfter(ArenaBlock* block, ArenaBlock* fresh) noexcept;
    void unlink(ArenaBlock* block) noexcept;

    mutable CriticalSection lock_;  // guards everything below; spin count 127
    int32_t number_;                // from the process-wide arena counter
    CommitMap commitMap_;           // which pages are committed
    FreeBlockIndex index_;          // the free blocks by free payload size
    ArenaBlockList blocks_;         // every block in address order
    uint32_t reservedSize_;         // bytes of the range
    uint32_t pageSize_;
    PageArena* fallback_;           // takes what this arena cannot serve
    uint32_t highestCommitted_;     // no page above it was ever committed
    bool dllMode_;                  // requests over 64 KiB go to the SystemHeap
};

// The process-wide arena, built on first use in the mode of isDllMode.
PageArena* pageArena();
// The process-wide arena when it exists, else null (never builds it).
PageArena* existingPageArena() noexcept;

}  // namespace sk
