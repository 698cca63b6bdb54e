/*
 * Builds and shows a small captioned popup sized to its text, then hands back its window handle.
 * The window is first made hidden at a token size, because its device context is needed to measure
 * the text; the measurements go through noticeLayout, and only then are the frame, label and
 * optional button sized and placed. The window procedure closes a notice that has a button, while
 * one without waits for its maker to destroy it. The control ids tie the parts together: they let
 * the procedure recognise the button and setNoticeText find the label.
 */
#include "ui/notice_window.h"

#include "base/error_text.h"
#include "ui/dialog_text.h"
#include "ui/gdi_objects.h"
#include "ui/scoped_window.h"
#include "ui/screen_scale.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <algorithm>

namespace sk {
namespace {

constexpr DWORD kNoticeExStyle = 0x109;    // WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | WS_EX_WINDOWEDGE
constexpr DWORD kNoticeStyle = 0x80C00000; // WS_POPUP | WS_CAPTION
constexpr int kButtonWidth = 90, kButtonHeight = 25;

LRESULT CALLBACK noticeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == kNoticeButton && HIWORD(wParam) == BN_CLICKED) {
        ::DestroyWindow(window);
        return 0;
    }
    // Enter and Escape act as the OK button, where there is one (the
    // notice keeps the focus itself when it is shown).
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE) &&
        ::GetDlgItem(window, kNoticeButton) != nullptr) {
        ::DestroyWindow(window);
        return 0;
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

// Runs before each notice, so the class is also registered again after releaseNoticeClass. A
// registration that fails because the class already exists counts as success.
bool registerNoticeClass() noexcept {
    if (isToolkitClassRegistered(toolkitModule(), kNoticeClass))
        return true;
    if (registerToolkitClass(toolkitModule(), kNoticeClass, &noticeProc, 0, ::LoadCursorA(nullptr, IDC_ARROW)) != 0)
        return true;
    return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The widest line and the lines' total height in the DC's font.
SIZE measureLines(HDC dc, const char* text) noexcept {
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc, &metrics);
    const LONG lineHeight = metrics.tmAscent + metrics.tmDescent + metrics.tmInternalLeading +
                            metrics.tmExternalLeading;
    LONG widest = 0, lines = 0;
    // Null text measures as empty text, which is still one line. A trailing newline adds an empty
    // line: "ab\n" gives two lines, as wide as "ab".
    const char* line = text != nullptr ? text : "";
    for (;;) {
        const char* end = line;
        while (*end != '\0' && *end != '\n')
            ++end;
        SIZE extent{0, 0};
        if (toolkitUsesWideCalls()) {
            const WideUtf8 wide(line, static_cast<int32_t>(end - line));
            ::GetTextExtentPoint32W(dc, wide.get(), wide.size(), &extent);
        } else {
            ::GetTextExtentPoint32A(dc, line, static_cast<int>(end - line), &extent);
        }
        widest = std::max(widest, extent.cx);
        ++lines;
        if (*end == '\0')
            break;
        line = end + 1;
    }
    return {widest, lines * lineHeight};
}

}  // namespace

NoticeLayout noticeLayout(int32_t textWidth, int32_t textHeight, int32_t dpiX, int32_t dpiY, bool withButton,
                          SIZE drawn) noexcept {
    // A resolution of zero or less falls back to the base, which also keeps MulDiv from dividing
    // by zero and answering -1.
    dpiX = dpiX > 0 ? dpiX : kBaseDpi;
    dpiY = dpiY > 0 ? dpiY : kBaseDpi;
    const auto across = [dpiX](int32_t pixels) { return static_cast<LONG>(scaledForDpi(pixels, dpiX)); };
    const auto down = [dpiY](int32_t pixels) { return static_cast<LONG>(scaledForDpi(pixels, dpiY)); };
    const LONG w = std::max<LONG>(::MulDiv(textWidth + 10, 72, dpiX), drawn.cx);
    const LONG h = std::max<LONG>(::MulDiv(textHeight, 72, dpiY), drawn.cy);
    // For a 150 x 32 text at 96 pixels per inch and no drawn size, w is 160 * 72 / 96 = 120 and h
    // is 24. With the button the client is 152 x 84 and the button's top is at 48; without it the
    // client is 152 x 48.
    NoticeLayout layout{{0, 0}, {w, h}, down(16), {across(kButtonWidth), down(kButtonHeight)}, h + down(24)};
    if (withButton)
        layout.client = {std::max(w, layout.button.cx) + across(32),
                         std::max(h, layout.button.cy) + down(24) + layout.button.cy + down(10)};
    else
        layout.client = {w + across(32), h + down(24)};
    return layout;
}

HWND showNotice(HWND owner, const char* text, const char* caption, uint8_t withButton) noexcept {
    if (!registerNoticeClass())
        return nullptr;
    // Until the release further down, every early return destroys the window and any children
    // already made in it.
    ScopedWindow made(createToolkitWindow(kNoticeExStyle, kNoticeClass, caption, kNoticeStyle, 0, 0, 10, 10, owner,
                                          nullptr, toolkitModule(), nullptr));
    if (!made)
        return nullptr;
    const HWND window = made.get();
    const HGDIOBJ font = ::GetStockObject(DEFAULT_GUI_FONT);
    NoticeLayout layout{};
    {
        ScopedWindowDc dc(window);
        // Must come before the font is selected: noticeLayout scales this size down from the DC's
        // initial font, while the second measurement is taken in the label's font.
        const SIZE measured = measureLines(dc.get(), text);
        SIZE drawn{};
        {
            ScopedSelection inFont(dc.get(), font);
            drawn = textExtentUtf8(dc.get(), text, -1, DT_NOPREFIX);
        }
        layout = noticeLayout(measured.cx, measured.cy, ::GetDeviceCaps(dc.get(), LOGPIXELSX),
                              ::GetDeviceCaps(dc.get(), LOGPIXELSY), withButton != 0, drawn);
    }
    // The styles must match those the window was created with, or the client area would differ
    // from the layout. The adjusted left and top can be negative, hence the differences for width
    // and height.
    RECT frame{0, 0, layout.client.cx, layout.client.cy};
    ::AdjustWindowRectEx(&frame, kNoticeStyle, FALSE, kNoticeExStyle);
    ::SetWindowPos(window, HWND_TOPMOST, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOACTIVATE);
    centreWindow(window, owner);

    // A label that cannot be made does not fail the notice; it then shows without text.
    HWND label = createToolkitWindow(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                     (layout.client.cx - layout.text.cx) / 2, layout.textTop, layout.text.cx,
                                     layout.text.cy,
                                     window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoticeText)),
                                     toolkitModule(), nullptr);
    if (label != nullptr)
        ::SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (withButton) {
        const RefString okText = localisedText(kNoticeOkKey, kNoticeOkDefault);
        HWND button = createToolkitWindow(0, "BUTTON", okText.length() > 0 ? okText.c_str() : kNoticeOkDefault,
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                          (layout.client.cx - layout.button.cx) / 2, layout.buttonTop,
                                          layout.button.cx, layout.button.cy, window,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kNoticeButton)),
                                          toolkitModule(), nullptr);
        if (button == nullptr)
            return nullptr;  // the owner destroys the notice, keeping the failure's last error
        ::SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    made.release();
    ::ShowWindow(window, SW_SHOW);
    // Focus goes to the notice itself, not the button, so that Enter and Escape reach noticeProc.
    // It is left alone when another window is active.
    if (withButton && ::GetActiveWindow() == window)
        ::SetFocus(window);
    MSG msg;
    // Handles the messages already waiting for the notice and its children, so it can paint even
    // if the caller is busy afterwards. A dispatched message may destroy the window, so each round
    // checks that it still exists.
    while (::IsWindow(window) && ::PeekMessageW(&msg, window, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return window;
}

void setNoticeText(HWND notice, const char* text) noexcept {
    if (HWND label = ::GetDlgItem(notice, kNoticeText))
        setWindowTextUtf8(label, text);
}

void releaseNoticeClass() noexcept { unregisterToolkitClass(toolkitModule(), kNoticeClass); }

}  // namespace sk
