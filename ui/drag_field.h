// The numeric drag field: a narrow control beside an edit box that edits one
// number by typing, stepping and dragging.
//
// The field sits directly after its edit box in the z-order (the edit box
// is its previous sibling). The user types into the edit box, clicks the
// field's upper or lower half to step the value (repeating while held), or
// presses on the field and drags up or down; the cursor wraps at the
// screen's top and bottom rows so that a drag never runs out of room. The
// thread's edit-box hooks (ui/ui_hooks.h) validate typed values on Enter and
// when the edit box loses focus, and the parent hears of every change
// through the notifications below.
//
// Initialised (kControlInitialise, which bindControls sends), a field lays
// its edit box's line halfway down the box: the box gets bands of its own
// colour above and below the line, taken from its client area (a subclass
// of the box's procedure, for boxes with a non-client frame such as
// WS_EX_CLIENTEDGE; a box drawing its own border, as a thin-bordered one
// does under Wine, is left as it is).
//
// Its state is a DragFieldState (ui/control_binding.h) that the caller owns
// and attaches as the window's user data (GWLP_USERDATA); a window of the
// class without one behaves as a plain window. Values are clamped to
// [minimum, maximum] and, for the integer value types, to the type's range
// and truncated toward zero. Text that does not read as a number (after the
// characters other than digits, '-' and, with decimals, '.' are dropped) is
// never taken as a value: reading it gives the field's reference value, and
// a typed text of that kind is replaced by it on Enter or focus loss.
//
// One drag runs at a time in the process; the fields, their edit boxes and
// the hooks belong to one user-interface thread. The repeat timer runs on
// the timer service (threading/timers.h), which initUi starts.
#pragma once

#include "ui/control_binding.h"
#include "ui/drag_value.h"
#include "ui/toolkit_messages.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// The value types (kValue*), the value text and clamping: ui/drag_value.h.
// The field's messages (kFieldSetValue, kFieldGetValue, kFieldStep,
// kControlInitialise which ends any drag) and notifications (kFieldDrag*,
// kFieldEditChange, kFieldChanged) are in ui/toolkit_messages.h.
// kFieldSetValue's flags:
constexpr uint32_t kSetValueNotify = 0x1;  // tell the parent kFieldChanged
constexpr uint32_t kSetValueFloat = 0x2;   // lParam points to a float, not to a value of valueType

// kFieldEditChange's record: the typed value and the reference it differs
// from, each in the field's valueType (the first bytes of the 4).
enum EditChangeKind : int32_t { kEditEnter = 1, kEditFocusLost = 2, kEditTyped = 3 };
struct EditChange {
    uint8_t newValue[4];
    uint8_t referenceValue[4];
    HWND field;
    int32_t kind;  // EditChangeKind
};
static_assert(sizeof(EditChange) == 16, "the edit-change record is four 4-byte fields");

// Repeat: a held half steps once at once, then every kRepeatMs after
// kRepeatDelayMs.
constexpr uint32_t kRepeatMs = 50;
constexpr uint32_t kRepeatDelayMs = 300;

// The window procedure of the drag-field class (registered by initUi).
LRESULT CALLBACK dragFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The edit-box hooks' work (ui/ui_hooks.cpp calls these from its hook
// procedures): true when the notification was an edit box's paired with a
// drag field and was handled here.
bool handleEditNotification(const CWPSTRUCT& message) noexcept;
bool handleEditKey(WPARAM key, LPARAM keyData) noexcept;
// Up and Down in a drag field's edit box step its value as the field's
// halves do, Page Up and Page Down ten steps (the parent hears
// kFieldChanged); true when the key was such a step key there (the hook
// then keeps it from the edit box).
bool handleEditStepKey(WPARAM key, LPARAM keyData) noexcept;

// Forgets the process-wide drag state (the toolkit's shut-down).
void resetDragFieldState() noexcept;

// ---- testing ----------------------------------------------------------------------

struct DragStateForTesting {
    uint8_t dragActive;
    uint8_t notFinished;
    uint8_t upPressed;
    uint8_t downPressed;
    HWND repeating;
    float startValue;
    int32_t repeatTimer;
};
DragStateForTesting dragStateForTesting() noexcept;
// The reference value the field keeps for its edit box.
float referenceValueForTesting(HWND field) noexcept;
// GDI objects the toolkit's buffered paints (the fields' among them) hold
// right now (0 between paints).
int32_t liveDrawingObjectsForTesting() noexcept;

}  // namespace sk
