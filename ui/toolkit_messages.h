// Every message number of the control toolkit, one name per number.
//
// The toolkit's own messages lie in 0x9100 to 0x91FF (a roll-out passes
// that whole range on to its parent); the drag field's value messages are
// the two below it that hosts have always sent. The C interface documents
// these values: never renumber one.
#pragma once

#include <windows.h>

namespace sk {

// The range of the toolkit's notifications and requests.
constexpr UINT kToolkitMessageFirst = 0x9100;
constexpr UINT kToolkitMessageLast = 0x91FF;

// Sent to every control after its state is attached (a dialog binding sends
// it to all its controls): an image button initialises from its state; a
// drag field ends any drag and its repeat timer. Answers 0.
constexpr UINT kControlInitialise = 0x9101;

// Drag field: notifications to the parent, wParam the field's controlId.
constexpr UINT kFieldDragStarting = 0x9111;  // lParam the field; a nonzero answer vetoes the drag
constexpr UINT kFieldDragChanged = 0x9112;   // lParam the field; the drag ended with another value
constexpr UINT kFieldDragUnchanged = 0x9113; // lParam the field; the drag ended unchanged or was cancelled
constexpr UINT kFieldEditChange = 0x9114;    // lParam an EditChange; a nonzero answer rejects the typed value
constexpr UINT kFieldChanged = 0x9115;       // lParam a pointer to the new value (valueType)
// Drag field: requests to the field.
constexpr UINT kFieldStep = 0x9116;      // wParam count, lParam direction (+1, -1, 0 the pressed half); drags only
constexpr UINT kFieldSetValue = 0x467;   // wParam flags (kSetValue*), lParam a pointer to the value (null: 0)
constexpr UINT kFieldGetValue = 0x468;   // wParam reformat, lParam out pointer (valueType); answers 1 when clamped

// Image button.
constexpr UINT kButtonSetColour = 0x9121;  // wParam: the colour, or a pointer to four floats

// Panel.
constexpr UINT kMayPan = 0x9131;        // asked of the windows on the way to the content; nonzero lets a press pan
constexpr UINT kPanelRefreshMark = 0x9132;  // posted by the panel to itself

// Roll-out container and its header buttons.
constexpr UINT kRolloutIsExpanded = 0x9141;  // asked of a header's parent: 1 expanded, 0 collapsed
constexpr UINT kRolloutShow = 0x9142;        // wParam 1 show, 0 hide
constexpr UINT kRolloutToggle = 0x9143;      // a header's click, to its parent (wParam kRolloutFlip...)
constexpr UINT kRolloutChanged = 0x9144;     // to the parent: wParam the id, lParam 1 collapsed, 0 expanded

static_assert(kFieldSetValue == 1127 && kFieldGetValue == 1128, "the value messages keep their numbers");

}  // namespace sk
