// The stops for conditions that callers guarantee never to happen, and the
// framework's default fatal-error function.
//
// fatalStop first flushes the loggers' sinks (diagnostics/logger.h), then
// raises an access violation (a write to address 0) so that the process's
// crash handling (diagnostics/crash_handler.h) records where it happened;
// if the fault is somehow survived, the process is terminated. The flush
// never waits: a logger whose lock another thread holds, perhaps blocked
// or with the very state that led here, is left unflushed. A stop reached
// again from inside that flush faults at once.
//
// The layers below diagnostics stop through memory/stop_hook.h; the
// loggers install fatalStop as its hook, and defaultFatalError into the
// error services record, when they are first used.
//
// Threads: any thread.
#pragma once

#include "base/error_codes.h"

namespace sk {

// Flushes, then faults. Never returns.
[[noreturn]] void fatalStop();
// Flushes; under a debugger it is fatalStop, otherwise the process ends at
// once with exit code 0.
[[noreturn]] void terminateNow();
// The deliberate fault of every stop: a write to address 0 that no build
// type removes (the compiler deleted a plain null store before a call that
// ends the process).
void faultNow();
// Makes the crash handling write a stack trace and dump of the calling
// thread now (once per thread), then returns.
void dumpHere() noexcept;

// The error services' default fatal-error function. When the record holds
// another function, that one runs instead; otherwise kErrorLastError
// becomes the thread's last error, errorText of the code is shown in a
// message box without owner or caption (MB_ICONHAND | MB_SETFOREGROUND)
// and the process ends with exit code -1 (also when a replacement returns).
[[noreturn]] void defaultFatalError(ErrorCode code);

}  // namespace sk
