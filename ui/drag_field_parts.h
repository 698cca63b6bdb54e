// The drag field's own pieces that its window procedure (ui/drag_field.cpp)
// and its edit-box hooks (ui/drag_field_edit.cpp) share. Not for use
// outside the field: ui/drag_field.h is its interface.
#pragma once

#include "ui/control_binding.h"

#include <windows.h>

namespace sk {
namespace field_parts {

bool hasClass(HWND window, const char* className) noexcept;
// The field's state, or null for a window that is not a drag field.
DragFieldState* stateOf(HWND window) noexcept;
// The field's edit box (its previous sibling), or null.
HWND editOf(HWND field) noexcept;

// The value the edit box's typed text is compared with and restored to.
float referenceOf(HWND field) noexcept;
void setReference(HWND field, float value) noexcept;

// Sets the edit box's text, marked as the field's own update.
void writeText(HWND field, DragFieldState& s, const char* text) noexcept;
// Reads the field's value as a clamped float. `parsed` tells whether the
// text held a number; when it did not, the value is the reference. With
// `reformat` the text is rewritten in canonical form when it differs,
// keeping the selection. Answers whether clamping changed the value.
bool readValue(HWND field, DragFieldState& s, bool reformat, float& value, bool* parsed = nullptr) noexcept;
// Clamps, writes the text and the reference; with `notify` the parent hears
// kFieldChanged.
void setValue(HWND field, DragFieldState& s, float value, bool notify) noexcept;
// Sends `message` to the field's parent with the field's controlId.
void notifyParent(HWND field, UINT message, LPARAM lParam) noexcept;
// Lays the single-line edit box's line halfway down its box (once per
// box; ui/drag_field_edit.cpp).
void centreEditLine(HWND edit) noexcept;

}  // namespace field_parts
}  // namespace sk
