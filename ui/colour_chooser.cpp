/*
 * Runs the colour chooser dialog, modal through chooseColour or modeless through
 * openColourChooser, on one block that holds the state, the field bindings and the pointer
 * capture. Edits that are dragged on an element or pasted are written to the drag fields first;
 * updateFrom then reads one group of fields back, derives the other group, redraws and calls the
 * callback. Drawn elements share one bitmap: each is painted at its top left and copied out at
 * once. A modal block is released by chooseColour after the dialog ends, a modeless one by
 * chooserProc at WM_NCDESTROY.
 */
#include "ui/colour_chooser.h"

#include "base/error_text.h"
#include "memory/allocator.h"
#include "ui/chooser_surface.h"
#include "ui/colour_clipboard.h"
#include "ui/colour_conversions.h"
#include "ui/dialog_binding.h"
#include "ui/dialog_text.h"
#include "ui/drag_field.h"
#include "ui/gdi_objects.h"
#include "ui/pointer_capture.h"
#include "ui/scoped_window.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace sk {
namespace {

constexpr uint32_t kOutOfMemoryCode = 0x80048008u;
// Hue table index of column x of w: one turn across the element.
constexpr int kHueScale = 256;

// The state and the binding table of its seven drag fields in one block:
// the fields keep their records as long as the dialog lives.
struct ChooserBlock {
    ChooserState state;
    // One record more than there are channels: bindFields leaves the last one empty to end the
    // table.
    ControlBinding fields[8];
    PointerCapture pointer;  // a drag's hold on the pointer (state.dragging, state.cursorClipped mirror it)
};
// Holds only for a state that lies inside a ChooserBlock, as those from makeBlock do; the cast
// rests on the offset of 0 asserted below.
ChooserBlock& blockOf(ChooserState& s) noexcept { return *reinterpret_cast<ChooserBlock*>(&s); }
// The block is raw zeroed memory in which only `pointer` was constructed, so that one destructor
// is run by hand before the memory goes back.
void releaseChooserBlock(ChooserBlock* block) noexcept {
    block->pointer.~PointerCapture();
    releaseBlock(block);
}
static_assert(offsetof(ChooserBlock, state) == 0, "the block starts with the state the dialog holds");

struct Channel {
    int32_t drag;            // the drag field
    size_t offset;           // the state's byte
    bool rgbGroup;           // red, green, blue, alpha; else hue, saturation, value
};
// Alpha counts with red, green and blue, so a change of alpha alone takes the RGB branch of
// updateFrom. bindFields fills its records in this order.
constexpr Channel kChannels[] = {
    {kChooserRedDrag, offsetof(ChooserState, red), true},
    {kChooserGreenDrag, offsetof(ChooserState, green), true},
    {kChooserBlueDrag, offsetof(ChooserState, blue), true},
    {kChooserHueDrag, offsetof(ChooserState, hue), false},
    {kChooserSaturationDrag, offsetof(ChooserState, saturation), false},
    {kChooserValueDrag, offsetof(ChooserState, value), false},
    {kChooserAlphaDrag, offsetof(ChooserState, alpha), true},
};

enum class ElementKind { kField, kWhiteness, kBar, kMarker };
struct Element {
    int32_t id;
    ElementKind kind;
    int32_t drag;  // bars: the channel's drag field
};
constexpr Element kElements[] = {
    {kChooserField, ElementKind::kField, 0},
    {kChooserWhiteness, ElementKind::kWhiteness, 0},
    {kChooserRedBar, ElementKind::kBar, kChooserRedDrag},
    {kChooserGreenBar, ElementKind::kBar, kChooserGreenDrag},
    {kChooserBlueBar, ElementKind::kBar, kChooserBlueDrag},
    {kChooserHueBar, ElementKind::kBar, kChooserHueDrag},
    {kChooserSaturationBar, ElementKind::kBar, kChooserSaturationDrag},
    {kChooserValueBar, ElementKind::kBar, kChooserValueDrag},
    {kChooserAlphaBar, ElementKind::kBar, kChooserAlphaDrag},
    {kChooserMarker1, ElementKind::kMarker, 0},
    {kChooserMarker2, ElementKind::kMarker, 0},
    {kChooserMarker3, ElementKind::kMarker, 0},
};


// Declared ahead because stateOf recognises a chooser by the address of this procedure.
INT_PTR CALLBACK chooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The user data is read only once the dialog procedure proves to be chooserProc, since another
// window may keep anything there. The answer is also null before WM_INITDIALOG has stored the
// state and after WM_NCDESTROY has cleared it, so callers must check it.
ChooserState* stateOf(HWND dialog) noexcept {
    if (dialog == nullptr || !::IsWindow(dialog))
        return nullptr;
    // A dialog of ours answers its procedure in its own form.
    const LONG_PTR proc = ::IsWindowUnicode(dialog) ? ::GetWindowLongPtrW(dialog, DWLP_DLGPROC)
                                                    : ::GetWindowLongPtrA(dialog, DWLP_DLGPROC);
    if (proc != reinterpret_cast<LONG_PTR>(&chooserProc))
        return nullptr;
    return reinterpret_cast<ChooserState*>(::GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

uint8_t& byteOf(ChooserState& s, size_t offset) noexcept { return reinterpret_cast<uint8_t*>(&s)[offset]; }

// Packs as 0xAABBGGRR: red 255, green 128, blue 0 and alpha 64 give 0x400080FF. Without alpha the
// top byte is 0, although the state's alpha byte then holds 255.
uint32_t packedOf(const ChooserState& s) noexcept {
    uint32_t packed = s.red | (uint32_t(s.green) << 8) | (uint32_t(s.blue) << 16);
    if (s.withAlpha)
        packed |= uint32_t(s.alpha) << 24;
    return packed;
}

// The shade is the value of the fully saturated colour at the top of the whiteness element. Value
// 200 at saturation 128 gives 25600 / 255 = 100.
void computeShade(ChooserState& s) noexcept { s.shade = static_cast<uint8_t>(s.value * s.saturation / 255); }

// ---- the drag fields ---------------------------------------------------------------

// Set while the chooser writes its own fields: the edits' notifications
// of those writes are no user changes (per thread: a chooser lives on one
// thread, and its writes reach only its own fields).
thread_local int g_writingFields = 0;

// The count is up while the message is sent, so chooserProc skips updateFrom for notifications
// that arrive during the write. A caller that wants the state to follow must call updateFrom
// afterwards. Being a count and not a flag, it stays up for an outer write when a nested one ends.
void setField(HWND dialog, int32_t id, uint8_t value) noexcept {
    ++g_writingFields;
    ::SendMessageA(::GetDlgItem(dialog, id), kFieldSetValue, 0, reinterpret_cast<LPARAM>(&value));
    --g_writingFields;
}
// Typed text is read as it stands: rewriting it would move the caret.
uint8_t fieldValue(HWND dialog, int32_t id, uint8_t fallback) noexcept {
    // Starting from the fallback makes a missing field read as unchanged.
    uint8_t value = fallback;
    if (HWND field = ::GetDlgItem(dialog, id))
        ::SendMessageA(field, kFieldGetValue, /*reformat=*/0, reinterpret_cast<LPARAM>(&value));
    return value;
}

void redraw(HWND dialog) noexcept {
    // This only marks the elements; the drawing follows later through WM_DRAWITEM. The background
    // is not erased, which avoids a flash before each redraw.
    for (const Element& e : kElements)
        ::InvalidateRect(::GetDlgItem(dialog, e.id), nullptr, FALSE);
    ::InvalidateRect(::GetDlgItem(dialog, kChooserSwatch), nullptr, FALSE);
}

void notifyLive(ChooserState& s) noexcept {
    if (s.live && s.callback != nullptr)
        s.callback(&s, packedOf(s), s.context1, s.context2, s.context3, 0);
}

// Takes the channels of one group from the drag fields; when they changed,
// the other group follows, then the elements redraw and the callback hears.
void updateFrom(HWND dialog, ChooserState& s, bool rgbGroup, bool holdShade = false) noexcept {
    // Notifications can still arrive while the dialog is ending; they must not alter the channels
    // or reach the callback any more.
    if (s.closing)
        return;
    bool changed = false;
    for (const Channel& c : kChannels) {
        if (c.rgbGroup != rgbGroup || (c.drag == kChooserAlphaDrag && !s.withAlpha))
            continue;
        uint8_t& byte = byteOf(s, c.offset);
        // The state's byte serves as both the old value to compare with and the fallback.
        const uint8_t now = fieldValue(dialog, c.drag, byte);
        changed |= now != byte;
        byte = now;
    }
    // Notifications that leave the group's values as they were stop here, without a redraw or a
    // callback.
    if (!changed)
        return;
    // Only the other group's fields are written. The edited group's fields are left alone, so text
    // being typed is not replaced under the user.
    if (rgbGroup) {
        const Hsv hsv = hsvFromRgb({s.red, s.green, s.blue});
        s.hue = hsv.hue;
        s.saturation = hsv.saturation;
        s.value = hsv.value;
        setField(dialog, kChooserHueDrag, s.hue);
        setField(dialog, kChooserSaturationDrag, s.saturation);
        setField(dialog, kChooserValueDrag, s.value);
    } else {
        const Rgb rgb = rgbFromHsv({s.hue, s.saturation, s.value});
        s.red = rgb.red;
        s.green = rgb.green;
        s.blue = rgb.blue;
        setField(dialog, kChooserRedDrag, s.red);
        setField(dialog, kChooserGreenDrag, s.green);
        setField(dialog, kChooserBlueDrag, s.blue);
    }
    // While the whiteness element is dragged the shade must stand still, because it fixes that
    // element's top colour. With shade 100 and saturation 128 the drag sets value 177; recomputing
    // would give 177 * 128 / 255 = 88 and shift the colours under the pointer.
    if (!holdShade)
        computeShade(s);
    redraw(dialog);
    // Comes last, so that the callback finds both channel groups and the fields already updated.
    notifyLive(s);
}

// An unknown id also gives false, the same answer as hue, saturation and value; chooserProc
// therefore asks isChannelField first.
bool isRgbField(int32_t id) noexcept {
    for (const Channel& c : kChannels)
        if (c.drag == id)
            return c.rgbGroup;
    return false;
}
bool isChannelField(int32_t id) noexcept {
    for (const Channel& c : kChannels)
        if (c.drag == id)
            return true;
    return false;
}

// ---- painting -----------------------------------------------------------------------

uint32_t pixel(uint32_t r, uint32_t g, uint32_t b) noexcept { return (r << 16) | (g << 8) | b; }

// Hue runs across and value runs down. The rows of `px` are always kColourFieldSize pixels apart,
// however narrow the element is, so the index must not use w for the pitch.
void paintField(const ChooserState& s, uint32_t* px, int w, int h) noexcept {
    const uint32_t* table = hueTable();
    for (int y = 0; y < h; ++y) {
        // The scale falls from h - 1 in the top row to 0 in the bottom row, which is black. At h =
        // 256 a full channel shows as 255 * 255 / 256 = 254 at the top.
        const uint32_t scale = static_cast<uint32_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            // As x stays below w, the index stays below 256: at w = 200 the last column, 199,
            // reads entry 254.
            const uint32_t t = table[x * kHueScale / w];
            px[y * kColourFieldSize + x] =
                pixel(((t >> 16) & 255) * scale / h, ((t >> 8) & 255) * scale / h, (t & 255) * scale / h);
        }
    }
    // A cross with a clear 3 x 3 centre, so the colour under it shows. Its
    // centre stays 5 pixels inside the field, so that at the field's edges
    // (full value, hue 0) the whole cross still shows.
    const int cx = std::clamp(s.hue * (w - 1) / 255, std::min(5, w / 2), std::max(w - 6, w / 2));
    // Both bounds fall back to h / 2 in a small element, since std::clamp needs the lower bound
    // not to exceed the upper one. At h = 8 both are 4.
    const int cy = std::clamp((255 - s.value) * (h - 1) / 255, std::min(5, h / 2), std::max(h - 6, h / 2));
    for (int dy = -5; dy <= 5; ++dy) {
        for (int dx = -5; dx <= 5; ++dx) {
            const int x = cx + dx, y = cy + dy;
            // Equal tests mean the centre (both offsets within 1) or a corner (neither within 1);
            // what remains is the four arms. Offset (0, 3) is drawn, while (3, 3) and (1, 1) are
            // not.
            if (x < 0 || y < 0 || x >= w || y >= h || ((std::abs(dx) <= 1) == (std::abs(dy) <= 1)))
                continue;
            // The XOR inverts the colour beneath. Each pixel may be flipped only once per paint,
            // as a second flip would restore it.
            px[y * kColourFieldSize + x] ^= 0xFFFFFF;
        }
    }
}

void paintWhiteness(const ChooserState& s, uint32_t* px, int w, int h) noexcept {
    // The element runs from this fully saturated colour at the top to white at the bottom, the
    // same path that dragTo follows.
    const Rgb top = rgbFromHsv({s.hue, 255, s.shade});
    for (int y = 0; y < h; ++y) {
        const int scale = h - 1 - y;
        // Signed arithmetic is needed because c - 255 is zero or negative. With c = 55, h = 100
        // and y = 49 the scale is 50 and the result 255 - 100 = 155.
        auto blend = [&](int c) { return static_cast<uint32_t>(255 + (c - 255) * scale / h); };
        const uint32_t p = pixel(blend(top.red), blend(top.green), blend(top.blue));
        for (int x = 0; x < w; ++x)
            px[y * kColourFieldSize + x] = p;
    }
    // The marker, as on the bars but across: four rows at the saturation
    // the bar's drag gives, the outer two black and the inner two white.
    if (h < 4)
        return;
    // The range is h - 4, so the four marker rows stay inside at both ends. At h = 104, saturation
    // 102 gives 153 * 100 / 255 = 60.
    const int at = (255 - s.saturation) * (h - 4) / 255;
    constexpr uint32_t kRows[4] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};
    for (int i = 0; i < 4; ++i)
        for (int x = 0; x < w; ++x)
            px[(at + i) * kColourFieldSize + x] = kRows[i];
}

struct BarEnds {
    Rgb start, end;
};

// Each column shows the colour that its position would give the channel while the others keep
// their values, so a change to one channel can recolour the other bars as well.
void paintBar(const ChooserState& s, int32_t id, uint32_t* px, int w, int h) noexcept {
    BarEnds ends{};
    uint8_t channel = 0;
    bool marker = true;
    bool hueBar = false;
    switch (id) {
    case kChooserRedBar: ends = {{0, s.green, s.blue}, {255, s.green, s.blue}}; channel = s.red; break;
    case kChooserGreenBar: ends = {{s.red, 0, s.blue}, {s.red, 255, s.blue}}; channel = s.green; break;
    case kChooserBlueBar: ends = {{s.red, s.green, 0}, {s.red, s.green, 255}}; channel = s.blue; break;
    case kChooserHueBar: hueBar = true; channel = s.hue; break;
    case kChooserSaturationBar:
        ends = {rgbFromHsv({s.hue, 0, s.value}), rgbFromHsv({s.hue, 255, s.value})};
        channel = s.saturation;
        break;
    case kChooserValueBar:
        ends = {rgbFromHsv({s.hue, s.saturation, 0}), rgbFromHsv({s.hue, s.saturation, 255})};
        channel = s.value;
        break;
    default:  // alpha: black to white only while alpha is edited
        // Without alpha both ends are black and no marker is drawn.
        ends = {{0, 0, 0}, s.withAlpha ? Rgb{255, 255, 255} : Rgb{0, 0, 0}};
        channel = s.alpha;
        marker = s.withAlpha != 0;
        break;
    }
    const uint32_t* table = hueTable();
    for (int x = 0; x < w; ++x) {
        uint32_t p;
        // The hue bar reads the table, since a straight blend between two end colours cannot pass
        // through the whole circle.
        if (hueBar) {
            p = table[x * kHueScale / w];
        } else {
            // Signed, because an end may be darker than the start: raising saturation lowers some
            // channels.
            auto along = [&](int a, int b) { return static_cast<uint32_t>(a + (b - a) * x / w); };
            p = pixel(along(ends.start.red, ends.end.red), along(ends.start.green, ends.end.green),
                      along(ends.start.blue, ends.end.blue));
        }
        for (int y = 0; y < h; ++y)
            px[y * kColourFieldSize + x] = p;
    }
    if (!marker || w < 4)
        return;
    // The left edge of the marker covers 0 to w - 4, the same span dragTo uses in reverse. At w =
    // 106, channel 100 gives 100 * 102 / 255 = 40.
    const int at = channel * (w - 4) / 255;
    constexpr uint32_t kColumns[4] = {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < h; ++y)
            px[y * kColourFieldSize + at + i] = kColumns[i];
}

// The frame is one pixel thick, which is why the drawing and hit code around it moves in by 1 on
// each side.
void drawFrame(HDC dc, const RECT& area) noexcept {
    ScopedBrush frame(::CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW)));
    ::FrameRect(dc, &area, frame.get());
}

void drawSwatch(const ChooserState& s, HDC dc, const RECT& area) noexcept {
    drawFrame(dc, area);
    const LONG middle = (area.left + area.right) / 2;
    const RECT halves[2] = {{area.left + 1, area.top + 1, middle, area.bottom - 1},
                            {middle, area.top + 1, area.right - 1, area.bottom - 1}};
    // The left half keeps the colour the chooser was opened with and the right half shows the
    // current channels, for comparison.
    const uint32_t colours[2] = {s.initial, packedOf(s)};
    for (int i = 0; i < 2; ++i) {
        if (s.withAlpha) {
            paintAlphaSwatch(dc, halves[i], colours[i]);
        } else {
            // `initial` keeps the caller's top byte even without alpha. In a COLORREF that byte
            // selects palette forms, so it is cleared here.
            ScopedBrush brush(::CreateSolidBrush(colours[i] & 0xFFFFFF));
            ::FillRect(dc, &halves[i], brush.get());
        }
    }
}

void drawElement(const ChooserState& s, const Element& e, HDC dc, const RECT& area) noexcept {
    drawFrame(dc, area);
    // Takes off the frame and caps the size at that of the bitmap; the painters do no bounds check
    // of their own against it.
    const int w = std::min<int>(area.right - area.left - 2, kColourFieldSize);
    const int h = std::min<int>(area.bottom - area.top - 2, kColourFieldSize);
    uint32_t* px = colourFieldPixels();
    if (w <= 1 || h <= 1 || px == nullptr || hueTable() == nullptr)
        return;
    ::GdiFlush();  // the field's pixels may still be in a pending copy
    switch (e.kind) {
    case ElementKind::kField: paintField(s, px, w, h); break;
    case ElementKind::kWhiteness: paintWhiteness(s, px, w, h); break;
    case ElementKind::kBar: paintBar(s, e.id, px, w, h); break;
    // Returns before the copy, as the bitmap still holds whatever element was painted last.
    case ElementKind::kMarker: return;
    }
    // The order of these two matters: the selection is declared second and so ends before the
    // memory DC does. A bitmap can be selected into only one DC at a time, so it must not stay
    // selected after this call.
    ScopedMemoryDc memory(dc);
    ScopedSelection selected(memory.get(), colourFieldBitmap());
    ::BitBlt(dc, area.left + 1, area.top + 1, w, h, memory.get(), 0, 0, SRCCOPY);
}

void onDrawItem(HWND, ChooserState& s, const DRAWITEMSTRUCT& item) noexcept {
    // The swatch is handled apart because it is not in kElements, the list that also decides what
    // can be dragged.
    if (static_cast<int32_t>(item.CtlID) == kChooserSwatch) {
        drawSwatch(s, item.hDC, item.rcItem);
        return;
    }
    for (const Element& e : kElements)
        if (e.id == static_cast<int32_t>(item.CtlID))
            drawElement(s, e, item.hDC, item.rcItem);
}

// ---- dragging on the field and the bars ----------------------------------------------

RECT innerRectOnScreen(HWND element) noexcept {
    RECT r{};
    ::GetWindowRect(element, &r);
    // Leaves out the frame, so that pointer positions count from the same pixel the painters start
    // at.
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

const Element* elementAt(HWND dialog, const ChooserState& s, POINT screen) noexcept {
    for (const Element& e : kElements) {
        HWND window = ::GetDlgItem(dialog, e.id);
        // The markers stay hidden, so they never take a press.
        if (window == nullptr || !::IsWindowVisible(window))
            continue;
        if (e.id == kChooserAlphaBar && !s.withAlpha)
            continue;
        RECT r{};
        ::GetWindowRect(window, &r);
        // The test includes the frame. A press on it is accepted, and dragTo then clamps the
        // position into the element.
        if (::PtInRect(&r, screen))
            return &e;
    }
    return nullptr;
}

const Element* elementById(int32_t id) noexcept {
    for (const Element& e : kElements)
        if (e.id == id)
            return &e;
    return nullptr;
}

uint8_t toByte(int v) noexcept { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Works from the element that took the press and not from what lies under the pointer, so a drag
// goes on when the pointer leaves the element. New values go to the drag fields, and a single
// updateFrom per move carries them into the state.
void dragTo(HWND dialog, ChooserState& s, POINT screen) noexcept {
    const Element* e = elementById(s.activeElement);
    if (e == nullptr || s.closing)
        return;
    const RECT inner = innerRectOnScreen(::GetDlgItem(dialog, e->id));
    // At least 2, so that the divisors w - 1 and h - 1 below are never 0.
    const int w = std::max<int>(inner.right - inner.left, 2), h = std::max<int>(inner.bottom - inner.top, 2);
    // The clamp admits w and h themselves, one past the last pixel, and toByte takes care of the
    // excess: at w = 256, x = 256 gives 256, which becomes 255.
    const int x = std::clamp<int>(screen.x - inner.left, 0, w), y = std::clamp<int>(screen.y - inner.top, 0, h);
    switch (e->kind) {
    case ElementKind::kField:
        setField(dialog, kChooserHueDrag, toByte(x * 255 / (w - 1)));
        setField(dialog, kChooserValueDrag, toByte(255 - y * 255 / (h - 1)));
        updateFrom(dialog, s, /*rgbGroup=*/false);
        break;
    case ElementKind::kWhiteness: {
        const int saturation = toByte(255 - y * 255 / h);
        setField(dialog, kChooserSaturationDrag, static_cast<uint8_t>(saturation));
        // Follows a line from the shade at full saturation to 255 at saturation 0, which is white.
        // With shade 100 and saturation 51 the value is 204 + 20 = 224.
        setField(dialog, kChooserValueDrag, toByte(255 - saturation + s.shade * saturation / 255));
        updateFrom(dialog, s, /*rgbGroup=*/false, /*holdShade=*/true);
        break;
    }
    case ElementKind::kBar: {
        // The span matches the marker's travel in paintBar: at w = 106, x = 40 gives 255 * 40 /
        // 102 = 100, whose marker is drawn at 40 again. Positions beyond the span all give 255.
        const int span = std::max(w - 4, 1);
        setField(dialog, e->drag, toByte(255 * std::min(x, span) / span));
        updateFrom(dialog, s, isRgbField(e->drag));
        break;
    }
    case ElementKind::kMarker: break;
    }
}

// Starts a drag on the element under the press, if there is one. The element and the dragging flag
// are set before the capture is taken, and the state then mirrors whether the pointer was really
// confined.
void onButtonDown(HWND dialog, ChooserState& s, POINT client) noexcept {
    POINT screen = client;
    ::ClientToScreen(dialog, &screen);
    const Element* e = elementAt(dialog, s, screen);
    if (e == nullptr || s.closing)
        return;
    s.activeElement = e->id;
    s.dragging = 1;
    PointerCapture& pointer = blockOf(s).pointer;
    pointer.take(dialog);
    // Only the two elements that are read by height hold the pointer inside. On the bars it may
    // wander off, and dragTo clamps it. The old clip is saved before confine replaces it.
    if (e->kind == ElementKind::kField || e->kind == ElementKind::kWhiteness) {
        ::GetClipCursor(&s.savedClip);
        pointer.confine(innerRectOnScreen(::GetDlgItem(dialog, e->id)));
        s.cursorClipped = pointer.confined() ? 1 : 0;
    }
    // A plain click sets the colour too, without waiting for a mouse move.
    dragTo(dialog, s, screen);
}

// The one place that clears the dragging flag. WM_LBUTTONUP only releases the pointer and relies
// on WM_CAPTURECHANGED to lead here; capture lost to another window and the destruction of the
// dialog end a drag the same way.
void onCaptureChanged(ChooserState& s) noexcept {
    s.dragging = 0;
    blockOf(s).pointer.ended();
    s.cursorClipped = 0;
}

// ---- copy and paste -------------------------------------------------------------------

void onCopy(HWND dialog, const ChooserState& s) noexcept {
    (void)copyColourText(dialog, s.red, s.green, s.blue, s.alpha);  // a failed copy leaves the clipboard as it was
}

void systemBeep() { ::MessageBeep(MB_ICONWARNING); }
// Never null: setChooserBeepForTesting puts systemBeep back when it is given null, so onPaste
// calls it unchecked.
ChooserBeep g_beep = &systemBeep;

// A paste that changes nothing says so with the system's warning sound.
void onPaste(HWND dialog, ChooserState& s) noexcept {
    uint8_t channels[4];
    if (!pasteColourText(dialog, channels)) {
        g_beep();
        return;
    }
    // The fields are all written before the one updateFrom, so the callback hears of a paste once
    // and not once per channel.
    setField(dialog, kChooserRedDrag, channels[0]);
    setField(dialog, kChooserGreenDrag, channels[1]);
    setField(dialog, kChooserBlueDrag, channels[2]);
    if (s.withAlpha)
        setField(dialog, kChooserAlphaDrag, channels[3]);
    updateFrom(dialog, s, /*rgbGroup=*/true);
}

// ---- the dialog's life ------------------------------------------------------------------

void applyTexts(HWND dialog, const ChooserState& s) noexcept {
    for (const ChooserText& t : kChooserTexts) {
        // Id 0 stands for the dialog's own caption, which the caller's title replaces when there
        // is one.
        if (t.id == 0 && s.title != nullptr) {
            setWindowTextUtf8(dialog, s.title);
            continue;
        }
        // Held in a local so that the text outlives the call that reads it.
        const RefString text = localisedText(t.key, t.text);
        setWindowTextUtf8(t.id == 0 ? dialog : ::GetDlgItem(dialog, t.id), text.c_str());
    }
}

void bindFields(HWND dialog, ChooserBlock& block) noexcept {
    int n = 0;
    for (const Channel& c : kChannels) {
        ControlBinding& b = block.fields[n++];
        b = ControlBinding{};
        b.controlId = c.drag;
        b.dragField.decimals = 0;
        b.dragField.minimum = 0;
        b.dragField.maximum = 255;
        b.dragField.step = 1;
        b.dragField.valueType = kValueUint8;
        b.skipOwnUpdates = 1;
        // The binding points straight into the block, which must therefore live as long as the
        // fields do.
        b.valuePointer = &byteOf(block.state, c.offset);
    }
    // bindControls is given no count; this cleared record after the seven channels marks the end.
    block.fields[n] = ControlBinding{};
    bindControls(dialog, block.fields);
}

// The elements are drawn in the 256 x 256 colour field: at a screen
// resolution where the template makes one larger (above 96 pixels per inch)
// it is cut to what can be drawn, so that no blank band shows and a click
// lands where the colour under it is drawn.
void fitElementsToTheColourField(HWND dialog) noexcept {
    for (const Element& e : kElements) {
        const HWND window = ::GetDlgItem(dialog, e.id);
        RECT r{};
        if (window == nullptr || !::GetWindowRect(window, &r))
            continue;
        // The 2 is for the frame: an element 300 pixels wide becomes 258, with 256 inside to draw
        // in. Smaller elements keep their size.
        const int w = std::min<int>(r.right - r.left, kColourFieldSize + 2);
        const int h = std::min<int>(r.bottom - r.top, kColourFieldSize + 2);
        if (w != r.right - r.left || h != r.bottom - r.top)
            ::SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The state pointer is stored first, because chooserProc ignores messages until it is there and
// the calls below already send some. Fields are bound after the state's channels were filled by
// makeBlock.
void onInitDialog(HWND dialog, ChooserState& s) noexcept {
    ::SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    centreWindow(dialog, nullptr);
    applyTexts(dialog, s);
    ::CheckDlgButton(dialog, kChooserLive, s.live ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(dialog, kChooserLive), s.callback != nullptr);
    for (int32_t id : {kChooserMarker1, kChooserMarker2, kChooserMarker3})
        ::ShowWindow(::GetDlgItem(dialog, id), SW_HIDE);
    fitElementsToTheColourField(dialog);
    bindFields(dialog, *reinterpret_cast<ChooserBlock*>(&s));
    computeShade(s);
    for (int32_t id : {kChooserAlphaEdit, kChooserAlphaDrag})
        ::EnableWindow(::GetDlgItem(dialog, id), s.withAlpha != 0);
    // Without alpha its row (label, bar, edit box, field) is not shown at
    // all: a black bar and a greyed 255 would only say "not here".
    if (!s.withAlpha)
        for (const int32_t id : {int32_t{kChooserFirstLabel + 6}, int32_t{kChooserAlphaBar}, int32_t{kChooserAlphaEdit}, int32_t{kChooserAlphaDrag}})
            ::ShowWindow(::GetDlgItem(dialog, id), SW_HIDE);
    HWND red = ::GetDlgItem(dialog, kChooserRedEdit);
    ::SetFocus(red);
    ::SendMessageA(red, EM_SETSEL, 0, -1);
    // The edit hooks take the reference value on this notification.
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kChooserRedEdit, EN_SETFOCUS), reinterpret_cast<LPARAM>(red));
}

// Only answer 1 takes the current channels into the result; a cancelled chooser keeps the earlier
// one. `closing` is set before the pointer is released and the dialog ended, as both can send
// messages that would otherwise still change the colour.
void endChooser(HWND dialog, ChooserState& s, INT_PTR answer) noexcept {
    if (answer == 1)
        s.result = packedOf(s);
    s.closing = 1;
    if (s.dragging)
        blockOf(s).pointer.release();
    ::EndDialog(dialog, answer);
}

void onCommand(HWND dialog, ChooserState& s, WORD id, WORD code) noexcept {
    switch (id) {
    case IDOK:
        // Enter in an edit box arrives here too: it commits the edit (the
        // edit hooks did) and does not end the dialog.
        if (::GetFocus() == ::GetDlgItem(dialog, IDOK))
            endChooser(dialog, s, 1);
        break;
    // Escape and the caption's close button arrive here as well, through the system's dialog
    // handling.
    case IDCANCEL: endChooser(dialog, s, 0); break;
    case kChooserCopy:
        if (code == BN_CLICKED)
            onCopy(dialog, s);
        break;
    case kChooserPaste:
        if (code == BN_CLICKED)
            onPaste(dialog, s);
        break;
    case kChooserLive:
        if (code == BN_CLICKED) {
            s.live = ::IsDlgButtonChecked(dialog, kChooserLive) == BST_CHECKED ? 1 : 0;
            // Writes the switch back to the caller's byte at once, so that byte must outlive the
            // dialog. Ticking the box does not call the callback; the next colour change does.
            if (s.liveSource != nullptr)
                *s.liveSource = static_cast<uint8_t>(s.live);
        }
        break;
    default: break;
    }
}

INT_PTR CALLBACK chooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        onInitDialog(dialog, *reinterpret_cast<ChooserState*>(lParam));
        return FALSE;  // the focus is set
    }
    // Messages such as WM_SETFONT come before WM_INITDIALOG, when there is no state yet.
    auto* s = reinterpret_cast<ChooserState*>(::GetWindowLongPtrA(dialog, GWLP_USERDATA));
    if (s == nullptr)
        return FALSE;
    switch (message) {
    case kFieldChanged:
    case kFieldEditChange:
        // Two filters: the chooser's own writes are skipped, and so are notifications from ids
        // that are not channel fields.
        if (g_writingFields == 0 && isChannelField(static_cast<int32_t>(wParam)))
            updateFrom(dialog, *s, isRgbField(static_cast<int32_t>(wParam)));
        ::SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_DRAWITEM:
        onDrawItem(dialog, *s, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_LBUTTONDOWN:
        onButtonDown(dialog, *s, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return TRUE;
    case WM_MOUSEMOVE:
        if (s->dragging) {
            // The signed macros matter: with the pointer captured, positions left of or above the
            // dialog are negative.
            POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(dialog, &screen);
            dragTo(dialog, *s, screen);
        }
        return TRUE;
    case WM_LBUTTONUP:
        if (s->dragging)
            blockOf(*s).pointer.release();
        return TRUE;
    case WM_CAPTURECHANGED:
        onCaptureChanged(*s);
        return TRUE;
    case WM_COMMAND:
        onCommand(dialog, *s, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_NCDESTROY:
        // Any drag is ended while the state still exists. The user data is then cleared before the
        // block may go, so a late message or stateOf finds null and not a stale pointer.
        onCaptureChanged(*s);
        ::SetWindowLongPtrA(dialog, GWLP_USERDATA, 0);
        // A modal block stays, because chooseColour still reads the result from it and releases it
        // afterwards.
        if (!s->modal)
            releaseChooserBlock(&blockOf(*s));
        return FALSE;
    default: return FALSE;
    }
}

ChooserBlock* makeBlock(uint32_t colour, uint8_t modal, uint8_t* liveSwitch, ColourCallback callback,
                        uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                        uint8_t withAlpha) noexcept {
    // The painters need both the bitmap and the table, so the chooser refuses to open without them
    // and sets the last error.
    if (colourFieldBitmap() == nullptr || hueTable() == nullptr) {
        ::SetLastError(kOutOfMemoryCode);
        return nullptr;
    }
    auto* block = static_cast<ChooserBlock*>(allocateZeroed(sizeof(ChooserBlock)));
    if (block != nullptr)
        new (&block->pointer) PointerCapture();
    ChooserState& s = block->state;
    s.modal = modal;
    // Until OK is pressed, chooserColour reports the colour the chooser was opened with, unless
    // setChooserColour changes it.
    s.result = s.initial = colour;
    s.callback = callback;
    s.context1 = context1;
    s.context2 = context2;
    s.context3 = context3;
    s.liveSource = liveSwitch;
    // The caller's byte is read once, at opening; without one, live updates start switched off.
    s.live = liveSwitch != nullptr && *liveSwitch != 0 ? 1 : 0;
    s.title = title;
    s.red = colour & 255;
    s.green = (colour >> 8) & 255;
    s.blue = (colour >> 16) & 255;
    // Without alpha the byte is fixed at 255, which onCopy passes on, while packedOf leaves it
    // out.
    s.alpha = withAlpha ? static_cast<uint8_t>(colour >> 24) : 255;
    s.withAlpha = withAlpha ? 1 : 0;
    const Hsv hsv = hsvFromRgb({s.red, s.green, s.blue});
    s.hue = hsv.hue;
    s.saturation = hsv.saturation;
    s.value = hsv.value;
    computeShade(s);
    return block;
}

}  // namespace

uint32_t chooseColour(HWND owner, uint32_t colour, uint8_t* liveSwitch, ColourCallback callback,
                      uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                      uint8_t withAlpha) noexcept {
    ChooserBlock* block =
        makeBlock(colour, 1, liveSwitch, callback, context1, context2, context3, title, withAlpha);
    if (block == nullptr)
        return colour;
    const LPARAM parameter = reinterpret_cast<LPARAM>(&block->state);
    const INT_PTR answer = runToolkitDialog(toolkitModule(), kColourChooserDialogId, owner, &chooserProc, parameter);
    // Cancelling, or a dialog that could not run, gives back the colour passed in. The result is
    // read before the block is released.
    const uint32_t chosen = answer == 1 ? block->state.result : colour;
    releaseChooserBlock(block);
    return chosen;
}

HWND openColourChooser(HWND owner, uint32_t colour, uint8_t* liveSwitch, ColourCallback callback,
                       uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                       uint8_t withAlpha) noexcept {
    ChooserBlock* block =
        makeBlock(colour, 0, liveSwitch, callback, context1, context2, context3, title, withAlpha);
    if (block == nullptr)
        return nullptr;
    const LPARAM parameter = reinterpret_cast<LPARAM>(&block->state);
    ScopedWindow dialog(createToolkitDialog(toolkitModule(), kColourChooserDialogId, owner, &chooserProc, parameter));
    if (!dialog) {
        // A dialog that never reached its initialisation does not own the block.
        releaseChooserBlock(block);
        return nullptr;
    }
    // The block is not released here: destroying the dialog brings WM_NCDESTROY, which does it.
    if (block->state.closing)
        return nullptr;  // closed while it was made: the owner destroys it
    ::ShowWindow(dialog.get(), SW_SHOW);
    // From here the caller owns the window, and the block lives until that window is destroyed.
    return dialog.release();
}

// Gives the last accepted colour, not the one being edited. The 0 for a window that is not a
// chooser looks the same as black without alpha.
uint32_t chooserColour(HWND dialog) noexcept {
    const ChooserState* s = stateOf(dialog);
    return s != nullptr ? s->result : 0;
}

void setChooserColour(HWND dialog, uint32_t colour) noexcept {
    if (ChooserState* s = stateOf(dialog)) {
        // Only the reported result changes; channels and fields keep their values, and pressing OK
        // overwrites it with them.
        s->result = colour;
        redraw(dialog);
    }
}

// Gives the colour as edited right now, whether or not it has been accepted.
uint32_t chooserPackedColour(HWND dialog) noexcept {
    const ChooserState* s = stateOf(dialog);
    return s != nullptr ? packedOf(*s) : 0;
}

// Takes the same path as a paste, so the other group, the elements and a live callback all follow.
// Alpha is left as it is.
void setChooserChannels(HWND dialog, uint8_t red, uint8_t green, uint8_t blue) noexcept {
    ChooserState* s = stateOf(dialog);
    if (s == nullptr)
        return;
    setField(dialog, kChooserRedDrag, red);
    setField(dialog, kChooserGreenDrag, green);
    setField(dialog, kChooserBlueDrag, blue);
    updateFrom(dialog, *s, /*rgbGroup=*/true);
}

// Returns the beep that was set before, so that a test can put it back.
ChooserBeep setChooserBeepForTesting(ChooserBeep beep) noexcept {
    const ChooserBeep previous = g_beep;
    g_beep = beep != nullptr ? beep : &systemBeep;
    return previous;
}

ChooserState* chooserStateForTesting(HWND dialog) noexcept { return stateOf(dialog); }

}  // namespace sk
