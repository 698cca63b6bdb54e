// The assertion dialog and the fatal-error and warning boxes.
//
// assertionFailed writes the calling thread's stack trace to the
// diagnostic log and asks the user through a task-modal message box owned
// by one of the process's top-level windows: a fatal assertion offers OK,
// any other Abort, Retry and Ignore (Ignore the default). Abort and Retry
// fault (a write to address 0) so the crash handling records the state;
// Ignore restores the owner's placement. One dialog at a time in the
// process: an assertion on any thread while one is open answers false at
// once.
//
// fatalErrorBox logs its three texts, asks whether to go on (Yes / No),
// writes a trace and dump of the calling thread, and ends the process with
// exit code -1 on No. warningBox is the same with OK and never ends it.
//
// Threads: any; the box blocks only the calling thread.
#pragma once

#include <cstdint>

namespace sk {

// Always false (when it returns at all). `file` may be null; the message is
// the formatted `format` when given (1024 bytes, cut), else `text`, else
// empty.
bool assertionFailed(bool fatal, const char* file, int32_t line, const char* text, const char* format, ...)
    __attribute__((format(gnu_printf, 5, 6)));

// Null texts count as empty.
void fatalErrorBox(const char* what, const char* where, const char* detail);
void warningBox(const char* what, const char* where, const char* detail);

// Set once fatalErrorBox's No has begun ending the process, for threads
// that look before they start new work.
bool processExiting() noexcept;

// The caption of both boxes.
extern const char kFatalErrorCaption[];
extern const char kWarningCaption[];

}  // namespace sk
