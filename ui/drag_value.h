// The drag field's value model, apart from its windows: the value types,
// the value text the field writes and reads, clamping and stepping.
//
// A field's value is a float clamped to the field's [minimum, maximum] and
// to what its value type holds; the integer types truncate toward zero
// when stored. Pure functions of their arguments: any thread may call them.
#pragma once

#include "ui/control_binding.h"

#include <cstdint>

namespace sk {

// DragFieldState::valueType.
constexpr uint8_t kValueUint8 = 0;
constexpr uint8_t kValueUint16 = 1;
constexpr uint8_t kValueInt32 = 2;
constexpr uint8_t kValueFloat = 3;

// Characters of the edit box's text the field reads.
constexpr int kFieldTextLimit = 64;

// The value text of `value` with `decimals` digits after the point, as the
// field writes it: at most 15 characters, with fewer decimals when they
// would not fit; a value whose whole digits alone pass 15 characters is
// written in full, since a cut text would read back as another number.
// Answers its length.
int formatFieldValue(float value, int32_t decimals, char (&text)[48]) noexcept;
// Reads a field's text as the field does: only digits, '-' and, with
// `decimals` > 0, the decimal point ('.' or ',') count; false when it holds
// no number.
bool parseFieldText(const char* text, int32_t decimals, float& value) noexcept;
// Whether the field's edit box keeps the character `c` (one the reading
// above would not drop, or a control character); the edit-box hooks take
// the others out of a drag field's edit box as they are typed or pasted,
// so that what the user sees is what is read.
bool fieldTakesCharacter(uint32_t c, int32_t decimals) noexcept;

// The range a value of the type can hold, as floats that convert exactly.
void valueTypeRange(uint8_t type, float& low, float& high) noexcept;
// Clamps to the field's bounds and to what its value type holds (bounds
// wider than the type would make the conversion undefined); NaN reads as 0.
float clampFieldValue(const DragFieldState& s, float value) noexcept;
// The value `count` steps of s.step from `current` in direction `sign`
// (+1 up, -1 down, 0 none), clamped.
float steppedFieldValue(const DragFieldState& s, float current, int32_t count, int32_t sign) noexcept;
// The value in the type's own form at `out` (1, 2 or 4 bytes), and back.
void storeFieldValue(uint8_t type, float value, void* out) noexcept;
float loadFieldValue(uint8_t type, const void* in) noexcept;

}  // namespace sk
