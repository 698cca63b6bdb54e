// The framework context and the framework's start and end.
//
// FrameworkContext is the framework's process-wide state in one record of
// fixed layout: flags, the starting thread, the handle table of
// threading/sync_handles.h, the diagnostic log record and the error
// services. Each module built on the framework has its own (built when the
// module loads); several modules in one process share one: startFramework
// takes the address of a context pointer the host side owns, the first
// module to start publishes its context there and every later one adopts
// it, so a handle made in one module is usable in all of them.
//
// startFramework prepares memory, checks the caller's interface version,
// sets the process error mode, collects the system information, binds the
// context's handle table, diagnostic log and error services, creates the
// locks, installs the crash handling, registers the exit clean-up (an
// executable only, once per context) and seeds the random generator. Only
// the context's owner (the first module) registers anything with the
// process: in a module that adopts a context, enableLocks (the diagnostic
// log's) and installCrashHandlers find they are not in the initialised
// context and do nothing (faults in its code reach the owner's filter).
// Every module makes its own context's general and handle-table locks, as
// the owner does; an adopter's handles use the owner's table and the
// owner's table lock.
// endFramework (what a DLL calls) stops the module's threads before the
// handle table goes, then releases what start-up prepared.
//
// Threads: start and end run on one thread while no other framework
// thread exists; modules sharing a context start and end one after
// another. The queries may be called from any thread.
#pragma once

#include "base/error_codes.h"
#include "base/error_text.h"
#include "diagnostics/diagnostic_log.h"
#include "threading/sync_handles.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// A version read as one little-endian 64-bit value: byte 7 major, byte 6
// minor, bytes 4-5 the third number, bytes 2-3 the fourth, bytes 0-1
// build numbers (ignored when versions are compared).
struct InterfaceVersion {
    uint32_t low;
    uint32_t high;
};
static_assert(sizeof(InterfaceVersion) == 8, "an interface version is 8 bytes");

// The framework's own: 1.0.0.0.
constexpr InterfaceVersion kInterfaceVersion = {0, 0x01000000};
// Equal once the build numbers (bytes 0 and 1) are left out.
constexpr bool isCompatibleVersion(InterfaceVersion a, InterfaceVersion b) noexcept {
    return (a.low & 0xFFFF0000u) == (b.low & 0xFFFF0000u) && a.high == b.high;
}

// flags bits (kMultithreadedFlag, 0x4, is threading's).
constexpr uint32_t kContextStarted = 0x1;
constexpr uint32_t kContextExitCleanupRegistered = 0x2;
constexpr uint32_t kContextApplication = 0x8;

struct FrameworkContext {
    constexpr FrameworkContext() noexcept : diagnostics(&diagnosticsRecord), errorServices(&errorServicesRecord) {
        diagnosticsRecord.areas = diagnosticsAreas;
    }
    FrameworkContext(const FrameworkContext&) = delete;
    FrameworkContext& operator=(const FrameworkContext&) = delete;

    int32_t size = 4400;
    InterfaceVersion version = kInterfaceVersion;
    int32_t messageMode = 2;           // read by the error-text services
    uint32_t flags = 0;                // kContext* and kMultithreadedFlag
    uint32_t threadId = 0;             // the thread that started the framework
    DiagnosticLog* diagnostics;        // -> diagnosticsRecord
    ErrorServices* errorServices;      // -> errorServicesRecord
    int32_t timerValue = 0;            // handed to the timer service, which does not read it
    CRITICAL_SECTION generalLock = {}; // reserved
    uint8_t generalLockCreated = 0;
    uint8_t reserved1[3] = {};
    SyncTable syncTable = {};          // the handle table; lock, created mark, entries, capacity, count
    DiagnosticLog diagnosticsRecord;
    ErrorServices errorServicesRecord;
    uint8_t diagnosticsAreas[kDiagnosticAreasSize] = {};  // two 36-byte areas; diagnosticsRecord.areas points here
    MessageCatalogue* catalogue = nullptr;  // the one installed in the context's own slot
};
static_assert(offsetof(FrameworkContext, version) == 4 && offsetof(FrameworkContext, messageMode) == 12 &&
                  offsetof(FrameworkContext, flags) == 16 && offsetof(FrameworkContext, threadId) == 20 &&
                  offsetof(FrameworkContext, diagnostics) == 24 && offsetof(FrameworkContext, errorServices) == 28 &&
                  offsetof(FrameworkContext, timerValue) == 32 && offsetof(FrameworkContext, generalLock) == 36 &&
                  offsetof(FrameworkContext, generalLockCreated) == 60 &&
                  offsetof(FrameworkContext, syncTable) == 64 &&
                  offsetof(FrameworkContext, syncTable) + offsetof(SyncTable, lockCreated) == 88 &&
                  offsetof(FrameworkContext, syncTable) + offsetof(SyncTable, entries) == 92 &&
                  offsetof(FrameworkContext, syncTable) + offsetof(SyncTable, capacity) == 96 &&
                  offsetof(FrameworkContext, syncTable) + offsetof(SyncTable, liveCount) == 100 &&
                  offsetof(FrameworkContext, diagnosticsRecord) == 104 &&
                  offsetof(FrameworkContext, errorServicesRecord) == 4308 &&
                  offsetof(FrameworkContext, diagnosticsAreas) == 4324 &&
                  offsetof(FrameworkContext, catalogue) == 4396,
              "context layout is shared between modules");
static_assert(sizeof(FrameworkContext) == 4400, "context layout is shared between modules");

// Starts the framework in this module. `shared` (may be null) is the
// host side's context pointer: null there means this module's context is
// published into it, a context there is adopted. Answers 0, or:
// kErrorNotAvailable (0x80048003) for an incompatible version or a module
// already started; kErrorOutOfMemory when the exit clean-up cannot be
// registered; the code of a part that could not be prepared (after the
// clean-up). Every failure is also set as the last error.
[[nodiscard]] ErrorCode startFramework(FrameworkContext** shared, uint32_t versionLow, uint32_t versionHigh) noexcept;
// Ends it: stops the module's threads, then releases the catalogues
// (releaseContextCatalogues), the handle table (only the context's owner
// does), the locks, the diagnostic log's locks and the error services, and
// goes back to this module's own context. Nothing happens in a module that
// is not started.
void endFramework() noexcept;

// The one place the end destroys catalogues: the context's own slot and
// the catalogue its error services refer to (once when they are the same),
// both cleared, each through the release the catalogue module installs
// (base/error_text.h: releaseCatalogue). endFramework runs it on the context in use (its owner
// only: an adopter would free what the owner still uses) and on this
// module's own error services.
void releaseContextCatalogues(FrameworkContext& context) noexcept;

// The context in use: this module's until startFramework adopts another.
FrameworkContext& currentContext() noexcept;
// Whether the context in use is this module's own (the initialised one, in
// which the diagnostics register their handlers and locks).
bool usingOwnContext() noexcept;
// This module's own.
FrameworkContext& moduleContext() noexcept;
// The thread that started the framework (0 before).
uint32_t mainThreadId() noexcept;
// Flag bit 3 of the context in use.
void setApplicationFlag() noexcept;
bool applicationFlag() noexcept;

}  // namespace sk
