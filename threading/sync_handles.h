// Synchronisation objects behind small integer handles.
//
// A SyncHandle names a lock (an in-process critical section), a semaphore, a
// mutex or an event held in one process-wide table, so that modules sharing
// the framework's context share the objects too, and so that waits and
// releases work the same way whatever the kind. The table grows in steps of
// 64 entries and never shrinks; entry 0 is never used, so 0 means "none".
//
// Errors are status-style, never exceptions: every failing operation sets
// the calling thread's last error (SetLastError) to a code of
// base/error_codes.h and answers 0 (or -1 for waits). An operation on a
// handle that is 0, beyond the table or free sets kErrorInvalidArgument.
//
// Threads: any thread may wait on, release, create and destroy handles. The
// table lock is held only while an entry is created or destroyed, and only
// once the multithreaded flag is set; set it (setMultithreaded) before a
// second thread may create or destroy handles. Waits and releases never take
// the table lock, so a thread blocked in waitSync never blocks creation, and
// a growing table keeps its previous arrays readable until
// destroyAllSync, so a lookup racing a growth never reads released memory.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// 0 is never a valid handle and is the failure answer of every create.
using SyncHandle = int32_t;

enum class SyncKind : int32_t {
    kFree = 0,
    kLock = 1,       // object: CRITICAL_SECTION* from the Allocator
    kSemaphore = 2,  // object: HANDLE from CreateSemaphoreA
    kMutex = 3,      // object: HANDLE from CreateMutexA
    kEvent = 4,      // object: HANDLE from CreateEventA
};

struct SyncEntry {
    int32_t kind;  // a SyncKind
    void* object;  // null while free
};
static_assert(sizeof(SyncEntry) == 8, "handle-table entries are shared between modules");

// The table as it sits in the shared framework context (offsets 64 to 103
// there). Modules built on the framework read it directly, so the layout is
// fixed.
struct SyncTable {
    CRITICAL_SECTION lock;  // guards creation, destruction and growth
    uint8_t lockCreated;    // lock was initialised (start-up, or setMultithreaded)
    uint8_t reserved[3];
    SyncEntry* entries;     // `capacity` entries from the Allocator; null while empty
    uint32_t capacity;      // a multiple of 64
    int32_t liveCount;      // entries whose kind is not Free
};
static_assert(sizeof(CRITICAL_SECTION) == 24, "the table lock is a 24-byte critical section");
static_assert(offsetof(SyncTable, lockCreated) == 24, "handle-table layout is shared between modules");
static_assert(offsetof(SyncTable, entries) == 28, "handle-table layout is shared between modules");
static_assert(offsetof(SyncTable, capacity) == 32, "handle-table layout is shared between modules");
static_assert(offsetof(SyncTable, liveCount) == 36, "handle-table layout is shared between modules");
static_assert(sizeof(SyncTable) == 40, "handle-table layout is shared between modules");

// Bit of the context's flags word that holds the multithreaded flag.
constexpr uint32_t kMultithreadedFlag = 0x4;
// Entries added by each growth.
constexpr uint32_t kSyncTableStep = 64;
// Kernel objects one waitSyncMany can wait on (MAXIMUM_WAIT_OBJECTS).
constexpr uint32_t kMaxWaitObjects = 64;
// waitSync/waitSyncMany answer for an invalid handle or argument.
constexpr int32_t kWaitInvalid = -1;
// waitSync/waitSyncMany answer when the time-out passed (WAIT_TIMEOUT).
constexpr int32_t kWaitTimeout = 258;
// Time-out that never passes.
constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;

// ---- the table itself ---------------------------------------------------

// Makes `table` and the flags word `flags` (the multithreaded flag is
// kMultithreadedFlag in it) the ones every operation below uses. Until this
// is called a module-own empty table and flags word are used. Call it only
// while no other thread uses handles (framework start-up, tests). Null
// arguments select the module-own table and flags again.
void bindSyncTable(SyncTable* table, uint32_t* flags) noexcept;
// The table in use.
SyncTable* currentSyncTable() noexcept;

// Initialises the table lock when it is not yet created (framework
// start-up). Single-threaded.
void createSyncTableLock() noexcept;
// Deletes the table lock when created. Single-threaded.
void deleteSyncTableLock() noexcept;
// Destroys every live entry (locks deleted and their memory released, other
// objects closed), releases the entry array and every array kept from
// earlier growths, and resets capacity and count to 0. Framework shut-down;
// no other thread may use handles meanwhile.
void destroyAllSync() noexcept;

// Sets or clears the multithreaded flag. Setting it creates the table lock
// when start-up has not, so it is safe before the framework starts; set it
// before the second thread that uses handles starts.
void setMultithreaded(bool on) noexcept;
bool isMultithreaded() noexcept;

// ---- creation and destruction ---------------------------------------------
// Each create answers the new handle, or 0 with the last error set:
// kErrorOutOfMemory when the table cannot grow; the system's own error when
// the object cannot be created (the entry then stays free). Objects are
// unnamed, with default security.

[[nodiscard]] SyncHandle createLock() noexcept;
[[nodiscard]] SyncHandle createSemaphore(int32_t initialCount, int32_t maximumCount) noexcept;
[[nodiscard]] SyncHandle createMutex(int32_t initiallyOwned) noexcept;
[[nodiscard]] SyncHandle createEvent(int32_t manualReset, int32_t initiallySignalled) noexcept;

// Destroys the object and frees the entry, whose handle may be given out
// again. An invalid handle only sets kErrorInvalidArgument. The caller must
// make sure no thread still waits on or holds the object.
void destroySync(SyncHandle handle) noexcept;

// ---- queries ----------------------------------------------------------------

// The entry's CRITICAL_SECTION* (locks) or system HANDLE (other kinds);
// null, with kErrorInvalidArgument, when the handle is invalid.
void* syncObject(SyncHandle handle) noexcept;
// The kind of a valid handle; Free (and no last-error change) otherwise.
SyncKind syncKind(SyncHandle handle) noexcept;

// ---- waits and releases ---------------------------------------------------------

// Waits for one object. Lock: a time-out of 0 tries to enter (0 entered, 258
// held by another thread); any other time-out enters and waits without
// limit, as a critical section cannot time out. Other kinds: the answer of
// WaitForSingleObject (0, 258, WAIT_ABANDONED 0x80, WAIT_FAILED -1 with the
// system's last error). -1 with kErrorInvalidArgument for an invalid handle.
[[nodiscard]] int32_t waitSync(SyncHandle handle, uint32_t timeoutMs) noexcept;

// Waits for several objects. Handle 0 and free entries are skipped. Locks are
// entered before the kernel objects are waited on: with a non-zero time-out
// they are entered (without limit), with time-out 0 they are tried. The
// kernel objects (at most 64) are waited on together with
// WaitForMultipleObjects(waitAll, timeout); an answer WAIT_OBJECT_0 + i or
// WAIT_ABANDONED_0 + i counts only the kernel objects, in the order given.
// With no kernel object the answer is 0, or 258 when a lock could not be
// entered.
// Whenever the answer is not a success (258, -1), no lock of the list is
// left entered by this call and, when a lock could not be tried, no kernel
// object was waited on: a failed wait acquires nothing.
// -1 with kErrorInvalidArgument: count 0, a null array, a handle beyond the
// table, or more than 64 kernel objects; nothing is entered then.
[[nodiscard]] int32_t waitSyncMany(uint32_t count, const SyncHandle* handles, int32_t waitAll,
                                   uint32_t timeoutMs) noexcept;

// Releases an object; non-zero on success.
// - lock: leaves it; 0 with kErrorNotAvailable when the calling thread does
//   not hold it (leaving a critical section one does not hold corrupts it);
// - semaphore: amount > 0 is ReleaseSemaphore(amount, previousCount); amount
//   <= 0 answers 0 with kErrorInvalidArgument; `previousCount` may be null;
// - mutex: ReleaseMutex;
// - event: amount > 0 sets it, amount < 0 resets it, 0 changes nothing (1);
// - invalid handle: 0 with kErrorInvalidArgument.
// A failing system call answers 0 with the system's last error.
[[nodiscard]] int32_t releaseSync(SyncHandle handle, int32_t amount, LONG* previousCount) noexcept;

// SetEvent / ResetEvent / PulseEvent on an event handle; their answer. 0 with
// kErrorInvalidArgument when the handle is invalid or not an event.
int32_t setEvent(SyncHandle handle) noexcept;
int32_t resetEvent(SyncHandle handle) noexcept;
int32_t pulseEvent(SyncHandle handle) noexcept;

// ---- testing --------------------------------------------------------------------

// The source of the table's entry arrays; tests replace it to make growth
// fail (answer null). Answers the previous function.
using SyncArrayAllocate = void* (*)(uint32_t bytes);
SyncArrayAllocate setSyncArrayAllocateForTesting(SyncArrayAllocate function) noexcept;

}  // namespace sk
