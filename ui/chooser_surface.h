// The colour chooser's drawing surface: the bitmap its field, whiteness and
// bars are drawn into, with the hue table and the swatch painter.
//
// The hue table holds 256 fully saturated colours at full value (0x00RRGGBB),
// one turn of the colour circle in 256 steps. The surface (still called the
// colour field in the names below, after the largest element drawn on it) is
// one 256 x 256, 32-bit, top-down DIB section the chooser draws its elements
// into, owned here. Both are made by initUi (ui/toolkit.h) and released by
// shutdownUi; the chooser refuses to run without the surface.
//
// paintAlphaSwatch draws a colour with alpha over the grey checker that
// image buttons and the chooser show for colours with alpha: cells of
// kCheckerCell pixels at 96 pixels per inch, grown with the screen's
// resolution (ui/screen_scale.h).
//
// Threads: created and released on the toolkit's start-up thread; read on
// any user-interface thread while the toolkit runs.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

constexpr int32_t kColourFieldSize = 256;
constexpr int32_t kCheckerCell = 8;

// The hue table entry for hue h by its six 43-step sextants.
uint32_t hueColour(uint8_t hue) noexcept;

// Creates the field and fills the hue table, unless they exist. false when
// the bitmap cannot be created (last error set).
bool createColourField() noexcept;
void releaseColourField() noexcept;

// The field bitmap and its pixels (rows of 256 0x00RRGGBB values, top row
// first); null before createColourField.
HBITMAP colourFieldBitmap() noexcept;
uint32_t* colourFieldPixels() noexcept;
// The table made at start-up; null before createColourField.
const uint32_t* hueTable() noexcept;

// The channel c of a colour with alpha a seen over grey g.
constexpr uint32_t blendOverGrey(uint32_t c, uint32_t a, uint32_t g) noexcept {
    return (c * a + g * (255 - a)) / 255;
}

// Fills `area` of `dc` with `colour` (0xAABBGGRR) in 8 x 8 cells counted
// from the area's top-left: cell (i, j) blends over grey 128 when i + j is
// odd and over grey 192 when it is even.
void paintAlphaSwatch(HDC dc, const RECT& area, uint32_t colour) noexcept;

}  // namespace sk
