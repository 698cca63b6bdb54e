/*
 * Implements a custom button that acts as push button, toggle, radio button, colour swatch or
 * roll-out header according to its flags. Each window's ImageButtonState hangs on GWLP_USERDATA,
 * while g_pointer holds the one hover and press that the buttons share. A mouse click runs from
 * onHover, which makes the button hot, through onPress, which takes the capture, to
 * onCaptureChanged, which completes it and tells the parent; a key click ends in completeKeyClick
 * instead. Clicks change the check through CheckDlgButton, which comes back as BM_SETCHECK.
 * Handlers change the flags and then invalidate, and painting reads the flags afresh.
 */
#include "ui/image_button.h"

#include "threading/timers.h"
#include "ui/buffered_paint.h"
#include "ui/chooser_surface.h"
#include "ui/colour_chooser.h"
#include "ui/gdi_objects.h"
#include "ui/panel.h"
#include "ui/pointer_capture.h"
#include "ui/rollout.h"
#include "ui/screen_scale.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <algorithm>

namespace sk {
namespace {

constexpr uint16_t kAnySwatch = kButtonSwatch | kButtonAlphaSwatch;
constexpr uint16_t kColourKinds = 0x3600;  // the kinds a colour can be set on
constexpr int kTextLeft = 5;
constexpr int kHeaderTextLeft = 16;        // clear of the header's plus/minus sign

// Shared by every image button; touched only on the buttons' thread.
struct PointerState {
    HWND hot = nullptr;       // the button under the cursor
    HWND captured = nullptr;  // the button a press started on
    // Set by onPress, cleared by onCaptureChanged or a reset. The captured handle can outlast it:
    // a press let go off the button leaves the handle set until a later hover clears it.
    uint8_t captureActive = 0;
    uint8_t pressShown = 0;   // the press timer has drawn the pressed look
    // Zero means that no press timer is pending.
    int32_t pressTimer = 0;
    PointerCapture capture;   // the press's hold on the pointer
};
PointerState g_pointer;

constexpr const char* kGroupBoxClass = "Button";

bool isClass(HWND window, const char* className) noexcept {
    // GetClassNameA cuts a name to 31 characters here, so a longer class name never matches.
    char name[32];
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 && ::lstrcmpiA(name, className) == 0;
}
bool isImageButton(HWND window) noexcept { return isClass(window, kImageButtonClass); }
ImageButtonState* stateOf(HWND window) noexcept {
    // The class is checked before the user data is read, because the callers also pass siblings of
    // other kinds, whose user data means something else. Null also comes back for a button that
    // has no state yet.
    if (!isImageButton(window))
        return nullptr;
    return reinterpret_cast<ImageButtonState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}
bool has(const ImageButtonState& s, uint16_t bits) noexcept { return (s.flags & bits) != 0; }
void set(ImageButtonState& s, uint16_t bits, bool on) noexcept {
    s.flags = static_cast<uint16_t>(on ? (s.flags | bits) : (s.flags & ~bits));
}
// No background erase is asked for: paintButton covers the whole client area in each of its
// branches.
void redraw(HWND window) noexcept { ::InvalidateRect(window, nullptr, FALSE); }

void cancelPressTimer() noexcept {
    if (g_pointer.pressTimer != 0)
        cancelTimer(g_pointer.pressTimer);
    g_pointer.pressTimer = 0;
}

// ---- painting ------------------------------------------------------------------

void fill(HDC dc, const RECT& area, COLORREF colour) noexcept {
    ScopedBrush brush(::CreateSolidBrush(colour));
    ::FillRect(dc, &area, brush.get());
}
void frame(HDC dc, const RECT& r, int colourIndex) noexcept { ::FrameRect(dc, &r, ::GetSysColorBrush(colourIndex)); }
// A one-pixel edge: top and left in one colour, bottom and right in another.
void edge(HDC dc, const RECT& r, int topLeft, int bottomRight) noexcept {
    const HBRUSH light = ::GetSysColorBrush(topLeft), dark = ::GetSysColorBrush(bottomRight);
    // The top and left strips stop one pixel short, so the top right and bottom left corners take
    // the second colour. In a 10 by 10 area the top strip covers x 0 to 8 and the right strip owns
    // x 9.
    const RECT top{r.left, r.top, r.right - 1, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom - 1};
    const RECT bottom{r.left, r.bottom - 1, r.right, r.bottom}, right{r.right - 1, r.top, r.right, r.bottom - 1};
    ::FillRect(dc, &top, light);
    ::FillRect(dc, &left, light);
    ::FillRect(dc, &bottom, dark);
    ::FillRect(dc, &right, dark);
}

void paintBorder(HDC dc, const ImageButtonState& s, int w, int h) noexcept {
    const RECT outer{0, 0, w, h}, inner{1, 1, w - 1, h - 1};
    // The order of the tests is the priority of the looks: pressed or checked beats act-on-press,
    // which beats hot. A flat button with none of these gets no border at all.
    if (has(s, kButtonPressed | kButtonChecked)) {
        frame(dc, outer, COLOR_3DDKSHADOW);
        edge(dc, inner, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    } else if (has(s, kButtonActOnPress)) {
        edge(dc, inner, COLOR_BTNSHADOW, COLOR_3DLIGHT);
    } else if (has(s, kButtonHot)) {
        // Flat or not, a button under the cursor shows the same hot frame:
        // without it a raised button would not show that it is the one a
        // click would reach.
        frame(dc, outer, COLOR_3DDKSHADOW);
        edge(dc, inner, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    } else if (!has(s, kButtonFlat)) {
        edge(dc, outer, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
        edge(dc, inner, COLOR_3DLIGHT, COLOR_BTNSHADOW);
    }
}

// Tiles the checked pattern (glyph cell 0) over the area.
void paintCheckedPattern(HDC dc, HDC glyphs, const RECT& area) noexcept {
    for (LONG y = area.top; y < area.bottom; y += kGlyphCell)
        for (LONG x = area.left; x < area.right; x += kGlyphCell)
            ::BitBlt(dc, x, y, std::min<LONG>(kGlyphCell, area.right - x), std::min<LONG>(kGlyphCell, area.bottom - y),
                     glyphs, 0, 0, SRCCOPY);
}

void paintImage(HDC dc, const ImageButtonState& s, int w, int h, int offset) noexcept {
    const ButtonImages images = buttonImages();
    const RECT all{0, 0, w, h};
    const bool checked = has(s, kButtonChecked);
    const int32_t index = s.imageIndex;
    // An index outside the strip, or a missing strip, leaves just the filled face. This also keeps
    // the colour table from being read out of bounds.
    const bool valid = index >= 0 && index < images.params.imageCount && images.normal != nullptr;
    // Zero stands for "no colour of its own"; a checked button then gets the tiled pattern instead
    // of a plain fill.
    const uint32_t own = valid && images.colourTable != nullptr ? images.colourTable[index] : 0;
    fill(dc, all, checked && own != 0 ? own : ::GetSysColor(COLOR_BTNFACE));
    if (!valid)
        return;
    ScopedMemoryDc source(dc);
    if (checked && own == 0) {
        // This selection ends with the block, so the glyph bitmap is out of the DC again before
        // the image strip is selected into the same DC.
        ScopedSelection glyphs(source.get(), images.glyphs);
        paintCheckedPattern(dc, source.get(), RECT{2, 2, w - 2, h - 2});
    }
    // Disabled is tested first, so a button that is both checked and disabled shows the etched
    // image.
    const HBITMAP strip = has(s, kButtonDisabled) ? images.etched : checked ? images.background : images.normal;
    // Declared after the memory DC and so destroyed before it: the strip is deselected while the
    // DC still exists.
    ScopedSelection in(source.get(), strip);
    const int cellW = images.params.cellWidth, cellH = images.params.imageHeight;
    const int left = cellLeft(images.params, index);
    if (w >= cellW && h >= cellH) {
        ::BitBlt(dc, (w - cellW) / 2 + offset, (h - cellH) / 2 + offset, cellW, cellH, source.get(), left, 0, SRCCOPY);
        return;
    }
    // Too small for the whole cell, the button shows the cell's middle inside a two-pixel margin.
    // With w 14 and a cell 16 wide, 10 pixels are shown, starting 3 pixels into the cell. A width
    // under 4 gives 0 rather than a negative size.
    const int shownW = std::max(0, std::min(cellW, w - 4)), shownH = std::max(0, std::min(cellH, h - 4));
    ::BitBlt(dc, 2 + offset, 2 + offset, shownW, shownH, source.get(), left + (cellW - shownW) / 2,
             (cellH - shownH) / 2, SRCCOPY);
}

void paintText(HDC dc, HWND window, const ImageButtonState& s, int w, int h, int offset) noexcept {
    const RECT all{0, 0, w, h};
    fill(dc, all, ::GetSysColor(COLOR_BTNFACE));
    // A checked text toggle shows the checked pattern behind its text, as a
    // checked image does: pressed alone it would look the same.
    const bool patterned = has(s, kButtonChecked) && !has(s, kButtonDisabled | kButtonRolloutHeader) &&
                           buttonImages().glyphs != nullptr;
    if (patterned) {
        ScopedMemoryDc source(dc);
        ScopedSelection glyphs(source.get(), buttonImages().glyphs);
        paintCheckedPattern(dc, source.get(), RECT{2, 2, w - 2, h - 2});
    }
    const int left = scaled(has(s, kButtonRolloutHeader) ? kHeaderTextLeft : kTextLeft);
    RECT area{left + offset, offset, w + offset, h + offset};
    // Centred text gets the left margin on the right as well; otherwise its centre would sit right
    // of the button's.
    if (has(s, kButtonCentreText))
        area.right = w - left + offset;
    const HFONT font = toolkitFont();
    ScopedSelection fontIn(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetBkMode(dc, patterned ? TRANSPARENT : OPAQUE);
    drawWindowText(dc, window, area,
                   DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (has(s, kButtonCentreText) ? DT_CENTER : DT_LEFT));
}

void paintHeaderSign(HDC dc, HWND window, int h) noexcept {
    const HWND parent = ::GetParent(window);
    // The state is asked of the parent at each paint, so the header keeps no copy that could go
    // stale. Without a parent the sign is a minus.
    const bool collapsed = parent != nullptr && ::SendMessageA(parent, kRolloutIsExpanded, 0, 0) == 0;
    ScopedSelection pen(dc, ::GetStockObject(BLACK_PEN));
    // Seven pixels each way at 96 pixels per inch, around (7, h / 2 - 1).
    const int x = scaled(7), y = h / 2 - 1, arm = scaled(3);
    ::MoveToEx(dc, x - arm, y, nullptr);
    ::LineTo(dc, x + arm + 1, y);
    // The upright stroke turns the minus into a plus. LineTo leaves out its end point, hence the
    // extra pixel in both strokes.
    if (collapsed) {
        ::MoveToEx(dc, x, y - arm, nullptr);
        ::LineTo(dc, x, y + arm + 1);
    }
}

void paintButton(HDC dc, HWND window, const ImageButtonState& s, int w, int h) noexcept {
    // The content moves one pixel down and right for checked and one more for pressed, so pressing
    // a checked button shifts it by 2. A disabled button does not get the checked shift. Swatches
    // ignore the offset.
    int offset = has(s, kButtonChecked) && !has(s, kButtonDisabled) ? 1 : 0;
    if (has(s, kButtonPressed))
        ++offset;
    const RECT all{0, 0, w, h};
    if (has(s, kAnySwatch)) {
        if (has(s, kButtonDisabled)) {
            // The face, with the swatch's outline in grey text: a swatch
            // that cannot be used, not an empty button.
            fill(dc, all, ::GetSysColor(COLOR_BTNFACE));
            const RECT outline{4, 4, w - 4, h - 4};
            if (outline.right - outline.left > 2 && outline.bottom - outline.top > 2)
                ::FrameRect(dc, &outline, ::GetSysColorBrush(COLOR_GRAYTEXT));
        }
        else if (has(s, kButtonAlphaSwatch))
            paintAlphaSwatch(dc, all, s.colour);
        else
            fill(dc, all, s.colour & 0xFFFFFF);
    } else if (s.imageIndex == -1) {
        // An image index of -1 selects the window text; other invalid indexes go to paintImage,
        // which draws a bare face for them.
        paintText(dc, window, s, w, h, offset);
    } else {
        paintImage(dc, s, w, h, offset);
    }
    if (has(s, kButtonRolloutHeader))
        paintHeaderSign(dc, window, h);
    // The border comes last because the content fills the whole area and would cover it.
    paintBorder(dc, s, w, h);
}

// ---- messages --------------------------------------------------------------------

void onPaint(HWND window, const ImageButtonState& s) noexcept {
    paintBuffered(window, [window, &s](HDC dc, int w, int h) {
        paintButton(dc, window, s, w, h);
        // The keyboard focus shows as a dotted frame inside the border.
        if (::GetFocus() == window && w > 8 && h > 8) {
            RECT mark{3, 3, w - 3, h - 3};
            ::DrawFocusRect(dc, &mark);
        }
    });
}

void onEnable(HWND window, ImageButtonState& s, bool enabled) noexcept {
    set(s, kButtonDisabled, !enabled);
    set(s, kButtonHot, false);
    redraw(window);
}

// The radio buttons of the run of image-button siblings `window` is in.
void uncheckRestOfRun(HWND window) noexcept {
    // Walks back to the first radio button of the run, then forward over all of it. A sibling that
    // is not an image button, or not a radio button, ends the run: with radios A, B, C and then a
    // toggle, checking B clears A and C and leaves the toggle alone.
    HWND first = window;
    for (HWND previous = ::GetWindow(first, GW_HWNDPREV); previous != nullptr;
         previous = ::GetWindow(previous, GW_HWNDPREV)) {
        const ImageButtonState* s = stateOf(previous);
        if (s == nullptr || !has(*s, kButtonRadio))
            break;
        first = previous;
    }
    for (HWND member = first; member != nullptr; member = ::GetWindow(member, GW_HWNDNEXT)) {
        ImageButtonState* s = stateOf(member);
        if (s == nullptr || !has(*s, kButtonRadio))
            break;
        // The flags are changed directly rather than through BM_SETCHECK, so clearing a neighbour
        // does not start another walk.
        if (member != window && has(*s, kButtonChecked)) {
            set(*s, kButtonChecked | kButtonHot, false);
            redraw(member);
        }
    }
}

void onSetCheck(HWND window, ImageButtonState& s, bool check) noexcept {
    // Setting the state a button already has does nothing, and kinds that are neither radio nor
    // toggle cannot be checked. onInitialise has to clear the flag before it checks a button again
    // because of this test.
    if (check == has(s, kButtonChecked) || !has(s, kButtonRadio | kButtonToggle))
        return;
    if (!check) {
        set(s, kButtonChecked | kButtonHot, false);
        redraw(window);
        return;
    }
    set(s, kButtonChecked, true);
    redraw(window);
    if (has(s, kButtonRadio))
        uncheckRestOfRun(window);
}

void onHover(HWND window, bool left) noexcept {
    ImageButtonState* self = stateOf(window);
    // A leave from a button the cursor has already left for another one
    // must not take the new one's hot look away.
    if (left && window != g_pointer.hot)
        return;
    HWND hot = nullptr;
    if (self != nullptr && !has(*self, kButtonDisabled) && !left) {
        // During a capture the mouse messages keep coming to the captured button wherever the
        // cursor is, so the window really under the cursor is looked up.
        if (g_pointer.captureActive) {
            POINT cursor{};
            ::GetCursorPos(&cursor);
            hot = ::WindowFromPoint(cursor) == window ? window : nullptr;
        } else {
            hot = window;
        }
    }
    const HWND previous = g_pointer.hot;
    if (previous != nullptr && previous != hot) {
        if (ImageButtonState* p = stateOf(previous)) {
            // Dragging off the pressed button lifts its pressed look; dragging back sets it again
            // further down. The press itself goes on, as the captured handle stays.
            if (previous == g_pointer.captured && has(*p, kButtonPressed))
                set(*p, kButtonPressed, false);
            if (!has(*p, kButtonChecked))
                set(*p, kButtonHot, false);
            redraw(previous);
        }
    }
    if (!g_pointer.captureActive)
        g_pointer.captured = nullptr;
    if (hot != nullptr && hot != previous) {
        ImageButtonState& h = *self;
        // While a press is under way, only the button it began on reacts, with the pressed look. A
        // checked button gets no hot flag either.
        if (has(h, kButtonChecked | kButtonDisabled) || g_pointer.captured != nullptr || g_pointer.captureActive) {
            if (hot == g_pointer.captured)
                set(h, kButtonPressed, true);
        } else {
            set(h, kButtonHot, true);
        }
        redraw(hot);
        // Each new hot button asks for its own leave notification: the one
        // asked for the previous button ends with that button, and a cursor
        // that moves straight on from a neighbour would leave this one hot.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hot, 0};
        ::TrackMouseEvent(&track);
        ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
    }
    g_pointer.hot = hot;
}

void notifyParent(HWND button, const ImageButtonState& s) noexcept {
    const HWND parent = ::GetParent(button);
    if (parent == nullptr)
        return;
    // A header asks its roll-out to toggle. The others send WM_COMMAND with the id as the whole
    // wParam, so for an id up to 65535 the high word is zero, which is BN_CLICKED.
    if (has(s, kButtonRolloutHeader))
        ::SendMessageA(parent, kRolloutToggle, 0, 1);
    else
        ::SendMessageA(parent, WM_COMMAND, static_cast<WPARAM>(s.controlId), reinterpret_cast<LPARAM>(button));
}

void onCaptureChanged() noexcept {
    // The state is cleared before anything is sent, so that handlers running inside the calls
    // below no longer see a press in progress.
    g_pointer.captureActive = 0;
    g_pointer.capture.ended();
    cancelPressTimer();
    const HWND button = g_pointer.captured;
    // The click counts only if the captured button is still the hot one; let go elsewhere, it ends
    // here without a word to the parent.
    ImageButtonState* s = stateOf(button);
    if (s == nullptr || button != g_pointer.hot)
        return;
    set(*s, kButtonPressed, false);
    if (has(*s, kButtonToggle) || (has(*s, kButtonRadio) && !has(*s, kButtonChecked))) {
        // With no hot button recorded, the next mouse move counts as a fresh entry and sets the
        // look and the leave tracking anew. A radio button that is already checked skips this
        // branch and only notifies.
        g_pointer.hot = nullptr;
        ::CheckDlgButton(::GetParent(button), s->controlId, has(*s, kButtonChecked) ? BST_UNCHECKED : BST_CHECKED);
    } else if (g_pointer.pressShown && !has(*s, kButtonActOnPress)) {
        redraw(button);
        g_pointer.pressShown = 0;
    }
    // Comes after the check change, which CheckDlgButton has completed by now, so a parent that
    // asks for the state in its handler gets the new one.
    notifyParent(button, *s);
    g_pointer.captured = nullptr;
}

// The keyboard's click: Space (down shows the press, up completes it) on
// any button, Enter at once on a push button. It completes as a click of
// the mouse does.
bool isPushButton(const ImageButtonState& s) noexcept {
    return !has(s, kButtonRadio | kButtonToggle | kButtonRolloutHeader);
}
void completeKeyClick(HWND window, ImageButtonState& s) noexcept {
    set(s, kButtonPressed, false);
    redraw(window);
    if (has(s, kButtonToggle) || (has(s, kButtonRadio) && !has(s, kButtonChecked)))
        ::CheckDlgButton(::GetParent(window), s.controlId, has(s, kButtonChecked) ? BST_UNCHECKED : BST_CHECKED);
    notifyParent(window, s);
}
bool onKey(HWND window, ImageButtonState& s, WPARAM key, LPARAM keyData, bool down) noexcept {
    // A mouse press in progress owns the pressed flag, so keys are left to the default handling
    // until it ends.
    if (has(s, kButtonDisabled) || g_pointer.captureActive)
        return false;
    if (key == VK_SPACE) {
        // Bit 30 of the key data is set when the key was already down, so the repeats of a held
        // Space are swallowed without pressing again.
        if (down && (keyData & 0x40000000) == 0) {
            set(s, kButtonPressed, true);
            redraw(window);
        } else if (!down && has(s, kButtonPressed)) {
            completeKeyClick(window, s);
        }
        return true;
    }
    if (key == VK_RETURN && down && isPushButton(s)) {
        // Repeats of a held Enter are consumed but do not click again.
        if ((keyData & 0x40000000) == 0)
            completeKeyClick(window, s);
        return true;
    }
    return false;
}

void onPress(HWND window, ImageButtonState& s) noexcept {
    if (window != g_pointer.hot || has(s, kButtonDisabled))
        return;
    // Must be set before SetFocus below: the WM_SETFOCUS handler tests it to tell a press from
    // keyboard focus and would otherwise scroll the panel under the pointer.
    g_pointer.captureActive = 1;
    g_pointer.capture.take(window);
    g_pointer.captured = window;
    set(s, kButtonPressed, true);
    g_pointer.pressShown = 0;
    ::SetFocus(window);
    // Giving the capture up at once completes the click on the way down, through onCaptureChanged,
    // with no press timer.
    if (has(s, kButtonActOnPress)) {
        g_pointer.capture.release();
        return;
    }
    cancelPressTimer();
    g_pointer.pressTimer = addTimer(kPressShowMs, nullptr, window, 0);
}

void onPressTimer(int32_t id) noexcept {
    // The press may have ended before the timer's message arrives; then nothing is drawn and
    // pressShown stays as it is.
    if (g_pointer.captureActive && g_pointer.captured != nullptr) {
        redraw(g_pointer.captured);
        g_pointer.pressShown = 1;
    }
    // One shot only. A late message from an older timer cancels that one and leaves the id of a
    // newer timer in place.
    cancelTimer(id);
    if (g_pointer.pressTimer == id)
        g_pointer.pressTimer = 0;
}

LRESULT onInitialise(HWND window, ImageButtonState& s) noexcept {
    set(s, kButtonPressed | kButtonHot, false);
    // This resets the state shared by the buttons, not just this window's part, so a press under
    // way on another button is dropped as well.
    resetImageButtonPointerState();
    if (has(s, kButtonDisabled))
        ::EnableWindow(window, FALSE);
    if (has(s, kButtonChecked) && has(s, kButtonRadio | kButtonToggle)) {
        // Checked again through the parent, so a radio run keeps one checked.
        set(s, kButtonChecked, false);
        ::CheckDlgButton(::GetParent(window), s.controlId, BST_CHECKED);
    }
    // A roll-out header turns the group box before it into its container.
    const HWND group = ::GetWindow(window, GW_HWNDPREV);
    if (has(s, kButtonRolloutHeader) && group != nullptr && isClass(group, kGroupBoxClass) &&
        (::GetWindowLongA(group, GWL_STYLE) & 0xF) == BS_GROUPBOX)
        return makeRollout(group) ? 0 : 1;
    return 0;
}

void onSetColour(HWND window, ImageButtonState& s, WPARAM wParam) noexcept {
    if (!has(s, kColourKinds))
        return;
    uint32_t colour = static_cast<uint32_t>(wParam);
    if (has(s, kButtonFloatColour)) {
        // For a float-colour button wParam is the address of four floats. They are read during the
        // message, so they need to live only until SendMessage returns.
        const float* rgba = reinterpret_cast<const float*>(wParam);
        if (rgba == nullptr)
            return;
        colour = packColour(rgba[3], rgba[2], rgba[1], rgba[0]);
    }
    // An unchanged colour causes no repaint.
    if (colour == s.colour)
        return;
    s.colour = colour;
    redraw(window);
}

}  // namespace

LRESULT CALLBACK imageButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ImageButtonState* s = reinterpret_cast<ImageButtonState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Until the state is attached, messages get the default handling, so the handlers below can
    // rely on a state.
    if (s == nullptr)
        return defaultWindowProc(window, message, wParam, lParam);
    switch (message) {
    case WM_ENABLE:
        onEnable(window, *s, wParam != 0);
        return 0;
    case WM_PAINT:
        onPaint(window, *s);
        return 0;
    case BM_GETCHECK:
        return has(*s, kButtonChecked) ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        // Any value other than BST_CHECKED, BST_INDETERMINATE included, unchecks.
        onSetCheck(window, *s, wParam == BST_CHECKED);
        return 0;
    case WM_MOUSEMOVE:
        onHover(window, false);
        return 0;
    case WM_MOUSELEAVE:
        onHover(window, true);
        return 0;
    case WM_LBUTTONDOWN:
        onPress(window, *s);
        return 0;
    case WM_LBUTTONUP:
        // The button-up only gives the capture back; the click is completed under
        // WM_CAPTURECHANGED. Without an active press it does nothing.
        if (g_pointer.captureActive)
            g_pointer.capture.release();
        return 0;
    case WM_CAPTURECHANGED:
        onCaptureChanged();
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Reached from the keyboard (Tab) inside a panel, the button is
        // brought into view as an edit box is; a press's focus leaves the
        // view where the pointer is, so the click lands where it began.
        if (message == WM_SETFOCUS && !g_pointer.captureActive)
            keepInPanelView(window);
        if (message == WM_KILLFOCUS && has(*s, kButtonPressed) && !g_pointer.captureActive)
            set(*s, kButtonPressed, false);  // a Space held while the focus left
        redraw(window);
        return 0;
    case WM_GETDLGCODE: {
        // Enter reaches a push button rather than the dialog's default one.
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = DLGC_BUTTON;
        // The message pointer is null when the dialog manager asks in general; the answer is then
        // plain DLGC_BUTTON. Toggles, radio buttons and headers leave Enter to the dialog.
        if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && isPushButton(*s))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (onKey(window, *s, wParam, lParam, message == WM_KEYDOWN))
            return 0;
        break;
    case kTimerMessage:
        onPressTimer(static_cast<int32_t>(wParam));
        return 0;
    case kControlInitialise:
        return onInitialise(window, *s);
    case kButtonSetColour:
        onSetColour(window, *s, wParam);
        return 0;
    case WM_DESTROY:
        // The pointer state must not keep a handle the system may reuse.
        if (g_pointer.hot == window || g_pointer.captured == window)
            resetImageButtonPointerState();
        break;
    default:
        break;
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

uint32_t chooseButtonColour(HWND owner, HWND button) noexcept {
    // The button must be null or an image button, since its user data is read as ImageButtonState
    // without a class check. Null, or a button without a swatch, gives 0xFFFFFFFF.
    auto* s = button != nullptr
                  ? reinterpret_cast<ImageButtonState*>(::GetWindowLongPtrA(button, GWLP_USERDATA))
                  : nullptr;
    if (s == nullptr || !has(*s, kAnySwatch))
        return 0xFFFFFFFFu;
    const uint32_t old = s->colour;
    const bool withAlpha = has(*s, kButtonAlphaSwatch);
    const uint32_t chosen = chooseColour(owner, old, nullptr, nullptr, 0, 0, 0, nullptr, withAlpha ? 1 : 0);
    // Without alpha, 0xFFFFFFFF means that nothing was chosen. With alpha that value can be a real
    // colour, so an answer equal to the old colour is what ends the call without a message.
    if (withAlpha ? chosen == old : chosen == 0xFFFFFFFFu)
        return chosen;
    if (has(*s, kButtonFloatColour)) {
        // A float-colour button reads the message's value as a pointer.
        const float rgba[4] = {float(chosen & 255) / kColourScale, float((chosen >> 8) & 255) / kColourScale,
                               float((chosen >> 16) & 255) / kColourScale, float(chosen >> 24) / kColourScale};
        ::SendMessageA(button, kButtonSetColour, reinterpret_cast<WPARAM>(rgba), 0);
    } else {
        ::SendMessageA(button, kButtonSetColour, chosen, 0);
    }
    return chosen;
}

void resetImageButtonPointerState() noexcept {
    // The timer goes first, because the assignment below forgets its id and it could then no
    // longer be cancelled.
    cancelPressTimer();
    g_pointer = PointerState();
}

ButtonPointerState buttonPointerStateForTesting() noexcept {
    return {g_pointer.hot, g_pointer.captured, g_pointer.captureActive, g_pointer.pressShown, g_pointer.pressTimer};
}

}  // namespace sk
