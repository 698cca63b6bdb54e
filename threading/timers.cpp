#include "threading/timers.h"

#include "memory/allocator.h"
#include "threading/clock.h"
#include "threading/sync_handles.h"
#include "threading/worker_thread.h"
#include "win/critical_section.h"
#include "win/win32_handles.h"

#include <cstdint>
#include <new>

namespace sk {
namespace {

constinit SiteTag g_recordTag("TimerRecord");
constinit SiteTag g_sessionTag("TimerService");

// "No timer is due": the thread waits without a time-out.
constexpr int64_t kNoneDue = -1;
// WaitForMultipleObjects reads 0xFFFFFFFF as "no time-out".
constexpr int64_t kLongestWaitMs = 0xFFFFFFFE;

// Everything one running of the service owns: its thread, events, list
// lock and records. It is shared by the service and its thread and freed
// by whichever lets go last, so a thread that outlives a bounded stop still
// owns every object it touches. Its objects are plain system objects rather
// than handle-table entries for the same reason: the framework's end
// destroys the whole handle table, possibly before such a thread has left.
struct Session {
    Session() noexcept = default;
    // Releases the records; the members close the events and the thread
    // handle and delete the lock.
    ~Session() {
        for (TimerRecord* record = head; record != nullptr;) {
            TimerRecord* next = record->next;
            releaseBlock(record);
            record = next;
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    volatile LONG references = 2;  // the service's and the thread's
    volatile LONG stopping = 0;    // set once; the thread ends when it sees it
    ScopedHandle stopEvent;        // auto-reset: the thread ends
    ScopedHandle wakeEvent;        // auto-reset: a timer was added
    CriticalSection listLock;      // guards `head` and every record field
    ScopedHandle thread;
    DWORD threadId = 0;
    HMODULE module = nullptr;      // the thread's module reference
    BOOL (*post)(HWND, UINT, WPARAM, LPARAM) = nullptr;
    TimerRecord* head = nullptr;   // newest first
};

HANDLE systemCreateEvent() {
    return ::CreateEventA(nullptr, /*manualReset=*/FALSE, /*initialState=*/FALSE, nullptr);
}
HANDLE systemCreateThread(LPTHREAD_START_ROUTINE entry, void* argument, DWORD* threadId) {
    return ::CreateThread(nullptr, 0, entry, argument, 0, threadId);
}
BOOL systemPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(window, message, wParam, lParam);
}

constexpr TimerSystemCalls kSystemCalls{&systemCreateEvent, &systemCreateThread, &systemPostMessage};

// Guards the run count's changes together with g_session, g_session itself,
// the id counter and g_calls. Taken before a session's list lock, never
// after it, and never held while waiting for the timer thread, so that a
// callback may call into the service while a stop waits for it.
SRWLOCK g_serviceLock = SRWLOCK_INIT;
volatile LONG g_runCount = 0;
Session* g_session = nullptr;
int32_t g_nextId = 1;
TimerSystemCalls g_calls = kSystemCalls;

class ServiceGuard {
public:
    ServiceGuard() noexcept { ::AcquireSRWLockExclusive(&g_serviceLock); }
    ~ServiceGuard() { ::ReleaseSRWLockExclusive(&g_serviceLock); }
    ServiceGuard(const ServiceGuard&) = delete;
    ServiceGuard& operator=(const ServiceGuard&) = delete;
};

// ---- sessions --------------------------------------------------------------------------

void destroySession(Session* session) noexcept {
    // A failed start reports the system's error after this clean-up.
    const DWORD error = ::GetLastError();
    session->~Session();
    releaseBlock(session);
    ::SetLastError(error);
}

void releaseSession(Session* session) noexcept {
    if (::InterlockedDecrement(&session->references) == 0)
        destroySession(session);
}

bool isStopping(const Session& session) noexcept {
    return ::InterlockedCompareExchange(const_cast<volatile LONG*>(&session.stopping), 0, 0) != 0;
}

void invokeCallback(TimerCallback callback, int32_t id, int32_t userValue) noexcept {
    try {
        callback(id, userValue);
    } catch (...) {
        reportCurrentException();
    }
}

void releaseCancelled(Session& session) noexcept {
    for (TimerRecord* record = session.head; record != nullptr;) {
        TimerRecord* next = record->next;
        if (record->cancelled) {
            if (record->previous != nullptr)
                record->previous->next = next;
            else
                session.head = next;
            if (next != nullptr)
                next->previous = record->previous;
            releaseBlock(record);
        }
        record = next;
    }
}

// One pass over the timers: fires the due ones and works out when the next
// is due (`next`, microseconds from now, or kNoneDue). False when the
// service is stopping; the thread must then end without touching the list.
bool servePass(Session& session, int64_t& next) noexcept {
    ScopedLock list(session.listLock);
    if (isStopping(session))
        return false;
    int64_t now = clockMicros();
    next = kNoneDue;
    for (TimerRecord* record = session.head; record != nullptr; record = record->next)
        record->processed = 0;

    // Records are only ever unlinked by this thread, and new ones go in at
    // the head already marked processed, so `record` and its successor stay
    // valid while the lock is released around a callback or a post.
    for (TimerRecord* record = session.head; record != nullptr; record = record->next) {
        if (record->processed || record->cancelled)
            continue;
        record->processed = 1;
        int64_t due = record->lastFiring + record->period;
        int64_t remaining;
        if (now < due) {
            remaining = due - now;
        } else {
            const bool hasSuccessor = record->next != nullptr;
            record->lastFiring = now;
            due = now + record->period;
            bool unlocked = false;
            if (record->callback != nullptr) {
                const TimerCallback callback = record->callback;
                const int32_t id = record->id;
                const int32_t userValue = record->userValue;
                const ScopedUnlock open(session.listLock);
                unlocked = true;
                invokeCallback(callback, id, userValue);
            } else if (record->window != nullptr && ::IsWindow(record->window)) {
                const HWND window = record->window;
                const WPARAM id = static_cast<WPARAM>(static_cast<uint32_t>(record->id));
                const LPARAM userValue = static_cast<LPARAM>(record->userValue);
                const ScopedUnlock open(session.listLock);
                unlocked = true;
                session.post(window, kTimerMessage, id, userValue);
            }
            if (unlocked && isStopping(session))
                return false;
            if (hasSuccessor)
                now = clockMicros();
            remaining = due > now ? due - now : 0;
        }
        if (next == kNoneDue || remaining < next)
            next = remaining;
    }
    releaseCancelled(session);
    return true;
}

void timerLoop(void* argument) {
    Session& session = *static_cast<Session*>(argument);
    const HANDLE events[2] = {session.stopEvent.get(), session.wakeEvent.get()};
    int64_t next = kNoneDue;
    for (;;) {
        DWORD timeout = INFINITE;
        if (next != kNoneDue)
            timeout = static_cast<DWORD>(next / 1000 < kLongestWaitMs ? next / 1000 : kLongestWaitMs);
        const DWORD woken = ::WaitForMultipleObjects(2, events, /*waitAll=*/FALSE, timeout);
        // A failed wait cannot be retried sensibly: the events are ours and
        // valid, so it means the thread is being torn down.
        if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED)
            return;
        if (!servePass(session, next))
            return;
        ::Sleep(0);
    }
}

DWORD WINAPI timerThreadEntry(void* argument) {
    auto* session = static_cast<Session*>(argument);
    const uint32_t exitCode = runInThreadFrame(&timerLoop, session);
    HMODULE module = session->module;
    releaseSession(session);
    leaveThread(module, exitCode);
    return exitCode;
}

// A session with its thread running, or null with the system's last error
// when something could not be created (whatever was created is destroyed).
// Under the service lock.
Session* createSession() noexcept {
    auto* session = new (allocate(sizeof(Session), nullptr, g_sessionTag.get(), true)) Session();
    session->post = g_calls.postMessage;
    session->wakeEvent = ScopedHandle(g_calls.createEvent());
    if (session->wakeEvent.valid())
        session->stopEvent = ScopedHandle(g_calls.createEvent());
    if (!session->stopEvent.valid()) {
        destroySession(session);
        return nullptr;
    }

    session->module = acquireThreadModule();
    session->thread = ScopedHandle(g_calls.createThread(&timerThreadEntry, session, &session->threadId));
    if (!session->thread.valid()) {
        releaseThreadModule(session->module);
        destroySession(session);
        return nullptr;
    }
    // Callbacks and posts are due on time even while the host's threads are
    // busy; a failure leaves the thread at normal priority, which still works.
    ::SetThreadPriority(session->thread.get(), THREAD_PRIORITY_ABOVE_NORMAL);
    return session;
}

// startTimers under the service lock.
ErrorCode startLocked() noexcept {
    setMultithreaded(true);
    if (::InterlockedIncrement(&g_runCount) > 1) {
        ::SetLastError(static_cast<DWORD>(kSuccess));
        return kSuccess;
    }
    Session* session = createSession();
    if (session == nullptr) {
        ErrorCode code = codeFromWin32(::GetLastError());
        if (!isFailure(code))
            code = kErrorGeneral;
        // Nothing was published, so the forced stop has only the count to undo.
        ::InterlockedExchange(&g_runCount, 0);
        ::SetLastError(static_cast<DWORD>(code));
        return code;
    }
    g_session = session;
    ::SetLastError(static_cast<DWORD>(kSuccess));
    return kSuccess;
}

// Tells a detached session's thread to stop and waits for it, up to waitMs.
bool endSession(Session* session, uint32_t waitMs) noexcept {
    ::InterlockedExchange(&session->stopping, 1);
    ::SetEvent(session->stopEvent.get());
    if (::GetCurrentThreadId() == session->threadId) {
        // Called from a callback: the thread sees `stopping` as soon as the
        // callback returns, ends, and frees the session as the last holder.
        releaseSession(session);
        return true;
    }
    const bool ended = ::WaitForSingleObject(session->thread.get(), waitMs) == WAIT_OBJECT_0;
    const DWORD threadId = session->threadId;
    releaseSession(session);
    if (!ended)
        threadWarning(__FILE__, __LINE__,
                      "timer thread %lu did not end within %lu ms; it ends on its own once its callback "
                      "returns",
                      static_cast<unsigned long>(threadId), static_cast<unsigned long>(waitMs));
    return ended;
}

}  // namespace

ErrorCode startTimers() noexcept {
    ServiceGuard guard;
    return startLocked();
}

bool stopTimers(int32_t force, uint32_t waitMs) noexcept {
    Session* session = nullptr;
    {
        ServiceGuard guard;
        if (g_runCount == 0)
            return true;
        if (force != 0)
            ::InterlockedExchange(&g_runCount, 0);
        else if (::InterlockedDecrement(&g_runCount) > 0)
            return true;
        session = g_session;
        g_session = nullptr;
    }
    return session == nullptr || endSession(session, waitMs);
}

int32_t addTimer(uint32_t intervalMs, TimerCallback callback, HWND window, int32_t userValue) noexcept {
    if (intervalMs == 0 || (callback == nullptr && window == nullptr)) {
        ::SetLastError(static_cast<DWORD>(kErrorInvalidArgument));
        return 0;
    }
    ServiceGuard guard;
    if (g_session == nullptr && isFailure(startLocked()))
        return 0;
    Session& session = *g_session;

    auto* record = static_cast<TimerRecord*>(allocate(sizeof(TimerRecord), nullptr, g_recordTag.get(), true));
    record->id = g_nextId;
    g_nextId = g_nextId == INT32_MAX ? 1 : g_nextId + 1;
    // Marked processed so that a pass already under way leaves it alone.
    record->processed = 1;
    record->cancelled = 0;
    record->period = millisToMicros(intervalMs);
    record->lastFiring = clockMicros();
    record->callback = callback;
    record->window = window;
    record->userValue = userValue;

    ScopedLock list(session.listLock);
    ::SetEvent(session.wakeEvent.get());
    record->previous = nullptr;
    record->next = session.head;
    if (session.head != nullptr)
        session.head->previous = record;
    session.head = record;
    return record->id;
}

int32_t cancelTimer(int32_t id) noexcept {
    ServiceGuard guard;
    if (g_session == nullptr)
        return 0;
    ScopedLock list(g_session->listLock);
    for (TimerRecord* record = g_session->head; record != nullptr; record = record->next) {
        if (record->id == id) {
            record->cancelled = 1;
            break;
        }
    }
    return 1;
}

bool stopModuleThreads(uint32_t waitMs) noexcept {
    const bool timersEnded = stopTimers(1, waitMs);
    const bool workersEnded = stopWorkerThreads(waitMs);
    return timersEnded && workersEnded;
}

// ---- testing ------------------------------------------------------------------------

int32_t timerRunCountForTesting() noexcept {
    ServiceGuard guard;
    return g_runCount;
}

uint32_t timerThreadIdForTesting() noexcept {
    ServiceGuard guard;
    return g_session != nullptr ? g_session->threadId : 0;
}

int32_t timerRecordCountForTesting() noexcept {
    ServiceGuard guard;
    if (g_session == nullptr)
        return -1;
    ScopedLock list(g_session->listLock);
    int32_t count = 0;
    for (TimerRecord* record = g_session->head; record != nullptr; record = record->next)
        ++count;
    return count;
}

int64_t timerLastFiringForTesting(int32_t id) noexcept {
    ServiceGuard guard;
    if (g_session == nullptr)
        return -1;
    ScopedLock list(g_session->listLock);
    for (TimerRecord* record = g_session->head; record != nullptr; record = record->next)
        if (record->id == id)
            return record->lastFiring;
    return -1;
}

TimerSystemCalls setTimerSystemCallsForTesting(TimerSystemCalls calls) noexcept {
    ServiceGuard guard;
    const TimerSystemCalls previous = g_calls;
    g_calls.createEvent = calls.createEvent != nullptr ? calls.createEvent : kSystemCalls.createEvent;
    g_calls.createThread = calls.createThread != nullptr ? calls.createThread : kSystemCalls.createThread;
    g_calls.postMessage = calls.postMessage != nullptr ? calls.postMessage : kSystemCalls.postMessage;
    return previous;
}

}  // namespace sk
