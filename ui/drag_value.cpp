/*
 * Converts a number field's value between its stored bytes, a float and its text, and keeps it in
 * range. loadFieldValue yields the float, steppedFieldValue moves it and passes it through
 * clampFieldValue, and storeFieldValue writes it back. The text side does not clamp, so what
 * parseFieldText yields has to go through clampFieldValue before it is stored as an integer type.
 */
#include "ui/drag_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sk {

bool fieldTakesCharacter(uint32_t c, int32_t decimals) noexcept {
    return c < 0x20 || c == 0x7F || (c >= '0' && c <= '9') || c == '-' ||
           (decimals > 0 && (c == '.' || c == ','));
}

void valueTypeRange(uint8_t type, float& low, float& high) noexcept {
    switch (type) {
    case kValueUint8: low = 0.0f, high = 255.0f; break;
    case kValueUint16: low = 0.0f, high = 65535.0f; break;
    case kValueInt32: low = -2147483648.0f, high = 2147483520.0f; break;  // largest float below 2^31
    default: low = -3.402823466e38f, high = 3.402823466e38f; break;
    }
}

float clampFieldValue(const DragFieldState& s, float value) noexcept {
    if (std::isnan(value))
        value = 0.0f;
    // The maximum is applied after the minimum and so wins if the two are crossed. The type's
    // range comes last: a maximum of 300 on a kValueUint8 field still yields 255.
    if (value < s.minimum)
        value = s.minimum;
    if (value > s.maximum)
        value = s.maximum;
    float low, high;
    valueTypeRange(s.valueType, low, high);
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return value;
}

void storeFieldValue(uint8_t type, float value, void* out) noexcept {
    // The casts check nothing, so the value has to come from clampFieldValue for the same type.
    switch (type) {
    case kValueUint8: *static_cast<uint8_t*>(out) = static_cast<uint8_t>(value); break;
    case kValueUint16: *static_cast<uint16_t*>(out) = static_cast<uint16_t>(value); break;
    case kValueInt32: *static_cast<int32_t*>(out) = static_cast<int32_t>(value); break;
    default: *static_cast<float*>(out) = value; break;
    }
}
float loadFieldValue(uint8_t type, const void* in) noexcept {
    switch (type) {
    case kValueUint8: return *static_cast<const uint8_t*>(in);
    case kValueUint16: return *static_cast<const uint16_t*>(in);
    // Above 2^24 a float cannot hold every integer: 16777217 loads as 16777216.
    case kValueInt32: return static_cast<float>(*static_cast<const int32_t*>(in));
    default: return *static_cast<const float*>(in);
    }
}

float steppedFieldValue(const DragFieldState& s, float current, int32_t count, int32_t sign) noexcept {
    return clampFieldValue(s, static_cast<float>(count) * static_cast<float>(sign) * s.step + current);
}

int formatFieldValue(float value, int32_t decimals, char (&text)[48]) noexcept {
    int places = decimals < 0 ? 0 : decimals > 15 ? 15 : decimals;
    int length = 0;
    // Drops one decimal per round: 1234567 with 15 decimals settles at 7, since seven digits, the
    // point and seven decimals make 15. snprintf reports the full length even when it cuts the
    // text.
    for (;; --places) {
        length = std::snprintf(text, sizeof text, "%.*f", places, static_cast<double>(value));
        if (length <= 15 || places == 0)
            break;
    }
    if (length < 0 || length >= static_cast<int>(sizeof text)) {
        text[0] = '0', text[1] = '\0';
        return 1;
    }
    // "-0" and "-0.00" read back as 0 anyway; write them as they read.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == static_cast<size_t>(length - 1)) {
        // Moving length bytes from the second character takes the terminator along.
        std::memmove(text, text + 1, static_cast<size_t>(length));
        --length;
    }
    return length;
}

bool parseFieldText(const char* text, int32_t decimals, float& value) noexcept {
    char kept[kFieldTextLimit];
    size_t n = 0;
    // A decimal comma (the German form) reads as the point.
    for (const char* c = text; *c != '\0' && n + 1 < sizeof kept; ++c)
        if ((*c >= '0' && *c <= '9') || *c == '-' || (decimals > 0 && (*c == '.' || *c == ',')))
            kept[n++] = *c == ',' ? '.' : *c;
    kept[n] = '\0';
    if (std::strpbrk(kept, "0123456789") == nullptr)
        return false;
    char* end = nullptr;
    const double read = std::strtod(kept, &end);
    // A text that is not one number as a whole ("1-2", "1.2.3") is a typing
    // slip, not the number its start happens to be.
    if (end == kept || *end != '\0' || std::isnan(read))
        return false;
    // Limits the double before it is narrowed; the infinity strtod gives for an overflowing text
    // ends at the largest float too.
    value = read > 3.402823466e38 ? 3.402823466e38f : read < -3.402823466e38 ? -3.402823466e38f
                                                                                : static_cast<float>(read);
    return true;
}

}  // namespace sk
