// The colour chooser's byte colour models: RGB and HSV in bytes, hue one
// turn of the colour circle in 256 steps (the hue table of
// ui/chooser_surface.h).
#pragma once

#include <cstdint>

namespace sk {

struct Rgb {
    uint8_t red, green, blue;
};
struct Hsv {
    uint8_t hue, saturation, value;
};
// Byte RGB to byte HSV: a grey gives hue 255 and saturation 0; pure red
// gives hue 255 (one step below 0, green being the minimum).
Hsv hsvFromRgb(Rgb colour) noexcept;
// Byte HSV to byte RGB through the hue table; saturation 0 gives grey.
// Needs the hue table (initUi); without it every colour is black.
Rgb rgbFromHsv(Hsv colour) noexcept;

}  // namespace sk
