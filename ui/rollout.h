// The roll-out container: a group of a panel's content that collapses to
// its 21-pixel header and expands again.
//
// makeRollout turns a group box followed by a roll-out header button (an
// image button with kButtonRolloutHeader) into a container window placed
// exactly over the group box: the group box (its frame), the header and the
// controls after them, up to the next group box, become the container's
// children, however many there are. A header placed inside the top of the
// group box (within its first 21 rows) gets a frame of its own width, so
// that no part of the frame shows beside it. A collapse or an expansion, animated
// or at once, moves every window below the container in its parent (any
// number of them) by the change in height, grows or shrinks the parent by
// as much, and keeps the parent inside its pannable panel (ui/panel.h). The header's expandedFlag byte follows the
// state, and the parent hears kRolloutChanged.
//
// The container passes the toolkit's notifications (0x9100 to 0x91FF other
// than its own), keyboard and mouse messages, WM_COMMAND, WM_NOTIFY and
// WM_DRAWITEM on to its parent, so the dialog that holds the controls still
// hears them. Its RolloutState comes from the Allocator and goes with the
// window. Everything runs on the thread owning the windows; the animation
// runs on the timer service (threading/timers.h).
#pragma once

#include "ui/toolkit_messages.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// The container's state (its window user data): `extent` packs bits 0-15
// the expanded height, bits 16-30 the gap to the next group below, bit 31
// set while an animation runs; `timer` is the running animation's timer, so
// that a container closed mid-animation cancels it.
struct RolloutState {
    int32_t timer;
    int32_t unused1;
    uint32_t extent;
    int32_t unused2[6];
};
static_assert(sizeof(RolloutState) == 36, "the roll-out state is 36 bytes");
constexpr uint32_t kRolloutAnimating = 0x80000000u;

// A collapsed container's height at 96 pixels per inch; it grows with the
// screen's resolution (rolloutCollapsedHeight) as the header's text does.
constexpr int kRolloutHeaderHeight = 21;
int rolloutCollapsedHeight() noexcept;
constexpr uint32_t kRolloutTickMs = 20;

// The container's messages (kRolloutShow, kRolloutToggle, kRolloutChanged,
// kRolloutIsExpanded) are in ui/toolkit_messages.h; kRolloutToggle's wParam:
constexpr WPARAM kRolloutFlip = 0;        // flip,
constexpr WPARAM kRolloutExpand = 1;      // expand,
constexpr WPARAM kRolloutCollapse = 2;    // collapse; lParam nonzero animates

// The window procedure of the roll-out class (registered by initUi).
LRESULT CALLBACK rolloutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Converts `groupBox` (whose next sibling is the header button) into a
// roll-out container. 1 when done; 0 when the container could not be made
// (nothing changed; the last error is set).
uint8_t makeRollout(HWND groupBox) noexcept;

// Whether `receiver` is getting this WM_COMMAND from a container that passes
// it on (the edit-box hooks act on a notification once, where it first
// arrives).
bool isRolloutForward(HWND receiver, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace sk
