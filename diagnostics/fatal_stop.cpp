#include "diagnostics/fatal_stop.h"

#include "base/error_text.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/logger.h"

#include <windows.h>

namespace sk {

namespace {
// Set while this thread flushes for a stop: a sink whose flush stops again
// goes straight to the fault instead of flushing without end.
thread_local bool t_flushing = false;

void flushForStop() {
    if (!t_flushing) {
        t_flushing = true;
        tryFlushAllSinks();
        t_flushing = false;
    }
}
}  // namespace

[[gnu::noinline]] void faultNow() {
    // Volatile both ways: the compiler can neither prove the pointer null
    // (and emit a trap instead) nor drop the store as unobserved.
    volatile int* volatile target = nullptr;
    *target = 0;
}

void fatalStop() {
    flushForStop();
    faultNow();
    ::TerminateProcess(::GetCurrentProcess(), 0xC0000005);
    ::ExitProcess(0xC0000005);
}

void terminateNow() {
    flushForStop();
    if (::IsDebuggerPresent())
        fatalStop();
    ::TerminateProcess(::GetCurrentProcess(), 0);
    ::ExitProcess(0);
}

void dumpHere() noexcept {
    installThreadTranslator();
    try {
        faultNow();
    } catch (...) {
        // The translator has written the trace and dump; the fault was ours.
    }
}

void defaultFatalError(ErrorCode code) {
    const FatalErrorFunction other = errorServices().fatalErrorFunction;
    if (other != nullptr && other != &defaultFatalError) {
        other(code);
    } else {
        if (code == kErrorLastError)
            code = static_cast<ErrorCode>(::GetLastError());
        // The last box of the process: a topmost full-screen window of the
        // host would hide it, as it would the crash report box.
        if (const ReportBoxPreparation prepare = reportBoxPreparation())
            prepare();
        ::MessageBoxA(/*owner=*/nullptr, errorText(code), /*caption=*/nullptr, MB_ICONHAND | MB_SETFOREGROUND);
    }
    // TerminateProcess rather than ExitProcess: after a fatal error, running
    // other modules' detach handlers could hang or fault.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(-1));
    ::ExitProcess(static_cast<UINT>(-1));
}

}  // namespace sk
