#include "ui/drag_field.h"

#include "threading/timers.h"
#include "ui/buffered_paint.h"
#include "ui/drag_field_parts.h"
#include "ui/drag_value.h"
#include "ui/panel.h"
#include "ui/rollout.h"
#include "ui/screen_scale.h"
#include "ui/gdi_objects.h"
#include "ui/pointer_capture.h"
#include "ui/pointer_cover.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sk {

namespace field_parts {

constexpr const char* kReferenceProperty = "skFieldReference";

// One drag at a time, on the fields' thread.
struct DragState {
    uint8_t active = 0;
    uint8_t notFinished = 0;  // cleared by a normal button release
    uint8_t upPressed = 0;
    uint8_t downPressed = 0;
    HWND repeating = nullptr; // the field being pressed or dragged
    float startValue = 0;
    POINT last{};             // cursor position, screen coordinates
    int32_t timer = 0;
    PointerCapture capture;   // the press's hold on the pointer (and the cover of a wrapping drag)
};
DragState g_drag;

bool hasClass(HWND window, const char* className) noexcept {
    char name[32];
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 &&
           ::lstrcmpiA(name, className) == 0;
}
// User data is trusted to be a state only for this window class. It is null as long as no record
// is attached, so callers must expect null.
DragFieldState* stateOf(HWND window) noexcept {
    if (!hasClass(window, kDragFieldClass))
        return nullptr;
    return reinterpret_cast<DragFieldState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}
// The pairing is purely by sibling order: the edit box must come directly before its field.
// pairedField makes the same step in the other direction.
HWND editOf(HWND field) noexcept {
    HWND edit = ::GetWindow(field, GW_HWNDPREV);
    return hasClass(edit, "Edit") ? edit : nullptr;
}
void redraw(HWND window) noexcept { ::InvalidateRect(window, nullptr, FALSE); }

void cancelRepeat() noexcept {
    if (g_drag.timer != 0)
        cancelTimer(g_drag.timer);
    // Clearing the id also lets onRepeatTimer recognise a message of the cancelled timer that
    // arrives late.
    g_drag.timer = 0;
}

// ---- values ------------------------------------------------------------------

// The reference value lives with each field (a window property holding the
// float's bits), not in one process-wide slot: a field set while another
// one's edit box has the focus must not change what that edit box's typed
// value is compared with and restored to.
float referenceOf(HWND field) noexcept {
    // A field without the property gives a null handle, which reads as 0.0. Otherwise the handle
    // is the float's bit pattern, such as 0x3F800000 for 1.0.
    const auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(::GetPropA(field, kReferenceProperty)));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
void setReference(HWND field, float value) noexcept {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ::SetPropA(field, kReferenceProperty, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(bits)));
}

// ---- the edit text -----------------------------------------------------------------

void writeText(HWND field, DragFieldState& s, const char* text) noexcept {
    const HWND edit = editOf(field);
    if (edit == nullptr)
        return;
    // Setting the text can bring an EN_UPDATE back through the parent before the call returns. The
    // flag lets validate tell it from the user's typing.
    s.settingText = 1;
    ::SetWindowTextA(edit, text);
    s.settingText = 0;
}

// Reads the field's value as a clamped float. `parsed` tells whether the
// text held a number; when it did not, the value is the reference. With
// `reformat` the text is rewritten in canonical form when it differs,
// keeping the selection. Answers whether clamping changed the value.
bool readValue(HWND field, DragFieldState& s, bool reformat, float& value, bool* parsed) noexcept {
    const HWND edit = editOf(field);
    char text[kFieldTextLimit] = "";
    if (edit != nullptr)
        ::GetWindowTextA(edit, text, sizeof text);
    float read = 0.0f;
    const bool ok = edit != nullptr && parseFieldText(text, s.decimals, read);
    if (parsed != nullptr)
        *parsed = ok;
    if (!ok)
        read = referenceOf(field);
    value = clampFieldValue(s, read);
    const bool clamped = value != read;
    if (reformat && edit != nullptr) {
        char canonical[48];
        formatFieldValue(value, s.decimals, canonical);
        if (std::strcmp(canonical, text) != 0) {
            DWORD start = 0, end = 0;
            ::SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            writeText(field, s, canonical);
            ::SendMessageA(edit, EM_SETSEL, start, end);
        }
    }
    return clamped;
}

// The parent is given the record's controlId. The message is sent, not posted, so lParam may point
// to a local of the caller.
void notifyParent(HWND field, UINT message, LPARAM lParam) noexcept {
    const DragFieldState* s = stateOf(field);
    const HWND parent = ::GetParent(field);
    if (s != nullptr && parent != nullptr)
        ::SendMessageA(parent, message, static_cast<WPARAM>(s->controlId), lParam);
}

void setValue(HWND field, DragFieldState& s, float value, bool notify) noexcept {
    value = clampFieldValue(s, value);
    char text[48];
    formatFieldValue(value, s.decimals, text);
    writeText(field, s, text);
    setReference(field, value);
    if (notify) {
        uint32_t typed = 0;
        storeFieldValue(s.valueType, value, &typed);
        notifyParent(field, kFieldChanged, reinterpret_cast<LPARAM>(&typed));
    }
}

LRESULT onSetValue(HWND field, DragFieldState& s, WPARAM flags, LPARAM pointer) noexcept {
    float value = 0.0f;
    if (pointer != 0)
        value = (flags & kSetValueFloat) != 0 ? *reinterpret_cast<const float*>(pointer)
                                              : loadFieldValue(s.valueType, reinterpret_cast<const void*>(pointer));
    setValue(field, s, value, (flags & kSetValueNotify) != 0);
    return 0;
}

LRESULT onGetValue(HWND field, DragFieldState& s, WPARAM reformat, LPARAM out) noexcept {
    float value;
    const bool clamped = readValue(field, s, reformat != 0, value);
    if (out != 0)
        storeFieldValue(s.valueType, value, reinterpret_cast<void*>(out));
    return clamped ? 1 : 0;
}

LRESULT onStep(HWND field, DragFieldState& s, WPARAM count, LPARAM direction) noexcept {
    if (!g_drag.active)
        return 0;
    int32_t sign = static_cast<int32_t>(direction);
    if (sign == 0)
        sign = g_drag.upPressed ? 1 : g_drag.downPressed ? -1 : 0;
    float current;
    const bool clamped = readValue(field, s, true, current);
    const float next = steppedFieldValue(s, current, static_cast<int32_t>(count), sign);
    if (next != current || clamped)
        setValue(field, s, next, true);
    return 0;
}

// ---- the mouse -----------------------------------------------------------------

void restoreCursor() noexcept {
    // The drag cursor would stay until the next move otherwise: let the
    // window under the cursor choose its own now.
    POINT at{};
    ::GetCursorPos(&at);
    const HWND under = ::WindowFromPoint(at);
    if (under == nullptr) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
        return;
    }
    // WM_SETCURSOR needs the hit-test code of the place under the cursor, so the window is asked
    // for that first.
    const LRESULT hit = ::SendMessageA(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    if (!::SendMessageA(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE)))
        ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
}

void onPress(HWND field, DragFieldState& s, int y) noexcept {
    ::SetFocus(field);
    const HWND parent = ::GetParent(field);
    if (parent != nullptr &&
        ::SendMessageA(parent, kFieldDragStarting, static_cast<WPARAM>(s.controlId), reinterpret_cast<LPARAM>(field)))
        return;
    cancelRepeat();
    g_drag.active = 1;
    g_drag.notFinished = 1;
    g_drag.capture.take(field);
    ::GetCursorPos(&g_drag.last);
    RECT client{};
    ::GetClientRect(field, &client);
    const bool upper = y <= (client.bottom - 1) / 2;
    g_drag.upPressed = upper ? 1 : 0;
    g_drag.downPressed = upper ? 0 : 1;
    redraw(field);
    readValue(field, s, true, g_drag.startValue);
    g_drag.repeating = field;
    ::SendMessageA(field, kFieldStep, 1, 0);
    g_drag.timer = addTimer(kRepeatMs, nullptr, field, static_cast<int32_t>(::GetTickCount()));
}

void onRepeatTimer(HWND field, int32_t id, int32_t pressTick) noexcept {
    if (id != g_drag.timer) {
        cancelTimer(id);  // a timer of a press that has ended
        return;
    }
    if (g_drag.repeating != field || !::IsWindow(g_drag.repeating)) {
        cancelRepeat();
        g_drag.notFinished = 0;
        if (::GetCapture() == field)
            ::ReleaseCapture();
        return;
    }
    // Timer messages do nothing until the button has been held longer than kRepeatDelayMs. The
    // unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (::GetTickCount() - static_cast<DWORD>(pressTick) > kRepeatDelayMs)
        ::SendMessageA(field, kFieldStep, 1, 0);
}

void pressHalf(HWND field, bool upper) noexcept {
    // Avoids a repaint for every mouse move in the same direction.
    if ((upper && g_drag.upPressed) || (!upper && g_drag.downPressed))
        return;
    g_drag.upPressed = upper ? 1 : 0;
    g_drag.downPressed = upper ? 0 : 1;
    redraw(field);
}

void onDrag(HWND field) noexcept {
    cancelRepeat();
    ::SetCursor(::LoadCursorA(toolkitModule(), MAKEINTRESOURCEA(kDragCursorId)));
    POINT at{};
    ::GetCursorPos(&at);
    if (at.x == g_drag.last.x && at.y == g_drag.last.y)
        return;
    // The screen is a cylinder: the row above row 0 is the bottom row, so a
    // jump across the edge counts as one row of movement.
    const LONG height = ::GetSystemMetrics(SM_CYSCREEN);
    int wrap = 0;  // +1 wrapped from the top, -1 from the bottom
    if (at.y == 0 || at.y == height - 1) {
        // Moving the cursor loses the display's pointer grab on some
        // systems: the cover keeps the messages (and the release) coming.
        g_drag.capture.cover();
        wrap = at.y == 0 ? 1 : -1;
        at.y = at.y == 0 ? height - 1 : 0;
        ::SetCursorPos(at.x, at.y);
    }
    const LONG last = g_drag.last.y;
    g_drag.last = at;
    if (wrap == 1 || (wrap == 0 && at.y < last)) {
        pressHalf(field, true);
        ::SendMessageA(field, kFieldStep, static_cast<WPARAM>(last - at.y + (wrap == 1 ? height : 0)), 1);
    } else if (wrap == -1 || at.y > last) {
        pressHalf(field, false);
        ::SendMessageA(field, kFieldStep, static_cast<WPARAM>(at.y - last + (wrap == -1 ? height : 0)),
                       static_cast<LPARAM>(-1));
    }
    refreshPointerCover();
}

void unpress(HWND field) noexcept {
    g_drag.upPressed = g_drag.downPressed = 0;
    redraw(field);
}

void onCaptureChanged(HWND field, DragFieldState& s) noexcept {
    if (!g_drag.active || g_drag.repeating != field)
        return;
    g_drag.active = 0;
    cancelRepeat();
    g_drag.capture.ended();
    unpress(field);
    g_drag.repeating = nullptr;
    restoreCursor();
    if (g_drag.notFinished) {
        g_drag.notFinished = 0;
        setValue(field, s, g_drag.startValue, true);
        notifyParent(field, kFieldDragUnchanged, reinterpret_cast<LPARAM>(field));
        return;
    }
    float value;
    readValue(field, s, true, value);
    notifyParent(field, value != g_drag.startValue ? kFieldDragChanged : kFieldDragUnchanged,
                 reinterpret_cast<LPARAM>(field));
}

// Ends a drag without a word to anyone (stop, or the field going away).
void endDragQuietly(HWND field) noexcept {
    cancelRepeat();
    const bool ours = g_drag.repeating == field;
    g_drag.active = g_drag.notFinished = 0;
    g_drag.upPressed = g_drag.downPressed = 0;
    g_drag.repeating = nullptr;
    if (ours) {
        g_drag.capture.release();
        g_drag.capture.ended();
    }
}

// ---- painting ----------------------------------------------------------------------

// The bevel of one half, as lines of its rectangle: an outer and an inner
// edge, top-left and bottom-right colours for the raised and the sunken
// look.
struct BevelLine {
    // Distance in pixels from the edge of the half. `raised` and `sunken` below are system colour
    // indexes.
    int inset;
    bool topLeft;
    int raised;
    int sunken;
};
constexpr BevelLine kBevel[] = {
    {0, true, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
    {0, false, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT},
    {1, true, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
    {1, false, COLOR_BTNSHADOW, COLOR_3DLIGHT},
};

void paintBevel(HDC dc, RECT half, bool pressed) noexcept {
    for (const BevelLine& line : kBevel) {
        const RECT r{half.left + line.inset, half.top + line.inset, half.right - line.inset, half.bottom - line.inset};
        // A half too small for this edge goes without it.
        if (r.right - r.left < 2 || r.bottom - r.top < 2)
            continue;
        const HBRUSH brush = ::GetSysColorBrush(pressed ? line.sunken : line.raised);
        if (line.topLeft) {
            // These lines stop one pixel short, so the corners shared with the bottom and right
            // lines take the colour of those.
            const RECT top{r.left, r.top, r.right - 1, r.top + 1}, left{r.left, r.top, r.left + 1, r.bottom - 1};
            ::FillRect(dc, &top, brush);
            ::FillRect(dc, &left, brush);
        } else {
            const RECT bottom{r.left, r.bottom - 1, r.right, r.bottom}, right{r.right - 1, r.top, r.right, r.bottom};
            ::FillRect(dc, &bottom, brush);
            ::FillRect(dc, &right, brush);
        }
    }
}

constexpr int kMarkRows = 3;  // the triangle's rows at 96 pixels per inch

// An arrow mark centred on (x, y): rows of 1, 3, 5... pixels from the tip,
// which is above (up) or below (down); three rows at 96 pixels per inch,
// more above. The four-pixel mark (the first two rows) was too small to
// make out; it stays for a field too small to hold the triangle inside its
// bevels.
void paintMark(HDC dc, int x, int y, bool up, COLORREF colour, int rows) noexcept {
    const int tip = up ? y - rows / 2 : y + rows / 2, towardsBase = up ? 1 : -1;
    for (int row = 0; row < rows; ++row)
        for (int dx = -row; dx <= row; ++dx)
            ::SetPixelV(dc, x + dx, tip + row * towardsBase, colour);
}

void paintField(HDC dc, HWND field, int w, int h) noexcept {
    const RECT all{0, 0, w, h};
    ::FillRect(dc, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    const int middle = (h - 1) / 2;
    const COLORREF highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    for (int x = 1; x < w; x += 2)
        ::SetPixelV(dc, x, middle, highlight);
    const bool mine = g_drag.repeating == field;
    const bool up = mine && g_drag.upPressed, down = mine && g_drag.downPressed;
    paintBevel(dc, RECT{0, 0, w, middle}, up);
    paintBevel(dc, RECT{0, middle + 1, w, h}, down);
    const COLORREF ink = ::IsWindowEnabled(field) ? RGB(0, 0, 0) : ::GetSysColor(COLOR_BTNSHADOW);
    const int quarter = (h - 1) / 4, x = w / 2, upY = quarter, downY = h - quarter - 1;
    // The triangle, pressed (one pixel right and down) or not, stays clear
    // of the two bevel lines of its half: as large as the resolution makes
    // it where it fits, else smaller, down to three rows.
    const auto fits = [&](int rows) {
        const int reach = rows - 1, lift = rows / 2;
        return x - reach >= 2 && x + reach + 1 <= w - 3 && upY - lift >= 2 && upY - lift + rows <= middle - 3 &&
               downY + lift - reach >= middle + 3 && downY + lift + 1 <= h - 3;
    };
    int rows = scaled(kMarkRows);
    while (rows > kMarkRows && !fits(rows))
        --rows;
    if (!fits(rows))
        rows = 2;
    paintMark(dc, x + (up ? 1 : 0), upY + (up ? 1 : 0), true, ink, rows);
    paintMark(dc, x + (down ? 1 : 0), downY + (down ? 1 : 0), false, ink, rows);
}

void onPaint(HWND field) noexcept {
    paintBuffered(field, [field](HDC dc, int w, int h) { paintField(dc, field, w, h); });
}

}  // namespace field_parts

using namespace field_parts;

LRESULT CALLBACK dragFieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DragFieldState* s = reinterpret_cast<DragFieldState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY)
        ::RemovePropA(window, kReferenceProperty);
    if (s == nullptr)
        return defaultWindowProc(window, message, wParam, lParam);
    const bool dragging = g_drag.active && g_drag.repeating == window;
    switch (message) {
    case kFieldSetValue:
        return onSetValue(window, *s, wParam, lParam);
    case kFieldGetValue:
        return onGetValue(window, *s, wParam, lParam);
    case kFieldStep:
        return onStep(window, *s, wParam, lParam);
    case kControlInitialise:
        centreEditLine(editOf(window));
        if (g_drag.active || g_drag.timer != 0) {
            const HWND field = g_drag.repeating;
            endDragQuietly(field);
            if (field != nullptr)
                redraw(field);
        }
        return 0;
    case WM_ENABLE:
        redraw(window);
        return 0;
    case WM_PAINT:
        onPaint(window);
        return 0;
    case WM_LBUTTONDOWN:
        onPress(window, *s, static_cast<short>(HIWORD(lParam)));
        return 0;
    case WM_MOUSEMOVE:
        // A move without the button held means its release was lost on the
        // way: the drag ends as at a release, its value kept.
        if (dragging && (wParam & MK_LBUTTON) == 0) {
            g_drag.notFinished = 0;
            g_drag.capture.release();
        } else if (dragging) {
            onDrag(window);
        }
        return 0;
    case WM_SETCURSOR:
        if (dragging) {
            ::SetCursor(::LoadCursorA(toolkitModule(), MAKEINTRESOURCEA(kDragCursorId)));
            return TRUE;
        }
        break;
    case WM_LBUTTONUP:
        if (dragging) {
            g_drag.notFinished = 0;
            g_drag.capture.release();
        }
        return 0;
    case WM_RBUTTONDOWN:
        if (dragging) {
            g_drag.capture.release();
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        onCaptureChanged(window, *s);
        return 0;
    case kTimerMessage:
        onRepeatTimer(window, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
        return 0;
    case WM_DESTROY:
        // A field closed mid-press leaves no timer, capture or handle behind.
        if (g_drag.repeating == window)
            endDragQuietly(window);
        break;
    default:
        break;
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

void resetDragFieldState() noexcept {
    // The timer is cancelled first, because the next line overwrites its id. The capture is not
    // released and nobody is notified.
    cancelRepeat();
    g_drag = DragState();
}

DragStateForTesting dragStateForTesting() noexcept {
    return {g_drag.active,    g_drag.notFinished, g_drag.upPressed, g_drag.downPressed,
            g_drag.repeating, g_drag.startValue,  g_drag.timer};
}
float referenceValueForTesting(HWND field) noexcept { return referenceOf(field); }
int32_t liveDrawingObjectsForTesting() noexcept { return bufferedPaintObjectsForTesting(); }

}  // namespace sk
