// The drag field's value model without any window: clamping to the bounds
// and the value type, stepping, the typed store and load, and which typed
// characters the edit box keeps.
#include "ui/drag_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace sk {
namespace {

// Value-initialising the state zeroes every member first, so a test sets just the four that matter
// to the value model. The clamping cases give no step and run with 1.
DragFieldState fieldOf(uint8_t type, float minimum, float maximum, float step = 1.0f) {
    DragFieldState s{};
    s.valueType = type;
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    return s;
}

struct ClampCase {
    uint8_t type;
    float minimum, maximum, value, expected;
    const char* what;
};
// Each row leaves one limit to decide. With bounds of 1e9 either way, 300 in a byte stops at the
// type's 255; with bounds of 10 to 20 the same 300 stops at the field's 20.
const ClampCase kClamps[] = {
    {kValueFloat, -1.0f, 1.0f, 0.5f, 0.5f, "inside the bounds"},
    {kValueFloat, -1.0f, 1.0f, 3.0f, 1.0f, "above the maximum"},
    {kValueFloat, -1.0f, 1.0f, -3.0f, -1.0f, "below the minimum"},
    {kValueFloat, -1.0f, 1.0f, NAN, 0.0f, "not a number reads as 0"},
    {kValueUint8, -1.0e9f, 1.0e9f, 300.0f, 255.0f, "a byte holds at most 255"},
    {kValueUint8, -1.0e9f, 1.0e9f, -5.0f, 0.0f, "a byte holds no negative"},
    {kValueUint16, -1.0e9f, 1.0e9f, 70000.0f, 65535.0f, "16 bits hold at most 65535"},
    {kValueInt32, -1.0e30f, 1.0e30f, 1.0e30f, 2147483520.0f, "the largest float below 2^31"},
    {kValueInt32, -1.0e30f, 1.0e30f, -1.0e30f, -2147483648.0f, "-2^31"},
    {kValueUint8, 10.0f, 20.0f, 300.0f, 20.0f, "the field's bounds inside the type's"},
};
TEST(DragValue, ClampsToTheBoundsAndTheType) {
    for (const ClampCase& c : kClamps) {
        const DragFieldState s = fieldOf(c.type, c.minimum, c.maximum);
        // Exact equality works because each expected number is itself a float. Floats just below
        // 2^31 lie 128 apart, so the 32-bit limit is 2147483648 - 128 = 2147483520; 2147483647
        // would round up to 2^31 and no longer fit.
        EXPECT_EQ(clampFieldValue(s, c.value), c.expected) << c.what;
    }
}

// The expected value is current + count * sign * step, then clamped: 0.5 + 2 * 0.25 gives 1, while
// 9.5 + 10 gives 19.5 and ends at the maximum of 10.
struct StepCase {
    float current;
    int32_t count, sign;
    float step, expected;
    const char* what;
};
const StepCase kSteps[] = {
    {5.0f, 1, 1, 1.0f, 6.0f, "one step up"},        {5.0f, 3, -1, 1.0f, 2.0f, "three steps down"},
    {5.0f, 4, 0, 1.0f, 5.0f, "no direction"},       {0.5f, 2, 1, 0.25f, 1.0f, "fractional steps"},
    {9.5f, 10, 1, 1.0f, 10.0f, "stops at the maximum"}, {1.0f, 5, -1, 1.0f, 0.0f, "stops at the minimum"},
};
TEST(DragValue, StepsAreCountedAndClamped) {
    for (const StepCase& c : kSteps) {
        const DragFieldState s = fieldOf(kValueFloat, 0.0f, 10.0f, c.step);
        EXPECT_EQ(steppedFieldValue(s, c.current, c.count, c.sign), c.expected) << c.what;
    }
}

struct StoreCase {
    uint8_t type;
    float value, loaded;
    int bytes;  // how many bytes the store writes
};
const StoreCase kStores[] = {
    {kValueUint8, 200.9f, 200.0f, 1},
    {kValueUint16, 65535.0f, 65535.0f, 2},
    {kValueInt32, -7.9f, -7.0f, 4},  // truncated toward zero
    {kValueFloat, 1.25f, 1.25f, 4},
};
TEST(DragValue, TypedValuesStoreInTheirOwnWidthAndLoadBack) {
    for (const StoreCase& c : kStores) {
        uint8_t out[8];
        // The filler makes a store that is too wide visible: after a one-byte store, bytes 1 to 7
        // must still read 0xAB. It also catches a load that reads past its own width.
        std::memset(out, 0xAB, sizeof out);
        storeFieldValue(c.type, c.value, out);
        // The braces widen the type to int, because a stream would print a uint8_t as a character.
        EXPECT_EQ(loadFieldValue(c.type, out), c.loaded) << "type " << int{c.type};
        for (int i = c.bytes; i < 8; ++i)
            EXPECT_EQ(out[i], 0xAB) << "type " << int{c.type} << " wrote byte " << i;
    }
}

TEST(DragValue, EachTypeHasItsRange) {
    const struct {
        uint8_t type;
        float low, high;
    } kRanges[] = {{kValueUint8, 0.0f, 255.0f},
                   {kValueUint16, 0.0f, 65535.0f},
                   {kValueInt32, -2147483648.0f, 2147483520.0f},
                   {kValueFloat, -3.402823466e38f, 3.402823466e38f}};
    for (const auto& r : kRanges) {
        float low = 0, high = 0;
        valueTypeRange(r.type, low, high);
        EXPECT_EQ(low, r.low) << "type " << int{r.type};
        EXPECT_EQ(high, r.high) << "type " << int{r.type};
    }
}

TEST(DragValue, TheEditBoxKeepsOnlyWhatTheFieldReads) {
    // Both separators depend on the decimals, the minus sign does not. Backspace and 0x7F pass
    // although they are no part of a number, and refusing 'e' keeps exponents out.
    const struct {
        uint32_t c;
        int32_t decimals;
        bool kept;
    } kCharacters[] = {{'7', 0, true},  {'-', 0, true},  {'.', 0, false}, {'.', 2, true},
                       {',', 2, true},  {',', 0, false}, {'a', 2, false}, {'e', 2, false},
                       {'\b', 0, true}, {0x7F, 0, true}, {0xE4, 2, false}};
    for (const auto& c : kCharacters)
        EXPECT_EQ(fieldTakesCharacter(c.c, c.decimals), c.kept) << c.c << " with " << c.decimals;
}

}  // namespace
}  // namespace sk
