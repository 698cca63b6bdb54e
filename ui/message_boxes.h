// Message boxes with UTF-8 texts, and making room for a crash report box.
//
// messageBox shows the system's message box with the texts converted to
// UTF-16 for the wide call when the system has wide calls (the system flag
// of diagnostics/system_info.h), else the 8-bit call with the texts as
// they are. minimiseTopmostWindow gets the process's topmost windows out of
// the way (a full-screen one would hide the box), and initUi installs it as
// the crash handling's step before its report box.
//
// Threads: any thread; a message box runs its own modal loop on the
// calling thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

// MessageBox's answer (IDOK and the others; 0 on failure).
int32_t messageBox(HWND owner, const char* text, const char* caption, uint32_t style) noexcept;

// Minimises, in enumeration order, every visible top-level window of this
// process that is enabled, topmost and not a tool window, and raises the
// cursor's display count once for each. When `placement` is given, the
// last one's placement (length preset to 44) is stored there after its
// minimising. Answers the last window minimised, or null.
HWND minimiseTopmostWindow(WINDOWPLACEMENT* placement) noexcept;

// The crash handling's step before its report box: minimiseTopmostWindow
// without a placement. initUi installs it, shutdownUi removes it.
void installReportBoxPreparation() noexcept;
void removeReportBoxPreparation() noexcept;

}  // namespace sk
