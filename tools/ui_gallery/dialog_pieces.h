// The gallery's pieces beyond its control window: a progress dialog part
// way through, a notice with its OK button, an image menu and the colour
// chooser, each shown
// alone so that it can be rendered on its own.
#pragma once

#include <windows.h>

namespace gallery {

// Renders a window's client area into a file (PNG or BMP); false on failure.
using Screenshot = bool (*)(HWND window, const char* path);

// The piece names: "progress", "notice", "menu", "chooser".
bool isPiece(const char* name);

// Shows the piece over `owner`, lets it paint, renders it with `shoot`
// into `path` and closes it. false when the piece or the image fails.
bool shootPiece(const char* name, HWND owner, const char* path, Screenshot shoot);

// Shows the piece over `owner` live and runs it until the user closes it
// (Escape, its own buttons, or a click outside a menu). false when the
// piece could not be shown.
bool runPiece(const char* name, HWND owner);

// Dispatches the thread's messages for `ms` milliseconds (what a window
// shown for a picture needs before it has painted).
void pump(DWORD ms);

}  // namespace gallery
