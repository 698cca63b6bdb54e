#include "ui/image_strips.h"

#include "ui/common_controls.h"
#include "ui/screen_scale.h"

#include <algorithm>
#include <vector>

namespace sk {
namespace {

// DIB pixels are 0x00RRGGBB, COLORREF 0x00BBGGRR.
constexpr uint32_t swapRedBlue(uint32_t c) noexcept {
    // Swaps the outer bytes and drops the top one: 0x112233 becomes 0x332211. Applying it twice
    // gives the colour back, so it serves both directions.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
uint32_t systemPixel(int index) noexcept { return swapRedBlue(::GetSysColor(index)); }

// A 32-bit top-down DIB section holding `pixels`.
ScopedBitmap bitmapFromPixels(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) noexcept {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    ScopedBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap) {
        std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(bits));
        ::GdiFlush();
    }
    return bitmap;
}

// The resource as width x height pixels; what lies outside the resource's
// own size is a transparent key.
bool readResourcePixels(HINSTANCE module, int32_t id, int32_t width, int32_t height,
                        std::vector<uint32_t>& pixels) noexcept {
    ScopedBitmap source(static_cast<HBITMAP>(
        ::LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!source)
        return false;
    BITMAP shape{};
    ::GetObjectA(source.get(), sizeof shape, &shape);
    std::vector<uint32_t> read(static_cast<size_t>(shape.bmWidth) * shape.bmHeight);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shape.bmWidth;
    info.bmiHeader.biHeight = -shape.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ScopedWindowDc screen(nullptr);
    if (::GetDIBits(screen.get(), source.get(), 0, shape.bmHeight, read.data(), &info, DIB_RGB_COLORS) == 0)
        return false;
    pixels.assign(static_cast<size_t>(width) * height, 0xFF00FF);
    for (int32_t y = 0; y < std::min<int32_t>(height, shape.bmHeight); ++y)
        for (int32_t x = 0; x < std::min<int32_t>(width, shape.bmWidth); ++x)
            pixels[static_cast<size_t>(y) * width + x] = read[static_cast<size_t>(y) * shape.bmWidth + x] & 0xFFFFFF;
    return true;
}

// Turns `raised` into the etched strip: raised shifted one pixel right and
// down onto itself, then `mask` ANDed in at (0, 0).
bool etch(HBITMAP raised, HBITMAP mask, int32_t width, int32_t height) noexcept {
    ScopedMemoryDc target, source;
    if (!target || !source)
        return false;
    ScopedSelection raisedIn(target.get(), raised);
    ScopedSelection maskIn(source.get(), mask);
    return ::BitBlt(target.get(), 1, 1, width - 2, height - 1, target.get(), 0, 0, SRCCOPY) &&
           ::BitBlt(target.get(), 0, 0, width, height, source.get(), 0, 0, SRCAND);
}

// Each cell of `told`'s strip stretched to `drawn`'s cell, to the nearest
// pixel; the column after each cell (between cells) is stretched from the
// one after the told cell, so the etching's shift moves the same colour
// into the next cell as at the told size.
std::vector<uint32_t> stretchCells(const std::vector<uint32_t>& pixels, const StripParams& told,
                                   const StripParams& drawn) {
    const int32_t toldWidth = stripWidth(told), width = stripWidth(drawn);
    std::vector<uint32_t> out(static_cast<size_t>(width) * drawn.imageHeight);
    for (int32_t cell = 0; cell < drawn.imageCount; ++cell)
        for (int32_t y = 0; y < drawn.imageHeight; ++y)
            for (int32_t x = 0; x <= drawn.cellWidth; ++x) {
                const int32_t fromX =
                    cellLeft(told, cell) + (x < drawn.cellWidth ? x * told.cellWidth / drawn.cellWidth : told.cellWidth);
                const int32_t fromY = y * told.imageHeight / drawn.imageHeight;
                out[static_cast<size_t>(y) * width + cellLeft(drawn, cell) + x] =
                    pixels[static_cast<size_t>(fromY) * toldWidth + fromX];
            }
    return out;
}

// The same for a strip bitmap (GDI's stretch without blending does the
// same nearest-pixel choice): a new bitmap of `drawn`'s size, or the
// bitmap itself when the sizes agree.
ScopedBitmap stretchStrip(ScopedBitmap bitmap, const StripParams& told, const StripParams& drawn) noexcept {
    if (!bitmap || (told.cellWidth == drawn.cellWidth && told.imageHeight == drawn.imageHeight))
        return bitmap;
    ScopedWindowDc screen(nullptr);
    ScopedBitmap out(::CreateCompatibleBitmap(screen.get(), stripWidth(drawn), drawn.imageHeight));
    ScopedMemoryDc target(screen.get()), source(screen.get());
    if (!out || !target || !source)
        return ScopedBitmap();
    ScopedSelection outIn(target.get(), out.get());
    ScopedSelection bitmapIn(source.get(), bitmap.get());
    ::SetStretchBltMode(target.get(), COLORONCOLOR);
    for (int32_t cell = 0; cell < drawn.imageCount; ++cell) {
        const int32_t to = cellLeft(drawn, cell), from = cellLeft(told, cell);
        if (!::StretchBlt(target.get(), to, 0, drawn.cellWidth, drawn.imageHeight, source.get(), from, 0,
                          told.cellWidth, told.imageHeight, SRCCOPY) ||
            !::StretchBlt(target.get(), to + drawn.cellWidth, 0, 1, drawn.imageHeight, source.get(),
                          from + told.cellWidth, 0, 1, told.imageHeight, SRCCOPY))
            return ScopedBitmap();
    }
    return out;
}

// The 16 standard colours as COLORREF, and which of them read as dark.
struct StandardColour {
    // In COLORREF order, so 0x0000FF is red here, unlike in the DIB pixels.
    COLORREF colour;
    bool dark;
};
// The two magenta keys count as light: they are the background, which
// must come out in the menu colour, not as a grey box.
constexpr StandardColour kStandardColours[16] = {
    {0x000000, true},  {0x000080, true},  {0x008000, true},  {0x008080, true},
    {0x800000, true},  {0x800080, false}, {0x808000, true},  {0x808080, true},
    {0x0000FF, true},  {0x00FF00, true},  {0xFF00FF, false}, {0xC0C0C0, false},
    {0x00FFFF, false}, {0xFF0000, false}, {0xFFFF00, false}, {0xFFFFFF, false},
};

// The bitmap through the map, at `drawn`'s size.
ScopedBitmap loadMapped(HINSTANCE module, const StripParams& told, const StripParams& drawn, COLORMAP* map,
                        int count) noexcept {
    return stretchStrip(createMappedBitmap(module, told.bitmapId, map, count), told, drawn);
}

}  // namespace

// The top byte is ignored. Each key has equal red and blue, so the test works for COLORREF and DIB
// pixels alike.
bool isTransparentKey(uint32_t colour) noexcept {
    colour &= 0xFFFFFF;
    return colour == 0xFF00FF || colour == 0x880088 || colour == 0x840084 || colour == 0x800080;
}

StripParams drawnStrip(const StripParams& told) noexcept {
    return {told.bitmapId, told.imageCount, scaled(told.cellWidth), scaled(told.imageHeight)};
}

bool buildMenuStrips(HINSTANCE module, const StripParams& told, MenuStrips& out) noexcept {
    const StripParams params = drawnStrip(told);
    const COLORREF greyText = ::GetSysColor(COLOR_GRAYTEXT);
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF menu = ::GetSysColor(COLOR_MENU);

    COLORMAP map[16];
    for (int i = 0; i < 16; ++i)
        map[i] = {kStandardColours[i].colour, kStandardColours[i].dark ? greyText : white};
    ScopedBitmap mask(loadMapped(module, told, params, map, 16));
    if (!mask)
        return false;
    for (int i = 0; i < 16; ++i)
        map[i].to = kStandardColours[i].dark ? highlight : menu;
    ScopedBitmap etched(loadMapped(module, told, params, map, 16));
    if (!etched || !etch(etched.get(), mask.get(), stripWidth(params), params.imageHeight))
        return false;
    COLORMAP keys[2] = {{0xFF00FF, menu}, {0x800080, menu}};
    ScopedBitmap normal(loadMapped(module, told, params, keys, 2));
    if (!normal)
        return false;
    out.normal = std::move(normal);
    out.etched = std::move(etched);
    return true;
}

bool buildButtonStrips(HINSTANCE module, const StripParams& told, const uint32_t* table,
                       ButtonStrips& out) noexcept {
    try {
        const StripParams params = drawnStrip(told);
        const int32_t width = stripWidth(params), height = params.imageHeight;
        std::vector<uint32_t> source;
        if (!readResourcePixels(module, told.bitmapId, stripWidth(told), told.imageHeight, source))
            return false;
        if (width != stripWidth(told) || height != told.imageHeight)
            source = stretchCells(source, told, params);
        const uint32_t face = systemPixel(COLOR_BTNFACE), greyText = systemPixel(COLOR_GRAYTEXT);
        const uint32_t highlight = systemPixel(COLOR_BTNHIGHLIGHT);
        std::vector<uint32_t> normal(source.size()), mask(source.size()), raised(source.size()),
            background(source.size());
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t at = static_cast<size_t>(y) * width + x;
                const uint32_t p = source[at];
                const bool key = isTransparentKey(p);
                const uint32_t largest = std::max({p >> 16, (p >> 8) & 255, p & 255});
                const bool dark = !key && largest < 161;
                mask[at] = dark ? greyText : 0xFFFFFF;
                raised[at] = dark ? highlight : face;
                normal[at] = key ? face : p;
                if (!key) {
                    background[at] = p;
                    continue;
                }
                const int32_t image = x / (params.cellWidth + 1);
                const uint32_t own = table != nullptr ? table[image] : 0;
                background[at] = own != 0 ? swapRedBlue(own) : (p == 0xFF00FF ? face : highlight);
            }
        }
        ButtonStrips made;
        made.glyphs.reset(static_cast<HBITMAP>(
            ::LoadImageA(module, MAKEINTRESOURCEA(kGlyphStripId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
        made.normal = bitmapFromPixels(width, height, normal);
        made.mask = bitmapFromPixels(width, height, mask);
        made.etched = bitmapFromPixels(width, height, raised);
        made.background = bitmapFromPixels(width, height, background);
        if (!made.glyphs || !made.normal || !made.mask || !made.etched || !made.background ||
            !etch(made.etched.get(), made.mask.get(), width, height))
            return false;
        out = std::move(made);
        return true;
    } catch (...) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

}  // namespace sk
