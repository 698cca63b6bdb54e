// The gallery's property panel: a pannable column of roll-outs holding drag
// fields of each value type, bound to live variables shown beside them.
#pragma once

#include <windows.h>

namespace gallery {

// Builds the panel as a child of `window` in the given rectangle and
// answers it. The variables and binding records live as long as the
// program.
HWND buildPropertyPanel(HWND window, int x, int y, int width, int height);

}  // namespace gallery
