// Prints the colour chooser's conversions over a grid, one per line:
//   rgb R G B H S V    (hsvFromRgb)
//   hsv H S V R G B    (rgbFromHsv)
// for check_colour_reference.sh to compare with Python's colorsys.
#include "ui/colour_chooser.h"
#include "ui/chooser_surface.h"

#include <cstdio>

int main() {
    // The hue table the conversions read is made with the colour field.
    if (!sk::createColourField()) {
        std::fprintf(stderr, "colour_table: no colour field (%lu)\n", ::GetLastError());
        return 1;
    }
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) {
                const sk::Hsv hsv = sk::hsvFromRgb({uint8_t(r), uint8_t(g), uint8_t(b)});
                std::printf("rgb %d %d %d %d %d %d\n", r, g, b, hsv.hue, hsv.saturation, hsv.value);
            }
    for (int h = 0; h < 256; h += 3)
        for (int s = 0; s < 256; s += 15)
            for (int v = 0; v < 256; v += 15) {
                const sk::Rgb rgb = sk::rgbFromHsv({uint8_t(h), uint8_t(s), uint8_t(v)});
                std::printf("hsv %d %d %d %d %d %d\n", h, s, v, rgb.red, rgb.green, rgb.blue);
            }
    sk::releaseColourField();
    return 0;
}
