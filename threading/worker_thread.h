// Worker threads: the base class of every long-lived thread the framework
// starts, the frame every such thread runs its body in, and the stop of all
// of them when the framework ends or its module is about to unload.
//
// The thread frame: before the body runs, the calling thread's fault
// translation is installed (a hook the crash handling fills; until then a
// no-op), and an exception that escapes the body is handed to the
// crash-report hook instead of ending the process. Both hooks are plain
// replaceable function pointers, and so is a third, through which this
// layer's warnings reach the loggers above it.
//
// Module lifetime: when the framework's code lives in a DLL, every thread
// started here holds its own reference on that DLL, taken before the
// thread is created and given back by FreeLibraryAndExitThread as the
// thread's very last act. So the DLL can never be unmapped while one of its
// threads still runs its code, whatever order the host unloads in, and
// nothing ever has to wait for a thread inside DllMain.
//
// Threads: start, join and destruction belong to the object's owner, never
// to the thread itself. The hook setters and stopWorkerThreads may be
// called from any thread.
#pragma once

#include "base/exceptions.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace sk {

// ---- the thread frame -----------------------------------------------------------------

// Installs the calling thread's translation of hardware faults into
// exceptions. Runs first on every thread the framework starts.
using ThreadFaultHook = void (*)();
// Receives an exception that escaped a thread body, on that thread. An
// exception it throws itself is dropped.
using CrashReportHook = void (*)(const CodedException& exception);

// Install a hook; null brings back the no-op. Each answers the previous
// hook (never null). Meant for start-up, before framework threads run.
ThreadFaultHook setThreadFaultHook(ThreadFaultHook hook) noexcept;
CrashReportHook setCrashReportHook(CrashReportHook hook) noexcept;

// Exit code of a framework thread whose body let an exception escape.
constexpr uint32_t kThreadFailedExitCode = 1;

// Runs body(argument) in the thread frame: the fault hook first, then the
// body; an escaping CodedException goes to the crash-report hook as it is,
// any other exception as a CodedException of kErrorGeneral whose message
// names what was thrown. Answers 0, or kThreadFailedExitCode when an
// exception escaped.
uint32_t runInThreadFrame(void (*body)(void*), void* argument) noexcept;
// Hands the exception being handled to the crash-report hook, converted as
// runInThreadFrame does. Only inside a catch block.
void reportCurrentException() noexcept;

// ---- warnings -------------------------------------------------------------------------

// Receives a warning of this layer (a thread that did not end in time): the
// source file and line and a printf-style message. The loggers install one
// that logs to logger 0 at warning level; until then warnings are dropped,
// as they would be by a logger without sinks.
using ThreadWarningHook = void (*)(const char* file, int32_t line, const char* format,
                                   va_list arguments);
// Installs `hook`; null brings back dropping. Answers the previous hook
// (never null). Any thread.
ThreadWarningHook setThreadWarningHook(ThreadWarningHook hook) noexcept;
// Hands a warning to the installed hook.
void threadWarning(const char* file, int32_t line, const char* format, ...) noexcept
    __attribute__((format(gnu_printf, 3, 4)));

// ---- module references ----------------------------------------------------------------

// A new reference on the module holding the framework's code, for a thread
// about to be started; null when that module is an executable (which never
// unloads) or the reference cannot be taken. Never call it in DllMain.
HMODULE acquireThreadModule() noexcept;
// Gives back a reference acquireThreadModule took for a thread that was
// then never created. Null does nothing.
void releaseThreadModule(HMODULE module) noexcept;
// The last act of a framework thread: with a module, FreeLibraryAndExitThread
// (so the module's code is left before it can be unmapped); without one,
// returns and the caller's thread entry returns `exitCode`.
void leaveThread(HMODULE module, uint32_t exitCode) noexcept;

// Makes threads take their reference on `module` instead (null: the
// framework's own module again). Answers the previous choice. Only while no
// framework thread is being started.
HMODULE setThreadModuleForTesting(HMODULE module) noexcept;

// ---- WorkerThread ---------------------------------------------------------------------

// Base of every long-lived thread object. Created stopped; `start` runs the
// thread once; the object must outlive its thread, which the destructor
// ensures by joining. A derived class makes `run` return when asked to stop
// (a stop flag and an event) and overrides `requestStop` to ask it, so that
// stopWorkerThreads can end it too.
//
// Layout shared with modules built on the framework: virtual table, thread
// handle (null while not started), thread id. Virtual operations in order:
// destructor, start, requestStop, run; executors add post after them.
class WorkerThread {
public:
    WorkerThread() noexcept = default;
    // join(INFINITE), then closes the handle. Does not wait for a thread
    // that was never started.
    virtual ~WorkerThread();

    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread (CreateThread with the default stack, running at
    // once, the object as its argument). False when a handle is already held
    // (a second start, also once the thread has ended) or when CreateThread
    // fails; the system's last error then stays as the reason.
    virtual bool start();
    // Asks `run` to return soon; must only signal (set a flag, an event) and
    // never wait or start or stop threads. Called by stopWorkerThreads, on
    // another thread, while the thread runs. The base does nothing.
    virtual void requestStop() noexcept {}
    // The thread body.
    virtual void run() = 0;

    // Waits up to `timeoutMs` (INFINITE: no limit) for the thread to end.
    // True when it has ended or was never started; false when the time-out
    // passed or the wait failed.
    bool join(uint32_t timeoutMs) noexcept;

    HANDLE threadHandle() const noexcept { return handle_.get(); }
    uint32_t threadId() const noexcept { return threadId_; }

private:
    friend struct WorkerThreadLayout;
    static DWORD WINAPI threadEntry(void* self);

    ScopedHandle handle_{nullptr};  // null while not started
    uint32_t threadId_ = 0;
};

struct WorkerThreadLayout {
    static_assert(offsetof(WorkerThread, handle_) == 4, "the thread handle follows the virtual table");
    static_assert(offsetof(WorkerThread, threadId_) == 8, "the thread id follows the handle");
    static_assert(sizeof(WorkerThread) == 12, "WorkerThread layout is shared with derived threads");
};

// Asks every WorkerThread whose thread still runs to stop (requestStop) and
// waits for them all, `timeoutMs` in total; called on a WorkerThread, it
// asks that thread too but does not wait for it (it ends once its body
// returns). True when every one has ended.
// False when some did not end in time: those threads are left running,
// still holding their reference on the module, so its code stays mapped
// until they leave it; the owners' destructors still join them. The
// framework's end and its module's unload path call this (through
// stopModuleThreads), never DllMain.
bool stopWorkerThreads(uint32_t timeoutMs) noexcept;

// Number of WorkerThreads whose thread has started and not yet ended.
int32_t runningWorkerThreadCount() noexcept;

}  // namespace sk
