#include "threading/worker_thread.h"

#include "memory/allocator.h"
#include "threading/process_services.h"

#include <atomic>
#include <exception>

namespace sk {
namespace {

// ---- hooks -------------------------------------------------------------------------

void noFaultTranslation() {}
void noCrashReport(const CodedException&) {}
void noWarning(const char*, int32_t, const char*, va_list) {}

constinit std::atomic<ThreadFaultHook> g_faultHook{&noFaultTranslation};
constinit std::atomic<CrashReportHook> g_crashHook{&noCrashReport};
constinit std::atomic<ThreadWarningHook> g_warningHook{&noWarning};

void report(const CodedException& exception) noexcept {
    try {
        g_crashHook.load(std::memory_order_acquire)(exception);
    } catch (...) {
        // A crash report that fails has nowhere further to go; the thread
        // still ends in order.
    }
}

// ---- module references -----------------------------------------------------------------

constinit std::atomic<HMODULE> g_moduleOverride{nullptr};

// ---- the registry of started threads --------------------------------------------------------

// One per started WorkerThread, from `start` until the object is destroyed.
struct Registration {
    Registration* next;
    WorkerThread* thread;
    HANDLE handle;    // the object's handle; null until CreateThread answered
    HMODULE module;   // the reference the thread gives back as it leaves
    bool ended;       // set by the thread itself as it leaves the object
};

constinit SiteTag g_registrationTag("WorkerThread");

// Guards the list and every Registration field. Never held while waiting
// for a thread; requestStop runs under it, so a thread cannot mark itself
// ended (and its owner cannot finish destroying it) meanwhile.
SRWLOCK g_registryLock = SRWLOCK_INIT;
Registration* g_registrations = nullptr;

class RegistryGuard {
public:
    RegistryGuard() noexcept { ::AcquireSRWLockExclusive(&g_registryLock); }
    ~RegistryGuard() { ::ReleaseSRWLockExclusive(&g_registryLock); }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
};

Registration* findRegistration(const WorkerThread* thread) noexcept {
    for (Registration* r = g_registrations; r != nullptr; r = r->next)
        if (r->thread == thread)
            return r;
    return nullptr;
}

// Unlinks and releases `thread`'s registration, if any. Under the lock.
void dropRegistration(const WorkerThread* thread) noexcept {
    for (Registration** link = &g_registrations; *link != nullptr; link = &(*link)->next) {
        if ((*link)->thread == thread) {
            Registration* found = *link;
            *link = found->next;
            releaseBlock(found);
            return;
        }
    }
}

void runBody(void* self) { static_cast<WorkerThread*>(self)->run(); }

}  // namespace

// ---- the thread frame -----------------------------------------------------------------

ThreadFaultHook setThreadFaultHook(ThreadFaultHook hook) noexcept {
    return g_faultHook.exchange(hook != nullptr ? hook : &noFaultTranslation);
}

CrashReportHook setCrashReportHook(CrashReportHook hook) noexcept {
    return g_crashHook.exchange(hook != nullptr ? hook : &noCrashReport);
}

uint32_t runInThreadFrame(void (*body)(void*), void* argument) noexcept {
    try {
        g_faultHook.load(std::memory_order_acquire)();
        body(argument);
        return 0;
    } catch (...) {
        reportCurrentException();
    }
    return kThreadFailedExitCode;
}

void reportCurrentException() noexcept {
    try {
        throw;
    } catch (const CodedException& exception) {
        report(exception);
    } catch (const std::exception& exception) {
        report(CodedException(kErrorGeneral, exception.what(), "uncaught exception on a framework thread"));
    } catch (...) {
        report(CodedException(kErrorGeneral, "unknown exception on a framework thread", ""));
    }
}

// ---- warnings -------------------------------------------------------------------------

ThreadWarningHook setThreadWarningHook(ThreadWarningHook hook) noexcept {
    return g_warningHook.exchange(hook != nullptr ? hook : &noWarning);
}

void threadWarning(const char* file, int32_t line, const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    g_warningHook.load(std::memory_order_acquire)(file, line, format, arguments);
    va_end(arguments);
}

// ---- module references ----------------------------------------------------------------

HMODULE acquireThreadModule() noexcept {
    const void* address = g_moduleOverride.load(std::memory_order_acquire);
    if (address == nullptr) {
        address = reinterpret_cast<const void*>(&acquireThreadModule);
        // An executable lives until the process ends; only a DLL can be
        // unmapped under a running thread.
        if (!isDllImage(moduleBaseOf(address)))
            return nullptr;
    }
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

void releaseThreadModule(HMODULE module) noexcept {
    if (module != nullptr) {
        const DWORD error = ::GetLastError();
        ::FreeLibrary(module);
        ::SetLastError(error);
    }
}

void leaveThread(HMODULE module, uint32_t exitCode) noexcept {
    if (module != nullptr)
        ::FreeLibraryAndExitThread(module, exitCode);
}

HMODULE setThreadModuleForTesting(HMODULE module) noexcept {
    return g_moduleOverride.exchange(module);
}

// ---- WorkerThread ---------------------------------------------------------------------

WorkerThread::~WorkerThread() {
    if (!handle_.valid())
        return;
    join(INFINITE);
    RegistryGuard guard;
    dropRegistration(this);
    // The handle closes with its member, once the registry no longer names it.
}

bool WorkerThread::start() {
    if (handle_.valid())
        return false;

    // Registered before the thread exists, so that its last act (marking
    // itself ended) always finds its entry.
    auto* registration = static_cast<Registration*>(
        allocate(sizeof(Registration), nullptr, g_registrationTag.get(), true));
    *registration = {nullptr, this, nullptr, acquireThreadModule(), false};
    {
        RegistryGuard guard;
        registration->next = g_registrations;
        g_registrations = registration;
    }

    // Created suspended: its handle is in the registry before it runs, so a
    // stop request racing this start always finds a thread it can wait for.
    DWORD id = 0;
    HANDLE handle = ::CreateThread(nullptr, 0, &WorkerThread::threadEntry, this, CREATE_SUSPENDED, &id);
    if (handle == nullptr) {
        const DWORD error = ::GetLastError();
        HMODULE module = registration->module;
        {
            RegistryGuard guard;
            dropRegistration(this);
        }
        releaseThreadModule(module);
        ::SetLastError(error);
        return false;
    }
    handle_ = ScopedHandle(handle);
    threadId_ = id;
    {
        RegistryGuard guard;
        registration->handle = handle;
    }
    ::ResumeThread(handle);  // cannot fail on the handle just made suspended
    return true;
}

bool WorkerThread::join(uint32_t timeoutMs) noexcept {
    if (!handle_.valid())
        return true;
    return ::WaitForSingleObject(handle_.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD WINAPI WorkerThread::threadEntry(void* self) {
    const uint32_t exitCode = runInThreadFrame(&runBody, self);
    HMODULE module = nullptr;
    {
        RegistryGuard guard;
        if (Registration* registration = findRegistration(static_cast<WorkerThread*>(self))) {
            registration->ended = true;
            module = registration->module;
            registration->module = nullptr;
        }
    }
    // From here on the owner may destroy the object: only the module
    // reference, held in a local, is used.
    leaveThread(module, exitCode);
    return exitCode;
}

bool stopWorkerThreads(uint32_t timeoutMs) noexcept {
    // Copies of the handles of the threads asked to stop, so that the waits
    // run without the registry lock and survive an owner closing its own.
    int32_t count = 0;
    HANDLE* handles = nullptr;
    {
        RegistryGuard guard;
        for (Registration* r = g_registrations; r != nullptr; r = r->next)
            ++count;
        if (count == 0)
            return true;
        handles = static_cast<HANDLE*>(
            allocate(static_cast<uint32_t>(count) * sizeof(HANDLE), nullptr, g_registrationTag.get(), true));
        count = 0;
        for (Registration* r = g_registrations; r != nullptr; r = r->next) {
            if (r->ended || r->handle == nullptr)
                continue;
            r->thread->requestStop();
            // A worker stopping the module's threads from its own body ends
            // once it returns; waiting for itself could only time out.
            if (r->thread->threadId() == ::GetCurrentThreadId())
                continue;
            if (::DuplicateHandle(::GetCurrentProcess(), r->handle, ::GetCurrentProcess(),
                                  &handles[count], SYNCHRONIZE, FALSE, 0))
                ++count;
        }
    }

    const DWORD start = ::GetTickCount();
    int32_t left = 0;
    for (int32_t i = 0; i < count; ++i) {
        const DWORD spent = ::GetTickCount() - start;
        const DWORD wait = timeoutMs == INFINITE ? INFINITE : (spent >= timeoutMs ? 0 : timeoutMs - spent);
        const ScopedHandle copy(handles[i]);
        if (::WaitForSingleObject(copy.get(), wait) != WAIT_OBJECT_0)
            ++left;
    }
    releaseBlock(handles);
    if (left > 0)
        threadWarning(__FILE__, __LINE__,
                      "%ld worker thread(s) did not stop within %lu ms; they keep their module loaded "
                      "until they end",
                      static_cast<long>(left), static_cast<unsigned long>(timeoutMs));
    return left == 0;
}

int32_t runningWorkerThreadCount() noexcept {
    RegistryGuard guard;
    int32_t count = 0;
    for (Registration* r = g_registrations; r != nullptr; r = r->next)
        if (!r->ended)
            ++count;
    return count;
}

}  // namespace sk
