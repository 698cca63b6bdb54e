// Binding a dialog's controls to the caller's variables through one table
// of ControlBinding records (ui/control_binding.h).
//
// bindControls attaches each record to its control as the window's user
// data, so the image buttons' and drag fields' states are these records,
// and loads every control from its variable; the other operations load and
// store controls, tell whether a control differs from its variable, and
// enable or disable ranges of controls. Kinds: standard check boxes and
// radio buttons (a byte; a radio's byte equals its radioValue when it is
// the chosen one), image buttons whose colour is a variable (kButtonSwatch:
// an int32 packed colour; kButtonFloatColour: four floats r, g, b, a) and
// drag fields (a value of their valueType).
//
// The table and the variables stay the caller's and must live as long as
// the controls. A window counts as bound when its class is one of the
// three, its user data is a record of the matching kind and the record's
// controlId is the window's id. Everything runs on the dialog's thread.
#pragma once

#include "ui/control_binding.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// Binds the table (ended by a record whose controlId is 0) to the dialog's
// controls, found by id among the dialog's descendants. A control of
// another class, or an id with no control, leaves its record unbound (no
// kind). Then every bound control, however many the table binds, gets its
// initialise message (0x9101); answers 0 when one of them answered nonzero,
// else 1.
uint8_t bindControls(HWND dialog, ControlBinding* table) noexcept;

// Variable to control; the latter for every bound descendant.
void loadControl(HWND control) noexcept;
void loadAllControls(HWND window) noexcept;
// Control to variable; an unchecked radio button leaves its byte alone.
void storeControl(HWND control) noexcept;
void storeAllControls(HWND window) noexcept;
// Whether the control's state differs from its variable (0 for a window
// that is not bound or has no variable); the latter stops at the first.
uint8_t controlModified(HWND control) noexcept;
uint8_t anyControlModified(HWND window) noexcept;

// Switches every child of `window` on or off. With `recursive` a child
// holding controls of its own is not switched itself but its children are,
// the same way (an image button's own child windows are no controls: it is
// switched). Standard group boxes are left alone; roll-out containers are
// switched.
void enableAll(HWND window, uint8_t on, uint8_t recursive) noexcept;
// Walks the sibling chain from the control with firstId: with `exclusive`
// only the controls strictly between the two ids are switched, otherwise
// the two and those between; the walk also ends at the last sibling.
void enableRange(HWND dialog, int32_t firstId, int32_t lastId, uint8_t on, uint8_t exclusive) noexcept;
// Switches n siblings in chain order from the control with firstId (with
// includeFirst) or from the one after it.
void enableCount(HWND dialog, int32_t firstId, int32_t n, uint8_t on, uint8_t includeFirst) noexcept;

// Property numbers of setBindingProperty.
enum BindingProperty : int32_t {
    kPropertyControlId = 0,
    kPropertyPartWord = 1,     // the int16 at the start of the kind-specific part
    kPropertyPartByte = 2,     // its first byte
    kPropertyMinimum = 3,      // given in the field's valueType (a float's bits for floats)
    kPropertyMinimumBits = 4,  // the raw 32 bits
    kPropertyMaximum = 5,
    kPropertyMaximumBits = 6,
    kPropertyStep = 7,
    kPropertyDecimals = 8,
    kPropertyValueType = 9,
    kPropertyRadioValue = 10,
    kPropertyCommitWhileTyping = 11,
    kPropertySkipOwnUpdates = 12,
};
// Changes one field of the bound control's record; answers 1 when it
// changed, 0 when it was already so, the window is not bound or the
// property is unknown.
uint8_t setBindingProperty(HWND control, int32_t property, uint32_t value) noexcept;

// The scale that turns a colour byte into a float channel when storing.
constexpr float kColourByteScale = 1.0f / 255.0f;

}  // namespace sk
