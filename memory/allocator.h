// The process-wide allocator: block owners, heaps, allocation tags and the
// entry points every part of the system allocates through.
//
// Every block handed out at address B carries a pointer to its BlockOwner in
// the 32-bit word at B - 4. A release reads that word and hands the block
// back to the owner, so blocks of different heaps mix freely and the default
// heap can change while the process runs. Heaps never hand out null: when
// memory is exhausted they retry and then stop the process
// (fatalOutOfMemory).
//
// Threads: the entry points may be called from any thread once the
// Allocator exists. Creation on first use and initMemory/shutdownMemory are
// meant for single-threaded start-up and shut-down.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sk {

class AllocationTag;

// Flags passed to BlockOwner::allocate. No heap depends on them: every block
// is returned zero-filled.
constexpr uint32_t kAllocZeroFill = 0x100;
constexpr uint32_t kAllocHeapObject = 0x40;

// Whatever owns blocks: a heap, or a part of one (a slab). The virtual
// operations and their order are shared by every module built on the
// framework.
class BlockOwner {
public:
    // A block of at least `size` zero-filled bytes, or null from an owner
    // that is not a heap. `file`/`line` are for diagnostics and may be
    // null/0; `tag` may be null.
    virtual void* allocate(uint32_t size, uint32_t flags, const char* file, int32_t line,
                           AllocationTag* tag) = 0;
    // Takes back the block whose owner word is at `headerWord` (B - 4).
    virtual void release(void* headerWord) = 0;
    // Usable size in bytes of the block at B.
    virtual uint32_t blockSize(const void* block) = 0;
    // Writes the owner's statistics through memoryReport.
    virtual void report() = 0;

protected:
    ~BlockOwner() = default;  // owners are destroyed by whoever made them
};

// A heap is a block owner that serves allocations.
using Heap = BlockOwner;

// A named category of allocations, obtained by name through the
// allocator's tag resolver. Tags live for the whole process.
class AllocationTag {
public:
    AllocationTag(AllocationTag* parent, const char* name, size_t nameLength) noexcept;

    virtual const char* tagName() const noexcept { return name_; }
    int32_t attribute() const noexcept { return attribute_; }
    AllocationTag* parent() const noexcept { return parent_; }

    static constexpr size_t kMaxNameLength = 255;

private:
    int32_t attribute_;      // copied from the parent when made
    AllocationTag* parent_;  // null for a top-level tag
    char name_[kMaxNameLength + 1];

    friend struct AllocationTagLayout;
};

struct AllocationTagLayout {
    static_assert(offsetof(AllocationTag, attribute_) == 4 && offsetof(AllocationTag, parent_) == 8 &&
                      offsetof(AllocationTag, name_) == 12 && sizeof(AllocationTag) == 12 + 256,
                  "AllocationTag: virtual table, attribute, parent, 256-byte name");
};

// Resolves (name, parent, template mode) to a tag; may answer null.
using TagResolver = AllocationTag* (*)(const char* name, AllocationTag* parent,
                                       uint8_t templateMode);
// Receives one zero-terminated report line.
using ReportCallback = void (*)(const char* text);
// Told the byte count of an allocation that failed and is about to be retried.
using LowMemoryCallback = void (*)(uint32_t bytes);

// The process-wide allocator object. Its fields and virtual operations are
// in the order the framework's modules share.
class Allocator {
public:
    // Builds a size-class heap whose slabs and large blocks come from the
    // process-wide page arena; `compact` 1 gives fewer slots per slab.
    virtual Heap* createHeap(uint8_t compact, uint8_t ignored);
    // Gives back every slab of a size-class heap that holds no block in
    // use, then the heap object. Slabs that still hold blocks are kept (and
    // with them the heap object) so those blocks stay valid; they go back
    // when their last block is released. A SystemHeap owns no slabs:
    // destroying it leaves its blocks valid. The flag is unused.
    virtual void destroyHeap(Heap* heap, uint8_t releaseAll);
    // Hands `block` back to its owner when `doRelease` is set. False (and
    // nothing done) after shut-down, for null, when the owner word is null,
    // or when it lies on arena pages that are no longer committed.
    virtual bool release(void* block, uint8_t ignored, uint8_t doRelease);
    // The block's usable size; false and 0 where release would answer false.
    virtual bool tryBlockSize(const void* block, uint32_t* size);
    // tryBlockSize, 0 when it fails.
    virtual uint32_t blockSize(const void* block);
    virtual Heap* defaultHeap();
    virtual TagResolver tagResolver();

    // Entry points that change the fields; the virtual operations read them.
    void setDefaultHeap(Heap* heap) noexcept { defaultHeap_ = heap; }
    void setTagResolver(TagResolver resolver) noexcept { tagResolver_ = resolver; }
    void setCallbacks(ReportCallback report, int32_t userValue) noexcept {
        reportCallback_ = report;
        userValue_ = userValue;
    }
    ReportCallback reportCallback() const noexcept { return reportCallback_; }
    int32_t userValue() const noexcept { return userValue_; }

private:
    friend struct AllocatorLayout;
    TagResolver tagResolver_;         // answers null until start-up
    ReportCallback reportCallback_;   // null: reports are dropped
    int32_t userValue_;               // stored with the callbacks
    Heap* defaultHeap_;               // serves allocations that name no heap
};

// ---- entry points: each creates the Allocator first when it is missing ----

// The process-wide allocator, created on first use.
Allocator& allocator();

// A zero-filled block of `size` bytes from `heap` (null: the default heap).
// Never null: exhaustion ends in fatalOutOfMemory.
void* allocate(uint32_t size, Heap* heap, AllocationTag* tag, bool zeroFill);
// A zero-filled block from the default heap, without a tag.
void* allocateZeroed(uint32_t size);
// A zero-filled block of `size` bytes straight from the SystemHeap, or null
// when it cannot be had: no retry, no out-of-memory stop. For buffers whose
// size a caller outside chose (an entry's content), where running out is
// an answer to give, not the end of the process. Released like any block.
void* tryAllocate(uint32_t size) noexcept;
// Hands a block back to its owner. Null, a block with a null owner word and
// any block after shut-down are ignored (false). Callers pass doRelease 1.
bool releaseBlock(void* block, uint8_t ignored = 0, uint8_t doRelease = 1);
// Usable size of a block; 0 for null or an unowned block.
uint32_t blockSize(const void* block);

// The tag for a call site's fixed name, through the installed resolver:
// null before start-up. templateMode 0 takes the first identifier of
// `name`; non-zero takes the first template argument ("Holder<class Foo *>"
// gives "Foo").
AllocationTag* lookupTag(const char* name, uint8_t templateMode = 0);

// A call site's tag, looked up once start-up has installed the registry
// (null before, and looked up again on the next use). Constant-initialised,
// so it may be a static at any call site.
class SiteTag {
public:
    constexpr explicit SiteTag(const char* name, uint8_t templateMode = 0) noexcept
        : name_(name), templateMode_(templateMode), tag_(nullptr) {}

    AllocationTag* get() noexcept {
        AllocationTag* tag = tag_.load(std::memory_order_relaxed);
        if (tag == nullptr) {
            tag = lookupTag(name_, templateMode_);
            tag_.store(tag, std::memory_order_relaxed);
        }
        return tag;
    }

private:
    const char* name_;
    uint8_t templateMode_;
    std::atomic<AllocationTag*> tag_;  // tags live for the process
};

// Start-up: decides DLL mode from this module's own image, installs the tag
// registry, clears the report callback and makes `createHeap(1)` the
// default heap. A second call does nothing. None of the three arguments
// changes anything; the framework's start passes 16, 8 and 1.
void initMemory(int32_t unused1, int32_t unused2, uint8_t flag);
// Shut-down: destroys the default heap (with `releaseDefault` the page
// arena then reports its use); from then on releases are ignored.
// With `final` the Allocator and SystemHeap are freed; otherwise a fresh
// SystemHeap becomes the default so later allocations still succeed.
void shutdownMemory(bool releaseDefault, bool final);
bool isMemoryActive();
// True when the module holding this code is a DLL (decided by initMemory).
bool isDllMode();

void setMemoryCallbacks(ReportCallback report, int32_t userValue, LowMemoryCallback lowMemory);
void getMemoryCallbacks(ReportCallback* report, int32_t* userValue, LowMemoryCallback* lowMemory);
LowMemoryCallback lowMemoryCallback();

// One line to the ReportCallback (none set: dropped). At most 511
// characters; the report prefix is left off when it would not fit. An
// exception thrown by the callback is swallowed.
void memoryReport(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// The prefix memoryReport puts in front of every line.
extern const char kMemoryReportPrefix[];

// Gives back every empty slab of the default heap; nothing to do while the
// default heap is the SystemHeap.
void trimHeaps();
// Verifies the owner word of every slot in use in bins [firstBin, endBin)
// of the default heap (clamped to bins 0..299). A wrong word is a corrupted
// heap: the slab is recorded (binCheckRecord), reported through
// memoryReport, and the process stops (a debugger break first when one is
// attached). Otherwise answers false.
bool checkBins(int32_t firstBin, int32_t endBin);

// The SystemHeap's current and peak bytes, headers included.
int32_t currentBytes();
int32_t peakBytes();

// The process exit code of an out-of-memory stop (STATUS_NO_MEMORY).
constexpr uint32_t kOutOfMemoryExitCode = 0xC0000017;

// Reports the failed request (the first time only) with the statistics of
// the default heap, the page arena and the SystemHeap, then stops the
// process: a debugger break when a debugger is attached, then the
// out-of-memory hook of memory/stop_hook.h (the crash report), and when
// that returns or none is installed, a message on standard error and exit
// code kOutOfMemoryExitCode.
[[noreturn]] void fatalOutOfMemory(uint32_t bytes);

}  // namespace sk
