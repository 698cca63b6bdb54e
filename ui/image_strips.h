// The image strips the toolkit's menus and image buttons draw from.
//
// A strip is one bitmap of `imageCount` cells side by side; cell n starts
// at x = n * (cellWidth + 1) and is cellWidth x imageHeight. Four colours
// are transparent keys in every strip: 0xFF00FF, 0x880088, 0x840084 and
// 0x800080 (symmetric in red and blue, so they read the same as COLORREF
// and as DIB pixels). The builders derive, from one bitmap resource of the
// module, the strips a control needs for its normal and disabled looks in
// the current system colours; the etched (disabled) look is made by copying
// a light version onto itself one pixel right and down and ANDing a dark
// mask into it. Above 96 pixels per inch the strips are built with larger
// cells (drawnStrip): each cell of the resource is stretched to them, pixel
// for pixel (so the transparent keys stay exact).
//
// Status style: a builder answers false with the system's last error set and
// changes none of its outputs; on success the caller owns the bitmaps.
#pragma once

#include "ui/gdi_objects.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// What initUi was told about a strip.
struct StripParams {
    int32_t bitmapId;
    int32_t imageCount;
    int32_t cellWidth;
    int32_t imageHeight;
};

constexpr int32_t stripWidth(const StripParams& p) noexcept { return (p.cellWidth + 1) * p.imageCount; }
constexpr int32_t cellLeft(const StripParams& p, int32_t cell) noexcept { return cell * (p.cellWidth + 1); }

bool isTransparentKey(uint32_t colour) noexcept;

// The strip as the builders make it and the controls draw it: the cells and
// the height scaled to the screen's resolution (ui/screen_scale.h); what it
// was told at 96 pixels per inch.
StripParams drawnStrip(const StripParams& told) noexcept;

struct MenuStrips {
    ScopedBitmap normal;  // keys in the menu colour
    ScopedBitmap etched;  // the disabled look on the menu colour
};

// Loads the menu bitmap three times through colour maps of its palette
// (the bitmap must have a colour table of the 16 standard colours); the
// strips have drawnStrip(params)'s size.
bool buildMenuStrips(HINSTANCE module, const StripParams& params, MenuStrips& out) noexcept;

struct ButtonStrips {
    ScopedBitmap glyphs;      // the fixed glyph strip, bitmap kGlyphStripId, as drawn
    ScopedBitmap normal;      // keys in button face
    ScopedBitmap mask;        // dark pixels in grey text, the rest white
    ScopedBitmap etched;      // the disabled look on button face
    ScopedBitmap background;  // keys of image i in the caller's colour i (checked look)
};

// Builds the button strips pixel by pixel from the button bitmap, at
// drawnStrip(params)'s size (the glyph strip stays as drawn); `table` (may
// be null) holds one colour per image, 0 for none.
bool buildButtonStrips(HINSTANCE module, const StripParams& params, const uint32_t* table,
                       ButtonStrips& out) noexcept;

// The fixed glyph strip: the checked pattern in cell 0, the menus' check
// mark in cell 1, palette tools after them; 16 x 16 cells.
constexpr int32_t kGlyphStripId = 28001;
constexpr int32_t kGlyphCell = 16;
constexpr int32_t kGlyphCount = 14;

}  // namespace sk
