#include "ui/window_calls.h"

#include "diagnostics/system_info.h"
#include "ui/dialog_text.h"

#include <atomic>

namespace sk {
namespace {

std::atomic<int32_t> g_wideMode{-1};

}  // namespace

bool toolkitUsesWideCalls() noexcept {
    const int32_t mode = g_wideMode.load();
    return mode < 0 ? usesWideCalls() : mode != 0;
}

// Stores only -1, 0 or 1: -7 becomes -1 and 5 becomes 1.
int32_t setWideCallsForTesting(int32_t mode) noexcept { return g_wideMode.exchange(mode < 0 ? -1 : mode != 0); }

ATOM registerToolkitClass(HINSTANCE module, const char* name, WNDPROC procedure, UINT style,
                          HCURSOR cursor) noexcept {
    // The wide and 8-bit records differ only in the name's type.
    const auto describe = [&](auto& c, auto className) {
        c.cbSize = sizeof c;
        c.style = style;
        c.lpfnWndProc = procedure;
        c.hInstance = module;
        c.hCursor = cursor;
        c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        c.lpszClassName = className;
    };
    if (toolkitUsesWideCalls()) {
        const WideUtf8 wideName(name);
        WNDCLASSEXW c{};
        describe(c, wideName.get());
        return ::RegisterClassExW(&c);
    }
    WNDCLASSEXA c{};
    describe(c, name);
    return ::RegisterClassExA(&c);
}

bool unregisterToolkitClass(HINSTANCE module, const char* name) noexcept {
    if (toolkitUsesWideCalls())
        return ::UnregisterClassW(WideUtf8(name).get(), module) != FALSE;
    return ::UnregisterClassA(name, module) != FALSE;
}

// The name goes to the 8-bit query unconverted, which suits plain ASCII names such as the
// toolkit's.
bool isToolkitClassRegistered(HINSTANCE module, const char* name) noexcept {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    return ::GetClassInfoExA(module, name, &c) != FALSE;
}

HWND createToolkitWindow(DWORD exStyle, const char* className, const char* text, DWORD style, int x, int y,
                         int width, int height, HWND parent, HMENU menuOrId, HINSTANCE module,
                         void* createParameter) noexcept {
    if (toolkitUsesWideCalls())
        return ::CreateWindowExW(exStyle, WideUtf8(className).get(), WideUtf8(text).get(), style, x, y, width,
                                 height, parent, menuOrId, module, createParameter);
    return ::CreateWindowExA(exStyle, className, text != nullptr ? text : "", style, x, y, width, height, parent,
                             menuOrId, module, createParameter);
}

INT_PTR runToolkitDialog(HINSTANCE module, int32_t templateId, HWND owner, DLGPROC procedure,
                         LPARAM parameter) noexcept {
    if (toolkitUsesWideCalls())
        return ::DialogBoxParamW(module, MAKEINTRESOURCEW(templateId), owner, procedure, parameter);
    return ::DialogBoxParamA(module, MAKEINTRESOURCEA(templateId), owner, procedure, parameter);
}

HWND createToolkitDialog(HINSTANCE module, int32_t templateId, HWND owner, DLGPROC procedure,
                         LPARAM parameter) noexcept {
    if (toolkitUsesWideCalls())
        return ::CreateDialogParamW(module, MAKEINTRESOURCEW(templateId), owner, procedure, parameter);
    return ::CreateDialogParamA(module, MAKEINTRESOURCEA(templateId), owner, procedure, parameter);
}

// Messages such as WM_SETTEXT carry text pointers, which the procedure of the other form would
// misread.
LRESULT defaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (::IsWindowUnicode(window))
        return ::DefWindowProcW(window, message, wParam, lParam);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

int drawWindowText(HDC dc, HWND window, RECT& area, UINT format) noexcept {
    // Captions of tool buttons are short; a longer one is cut.
    constexpr int kMaxText = 256;
    // The buffer includes the terminator, so at most 255 characters are drawn. The length n
    // excludes it, and an empty caption gives 0. With DT_CALCRECT in the format, DrawText changes
    // the caller's area instead of drawing.
    if (::IsWindowUnicode(window)) {
        wchar_t text[kMaxText];
        const int n = ::GetWindowTextW(window, text, kMaxText);
        return ::DrawTextW(dc, text, n, &area, format);
    }
    char text[kMaxText];
    const int n = ::GetWindowTextA(window, text, kMaxText);
    return ::DrawTextA(dc, text, n, &area, format);
}

}  // namespace sk
