// Crash handling: hardware faults turned into SystemFault exceptions, stack
// traces and dumps written to the diagnostic log, and the crash report.
//
// The toolchain has no structured-exception translator of its own, so the
// translator is a vectored exception handler: on a thread that installed
// it, a fault in this module's code (built with -fnon-call-exceptions and
// unwind tables, so a throw from the faulting instruction unwinds) first
// gets a log line naming the fault, a symbolised stack trace and a dump
// (once per thread), and then resumes in a function that throws
// SystemFault, as if the faulting instruction had called it. Faults in
// other code (the system's own, which may guard itself, a host's or another
// module's) are left to the handlers after it, untouched: a throw from code
// built without unwind tables would end the process in terminate, and the
// host's own handlers must see its faults as they are. So a thread that
// installed the translator still gets no SystemFault for a fault outside
// this module.
//
// Stack traces are symbolised through DbgHelp (DWARF 4 line tables; frame
// pointers are kept, so the walk sees every frame). Dumps are written by a
// helper thread, since a dump the faulting thread writes of itself holds
// no stacks; the bytes become a diagnostic-log attachment
// (diagnostics/diagnostic_log.h), the file itself is deleted on close.
//
// Threads: any. The symbol engine is single-threaded and is used under one
// process-wide lock.
#pragma once

#include "base/error_codes.h"
#include "base/exceptions.h"
#include "base/ref_string.h"
#include "diagnostics/diagnostic_log.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// Frames a trace holds at most: the capture call's own limit (skipped and
// captured frames together stay below 63).
constexpr int32_t kMaxTraceFrames = 62;

// The exception code raised for a C++ exception nobody caught, so that it
// reaches the unhandled-exception filter (and ends the process) as a fault
// would. A SystemFault nobody caught is raised again with its own code.
constexpr DWORD kUncaughtExceptionCode = 0xE0000001;

// The framework start's part, once per process (later calls only install
// the translator on the calling thread). Acts only in the initialised
// context (inInitialisedContext, diagnostics/diagnostic_log.h): a module
// that adopted another's context installs nothing, not even the calling
// thread's translator. Answers kSuccess. In order:
// - the translator on the calling thread, and the threading layer's hooks:
//   every thread the framework starts installs it first, and an exception
//   escaping such a thread is reported;
// - the new-handler: operator new's exhaustion throws ProgramError
//   kErrorOutOfMemory (std::set_new_handler: with libstdc++ that is what
//   runs);
// - the terminate handler: an uncaught C++ exception is logged by its type
//   and text and raised as kUncaughtExceptionCode;
// - the pure-call handler: this module's own __cxa_pure_virtual, the entry
//   the runtime calls (it offers no setter);
// - the invalid-parameter handler, through the runtime's setter and through
//   ucrtbase.dll's (msvcrt under this system stores the handler but never
//   calls it; ucrtbase does);
// - the unhandled-exception filter;
// - the Allocator's exhaustion (the out-of-memory hook of
//   memory/stop_hook.h): a log line naming the failed request, the
//   calling thread's trace and dump and the crash report (the dump handed
//   over last), all without taking from the Allocator (the log withholds
//   its memory, the dump is read into the system's own pages); then the
//   process ends with kOutOfMemoryExitCode. The symbol engine and the dump
//   writer still need the system's memory: with the address space used up
//   to its last pages the symbol engine itself faults, and that fault is
//   reported by the filter instead.
// The pure-call, invalid-parameter and filter handlers act on their first
// run only and pass on to what was there before after that.
[[nodiscard]] ErrorCode installCrashHandlers() noexcept;
// Whether this module installed them.
bool crashHandlersInstalled() noexcept;
// Installs the translator on the calling thread (once per thread; later
// calls do nothing). Every thread the framework starts calls it first.
void installThreadTranslator() noexcept;
// Whether the calling thread has the translator.
bool hasThreadTranslator() noexcept;

// How captureStack takes the stack: the system's back-trace capture when
// it has one; else a walk from the context the system captures; else a
// walk from a context made by hand (instruction, stack and frame pointer).
// Each answers the same frames; the walks need the symbol engine.
enum class CaptureMethod : int32_t { kBackTrace, kContextWalk, kHandBuiltWalk };
// The method captureStack uses now.
CaptureMethod captureMethod() noexcept;
// Makes captureStack act as if the methods before `method` were missing
// (kBackTrace: as the system allows).
void forceCaptureMethodForTesting(CaptureMethod method) noexcept;

// Return addresses of the calling thread's stack, `skip` frames left out;
// the first is the return into the caller. With the back-trace capture at
// most min(capacity, 62 - skip) (the capture's own limit), with a walk at
// most capacity; the rest of the array is zeroed. Answers the count (0 for
// a null array or capacity below 1).
int32_t captureStack(void** addresses, int32_t capacity, int32_t skip) noexcept;
// The stack from `context` (a copy is walked; `thread` is the thread it
// belongs to, null for the calling one); without a context, captureStack.
int32_t captureStackOf(void** addresses, int32_t capacity, HANDLE thread, int32_t skip,
                       const CONTEXT* context) noexcept;

// The lock every use of the symbol engine holds once the diagnostic log's
// locks are enabled (before, it is not taken).
CRITICAL_SECTION& symbolLockForTesting() noexcept;

// Writes up to 62 symbolised frames (of `context`, else of the calling
// thread) to the diagnostic log file: a header, per frame its source
// location and its function on lines of their own and a separator, then a
// trailer. Nothing when the symbol engine could not start.
void logStackTrace(const CONTEXT* context) noexcept;
// "<file>(<line>)<function>" for a code address (the function right after
// the location); empty for 0.
RefString describeAddress(const void* address);
// Appends each frame's location, function and a separator to `text`.
void appendStackTrace(RefString& text, void* const* addresses, int32_t count);

// Writes a dump of the process for the fault in `pointers` (from a helper
// thread) and keeps its bytes as a diagnostic-log attachment named
// "<executable>-<pid>-<n>.dmp". Nothing for null pointers or when the
// temporary folder takes no file.
void writeMiniDump(EXCEPTION_POINTERS* pointers) noexcept;

// Told about every crash report, in registration order.
class CrashListener {
public:
    virtual ~CrashListener() = default;
    virtual void crashed(const CodedException& exception) = 0;
};
// Not owned; it must outlive its registration.
void addCrashListener(CrashListener* listener) noexcept;
void removeCrashListener(CrashListener* listener) noexcept;

// Called just before the crash handling shows its report box (and the
// default fatal-error function its box), so that a
// layer above can make the box visible (the toolkit minimises the process's
// topmost windows). Null: nothing. Set while no crash can be reported
// (start-up, shut-down); the function must not throw or take locks.
using ReportBoxPreparation = void (*)();
void setReportBoxPreparation(ReportBoxPreparation preparation) noexcept;
ReportBoxPreparation reportBoxPreparation() noexcept;

// Makes the crash report: logs a line with the executable, code and text,
// tells the crash listeners, hands the diagnostic log's attachments to the
// report receivers. Each step is isolated (a failure is logged and the
// next step runs). Answers the exception's isFatal.
bool reportFault(const CodedException& exception) noexcept;
// The line reportFault logged last (at most 255 characters).
const char* lastReportText() noexcept;

// The ready report receiver: writes each attachment as a file named after
// it into `folder`, created when missing; with no folder, into
// "<log path without .log>-report" beside the diagnostic log. Register it
// with addReportReceiver (diagnostics/diagnostic_log.h); the system
// registers none itself. An existing file of the name is kept: the
// attachment goes to "<name>-2<extension>", "-3"... (up to 100 names; then
// it is dropped). A file that cannot be written whole is deleted;
// the failure is not reported further (the crash is reported already).
class FolderReportReceiver : public ReportReceiver {
public:
    explicit FolderReportReceiver(const char* folder = nullptr) noexcept;
    void receive(const char* name, const uint8_t* bytes, int32_t size, bool isLast) override;
    // The folder the last attachment went to.
    const char* folder() const noexcept { return folder_; }

private:
    char folder_[1100];  // empty: beside the log, decided at the first attachment
};

}  // namespace sk
