// Notice windows: a small topmost captioned window with one or more lines
// of text and an optional OK button, for short waits and plain notes.
//
// A notice sizes itself to its text (lines end at '\n'), centres itself
// over its owner and shows at once. With the OK button it destroys itself
// when the button is pressed; without, its maker destroys it. The class is
// registered on the first notice and unregistered by shutdownUi.
//
// Threads: a notice belongs to the thread that made it, which must pump
// messages for it. Status style: null or false on failure, with the
// system's last error set.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

constexpr const char* kNoticeClass = "skNotice";
constexpr int32_t kNoticeText = 101;
constexpr int32_t kNoticeButton = IDOK;
constexpr const char* kNoticeOkKey = "Notice.OK";
constexpr const char* kNoticeOkDefault = "OK";

// The notice's client size for a text measured as textWidth x textHeight
// pixels in the window's own font, at the given pixels per inch; the text
// control's size is `text`. At 96 pixels per inch, with the button the
// client is (max(w, 90) + 32) x (max(h, 25) + 59), without it (w + 32) x
// (h + 24), where w = MulDiv(textWidth + 10, 72, dpiX) and h =
// MulDiv(textHeight, 72, dpiY); the text's top is at 16, the 90 x 25
// button's 24 below the text's bottom. Above 96 the fixed sizes (button,
// margins) grow with the resolution (scaledForDpi, ui/screen_scale.h), as
// the text does. The scaling of the text assumes the control's font is
// about three quarters as wide as the window's, which does not hold for
// every text: `drawn`, the text's size in the control's font, widens w and
// heightens h where they would cut it off.
struct NoticeLayout {
    SIZE client;
    SIZE text;
    LONG textTop;
    SIZE button;
    LONG buttonTop;
};
NoticeLayout noticeLayout(int32_t textWidth, int32_t textHeight, int32_t dpiX, int32_t dpiY, bool withButton,
                          SIZE drawn = {0, 0}) noexcept;

// Shows a notice owned by `owner` (may be null) with UTF-8 `text` and
// `caption`. Null when a window cannot be made.
HWND showNotice(HWND owner, const char* text, const char* caption, uint8_t withButton) noexcept;

// Replaces the notice's text (the window keeps its size).
void setNoticeText(HWND notice, const char* text) noexcept;

// Unregisters the class (windows of it must be gone); shutdownUi calls it.
void releaseNoticeClass() noexcept;

}  // namespace sk
