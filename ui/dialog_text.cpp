/*
 * Converts between UTF-8 and the UTF-16 that the wide window calls need, choosing the wide or the
 * 8-bit call each time. Window texts go wide if the window or the toolkit does; drawing has no
 * window to ask and follows the toolkit alone.
 */
#include "ui/dialog_text.h"

#include "base/encoding.h"
#include "ui/window_calls.h"

namespace sk {

WideUtf8::WideUtf8(const char* text, int32_t length) noexcept {
    if (text == nullptr)
        return;
    if (length < 0)
        length = static_cast<int32_t>(::lstrlenA(text));
    if (length == 0)
        return;
    units_ = utf8ToUtf16(text, length);
}

// The pointer belongs to this object, so a temporary's text lasts just to the end of the full
// expression.
const wchar_t* WideUtf8::get() const noexcept {
    return units_.length() > 0 ? reinterpret_cast<const wchar_t*>(units_.data()) : L"";
}

RefString utf8FromWide(const wchar_t* units, int32_t count) noexcept {
    if (units == nullptr || count <= 0)
        return RefString();
    // The converter takes its length in bytes, two for each unit.
    return utf16ToUtf8(units, count * 2);
}

bool setWindowTextUtf8(HWND window, const char* text) noexcept {
    if (::IsWindowUnicode(window) || toolkitUsesWideCalls())
        return ::SetWindowTextW(window, WideUtf8(text).get()) != FALSE;
    return ::SetWindowTextA(window, text != nullptr ? text : "") != FALSE;
}

RefString windowTextUtf8(HWND window) noexcept {
    constexpr int kMaxText = 1024;
    if (::IsWindowUnicode(window) || toolkitUsesWideCalls()) {
        wchar_t text[kMaxText];
        const int n = ::GetWindowTextW(window, text, kMaxText);
        return utf8FromWide(text, n);
    }
    char text[kMaxText];
    const int n = ::GetWindowTextA(window, text, kMaxText);
    return RefString(text, n);
}

int drawTextUtf8(HDC dc, const char* text, int32_t length, RECT& area, UINT format) noexcept {
    if (text == nullptr)
        return 0;
    if (length < 0)
        length = static_cast<int32_t>(::lstrlenA(text));
    if (toolkitUsesWideCalls()) {
        // `length` counts UTF-8 bytes but DrawTextW wants units: an é is two bytes and one unit.
        const WideUtf8 wide(text, length);
        return ::DrawTextW(dc, wide.get(), wide.size(), &area, format);
    }
    return ::DrawTextA(dc, text, length, &area, format);
}

SIZE textExtentUtf8(HDC dc, const char* text, int32_t length, UINT format) noexcept {
    // DT_CALCRECT fills the rectangle without drawing; a null text leaves it zero, giving an empty
    // extent.
    RECT area{0, 0, 0, 0};
    drawTextUtf8(dc, text, length, area, format | DT_CALCRECT);
    return {area.right - area.left, area.bottom - area.top};
}

}  // namespace sk
