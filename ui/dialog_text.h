// UTF-8 texts in and out of the toolkit's dialogs, notices and menus.
//
// A window keeps its text in the form it was created in: a window of a
// class registered wide (or a dialog made by the wide call) is a Unicode
// window. These helpers read and write a window's text, and draw and
// measure UTF-8 texts, in the form that keeps every character: UTF-16 for
// Unicode windows and whenever the toolkit uses the wide calls, the 8-bit
// text unchanged otherwise.
//
// Status style: setters answer what their system call answers; readers
// answer an empty text when the window has none. Any thread may call them.
#pragma once

#include "base/ref_string.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// UTF-8 to UTF-16, held for one call (a null text is the empty text). The
// conversion does not throw: running out of memory ends in the allocator's
// out-of-memory stop.
class WideUtf8 {
public:
    explicit WideUtf8(const char* text, int32_t length = -1) noexcept;
    const wchar_t* get() const noexcept;
    // Code units, without the terminator.
    int32_t size() const noexcept { return units_.length() / 2; }

private:
    RefString units_;
};

// UTF-16 units to UTF-8 (null or count < 1: the empty text).
RefString utf8FromWide(const wchar_t* units, int32_t count) noexcept;

bool setWindowTextUtf8(HWND window, const char* text) noexcept;
// At most 1023 characters of the window's text.
RefString windowTextUtf8(HWND window) noexcept;

// DrawText of a UTF-8 text in the toolkit's call form.
int drawTextUtf8(HDC dc, const char* text, int32_t length, RECT& area, UINT format) noexcept;
// The extent of a text as DrawText lays it out on one line (DT_CALCRECT
// with `format`), in the DC's font.
SIZE textExtentUtf8(HDC dc, const char* text, int32_t length, UINT format = DT_SINGLELINE) noexcept;

}  // namespace sk
