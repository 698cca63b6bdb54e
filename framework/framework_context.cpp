#include "framework/framework_context.h"

#include "diagnostics/crash_handler.h"
#include "diagnostics/fatal_stop.h"
#include "diagnostics/system_info.h"
#include "memory/allocator.h"
#include "threading/clock.h"
#include "threading/process_services.h"
#include "threading/timers.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace sk {

namespace {

constinit FrameworkContext g_moduleContext;
constinit std::atomic<FrameworkContext*> g_current{&g_moduleContext};

// The exit clean-up's mark in the process environment: a child started
// after it, or a tool looking at the process, can tell the framework ended.
const char kStateVariable[] = "SLOTKEEP_FRAMEWORK_STATE";
const char kStateEnded[] = "ended";

uintptr_t thisModuleBase() {
    MEMORY_BASIC_INFORMATION info = {};
    ::VirtualQuery(reinterpret_cast<const void*>(&thisModuleBase), &info, sizeof info);
    return reinterpret_cast<uintptr_t>(info.AllocationBase);
}

void createLock(CRITICAL_SECTION& lock, uint8_t& created) {
    if (created == 0) {
        ::InitializeCriticalSection(&lock);
        created = 1;
    }
}

void deleteLock(CRITICAL_SECTION& lock, uint8_t& created) {
    if (created != 0) {
        created = 0;
        ::DeleteCriticalSection(&lock);
    }
}

// The bindings go back to this module's own records.
void unbind() {
    bindSyncTable(nullptr, nullptr);
    useDiagnosticLog(nullptr);
    useErrorServices(nullptr);
}

// Runs once per process at exit (executables), and on the failure path.
void cleanUp(FrameworkContext& context) {
    context.flags &= ~kContextStarted;
    ::SetEnvironmentVariableA(kStateVariable, kStateEnded);
    stopModuleThreads();
    stopTimers(/*force=*/1);
    deleteLock(context.generalLock, context.generalLockCreated);
    deleteLock(context.syncTable.lock, context.syncTable.lockCreated);
    if (currentSyncTable() == &context.syncTable)
        destroyAllSync();
    disableLocks();
}

// At most once per process, however many contexts registered it.
void exitCleanUp() {
    static std::atomic<bool> done{false};
    if (!done.exchange(true))
        cleanUp(currentContext());
}

ErrorCode fail(ErrorCode code) {
    cleanUp(g_moduleContext);
    unbind();
    g_current.store(&g_moduleContext);
    ::SetLastError(static_cast<DWORD>(code));
    return code;
}

}  // namespace

FrameworkContext& currentContext() noexcept { return *g_current.load(std::memory_order_acquire); }
bool usingOwnContext() noexcept { return &currentContext() == &g_moduleContext; }

void releaseContextCatalogues(FrameworkContext& context) noexcept {
    MessageCatalogue* const installed = std::exchange(context.catalogue, nullptr);
    MessageCatalogue* const referred = std::exchange(context.errorServices->catalogue, nullptr);
    releaseCatalogue(installed);
    if (referred != installed)
        releaseCatalogue(referred);
}
FrameworkContext& moduleContext() noexcept { return g_moduleContext; }

ErrorCode startFramework(FrameworkContext** shared, uint32_t versionLow, uint32_t versionHigh) noexcept {
    initMemory(16, 8, 1);
    if (!isCompatibleVersion({versionLow, versionHigh}, kInterfaceVersion) ||
        (g_moduleContext.flags & kContextStarted) != 0) {
        ::SetLastError(static_cast<DWORD>(kErrorNotAvailable));
        return kErrorNotAvailable;
    }
    ::SetErrorMode(SEM_FAILCRITICALERRORS);
    ::SetErrorMode(SEM_NOOPENFILEERRORBOX);
    collectSystemInfo(/*skipProcessor=*/false);

    if (shared != nullptr) {
        if (*shared != nullptr)
            g_current.store(*shared);
        else
            *shared = &g_moduleContext;
    }
    FrameworkContext& context = currentContext();
    bindSyncTable(&context.syncTable, &context.flags);
    useDiagnosticLog(context.diagnostics);
    useErrorServices(context.errorServices);
    if (context.errorServices->fatalErrorFunction == nullptr)
        context.errorServices->fatalErrorFunction = &defaultFatalError;

    g_moduleContext.threadId = ::GetCurrentThreadId();
    // This module's own locks; an adopted table's lock is its owner's.
    createLock(g_moduleContext.generalLock, g_moduleContext.generalLockCreated);
    createLock(g_moduleContext.syncTable.lock, g_moduleContext.syncTable.lockCreated);

    // Both act only in the initialised context: the owner of a context
    // prepared its log's lock and registered the process's handlers.
    setContextCheck(&usingOwnContext);
    ErrorCode code = enableLocks();
    if (code >= 0)
        code = installCrashHandlers();
    if (code < 0)
        return fail(code);

    if ((context.flags & kContextExitCleanupRegistered) == 0 && !isDllImage(thisModuleBase())) {
        if (std::atexit(&exitCleanUp) != 0)
            return fail(kErrorOutOfMemory);
        context.flags |= kContextExitCleanupRegistered;
    }
    seedRandom();
    g_moduleContext.flags |= kContextStarted;
    if (&context != &g_moduleContext)
        context.flags |= kContextStarted;
    return 0;
}

void endFramework() noexcept {
    if ((g_moduleContext.flags & kContextStarted) == 0)
        return;
    FrameworkContext& context = currentContext();
    const bool owner = &context == &g_moduleContext;
    // Before the handle table goes: a thread of this module may still wait
    // on one of its handles.
    stopModuleThreads();
    // The clock measurement's thread runs this module's code.
    finishSystemInfo();
    g_moduleContext.flags &= ~kContextStarted;
    if (owner) {
        releaseContextCatalogues(context);
        releaseDiagnosticLog();
        disableLocks();
        destroyAllSync();
    } else {
        // This module's own slot and error services, never the owner's.
        releaseContextCatalogues(g_moduleContext);
    }
    deleteLock(g_moduleContext.generalLock, g_moduleContext.generalLockCreated);
    deleteLock(g_moduleContext.syncTable.lock, g_moduleContext.syncTable.lockCreated);
    unbind();
    g_current.store(&g_moduleContext);
}

uint32_t mainThreadId() noexcept { return currentContext().threadId; }

void setApplicationFlag() noexcept { currentContext().flags |= kContextApplication; }

bool applicationFlag() noexcept { return (currentContext().flags & kContextApplication) != 0; }

}  // namespace sk
