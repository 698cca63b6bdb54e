// The pannable panel: a viewport whose first visible child (the content)
// may be larger than the panel, panned by dragging with the left button.
//
// A press anywhere over the content pans it when every window from the one
// under the cursor up to the content answers kMayPan with nonzero (standard
// controls answer 0, so presses on them act as usual) and the content is
// larger than the panel's client area in width or height. While panning,
// the grab cursor (resource 28003) shows and the cursor wraps at the
// screen's edges so a pan never runs out of room; a right click puts the
// content back where the pan started. Over content that can be panned the
// open hand (resource 28002) shows. The mouse wheel over a content taller
// than the panel pans it up and down, and a mark at the panel's right edge
// shows where the view is (updatePanelMark). The thread's mouse hook
// (ui/ui_hooks.h) does the pans; the panel window itself clamps its content
// when it is resized.
//
// One pan at a time in the process, on the thread owning the panels.
#pragma once

#include "ui/toolkit_messages.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// The window procedure of the panel class (registered by initUi).
LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Keeps the content inside its panel. With rowOffset 0: on each axis a
// content larger than the client area stays within [client - content, 0],
// a smaller one is pinned to 0. With rowOffset r > 0 only y changes, and
// only when y + r passes the client height: to client height - r, so that
// row r of the content reaches the bottom edge. plainMove 0 also moves
// without redrawing or copying bits. Answers 1 when the content moved.
uint8_t clampContent(HWND content, int32_t rowOffset, uint8_t plainMove) noexcept;

// Shows, hides and redraws the panel's view mark: a strip at its right
// edge, over the content, marking which part of a content taller than the
// panel is in view. The toolkit calls it whenever it moves or resizes the
// content; a host that moves the content itself calls it after.
void updatePanelMark(HWND panel) noexcept;
// Unregisters the mark's class (the toolkit's shut-down).
void releasePanelMarkClass() noexcept;

// Pans the content of the panel that holds `window` (a descendant of the
// content) so that the window is in view, as far as the content allows: an
// edit box or image button reached with Tab is brought into view this way.
// Nothing for a window outside any panel.
void keepInPanelView(HWND window) noexcept;

// The mouse hook's work (ui/ui_hooks.cpp calls it for HC_ACTION): true when
// the message is consumed (a move during a pan or over content that can be
// panned), false to pass it on.
bool handlePanelMouse(WPARAM message, const MOUSEHOOKSTRUCT& mouse) noexcept;

// Forgets the pan (the toolkit's shut-down).
void resetPanState() noexcept;

// ---- testing ----------------------------------------------------------------------

struct PanStateForTesting {
    uint8_t panning;
    HWND content;
    HWND panel;
};
PanStateForTesting panStateForTesting() noexcept;

}  // namespace sk
