/*
 * Keeps the chooser's one drawing bitmap and its hue lookup table in a single shared record, and
 * fills swatches with a colour blended over a grey checker. createColourField makes the table and
 * then the bitmap, each only when it is absent, so a second call changes nothing. The accessors
 * hand out the record's own handle and pointers, which must not be kept past releaseColourField.
 * Nothing here locks.
 */
#include "ui/chooser_surface.h"

#include "ui/gdi_objects.h"
#include "ui/screen_scale.h"

#include <utility>

namespace sk {
namespace {

struct ColourField {
    ScopedBitmap bitmap;
    uint32_t* pixels = nullptr;
    bool haveTable = false;
    uint32_t table[256] = {};
};
ColourField g_field;

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) noexcept {
    return ((r & 255) << 16) | ((g & 255) << 8) | (b & 255);
}

}  // namespace

uint32_t hueColour(uint8_t hue) noexcept {
    const uint32_t h = hue;
    if (h <= 42)
        return rgb(255, 6 * h, 0);
    if (h <= 85)
        return rgb(510 - 6 * h, 255, 0);
    // The mask in rgb does the wrapping here: hue 86 gives 6 * 86 + 2 = 518, and 518 & 255 = 6,
    // the first step up in blue.
    if (h <= 127)
        return rgb(0, 255, 6 * h + 2);
    if (h <= 170)
        return rgb(0, 1020 - 6 * h, 255);
    if (h <= 212)
        return rgb(6 * h + 4, 0, 255);
    return rgb(255, 0, 1530 - 6 * h);
}

bool createColourField() noexcept {
    if (!g_field.haveTable) {
        for (int h = 0; h < 256; ++h)
            g_field.table[h] = hueColour(static_cast<uint8_t>(h));
        g_field.haveTable = true;
    }
    if (g_field.bitmap)
        return true;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kColourFieldSize;
    info.bmiHeader.biHeight = -kColourFieldSize;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return false;
    // The pixel memory belongs to the bitmap, so the two are stored together and only once
    // creation has succeeded.
    g_field.bitmap = std::move(bitmap);
    g_field.pixels = static_cast<uint32_t*>(bits);
    return true;
}

void releaseColourField() noexcept {
    g_field.bitmap.reset();
    g_field.pixels = nullptr;
    g_field.haveTable = false;
}

HBITMAP colourFieldBitmap() noexcept { return g_field.bitmap.get(); }
uint32_t* colourFieldPixels() noexcept { return g_field.pixels; }
const uint32_t* hueTable() noexcept { return g_field.haveTable ? g_field.table : nullptr; }

void paintAlphaSwatch(HDC dc, const RECT& area, uint32_t colour) noexcept {
    const uint32_t red = colour & 255, green = (colour >> 8) & 255, blue = (colour >> 16) & 255;
    const uint32_t alpha = colour >> 24;
    COLORREF cells[2];
    for (int odd = 0; odd < 2; ++odd) {
        const uint32_t grey = odd ? 128 : 192;
        // Full red at alpha 128 gives (255 * 128 + 192 * 127) / 255 = 223 on even cells and 191 on
        // odd ones.
        cells[odd] = RGB(blendOverGrey(red, alpha, grey), blendOverGrey(green, alpha, grey),
                         blendOverGrey(blue, alpha, grey));
    }
    ScopedBrush brushes[2] = {ScopedBrush(::CreateSolidBrush(cells[0])), ScopedBrush(::CreateSolidBrush(cells[1]))};
    // The checker grows with the swatches it fills.
    const LONG side = scaled(kCheckerCell);
    for (LONG y = area.top, j = 0; y < area.bottom; y += side, ++j) {
        for (LONG x = area.left, i = 0; x < area.right; x += side, ++i) {
            // Cells at the right and bottom edges are cut to the area, so nothing is painted
            // outside it.
            RECT cell{x, y, x + side < area.right ? x + side : area.right,
                      y + side < area.bottom ? y + side : area.bottom};
            ::FillRect(dc, &cell, brushes[(i + j) & 1].get());
        }
    }
}

}  // namespace sk
