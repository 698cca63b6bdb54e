// The drag fields' edit-box hooks: what ui/ui_hooks.cpp's hook procedures
// hand to a field for the edit box paired with it (typed characters, Enter,
// focus loss, the step keys).
#include "ui/drag_field.h"

#include "ui/drag_field_parts.h"
#include "ui/drag_value.h"
#include "ui/panel.h"
#include "ui/rollout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace sk {

using namespace field_parts;

namespace {

HWND pairedField(HWND edit) noexcept {
    if (!hasClass(edit, "Edit"))
        return nullptr;
    const HWND field = ::GetWindow(edit, GW_HWNDNEXT);
    return stateOf(field) != nullptr ? field : nullptr;
}

// A text update (typing, pasting) that brought in characters the field's
// reading would drop takes them out again before the edit box shows them,
// the caret staying after what was typed: what the user sees is what is
// read.
void dropRefusedCharacters(HWND field, DragFieldState& s, HWND edit) noexcept {
    char text[kFieldTextLimit] = "";
    ::GetWindowTextA(edit, text, sizeof text);
    DWORD start = 0, end = 0;
    ::SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    char kept[kFieldTextLimit];
    size_t n = 0;
    DWORD caret = end;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        if (fieldTakesCharacter(static_cast<unsigned char>(text[i]), s.decimals))
            kept[n++] = text[i];
        else if (i < end)
            --caret;
    }
    kept[n] = '\0';
    if (std::strcmp(kept, text) == 0)
        return;
    writeText(field, s, kept);
    ::SendMessageA(edit, EM_SETSEL, caret, caret);
}

void validate(HWND field, DragFieldState& s, int32_t kind, bool commit) noexcept {
    if (kind == kEditTyped && s.skipOwnUpdates && s.settingText)
        return;
    float value;
    bool parsed = false;
    readValue(field, s, kind != kEditTyped, value, &parsed);
    const float reference = referenceOf(field);
    if (!parsed) {
        // Half-typed text ("-", nothing) is left alone while typing; on Enter
        // or focus loss it is refused and the last good value comes back.
        if (kind != kEditTyped)
            setValue(field, s, reference, false);
        return;
    }
    if (value == reference)
        return;
    EditChange change{};
    storeFieldValue(s.valueType, value, change.newValue);
    storeFieldValue(s.valueType, reference, change.referenceValue);
    change.field = field;
    change.kind = kind;
    const HWND parent = ::GetParent(field);
    const LRESULT rejected = parent != nullptr ? ::SendMessageA(parent, kFieldEditChange,
                                                                static_cast<WPARAM>(s.controlId),
                                                                reinterpret_cast<LPARAM>(&change))
                                               : 0;
    if (!::IsWindow(field))
        return;
    if (rejected != 0)
        setValue(field, s, reference, false);
    else if (commit || (kind == kEditTyped && s.commitWhileTyping))
        setReference(field, value);
}

}  // namespace


bool handleEditNotification(const CWPSTRUCT& message) noexcept {
    if (message.message != WM_COMMAND)
        return false;
    const WORD code = HIWORD(message.wParam);
    if (code != EN_SETFOCUS && code != EN_KILLFOCUS && code != EN_UPDATE)
        return false;
    // An edit box tells the window it was created in, which stays its
    // notification target when a roll-out takes it over: any window above
    // it may be the one told. A roll-out container passes its children's
    // WM_COMMAND on, and a second look there would validate twice.
    const HWND edit = reinterpret_cast<HWND>(message.lParam);
    const HWND field = pairedField(edit);
    if (field == nullptr || ::IsChild(message.hwnd, edit) == FALSE ||
        isRolloutForward(message.hwnd, message.wParam, message.lParam))
        return false;
    DragFieldState& s = *stateOf(field);
    if (code == EN_SETFOCUS) {
        keepInPanelView(edit);
        float value;
        readValue(field, s, false, value);
        setReference(field, value);
    } else if (code == EN_KILLFOCUS) {
        validate(field, s, kEditFocusLost, true);
    } else {
        if (!s.settingText)
            dropRefusedCharacters(field, s, edit);
        validate(field, s, kEditTyped, false);
    }
    return true;
}

bool handleEditKey(WPARAM key, LPARAM keyData) noexcept {
    if (key != VK_RETURN || (keyData & 0x80000000) != 0)
        return false;
    const HWND field = pairedField(::GetFocus());
    if (field == nullptr)
        return false;
    validate(field, *stateOf(field), kEditEnter, true);
    return true;
}

bool handleEditStepKey(WPARAM key, LPARAM keyData) noexcept {
    const int steps = key == VK_UP ? 1 : key == VK_DOWN ? -1 : key == VK_PRIOR ? 10 : key == VK_NEXT ? -10 : 0;
    if (steps == 0)
        return false;
    const HWND field = pairedField(::GetFocus());
    if (field == nullptr || !::IsWindowEnabled(field))
        return false;
    if ((keyData & 0x80000000) != 0)
        return true;  // the release of a step key is the field's too
    DragFieldState& s = *stateOf(field);
    float current;
    const bool clamped = readValue(field, s, true, current);
    const float next = clampFieldValue(s, static_cast<float>(steps) * s.step + current);
    if (next != current || clamped) {
        setValue(field, s, next, true);
        if (const HWND edit = editOf(field))
            ::SendMessageA(edit, EM_SETSEL, 0, -1);
    }
    return true;
}

// ---- the edit box's line, centred ---------------------------------------------------

namespace {

// A single-line edit box draws its line at the top of its client area, so
// in a box taller than the line the text sits high. The field's edit box
// gets a non-client band above and below the line instead (a subclass of
// the box's procedure), placed so that the letters (from the top of the
// font's capitals to its baseline) lie halfway between the box's borders.
constexpr const char* kEditProcProperty = "skCentredEditProc";
constexpr const char* kEditBandsProperty = "skCentredEditBands";  // top | bottom << 16

LRESULT CALLBACK centredEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT callEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    const auto previous = reinterpret_cast<WNDPROC>(::GetPropA(edit, kEditProcProperty));
    if (previous == nullptr)
        return 0;
    return ::IsWindowUnicode(edit) ? ::CallWindowProcW(previous, edit, message, wParam, lParam)
                                   : ::CallWindowProcA(previous, edit, message, wParam, lParam);
}

// The client area `client` (window coordinates, as WM_NCCALCSIZE gives it)
// cut to the line's height, and the bands above and below it. A box
// without a non-client frame is left alone: one that draws its own border
// (a thin-bordered box under Wine) draws it round its client area, which
// would then leave the bands outside its border.
void centreLine(HWND edit, const RECT& window, RECT& client) noexcept {
    int top = 0, bottom = 0;
    const int room = client.bottom - client.top;
    const bool framed = client.top > window.top && client.bottom < window.bottom;
    TEXTMETRICA metrics{};
    HDC dc = ::GetDC(edit);
    bool measured = false;
    if (dc != nullptr) {
        const auto font = reinterpret_cast<HGDIOBJ>(callEditProc(edit, WM_GETFONT, 0, 0));
        const HGDIOBJ old = ::SelectObject(dc, font != nullptr ? font : ::GetStockObject(SYSTEM_FONT));
        measured = ::GetTextMetricsA(dc, &metrics) != FALSE;
        ::SelectObject(dc, old);
        ::ReleaseDC(edit, dc);
    }
    if (framed && measured && room > metrics.tmHeight) {
        const int letters = metrics.tmAscent - metrics.tmInternalLeading;
        top = std::max(0, std::min<int>((room - letters) / 2 - metrics.tmInternalLeading, room - metrics.tmHeight));
        bottom = room - metrics.tmHeight - top;
        client.top += top;
        client.bottom -= bottom;
    }
    ::SetPropA(edit, kEditBandsProperty,
               reinterpret_cast<HANDLE>(static_cast<uintptr_t>(top) | static_cast<uintptr_t>(bottom) << 16));
}

// The bands in the colour the box fills its client area with.
void paintBands(HWND edit) noexcept {
    const auto bands = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(::GetPropA(edit, kEditBandsProperty)));
    const int top = static_cast<int>(bands & 0xFFFF), bottom = static_cast<int>(bands >> 16);
    if (top == 0 && bottom == 0)
        return;
    RECT window{}, client{};
    ::GetWindowRect(edit, &window);
    ::GetClientRect(edit, &client);
    ::MapWindowPoints(edit, nullptr, reinterpret_cast<POINT*>(&client), 2);
    ::OffsetRect(&client, -window.left, -window.top);
    HDC dc = ::GetWindowDC(edit);
    if (dc == nullptr)
        return;
    const bool plain = ::IsWindowEnabled(edit) && (::GetWindowLongA(edit, GWL_STYLE) & ES_READONLY) == 0;
    const HWND parent = ::GetParent(edit);
    auto brush = parent != nullptr ? reinterpret_cast<HBRUSH>(::SendMessageA(
                                         parent, plain ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                                         reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit)))
                                   : nullptr;
    if (brush == nullptr)
        brush = ::GetSysColorBrush(plain ? COLOR_WINDOW : COLOR_BTNFACE);
    const RECT above{client.left, client.top - top, client.right, client.top};
    const RECT below{client.left, client.bottom, client.right, client.bottom + bottom};
    ::FillRect(dc, &above, brush);
    ::FillRect(dc, &below, brush);
    ::ReleaseDC(edit, dc);
}

void refreshFrame(HWND edit) noexcept {
    ::SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK centredEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCALCSIZE: {
        // Either form starts with the window rectangle, which becomes the
        // client rectangle.
        RECT& rect = *reinterpret_cast<RECT*>(lParam);
        const RECT window = rect;
        const LRESULT result = callEditProc(edit, message, wParam, lParam);
        centreLine(edit, window, rect);
        return result;
    }
    case WM_NCPAINT: {
        const LRESULT result = callEditProc(edit, message, wParam, lParam);
        paintBands(edit);
        return result;
    }
    case WM_NCHITTEST: {
        // The bands are part of the box for the mouse: a click there puts
        // the caret in the line.
        const LRESULT hit = callEditProc(edit, message, wParam, lParam);
        return hit == HTNOWHERE ? HTCLIENT : hit;
    }
    case WM_SETFONT: {
        const LRESULT result = callEditProc(edit, message, wParam, lParam);
        refreshFrame(edit);
        return result;
    }
    case WM_ENABLE:
    case EM_SETREADONLY: {
        const LRESULT result = callEditProc(edit, message, wParam, lParam);
        ::RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
        return result;
    }
    case WM_NCDESTROY: {
        const LRESULT result = callEditProc(edit, message, wParam, lParam);
        ::RemovePropA(edit, kEditProcProperty);
        ::RemovePropA(edit, kEditBandsProperty);
        return result;
    }
    default:
        return callEditProc(edit, message, wParam, lParam);
    }
}

}  // namespace

namespace field_parts {

void centreEditLine(HWND edit) noexcept {
    if (!hasClass(edit, "Edit") || ::GetPropA(edit, kEditProcProperty) != nullptr ||
        (::GetWindowLongA(edit, GWL_STYLE) & ES_MULTILINE) != 0)
        return;
    const bool wide = ::IsWindowUnicode(edit) != FALSE;
    const LONG_PTR previous = wide ? ::GetWindowLongPtrW(edit, GWLP_WNDPROC) : ::GetWindowLongPtrA(edit, GWLP_WNDPROC);
    if (previous == 0 || ::SetPropA(edit, kEditProcProperty, reinterpret_cast<HANDLE>(previous)) == FALSE)
        return;
    const auto mine = reinterpret_cast<LONG_PTR>(&centredEditProc);
    if (wide)
        ::SetWindowLongPtrW(edit, GWLP_WNDPROC, mine);
    else
        ::SetWindowLongPtrA(edit, GWLP_WNDPROC, mine);
    refreshFrame(edit);
}

}  // namespace field_parts
}  // namespace sk
