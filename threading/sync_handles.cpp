#include "threading/sync_handles.h"

#include "base/error_codes.h"
#include "memory/allocator.h"
#include "win/critical_section.h"

#include <atomic>
#include <cstring>

namespace sk {
namespace {

constinit SiteTag g_tableTag("SyncTable");
constinit SiteTag g_lockTag("SyncLock");

// Used until bindSyncTable names the framework context's table.
SyncTable g_ownTable{};
uint32_t g_ownFlags = 0;

SyncTable* g_table = &g_ownTable;
uint32_t* g_flags = &g_ownFlags;

// Arrays replaced by a growth while other threads may still be reading them.
// Guarded by the table lock; released by destroyAllSync.
struct RetiredArray {
    RetiredArray* next;
    SyncEntry* entries;
};
RetiredArray* g_retired = nullptr;

void* allocateArray(uint32_t bytes) { return allocate(bytes, nullptr, g_tableTag.get(), true); }
// Used for the entry array alone; lock objects and retired-array nodes call allocate directly, so
// a replacement makes only table growth fail.
SyncArrayAllocate g_allocateArray = allocateArray;

// Lookups run without the table lock while another thread may create,
// destroy or grow, so the shared words are read and written atomically:
// an entry's object is stored before its kind, and a new array before the
// capacity that covers it.
int32_t loadKind(const SyncEntry& entry) {
    return std::atomic_ref<const int32_t>(entry.kind).load(std::memory_order_acquire);
}
void storeKind(SyncEntry& entry, SyncKind kind) {
    std::atomic_ref<int32_t>(entry.kind).store(static_cast<int32_t>(kind), std::memory_order_release);
}
uint32_t loadCapacity(const SyncTable& table) {
    return std::atomic_ref<const uint32_t>(table.capacity).load(std::memory_order_acquire);
}
SyncEntry* loadEntries(const SyncTable& table) {
    return std::atomic_ref<SyncEntry* const>(table.entries).load(std::memory_order_acquire);
}

// The table lock while the multithreaded flag is set and the lock exists;
// null (run unlocked) before.
CRITICAL_SECTION* tableLock(SyncTable& table) noexcept {
    return isMultithreaded() && table.lockCreated ? &table.lock : nullptr;
}

// A copy of one live entry; kind Free when the handle is not valid.
struct Found {
    SyncKind kind;
    void* object;
};

// The result is a snapshot and gives no hold on the object. Callers must not destroy a handle
// while another thread is still using it.
Found find(SyncHandle handle) {
    const SyncTable& table = *g_table;
    // Capacity is read before the array, the reverse of the order in which a growth stores them,
    // so the array seen covers at least this capacity. Read the other way round, an old array
    // could be paired with a new capacity and indexed past its end.
    const uint32_t capacity = loadCapacity(table);
    // Index 0 is never handed out, which lets 0 mean failure in create. Negative handles are
    // refused before the unsigned cast.
    if (handle <= 0 || static_cast<uint32_t>(handle) >= capacity)
        return {SyncKind::kFree, nullptr};
    const SyncEntry& entry = loadEntries(table)[handle];
    const int32_t kind = loadKind(entry);
    if (kind == 0)
        return {SyncKind::kFree, nullptr};
    return {static_cast<SyncKind>(kind), entry.object};
}

// find, setting kErrorInvalidArgument when the handle is not valid.
Found findValid(SyncHandle handle) {
    Found found = find(handle);
    if (found.kind == SyncKind::kFree)
        ::SetLastError(kErrorInvalidArgument);
    return found;
}

// A free entry's index, growing the table when none is free; 0 with
// kErrorOutOfMemory when it cannot grow. Under the table guard.
SyncHandle findFreeEntry(SyncTable& table) {
    // The 1 stands for the unused entry 0. With capacity 8 and 6 live entries, 7 < 8 and the scan
    // finds the one free index; with 7 live, 8 < 8 fails and the table grows. An empty table of
    // capacity 0 grows at once.
    if (static_cast<uint32_t>(table.liveCount) + 1 < table.capacity) {
        for (uint32_t i = 1; i < table.capacity; ++i)
            if (loadKind(table.entries[i]) == 0)
                return static_cast<SyncHandle>(i);
    }
    // The handle must stay a positive int32 and the array's size a uint32.
    constexpr uint32_t kMaxCapacity = 0x10000000;
    const uint32_t oldCapacity = table.capacity;
    if (oldCapacity >= kMaxCapacity) {
        ::SetLastError(kErrorOutOfMemory);
        return 0;
    }
    const uint32_t newCapacity = oldCapacity + kSyncTableStep;
    auto* grown = static_cast<SyncEntry*>(g_allocateArray(newCapacity * sizeof(SyncEntry)));
    if (grown == nullptr) {
        ::SetLastError(kErrorOutOfMemory);
        return 0;
    }
    SyncEntry* old = table.entries;
    if (old != nullptr)
        std::memcpy(grown, old, oldCapacity * sizeof(SyncEntry));
    // Zero is the free kind, so the added entries are available as soon as the new capacity is
    // published.
    std::memset(grown + oldCapacity, 0, kSyncTableStep * sizeof(SyncEntry));
    std::atomic_ref<SyncEntry*>(table.entries).store(grown, std::memory_order_release);
    std::atomic_ref<uint32_t>(table.capacity).store(newCapacity, std::memory_order_release);
    if (old != nullptr) {
        if (isMultithreaded()) {
            // Another thread may have read the old pointer and not yet its entry.
            auto* node = static_cast<RetiredArray*>(
                allocate(sizeof(RetiredArray), nullptr, g_tableTag.get(), true));
            *node = {g_retired, old};
            g_retired = node;
        } else {
            releaseBlock(old);
        }
    }
    // The scan was skipped or found nothing, so the first added index is free: growing from
    // capacity 8 answers 8. The first growth answers 1 to step over entry 0.
    return oldCapacity == 0 ? 1 : static_cast<SyncHandle>(oldCapacity);
}

// Makes the object of one kind; null with the last error set on failure.
using MakeObject = void* (*)(int32_t a, int32_t b);

SyncHandle create(SyncKind kind, MakeObject make, int32_t a, int32_t b) {
    SyncTable& table = *g_table;
    ScopedOptionalLock guard(tableLock(table));
    const SyncHandle handle = findFreeEntry(table);
    if (handle == 0)
        return 0;
    void* object = make(a, b);
    if (object == nullptr)
        return 0;
    SyncEntry& entry = table.entries[handle];
    entry.object = object;
    storeKind(entry, kind);
    ++table.liveCount;
    return handle;
}

void destroyObject(SyncKind kind, void* object) {
    if (kind == SyncKind::kLock) {
        auto* section = static_cast<CRITICAL_SECTION*>(object);
        ::DeleteCriticalSection(section);
        releaseBlock(section);
    } else {
        ::CloseHandle(static_cast<HANDLE>(object));
    }
}

// Read without entering the section. That is enough for this question, since only the calling
// thread can put its own id there or take it away.
bool heldByCaller(CRITICAL_SECTION* section) {
    // The section records its owner's thread id while it is entered.
    return section->RecursionCount > 0 &&
           reinterpret_cast<uintptr_t>(section->OwningThread) == ::GetCurrentThreadId();
}

}  // namespace

// ---- the table itself ---------------------------------------------------------

void bindSyncTable(SyncTable* table, uint32_t* flags) noexcept {
    // Only the pointers change; no entries move. Handles from the earlier table are looked up in
    // the new one from here on, and the pointers are plain variables, so bind before other threads
    // use handles.
    g_table = table != nullptr ? table : &g_ownTable;
    g_flags = flags != nullptr ? flags : &g_ownFlags;
}

SyncTable* currentSyncTable() noexcept { return g_table; }

void createSyncTableLock() noexcept {
    if (g_table->lockCreated)
        return;
    ::InitializeCriticalSection(&g_table->lock);
    // TableGuard tests this, so it is set only once the section is initialised.
    g_table->lockCreated = 1;
}

void deleteSyncTableLock() noexcept {
    if (!g_table->lockCreated)
        return;
    ::DeleteCriticalSection(&g_table->lock);
    // From here TableGuard takes no lock, even if the multithreaded flag is still set.
    g_table->lockCreated = 0;
}

// Takes no guard and frees retired arrays that a lookup might be reading, so no other thread may
// be using the table. The table lock itself is kept, and with capacity back at 0 a later create
// starts from an empty table.
void destroyAllSync() noexcept {
    SyncTable& table = *g_table;
    for (uint32_t i = 1; i < table.capacity; ++i) {
        SyncEntry& entry = table.entries[i];
        const auto kind = static_cast<SyncKind>(entry.kind);
        if (kind == SyncKind::kFree)
            continue;
        destroyObject(kind, entry.object);
        entry = {0, nullptr};
    }
    releaseBlock(table.entries);
    table.entries = nullptr;
    table.capacity = 0;
    table.liveCount = 0;
    while (g_retired != nullptr) {
        RetiredArray* node = g_retired;
        g_retired = node->next;
        releaseBlock(node->entries);
        releaseBlock(node);
    }
}

// When switching on, the lock is created before the flag is raised, so a guard that sees the flag
// finds a lock to enter. Switching off only clears the flag and leaves the lock for later. The
// other bits of the shared flags word are untouched.
void setMultithreaded(bool on) noexcept {
    if (on)
        createSyncTableLock();
    std::atomic_ref<uint32_t> flags(*g_flags);
    if (on)
        flags.fetch_or(kMultithreadedFlag);
    else
        flags.fetch_and(~kMultithreadedFlag);
}

bool isMultithreaded() noexcept {
    return (std::atomic_ref<uint32_t>(*g_flags).load(std::memory_order_acquire) &
            kMultithreadedFlag) != 0;
}

// ---- creation and destruction ----------------------------------------------------

SyncHandle createLock() noexcept {
    // The lambdas passed to create capture nothing, as conversion to the plain MakeObject pointer
    // requires; creation arguments therefore travel through a and b, both unused here.
    return create(SyncKind::kLock, [](int32_t, int32_t) -> void* {
        auto* section = static_cast<CRITICAL_SECTION*>(
            allocate(sizeof(CRITICAL_SECTION), nullptr, g_lockTag.get(), true));
        ::InitializeCriticalSection(section);
        return section;
    }, 0, 0);
}

// The system checks the counts: an initial count of 3 with a maximum of 2 makes CreateSemaphoreA
// fail, and the answer is 0 with its last error.
SyncHandle createSemaphore(int32_t initialCount, int32_t maximumCount) noexcept {
    return create(SyncKind::kSemaphore, [](int32_t initial, int32_t maximum) -> void* {
        return ::CreateSemaphoreA(nullptr, initial, maximum, nullptr);
    }, initialCount, maximumCount);
}

// The mutex is made on the calling thread, so a non-zero initiallyOwned makes the caller its
// owner.
SyncHandle createMutex(int32_t initiallyOwned) noexcept {
    return create(SyncKind::kMutex, [](int32_t owned, int32_t) -> void* {
        return ::CreateMutexA(nullptr, owned != 0, nullptr);
    }, initiallyOwned, 0);
}

SyncHandle createEvent(int32_t manualReset, int32_t initiallySignalled) noexcept {
    return create(SyncKind::kEvent, [](int32_t manual, int32_t signalled) -> void* {
        return ::CreateEventA(nullptr, manual != 0, signalled != 0, nullptr);
    }, manualReset, initiallySignalled);
}

void destroySync(SyncHandle handle) noexcept {
    SyncTable& table = *g_table;
    // Held so that a growth in another thread cannot copy the entry while it
    // is being freed and bring it back to life in the new array.
    ScopedOptionalLock guard(tableLock(table));
    const Found found = findValid(handle);
    if (found.kind == SyncKind::kFree)
        return;
    SyncEntry& entry = table.entries[handle];
    storeKind(entry, SyncKind::kFree);
    entry.object = nullptr;
    --table.liveCount;
    destroyObject(found.kind, found.object);
}

// ---- queries ---------------------------------------------------------------------------

void* syncObject(SyncHandle handle) noexcept { return findValid(handle).object; }

// Uses find, so asking about an invalid handle leaves the last error alone, unlike syncObject.
SyncKind syncKind(SyncHandle handle) noexcept { return find(handle).kind; }

// ---- waits and releases --------------------------------------------------------------

int32_t waitSync(SyncHandle handle, uint32_t timeoutMs) noexcept {
    const Found found = findValid(handle);
    switch (found.kind) {
    case SyncKind::kFree:
        return kWaitInvalid;
    case SyncKind::kLock: {
        auto* section = static_cast<CRITICAL_SECTION*>(found.object);
        // A critical section has no timed entry: 0 tries once, and any other timeout waits without
        // limit.
        if (timeoutMs == 0)
            return ::TryEnterCriticalSection(section) ? 0 : kWaitTimeout;
        ::EnterCriticalSection(section);
        return 0;
    }
    default:
        // The system's wait code passes through as a signed value: WAIT_FAILED becomes -1, and an
        // abandoned mutex answers 128.
        return static_cast<int32_t>(::WaitForSingleObject(static_cast<HANDLE>(found.object), timeoutMs));
    }
}

int32_t waitSyncMany(uint32_t count, const SyncHandle* handles, int32_t waitAll,
                     uint32_t timeoutMs) noexcept {
    if (count == 0 || handles == nullptr) {
        ::SetLastError(kErrorInvalidArgument);
        return kWaitInvalid;
    }
    // Everything is checked before anything is entered, so a refusal leaves
    // no lock held. The locks are kept in order for entering and roll-back.
    HANDLE kernel[kMaxWaitObjects];
    uint32_t kernelCount = 0;
    CRITICAL_SECTION* localLocks[kMaxWaitObjects];
    CRITICAL_SECTION** locks = localLocks;
    uint32_t lockCount = 0;
    uint32_t lockRoom = kMaxWaitObjects;
    // Frees a heap-allocated lock list on whichever return is taken. It keeps its own copy of the
    // pointer, so code that replaces locks must update cleanup.locks as well.
    struct Cleanup {
        CRITICAL_SECTION** locks;
        CRITICAL_SECTION** local;
        ~Cleanup() {
            if (locks != local)
                releaseBlock(locks);
        }
    } cleanup{locks, localLocks};
    for (uint32_t i = 0; i < count; ++i) {
        // A negative handle turns into a large unsigned value and is refused here. A handle within
        // capacity whose entry is free is passed over below instead, without an error.
        if (static_cast<uint32_t>(handles[i]) >= loadCapacity(*g_table)) {
            ::SetLastError(kErrorInvalidArgument);
            return kWaitInvalid;
        }
        const Found found = find(handles[i]);
        if (found.kind == SyncKind::kFree)
            continue;
        if (found.kind == SyncKind::kLock) {
            if (lockCount == lockRoom) {
                // More locks than the stack list holds: room for all of them.
                auto* more = static_cast<CRITICAL_SECTION**>(
                    allocate(count * sizeof(CRITICAL_SECTION*), nullptr, g_tableTag.get(), false));
                std::memcpy(more, locks, lockCount * sizeof(CRITICAL_SECTION*));
                locks = cleanup.locks = more;
                // There can be no more locks than handles, so this enlargement happens at most
                // once.
                lockRoom = count;
            }
            locks[lockCount++] = static_cast<CRITICAL_SECTION*>(found.object);
            continue;
        }
        // The limit applies to kernel objects alone; locks do not count towards it.
        if (kernelCount == kMaxWaitObjects) {
            ::SetLastError(kErrorInvalidArgument);
            return kWaitInvalid;
        }
        kernel[kernelCount++] = static_cast<HANDLE>(found.object);
    }

    uint32_t enteredCount = 0;
    auto leaveEntered = [&] {
        while (enteredCount > 0)
            ::LeaveCriticalSection(locks[--enteredCount]);
    };
    // enteredCount is both the loop index and the number of locks held. If the try at index 2
    // fails, leaveEntered leaves 1, then 0. A lock listed twice is entered twice, since critical
    // sections are recursive.
    for (; enteredCount < lockCount; ++enteredCount) {
        CRITICAL_SECTION* section = locks[enteredCount];
        // A non-zero timeout bounds only the kernel wait below; each lock is waited for without
        // limit.
        if (timeoutMs != 0) {
            ::EnterCriticalSection(section);
        } else if (!::TryEnterCriticalSection(section)) {
            leaveEntered();
            return kWaitTimeout;
        }
    }
    if (kernelCount == 0)
        return 0;

    // An index in the answer counts kernel objects only. For a lock followed by two events with
    // waitAll 0, the second event answers 1, although it is at position 2 in handles.
    const DWORD answer = ::WaitForMultipleObjects(kernelCount, kernel, waitAll != 0, timeoutMs);
    if (answer == WAIT_TIMEOUT || answer == WAIT_FAILED) {
        // Saved first because leaving the locks may change it. On any other answer the locks stay
        // entered, and the caller has to release them.
        const DWORD error = ::GetLastError();
        leaveEntered();
        ::SetLastError(error);
    }
    return static_cast<int32_t>(answer);
}

// amount matters only for semaphores and events, and previousCount is passed on only for a
// semaphore.
int32_t releaseSync(SyncHandle handle, int32_t amount, LONG* previousCount) noexcept {
    const Found found = findValid(handle);
    switch (found.kind) {
    case SyncKind::kFree:
        return 0;
    case SyncKind::kLock: {
        auto* section = static_cast<CRITICAL_SECTION*>(found.object);
        if (!heldByCaller(section)) {
            ::SetLastError(kErrorNotAvailable);
            return 0;
        }
        ::LeaveCriticalSection(section);
        return 1;
    }
    case SyncKind::kSemaphore:
        if (amount <= 0) {
            ::SetLastError(kErrorInvalidArgument);
            return 0;
        }
        return ::ReleaseSemaphore(static_cast<HANDLE>(found.object), amount, previousCount);
    case SyncKind::kMutex:
        return ::ReleaseMutex(static_cast<HANDLE>(found.object));
    case SyncKind::kEvent:
        // The sign selects the action: 1 sets the event, -1 resets it, and 0 does nothing but
        // still answers 1.
        if (amount > 0)
            return ::SetEvent(static_cast<HANDLE>(found.object));
        if (amount < 0)
            return ::ResetEvent(static_cast<HANDLE>(found.object));
        return 1;
    }
    ::SetLastError(kErrorInvalidArgument);
    return 0;
}

namespace {

HANDLE eventObject(SyncHandle handle) {
    const Found found = find(handle);
    // One test covers both an invalid handle, which find reports as kFree, and a handle of another
    // kind.
    if (found.kind != SyncKind::kEvent) {
        ::SetLastError(kErrorInvalidArgument);
        return nullptr;
    }
    return static_cast<HANDLE>(found.object);
}

}  // namespace

int32_t setEvent(SyncHandle handle) noexcept {
    HANDLE event = eventObject(handle);
    return event != nullptr ? ::SetEvent(event) : 0;
}

int32_t resetEvent(SyncHandle handle) noexcept {
    HANDLE event = eventObject(handle);
    return event != nullptr ? ::ResetEvent(event) : 0;
}

int32_t pulseEvent(SyncHandle handle) noexcept {
    HANDLE event = eventObject(handle);
    return event != nullptr ? ::PulseEvent(event) : 0;
}

// ---- testing ---------------------------------------------------------------------------

SyncArrayAllocate setSyncArrayAllocateForTesting(SyncArrayAllocate function) noexcept {
    SyncArrayAllocate previous = g_allocateArray;
    // Null brings back the default, so passing the returned pointer or null ends a test's
    // replacement.
    g_allocateArray = function != nullptr ? function : allocateArray;
    return previous;
}

}  // namespace sk
