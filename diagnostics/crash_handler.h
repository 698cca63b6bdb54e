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
// other code (the system's own, which may guard itself, or a host's) are
// left to the handlers after it.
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

#include <windows.h>

#include <cstdint>

namespace sk {

// Frames a trace holds at most: the capture call's own limit (skipped and
// captured frames together stay below 63).
constexpr int32_t kMaxTraceFrames = 62;

// The framework start's part: the translator on the calling thread, and
// the threading layer's fault hook, so every thread the framework starts
// installs the translator first. Answers kSuccess.
ErrorCode installCrashHandlers() noexcept;
// Installs the translator on the calling thread (once per thread; later
// calls do nothing). Every thread the framework starts calls it first.
void installThreadTranslator() noexcept;
// Whether the calling thread has the translator.
bool hasThreadTranslator() noexcept;

// Return addresses of the calling thread's stack, `skip` frames left out:
// at most min(capacity, 62 - skip); the rest of the array is zeroed.
// Answers the count (0 for a null array or capacity below 1).
int32_t captureStack(void** addresses, int32_t capacity, int32_t skip) noexcept;
// The stack from `context` (a copy is walked; `thread` is the thread it
// belongs to, null for the calling one); without a context, captureStack.
int32_t captureStackOf(void** addresses, int32_t capacity, HANDLE thread, int32_t skip,
                       const CONTEXT* context) noexcept;

// Writes up to 62 symbolised frames (of `context`, else of the calling
// thread) to the diagnostic log file: a header, per frame its source
// location and its function on lines of their own and a separator, then a
// trailer. Nothing when the symbol engine could not start.
void logStackTrace(const CONTEXT* context) noexcept;
// "<file>(<line>): <function>" for a code address; empty for 0.
RefString describeAddress(const void* address);
// Appends each frame's location, function and a separator to `text`.
void appendStackTrace(RefString& text, void* const* addresses, int32_t count);

// Writes a dump of the process for the fault in `pointers` (from a helper
// thread) and keeps its bytes as a diagnostic-log attachment named
// "<executable>-<pid>-<n>.dmp". Nothing for null pointers or when the
// temporary folder takes no file.
void writeMiniDump(EXCEPTION_POINTERS* pointers) noexcept;

}  // namespace sk
