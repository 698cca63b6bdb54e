// The timer service: periodic timers served by one background thread.
//
// A timer either calls a function or posts kTimerMessage to a window, every
// `intervalMs` milliseconds counted from the moment it last fired (before
// its callback runs); a late timer fires once, not once per missed period.
// One thread, at above-normal priority, serves every timer of the module:
// it sleeps until the next timer is due, a timer is added or the service
// stops. The service starts with the first startTimers or addTimer and is
// reference-counted by startTimers and stopTimers.
//
// Callbacks run on the timer thread with the timer list unlocked, so a
// callback may add and cancel timers (its own too) and may stop the
// service. They must be short and must not wait for a user-interface
// thread. An exception escaping a callback goes to the crash-report hook
// (threading/worker_thread.h) and the other timers keep running.
//
// Ending: the framework's end and the module's unload path call
// stopModuleThreads, which stops this service and every WorkerThread with a
// bounded wait (never from DllMain). A timer thread that does not end in
// time, for instance because a callback is blocked, is left to end on its
// own: it owns everything it still touches and holds its own reference on
// the module (see worker_thread.h), so nothing it uses is freed or unmapped
// under it.
//
// Errors are status-style: startTimers answers a code; addTimer and
// cancelTimer answer 0 and leave a code as the last error. Every function
// may be called from any thread.
#pragma once

#include "base/error_codes.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// Posted to a timer's window: wParam the timer id, lParam its user value.
constexpr UINT kTimerMessage = 0x9001;

// A timer function: called with the timer id and the user value; the callee
// removes the arguments (stdcall).
using TimerCallback = void(__stdcall*)(int32_t id, int32_t userValue);

// The wait for each thread that the framework's end uses: long enough for
// any callback that keeps the rules, short enough that a blocked one cannot
// hang the host.
constexpr uint32_t kModuleThreadsStopWaitMs = 5000;

// Raises the run count; the first call sets the handle table's
// multithreaded flag and creates the thread (and its events and list lock).
// kSuccess, or when something cannot be created the system's error as a
// code (codeFromWin32), with the service left stopped and everything it
// created destroyed. The answer is also left as the last error.
[[nodiscard]] ErrorCode startTimers() noexcept;

// Lowers the run count (force: sets it to 0). When it reaches 0 the thread
// is told to stop and waited for, up to `waitMs`; then every timer is
// released. Called on the timer thread itself (from a callback) it does not
// wait: the thread ends as soon as that callback returns. True when the
// service is still running, was not running, or its thread has ended (or
// will end right after the calling callback); false when the wait passed
// `waitMs` and the thread was left to end on its own.
bool stopTimers(int32_t force, uint32_t waitMs = INFINITE) noexcept;

// Adds a timer firing every intervalMs milliseconds, first one period after
// this call: it calls `callback`(id, userValue) or, without a callback,
// posts kTimerMessage to `window` while that window exists (a timer whose
// window has gone keeps its schedule and posts nothing). Starts the service
// when it is not running. Answers the new timer id (consecutive, never 0),
// or 0 when nothing was added: kErrorInvalidArgument for intervalMs 0 or
// neither callback nor window; startTimers' code when it fails.
int32_t addTimer(uint32_t intervalMs, TimerCallback callback, HWND window, int32_t userValue) noexcept;

// Cancels the first timer with that id: it fires no more, and the timer
// thread releases it on its next pass. An id that matches no timer changes
// nothing. Non-zero when the service runs; 0 when it does not.
int32_t cancelTimer(int32_t id) noexcept;

// Stops the timer service (force) and every WorkerThread, `waitMs` for
// each. True when all of them ended; false when some were left to end on
// their own (see above). For the framework's end and the module's unload
// path; never call it in DllMain.
bool stopModuleThreads(uint32_t waitMs = kModuleThreadsStopWaitMs) noexcept;

// ---- the timer record -------------------------------------------------------------

struct TimerRecord {
    TimerRecord* next;      // newer records are nearer the head
    TimerRecord* previous;
    uint8_t processed;      // handled in the current pass (new records start set)
    uint8_t cancelled;      // released on the timer thread's next pass
    int32_t id;
    int64_t period;         // microseconds
    int64_t lastFiring;     // clockMicros of the last firing, or of adding
    TimerCallback callback; // null: post to window
    HWND window;
    int32_t userValue;
};
static_assert(offsetof(TimerRecord, processed) == 8 && offsetof(TimerRecord, cancelled) == 9 &&
                  offsetof(TimerRecord, id) == 12 && offsetof(TimerRecord, period) == 16 &&
                  offsetof(TimerRecord, lastFiring) == 24 && offsetof(TimerRecord, callback) == 32 &&
                  offsetof(TimerRecord, window) == 36 && offsetof(TimerRecord, userValue) == 40,
              "timer record fields are in their fixed order");

// ---- testing ------------------------------------------------------------------------

// The run count.
int32_t timerRunCountForTesting() noexcept;
// The timer thread's id; 0 while the service is stopped.
uint32_t timerThreadIdForTesting() noexcept;
// Records in the list (cancelled ones not yet released included); -1 while
// the service is stopped.
int32_t timerRecordCountForTesting() noexcept;
// The last firing time of the timer with that id; -1 when there is none.
int64_t timerLastFiringForTesting(int32_t id) noexcept;

// The system calls that create the service's objects and post its
// messages; tests replace them to make a step fail or to watch posts. A
// null member keeps the system's call.
struct TimerSystemCalls {
    HANDLE (*createEvent)();  // an auto-reset event, created unsignalled
    HANDLE (*createThread)(LPTHREAD_START_ROUTINE entry, void* argument, DWORD* threadId);
    BOOL (*postMessage)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
// Answers the calls in use before.
TimerSystemCalls setTimerSystemCallsForTesting(TimerSystemCalls calls) noexcept;

}  // namespace sk
