#include "memory/allocator.h"

#include "memory/page_arena.h"
#include "memory/size_class_heap.h"
#include "memory/stop_hook.h"
#include "memory/system_heap.h"
#include "memory/tag_registry.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace sk {

// The offsets assume 4-byte pointers: five words, the last at 16, make 20 bytes. Adding, removing
// or reordering a field stops the build here.
struct AllocatorLayout {
    static_assert(offsetof(Allocator, tagResolver_) == 4, "Allocator field order is shared");
    static_assert(offsetof(Allocator, reportCallback_) == 8, "Allocator field order is shared");
    static_assert(offsetof(Allocator, userValue_) == 12, "Allocator field order is shared");
    static_assert(offsetof(Allocator, defaultHeap_) == 16, "Allocator field order is shared");
    static_assert(sizeof(Allocator) == 20, "Allocator layout is shared");
};

const char kMemoryReportPrefix[] = "memory: ";

namespace {

// Process-wide memory state. Creation on first use and start-up run while
// the process is single-threaded; the pointers are published with
// interlocked exchanges anyway, so a racing first use cannot leak an
// Allocator or see a half-made one.
Allocator* volatile g_allocator = nullptr;
// Held apart from the default heap, because initMemory replaces the default while systemHeap and
// the byte counters still need this one.
SystemHeap* volatile g_systemHeap = nullptr;
bool g_initialised = false;
// Not the opposite of g_initialised: before the first initMemory both are false, so blocks taken
// that early can still be released.
bool g_shutDown = false;
bool g_dllMode = false;
LowMemoryCallback g_lowMemory = nullptr;
volatile LONG g_outOfMemoryReported = 0;

// Stands in until initMemory installs the real resolver, so lookupTag can call the resolver
// without a null check.
AllocationTag* resolveNothing(const char*, AllocationTag*, uint8_t) { return nullptr; }

[[noreturn]] void stopWithoutMemory(const char* text) {
    // Nothing here may allocate: write straight to the handle.
    ::OutputDebugStringA(text);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        // WriteFile requires this count pointer when no OVERLAPPED is passed, even though the
        // value is not used.
        DWORD written = 0;
        ::WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), kOutOfMemoryExitCode);
    ::ExitProcess(kOutOfMemoryExitCode);  // not reached: tells the compiler so
}

Allocator* createAllocator() {
    // Taken from LocalAlloc because allocate would itself ask for the allocator being made here.
    void* memory = ::LocalAlloc(LPTR, sizeof(Allocator));
    SystemHeap* heap = SystemHeap::create();
    if (memory == nullptr || heap == nullptr)
        stopWithoutMemory("out of memory: the allocator cannot be created\r\n");
    auto* fresh = new (memory) Allocator();
    fresh->setTagResolver(&resolveNothing);
    fresh->setDefaultHeap(heap);

    // Publishes the object only after its resolver and default heap are set. If two threads get
    // here together, one exchange finds null and wins; the other gets the winner's pointer, gives
    // back its own heap and memory, and returns the winner.
    void* won = ::InterlockedCompareExchangePointer(
        reinterpret_cast<void* volatile*>(&g_allocator), fresh, nullptr);
    if (won != nullptr) {
        SystemHeap::destroy(heap);
        ::LocalFree(memory);
        return static_cast<Allocator*>(won);
    }
    g_systemHeap = heap;
    return fresh;
}

// True when the image holding this code is a DLL: its base is the
// allocation base of one of its own code addresses.
bool moduleIsDll() {
    MEMORY_BASIC_INFORMATION info;
    // Each failed check answers false, so an image that cannot be inspected counts as not being a
    // DLL.
    if (::VirtualQuery(reinterpret_cast<const void*>(&moduleIsDll), &info, sizeof info) == 0)
        return false;
    auto* base = static_cast<const unsigned char*>(info.AllocationBase);
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return false;
    // The DOS header stores the offset of the PE header in e_lfanew, so its signature has to be
    // checked before that field is used.
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE)
        return false;
    return (nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

}  // namespace

// A tag inherits its parent's attribute, or 0 without a parent. The name is cut to kMaxNameLength
// bytes, and name_ starts zeroed, so the bytes after a shorter name stay zero.
AllocationTag::AllocationTag(AllocationTag* parent, const char* name, size_t nameLength) noexcept
    : attribute_(parent != nullptr ? parent->attribute_ : 0), parent_(parent), name_{} {
    if (nameLength > kMaxNameLength)
        nameLength = kMaxNameLength;
    std::memcpy(name_, name, nameLength);
}

// ---- Allocator ---------------------------------------------------------------

Heap* Allocator::createHeap(uint8_t compact, uint8_t) {
    // Heaps made here draw on the one shared page arena; the second argument is ignored.
    return SizeClassHeap::create(compact, pageArena());
}

void Allocator::destroyHeap(Heap* heap, uint8_t) {
    // A SystemHeap owns no slabs, and its blocks must stay valid (they are
    // still released through their owner word): nothing to give back.
    if (SizeClassHeap* sizeClassHeap = SizeClassHeap::fromHeap(heap))
        SizeClassHeap::destroy(sizeClassHeap);
}

// Returns true when the block has an owner. With doRelease 0 it only asks that question and leaves
// the block allocated.
bool Allocator::release(void* block, uint8_t, uint8_t doRelease) {
    if (g_shutDown || block == nullptr)
        return false;
    void* headerWord = static_cast<char*>(block) - 4;
    // A stale pointer into arena space whose pages were given back: reading
    // the owner word would fault.
    if (!PageArena::isReadable(headerWord))
        return false;
    // The owner word sits in the 4 bytes before the block, so a block of any heap finds its way
    // back without the caller naming the heap.
    BlockOwner* owner = *static_cast<BlockOwner**>(headerWord);
    if (owner == nullptr)
        return false;
    if (doRelease != 0)
        owner->release(headerWord);
    return true;
}

// size must not be null. It is zeroed first, so a failed call leaves 0 there.
bool Allocator::tryBlockSize(const void* block, uint32_t* size) {
    *size = 0;
    if (g_shutDown || block == nullptr || !PageArena::isReadable(static_cast<const char*>(block) - 4))
        return false;
    BlockOwner* owner = *reinterpret_cast<BlockOwner* const*>(static_cast<const char*>(block) - 4);
    if (owner == nullptr)
        return false;
    *size = owner->blockSize(block);
    return true;
}

// A result of 0 can also mean that the size could not be found; use tryBlockSize to tell the two
// apart.
uint32_t Allocator::blockSize(const void* block) {
    uint32_t size = 0;
    return tryBlockSize(block, &size) ? size : 0;
}

Heap* Allocator::defaultHeap() { return defaultHeap_; }

TagResolver Allocator::tagResolver() { return tagResolver_; }

// ---- entry points --------------------------------------------------------------

Allocator& allocator() {
    Allocator* a = g_allocator;
    return a != nullptr ? *a : *createAllocator();
}

SystemHeap* systemHeap() {
    // Called for its side effect: the first use creates the SystemHeap along with the allocator.
    allocator();
    return g_systemHeap;
}

void* allocate(uint32_t size, Heap* heap, AllocationTag* tag, bool zeroFill) {
    if (heap == nullptr)
        heap = allocator().defaultHeap();
    return heap->allocate(size, zeroFill ? kAllocZeroFill : 0, nullptr, 0, tag);
}

void* allocateZeroed(uint32_t size) { return allocate(size, nullptr, nullptr, true); }

void* tryAllocate(uint32_t size) noexcept {
    SystemHeap* heap = systemHeap();
    return heap != nullptr ? heap->tryAllocate(size) : nullptr;
}

bool releaseBlock(void* block, uint8_t ignored, uint8_t doRelease) {
    if (block == nullptr)
        return false;
    return allocator().release(block, ignored, doRelease);
}

uint32_t blockSize(const void* block) { return allocator().blockSize(block); }

// Does not create the allocator: before its first use the answer is simply null.
AllocationTag* lookupTag(const char* name, uint8_t templateMode) {
    Allocator* a = g_allocator;
    if (a == nullptr)
        return nullptr;
    return a->tagResolver()(name, nullptr, templateMode);
}

// Does nothing on a second call until shutdownMemory has cleared g_initialised. Blocks handed out
// earlier by the SystemHeap stay releasable, since their owner word still names it.
void initMemory(int32_t, int32_t, uint8_t) {
    if (g_initialised)
        return;
    g_dllMode = moduleIsDll();
    g_initialised = true;
    Allocator& a = allocator();
    a.setTagResolver(&resolveRegisteredTag);
    // Clears the report callback but keeps the user value, so callbacks have to be set after
    // initMemory, not before.
    a.setCallbacks(nullptr, a.userValue());
    // Lets release and tryBlockSize work again after an earlier shut-down.
    g_shutDown = false;
    a.setDefaultHeap(a.createHeap(/*compact=*/1, 0));
}

// The default heap is destroyed whatever releaseDefault says, as destroyHeap ignores its second
// argument; the flag only adds the arena report. final decides whether the allocator itself goes
// too.
void shutdownMemory(bool releaseDefault, bool final) {
    Allocator& a = allocator();
    a.destroyHeap(a.defaultHeap(), releaseDefault ? 1 : 0);
    // From here until a new default is set, allocate without an explicit heap has nothing to call.
    a.setDefaultHeap(nullptr);
    if (releaseDefault) {
        if (PageArena* arena = existingPageArena())
            arena->report();
    }
    g_shutDown = true;
    if (final) {
        Allocator* old = g_allocator;
        SystemHeap* heap = g_systemHeap;
        // Cleared before the objects are destroyed, so a call to allocator meanwhile makes a new
        // one instead of reaching the dying one.
        g_allocator = nullptr;
        g_systemHeap = nullptr;
        old->~Allocator();
        ::LocalFree(old);
        SystemHeap::destroy(heap);
    }
    g_initialised = false;
    // In the final case a refers to freed memory by now, so it may be used only inside this
    // branch.
    if (!final) {
        // Blocks of the old SystemHeap may still be referenced: keep it.
        SystemHeap* fresh = SystemHeap::create();
        if (fresh == nullptr)
            stopWithoutMemory("out of memory: no heap after memory shut-down\r\n");
        g_systemHeap = fresh;
        a.setDefaultHeap(fresh);
    }
}

bool isMemoryActive() { return g_initialised && !g_shutDown; }

bool isDllMode() { return g_dllMode; }

// The report callback and user value live in the Allocator and vanish with it on a final
// shut-down; the low-memory callback is a global and survives.
void setMemoryCallbacks(ReportCallback report, int32_t userValue, LowMemoryCallback lowMemory) {
    allocator().setCallbacks(report, userValue);
    g_lowMemory = lowMemory;
}

// Each output pointer may be null when the caller does not want that value.
void getMemoryCallbacks(ReportCallback* report, int32_t* userValue, LowMemoryCallback* lowMemory) {
    Allocator& a = allocator();
    if (report != nullptr)
        *report = a.reportCallback();
    if (userValue != nullptr)
        *userValue = a.userValue();
    if (lowMemory != nullptr)
        *lowMemory = g_lowMemory;
}

LowMemoryCallback lowMemoryCallback() { return g_lowMemory; }

void memoryReport(const char* format, ...) {
    ReportCallback callback = allocator().reportCallback();
    if (callback == nullptr)
        return;
    // Starts empty, so a null format still sends the bare prefix. Longer text is cut to 511
    // characters.
    char text[512] = "";
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    char line[512];
    const size_t prefixLength = sizeof kMemoryReportPrefix - 1;
    const size_t textLength = std::strlen(text);
    const char* out = text;
    // The prefix has 8 characters, so text of up to 503 gets it: 8 + 503 + 1 for the terminator
    // fills the 512 bytes. Longer text is sent without the prefix rather than cut further.
    if (prefixLength + textLength <= 511) {
        std::memcpy(line, kMemoryReportPrefix, prefixLength);
        std::memcpy(line + prefixLength, text, textLength + 1);
        out = line;
    }
    try {
        callback(out);
    } catch (...) {
        // A report must never take its caller down.
    }
}

void trimHeaps() {
    // Only a size-class heap keeps empty slabs; the SystemHeap returns
    // every block to the system as it is released.
    if (SizeClassHeap* heap = SizeClassHeap::fromHeap(allocator().defaultHeap()))
        heap->trim();
}

// Answers false when the default is not a size-class heap or no corrupt slab is found. A hit is
// reported and ends in stopProcess, so true is never returned.
bool checkBins(int32_t firstBin, int32_t endBin) {
    SizeClassHeap* heap = SizeClassHeap::fromHeap(allocator().defaultHeap());
    if (heap == nullptr)
        return false;
    BinCheckRecord& record = binCheckRecord();
    if (!heap->findCorruptSlab(firstBin, endBin, &record))
        return false;
    memoryReport("corrupted slot header in slab %p (%ld slots)", static_cast<void*>(record.slab),
                 static_cast<long>(record.slotsPerSlab));
    for (int32_t i = 0; i < record.slotsPerSlab; ++i) {
        const BinCheckRecord::SlotRecord& slot = record.slots[i];
        // A null header word marks a slot with nothing to list, so only blocks in use are
        // reported.
        if (slot.headerWord != nullptr)
            memoryReport("  slot %ld: block %p in use, header %p", static_cast<long>(i), slot.block,
                         slot.headerWord);
    }
    if (::IsDebuggerPresent())
        ::DebugBreak();
    stopProcess();
}

// Asks the SystemHeap current now, which a non-final shutdownMemory swaps for a new one.
int32_t currentBytes() { return systemHeap()->currentBytes(); }

int32_t peakBytes() { return systemHeap()->peakBytes(); }

void fatalOutOfMemory(uint32_t bytes) {
    // Only the first caller reports. A request that fails during the reporting, or on another
    // thread, skips straight to the stop instead of recursing.
    if (::InterlockedExchange(&g_outOfMemoryReported, 1) == 0) {
        memoryReport("*** out of memory ***");
        memoryReport("the process cannot continue and will stop");
        memoryReport("*** out of memory ***");
        memoryReport("failed request: %lu bytes", static_cast<unsigned long>(bytes));
        Allocator* a = g_allocator;
        for (int i = 0; i < 3 && a != nullptr; ++i) {
            if (Heap* heap = a->defaultHeap())
                heap->report();
            if (PageArena* arena = existingPageArena())
                arena->report();
            if (SystemHeap* heap = g_systemHeap)
                heap->report();
        }
    }
    if (::IsDebuggerPresent())
        ::DebugBreak();
    // The crash handling records the stop (it ends the process); without
    // it, or should it come back, the stop below.
    runOutOfMemoryHook(bytes);
    // Built on the stack, as nothing can be allocated now. With a ten-digit count the text is 90
    // characters, well within the buffer.
    char text[160];
    std::snprintf(text, sizeof text,
                  "fatal: out of memory: a request for %lu bytes could not be met; "
                  "the process stops\r\n",
                  static_cast<unsigned long>(bytes));
    stopWithoutMemory(text);
}

}  // namespace sk
