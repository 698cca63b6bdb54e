// The example module's exports, as its host finds them (GetProcAddress):
// plain C functions with undecorated names, so any host can call them.
//
// Order of a host's calls: startFramework (slotkeep.dll, the context's
// owner) and the host's own set-up; LoadLibrary("example_module.dll");
// example_start with the same context pointer (the module adopts it);
// the module's work; example_end (the module removes its log sink, then
// ends its framework); FreeLibrary; endFramework (slotkeep.dll) last.
// Every call on the thread that started the framework.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The framework context slotkeep.h declares; the module sees it as
// sk::FrameworkContext (framework/framework_context.h).
typedef struct SkFrameworkContext SkFrameworkContext;

// Adopts the host's framework context and adds a file log sink writing to
// `logPath` (UTF-8). Answers 0, or startFramework's failure code.
typedef int32_t (*example_start_fn)(SkFrameworkContext** shared, const char* logPath);
// Uses each area of the framework in `folder` (UTF-8, existing): the
// Allocator, RefStrings, the logger, files, a zip archive written and read
// back, XML with a parse error, the catalogue. Writes one line per check
// into `report` (NUL-terminated, cut to `capacity`) and answers the number
// of checks that failed.
typedef int32_t (*example_run_fn)(const char* folder, char* report, int32_t capacity);
// Throws a FileError with `code` and the module's own texts: the host
// catches it.
typedef void (*example_throw_fn)(int32_t code);
// Calls `hostFunction`, which throws; answers the code of the
// CodedException the module caught (0 when none came) and copies its text
// into `text`.
typedef int32_t (*example_call_fn)(void (*hostFunction)(void), char* text, int32_t capacity);
// The calling thread's symbolised stack, as the crash handling writes it,
// into `text`.
typedef void (*example_trace_fn)(char* text, int32_t capacity);
// Starts a framework thread whose code writes through a null pointer
// inside try/catch(...): an adopter's faults are not turned into
// exceptions (the owner translates faults in its own code only), so the
// fault ends the process with the owner's crash report. Does not return.
typedef void (*example_fault_fn)(void);
// Removes the module's log sink and ends its framework.
typedef void (*example_end_fn)(void);

#ifdef __cplusplus
}
#endif
