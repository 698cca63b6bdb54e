/*
 * Converts colours between RGB and byte-sized HSV in integer arithmetic, taking the pure hue from
 * a shared table on the way back.
 */
#include "ui/colour_conversions.h"

#include "ui/chooser_surface.h"

#include <algorithm>

namespace sk {

Hsv hsvFromRgb(Rgb c) noexcept {
    const int r = c.red, g = c.green, b = c.blue;
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Greys get hue 255; returning here also keeps the divisors d and mx above zero.
    if (mx == mn)
        return {255, 0, static_cast<uint8_t>(mx)};
    const int d = mx - mn;
    auto part = [&](int channel) { return ((mx - channel) * 42 + d / 2) / d; };
    int hue;
    // Pure red gives 42 - 42 - 1 = -1, which the mask below wraps to 255.
    if (r == mx)
        hue = part(b) - part(g) - (g == mn ? 1 : 0);
    else if (g == mx)
        hue = part(r) - part(b) + 85;
    else
        hue = part(g) - part(r) + 170;
    return {static_cast<uint8_t>(hue & 255), static_cast<uint8_t>(255 - mn * 255 / mx), static_cast<uint8_t>(mx)};
}

Rgb rgbFromHsv(Hsv c) noexcept {
    if (c.saturation == 0)
        return {c.value, c.value, c.value};
    const uint32_t* table = hueTable();
    if (table == nullptr)
        return {0, 0, 0};
    const uint32_t t = table[c.hue];
    auto channel = [&](uint32_t tk) {
        // Lower saturation lifts the channel towards 255, then value scales it: tk 0, saturation
        // 128 and value 200 give 127, then 99.
        const uint32_t inner = (tk + (255 - tk) * (255u - c.saturation) / 255) & 255;
        return static_cast<uint8_t>(inner * c.value / 255);
    };
    return {channel((t >> 16) & 255), channel((t >> 8) & 255), channel(t & 255)};
}

}  // namespace sk
