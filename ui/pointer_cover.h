// The pointer cover: keeps the system's mouse messages coming to a drag
// that moves the cursor itself.
//
// A drag field and a panel's pan wrap the cursor at the screen's edges
// (SetCursorPos while they hold the capture). Under Wine's X11 driver that
// move drops the display server's pointer grab: no mouse message at all
// arrives until the pointer is over one of the process's windows again, and
// the button's release is never seen, so the drag would go on after the
// hand let go. The cover is a top-level window of the process over the
// whole screen, shown from the first wrap of a drag to its end, so that the
// pointer is always over a window of ours; the capture stays with the
// dragging window, which gets every message. Without a compositing display
// a window cannot be see-through, so the cover shows the screen as it was
// when it appeared, with the dragging window's top-level window drawn live
// over it (the value being dragged stays visible).
//
// One cover at a time in the process, on the thread owning the drag. The
// cover takes neither the activation nor the focus.
#pragma once

#include <windows.h>

namespace sk {

// Shows the cover for the drag of `dragging` (a window holding the
// capture); nothing when it is already shown. False when it could not be
// made (the drag goes on without it).
bool coverScreenForDrag(HWND dragging) noexcept;
// Redraws what the cover shows of the dragging window's top-level window
// (after the drag changed something); nothing without a cover.
void refreshPointerCover() noexcept;
// Hides and destroys the cover; nothing without one.
void uncoverScreen() noexcept;
// Whether the cover is up (tests).
bool pointerCoverShownForTesting() noexcept;
// Unregisters the cover's class (the toolkit's shut-down).
void releasePointerCoverClass() noexcept;

}  // namespace sk
