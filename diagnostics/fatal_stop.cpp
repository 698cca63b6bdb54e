#include "diagnostics/fatal_stop.h"

#include "diagnostics/logger.h"

#include <windows.h>

namespace sk {

namespace {
// Set while this thread flushes for a stop: a sink whose flush stops again
// goes straight to the fault instead of flushing without end.
thread_local bool t_flushing = false;
}  // namespace

void fatalStop() {
    if (!t_flushing) {
        t_flushing = true;
        tryFlushAllSinks();
        t_flushing = false;
    }
    // A volatile pointer: the compiler cannot prove it null, so it emits the
    // faulting store instead of a trap instruction.
    int* volatile target = nullptr;
    *target = 0;
    ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
    ::ExitProcess(0xC0000005);
}

}  // namespace sk
