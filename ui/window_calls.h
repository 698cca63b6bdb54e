// The toolkit's window calls in their wide-character or 8-bit form.
//
// The toolkit registers its classes, creates windows and runs the default
// window procedure through these functions (message boxes join them with
// the toolkit's notice windows). With
// the system's wide-call flag (kSystemWideCalls of diagnostics/system_info.h)
// they use the UTF-16 calls and convert the UTF-8 texts they are given;
// without it, the 8-bit calls with the texts as they are. The choice is
// read at each call, so it follows the flag once the system information has
// been collected. Texts given here are UTF-8, NUL-terminated; null means
// empty.
//
// Status style: each answers what its system call answers (0 or null on
// failure, the system's last error set). Any thread may call them.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

// Whether the wide calls are in use.
bool toolkitUsesWideCalls() noexcept;

// Registers a class of the toolkit with the button-face background (colour
// index 15 + 1). `cursor` may be null (no class cursor).
ATOM registerToolkitClass(HINSTANCE module, const char* name, WNDPROC procedure, UINT style,
                          HCURSOR cursor) noexcept;
// Unregisters it, in the form it was registered in; false when it was not
// registered (or windows of it still exist).
bool unregisterToolkitClass(HINSTANCE module, const char* name) noexcept;
// Whether a class of that name is registered for the module (either form).
bool isToolkitClassRegistered(HINSTANCE module, const char* name) noexcept;

HWND createToolkitWindow(DWORD exStyle, const char* className, const char* text, DWORD style, int x, int y,
                         int width, int height, HWND parent, HMENU menuOrId, HINSTANCE module,
                         void* createParameter) noexcept;

// A dialog from the module's template `templateId`, run modally (answers
// what EndDialog was given, -1 when it could not be made) or made modeless
// (null when it could not be made).
INT_PTR runToolkitDialog(HINSTANCE module, int32_t templateId, HWND owner, DLGPROC procedure,
                         LPARAM parameter) noexcept;
HWND createToolkitDialog(HINSTANCE module, int32_t templateId, HWND owner, DLGPROC procedure,
                         LPARAM parameter) noexcept;

// The default window procedure in the window's own form (a window of a
// class registered wide is a Unicode window, whoever created it).
LRESULT defaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// Draws the window's text into `area` with DrawText's `format`, reading and
// drawing it in the window's own form. Answers DrawText's height.
int drawWindowText(HDC dc, HWND window, RECT& area, UINT format) noexcept;

// Testing: -1 follows the system flag (the default), 0 forces the 8-bit
// calls, 1 the wide calls. Answers the previous setting.
int32_t setWideCallsForTesting(int32_t mode) noexcept;

}  // namespace sk
