/*
 * Shows modal message boxes for failed assertions, fatal errors and warnings, and logs their text.
 * An assertion first claims an open mark, a bit in the shared diagnostic log's flags, then logs,
 * finds an owner window, asks the user, and gives the mark back on its way out. The fatal and
 * warning boxes share one helper, do not touch that mark, and differ in their buttons and in
 * whether No ends the process.
 */
#include "diagnostics/assertion.h"

#include "diagnostics/crash_handler.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/fatal_stop.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace sk {

const char kFatalErrorCaption[] = "Fatal error";
const char kWarningCaption[] = "Warning";

namespace {

const char kButtonsNote[] =
    "\n\nAbort or Retry: stop here and write a crash report.\nIgnore: go on as if nothing happened.";

// Set by the process-wide exiting path of fatalErrorBox.
std::atomic<bool> g_exiting{false};

// Carries the wanted process id into findOwner and the window out of it, because EnumWindows hands
// its callback a single pointer-sized parameter.
struct OwnerSearch {
    DWORD process;
    HWND found;
};

// Returning FALSE ends the enumeration, so the first visible top-level window of this process
// wins. With no match `found` stays null and the dialog has no owner.
BOOL CALLBACK findOwner(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<OwnerSearch*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != search.process || !::IsWindowVisible(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

// Takes the open mark atomically: two threads asserting at once get one
// dialog between them.
bool markOpen(DiagnosticLog& log) {
    auto* flags = reinterpret_cast<volatile LONG*>(&log.flags);
    for (;;) {
        const LONG old = *flags;
        if ((old & kLogAssertionOpen) != 0)
            return false;
        // The exchange succeeds only if the flags still equal `old`. If another thread changed a
        // different bit in between, the loop reads again, so that change is not overwritten.
        if (::InterlockedCompareExchange(flags, old | kLogAssertionOpen, old) == old)
            return true;
    }
}

void clearOpen(DiagnosticLog& log) {
    ::InterlockedAnd(reinterpret_cast<volatile LONG*>(&log.flags), ~static_cast<LONG>(kLogAssertionOpen));
}

void box(const char* what, const char* where, const char* detail, UINT type, const char* caption,
         bool endOnNo) {
    what = what != nullptr ? what : "";
    where = where != nullptr ? where : "";
    detail = detail != nullptr ? detail : "";
    logLine("%s: %s %s %s", caption, what, where, detail);
    // Longer texts are cut to 511 characters plus the terminator in the box; the log line above is
    // built from the uncut texts.
    char text[512];
    std::snprintf(text, sizeof text, "%s\n%s\n%s", what, where, detail);
    const int answer = ::MessageBoxA(/*owner=*/nullptr, text, caption, type);
    dumpHere();
    if (endOnNo && answer == IDNO) {
        // Stored before termination starts, so threads still running can see it through
        // processExiting.
        g_exiting.store(true);
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(-1));
        ::ExitProcess(static_cast<UINT>(-1));
    }
}

}  // namespace

bool processExiting() noexcept { return g_exiting.load(); }

bool assertionFailed(bool fatal, const char* file, int32_t line, const char* text, const char* format, ...) {
    DiagnosticLog& log = diagnosticLog();
    if (!markOpen(log))
        return false;
    char message[1024] = {};
    if (format != nullptr) {
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(message, sizeof message, format, arguments);
        va_end(arguments);
    } else if (text != nullptr) {
        std::snprintf(message, sizeof message, "%s", text);
    }
    logLine("Assertion failed: %s(%d): %s", file != nullptr ? file : "", line, message);
    logStackTrace(nullptr);

    char dialog[2048];
    std::snprintf(dialog, sizeof dialog, "Assertion failed\n\nFile: %s\nLine: %d\n\n%s%s", file != nullptr ? file : "",
                  line, message, fatal ? "" : kButtonsNote);

    OwnerSearch search = {::GetCurrentProcessId(), nullptr};
    ::EnumWindows(&findOwner, reinterpret_cast<LPARAM>(&search));
    // The placement is saved before the dialog opens, and GetWindowPlacement needs `length` filled
    // in beforehand.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    const bool placed = search.found != nullptr && ::GetWindowPlacement(search.found, &placement);

    const UINT type = fatal ? MB_OK | MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND
                            : MB_ABORTRETRYIGNORE | MB_ICONHAND | MB_DEFBUTTON3 | MB_TASKMODAL | MB_SETFOREGROUND;
    const int answer = ::MessageBoxA(search.found, dialog, /*caption=*/nullptr, type);
    // The open mark is still held here, so assertions on other threads return false while the
    // fault is handled. A fatal box has only OK, matches neither answer, and falls through to
    // clearOpen.
    if (answer == IDABORT || answer == IDRETRY)
        faultNow();
    if (answer == IDIGNORE && placed)
        ::SetWindowPlacement(search.found, &placement);
    clearOpen(log);
    return false;
}

void fatalErrorBox(const char* what, const char* where, const char* detail) {
    box(what, where, detail, MB_YESNO | MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND, kFatalErrorCaption, true);
}

void warningBox(const char* what, const char* where, const char* detail) {
    box(what, where, detail, MB_OK | MB_ICONHAND | MB_TASKMODAL | MB_SETFOREGROUND, kWarningCaption, false);
}

}  // namespace sk
