// The stop for conditions that callers guarantee never to happen, for the
// layers below diagnostics.
//
// stopProcess runs the installed stop hook. Diagnostics installs its
// fatalStop (diagnostics/fatal_stop.h), which flushes the loggers and then
// faults, as soon as its loggers exist; until then, and in a program that
// has no loggers, the default hook writes kStopMessage to standard error
// and to an attached debugger and ends the process with kStopExitCode.
// A stop never returns: a hook that returns is followed by the default.
//
// Nothing here takes a lock, allocates or uses the runtime's streams, so a
// stop is safe with a corrupt heap or with a lock that a blocked thread
// holds.
//
// Threads: any thread may stop. The hook is one atomic word that may be
// replaced at any time; a stop runs the hook it read when it began.
#pragma once

#include <cstdint>

namespace sk {

// Runs a stop. Must not return; one that does is followed by the default.
using StopHook = void (*)();

// The exit code of a stop (STATUS_ACCESS_VIOLATION). diagnostics' fatalStop
// ends the process with the same code through its fault, so a stop ends
// with one code whichever hook ran it.
constexpr uint32_t kStopExitCode = 0xC0000005;
// The line the default hook writes.
extern const char kStopMessage[];

// Installs `hook`; null brings back the default. Answers the previous hook
// (never null).
StopHook setStopHook(StopHook hook) noexcept;

// Stops the process through the installed hook. Never returns.
[[noreturn]] void stopProcess() noexcept;

// The out-of-memory stop's hand-over (memory/allocator.h fatalOutOfMemory
// runs it once its reports are written, with the byte count that failed):
// diagnostics installs its crash report here. The hook must take nothing
// from the Allocator and should not return; when it returns, or when none
// is installed, the memory layer ends the process itself.
using OutOfMemoryHook = void (*)(uint32_t bytes);
// Installs `hook` (null: none). Answers the previous one (may be null).
OutOfMemoryHook setOutOfMemoryHook(OutOfMemoryHook hook) noexcept;
// Runs the installed hook, if any.
void runOutOfMemoryHook(uint32_t bytes) noexcept;

}  // namespace sk
