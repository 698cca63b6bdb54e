// The gallery's property panel: a pannable column of roll-outs holding drag
// fields of each value type, bound to live variables shown beside them.
#pragma once

#include <windows.h>

#include <cstddef>

namespace gallery {

// The width of the widest of `texts` in the toolkit's font: the gallery's
// labels are as wide as their texts, at any resolution.
int widestText(const char* const* texts, size_t count);

// Builds the panel as a child of `window` in the given rectangle and
// answers it; its rows grow with the screen's resolution and their labels'
// column with its texts. The variables and binding records live as long as the
// program.
HWND buildPropertyPanel(HWND window, int x, int y, int width, int height);

}  // namespace gallery
