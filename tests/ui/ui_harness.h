// Windows for the toolkit's tests: a parent that records what its controls
// tell it, real mouse input through the system, a message pump, and pixels
// read back from the screen.
//
// Under Xvfb without a window manager top-level windows have no frame, so a
// popup's client area starts at its window position. SetCursorPos and
// SendInput reach windows as a user's hand does; the pump runs the message
// loop between steps so that the system's own mouse messages (moves,
// leave notifications, capture changes) and timer posts arrive.
#pragma once

#include "ui/image_button.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <vector>

namespace sk::testing {

// Called after every message the loop below dispatches, when set: a test
// that looks at the screen between any two messages (what a user could see
// at that moment) sets it for a while.
inline std::function<void(const MSG&)>& afterEachMessage() {
    static std::function<void(const MSG&)> observer;
    return observer;
}

// The window whose dialog keys (Tab, Shift+Tab, Enter, Escape) the loop
// below gives to IsDialogMessage when set, as a host's loop does.
inline HWND& dialogKeysWindow() {
    static HWND window = nullptr;
    return window;
}

// Runs the message loop for about `ms` milliseconds.
inline void pump(DWORD ms = 60) {
    const DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (dialogKeysWindow() != nullptr && ::IsDialogMessageA(dialogKeysWindow(), &msg))
                continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
            if (afterEachMessage())
                afterEachMessage()(msg);
        }
        ::Sleep(2);
    } while (::GetTickCount() - start < ms);
}

// Runs it until `done` holds (checked between messages), at most `limitMs`;
// answers whether it held.
inline bool pumpUntil(const std::function<bool()>& done, DWORD limitMs = 3000) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > limitMs)
            return false;
        pump(5);
    }
    return true;
}

inline void sendMouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    ::SendInput(1, &input, sizeof input);
}

// The cursor to a point of the screen, then the loop runs.
inline void moveCursorTo(POINT screen) {
    ::SetCursorPos(screen.x, screen.y);
    sendMouse(MOUSEEVENTF_MOVE);
    pump();
}
inline POINT centreOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
inline void pressLeft() {
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    pump();
}
inline void releaseLeft() {
    sendMouse(MOUSEEVENTF_LEFTUP);
    pump();
}
// A click as a hand makes it: to the button, down, up.
inline void clickOn(HWND window) {
    moveCursorTo(centreOf(window));
    pressLeft();
    releaseLeft();
}

// What a pixel of the window shows (its own DC: the screen under it).
inline COLORREF pixelOf(HWND window, int x, int y) {
    HDC dc = ::GetDC(window);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return c;
}
// The window's pixels at one moment, read back in one copy: many single
// GetPixel calls would each be a trip to the display server, which other
// test programs running at the same time share.
class Snapshot {
public:
    explicit Snapshot(HWND window) {
        RECT r{};
        ::GetClientRect(window, &r);
        width_ = r.right;
        height_ = r.bottom;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof info.bmiHeader, width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC windowDc = ::GetDC(window);
        HDC memory = ::CreateCompatibleDC(windowDc);
        HBITMAP canvas = ::CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = ::SelectObject(memory, canvas);
        ::BitBlt(memory, 0, 0, width_, height_, windowDc, 0, 0, SRCCOPY);
        ::GdiFlush();
        const uint32_t* p = static_cast<const uint32_t*>(bits);
        pixels_.assign(p, p + static_cast<size_t>(width_) * height_);
        ::SelectObject(memory, old);
        ::DeleteObject(canvas);
        ::DeleteDC(memory);
        ::ReleaseDC(window, windowDc);
    }
    // As COLORREF.
    COLORREF at(int x, int y) const {
        const uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
        return RGB((p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// Paints what is invalid now.
inline void settle(HWND window) {
    ::UpdateWindow(window);
    pump(20);
}

// The popup that holds a test's controls and records their notifications.
// One popup serves the whole test program: under Wine without a window
// manager, hiding or destroying an active top-level window waits about two
// seconds for the X server's withdrawn state, so it is made once and only
// its children come and go. Each ParentWindow clears the record, and
// destroys the popup's children when it goes.
class ParentWindow {
public:
    struct Notice {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    ParentWindow() {
        shared().notices.clear();
        shared().expandedAnswer = 1;
        ::SetForegroundWindow(shared().window);
    }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;
    ~ParentWindow() {
        while (HWND child = ::GetWindow(shared().window, GW_CHILD))
            ::DestroyWindow(child);
        pump(10);
    }

    HWND get() const { return shared().window; }
    std::vector<Notice> received(UINT message) const {
        std::vector<Notice> out;
        for (const Notice& n : shared().notices)
            if (n.message == message)
                out.push_back(n);
        return out;
    }
    int commandsFrom(int id) const {
        int n = 0;
        for (const Notice& notice : shared().notices)
            if (notice.message == WM_COMMAND && LOWORD(notice.wParam) == id)
                ++n;
        return n;
    }
    void forget() { shared().notices.clear(); }
    // The answer to kRolloutIsExpanded.
    void answerExpanded(LRESULT answer) { shared().expandedAnswer = answer; }

private:
    struct Shared {
        HWND window = nullptr;
        std::vector<Notice> notices;
        LRESULT expandedAnswer = 1;
    };
    static Shared& shared() {
        static Shared* state = [] {
            auto* made = new Shared;
            WNDCLASSEXA c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = &ParentWindow::procedure;
            c.hInstance = ::GetModuleHandleA(nullptr);
            c.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
            c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            c.lpszClassName = "skTestParent";
            ::RegisterClassExA(&c);
            made->window = ::CreateWindowExA(WS_EX_TOPMOST, "skTestParent", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN,
                                             kLeft, kTop, 400, 300, nullptr, nullptr, ::GetModuleHandleA(nullptr),
                                             made);
            pump(30);
            return made;
        }();
        return *state;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Shared*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr) {
            if (message == WM_COMMAND || message == kRolloutToggle)
                self->notices.push_back({message, wParam, lParam});
            if (message == kRolloutIsExpanded)
                return self->expandedAnswer;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }

public:
    // In the bottom-right corner, clear of the middle of the screen, where
    // message boxes of other test programs running at the same time and the
    // gallery's window appear, and of those programs' own windows.
    static constexpr int kLeft = 870, kTop = 690;
};

// A top-level window that is never shown (so never active): for the window
// utilities, which only read and set rectangles.
inline HWND hiddenPopup(int x, int y, int width, int height) {
    return ::CreateWindowExA(0, "STATIC", "", WS_POPUP, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

// An image button child of `parent` with `state` attached and initialised.
inline HWND makeButton(HWND parent, ImageButtonState& state, int x, int y, int width, int height,
                       const char* text = "") {
    HWND button = createToolkitWindow(0, kImageButtonClass, text, WS_CHILD, x, y, width, height, parent,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(state.controlId)),
                                      toolkitModule(), nullptr);
    EXPECT_NE(button, nullptr) << "CreateWindowEx failed: " << ::GetLastError();
    ::SetWindowLongPtrA(button, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ::SendMessageA(button, kControlInitialise, 0, 0);
    ::ShowWindow(button, SW_SHOWNA);
    settle(button);
    return button;
}

inline ImageButtonState buttonState(int32_t id, int32_t image, uint16_t flags, uint32_t colour = 0) {
    ImageButtonState s{};
    s.controlId = id;
    s.imageIndex = image;
    s.flags = flags;
    s.colour = colour;
    return s;
}

// System colours the tests tell apart: each colour index the toolkit draws
// with gets a distinct value for the test program's run, and its own back
// at the end.
class DistinctColours : public ::testing::Environment {
public:
    static constexpr int kIndexes[] = {COLOR_MENU,      COLOR_WINDOWTEXT, COLOR_BTNFACE,    COLOR_BTNSHADOW,
                                       COLOR_GRAYTEXT,  COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT};
    static constexpr COLORREF kValues[] = {RGB(236, 233, 216), RGB(0, 0, 0),     RGB(200, 200, 200),
                                           RGB(128, 128, 128), RGB(96, 96, 96),  RGB(255, 255, 255),
                                           RGB(32, 32, 32),    RGB(224, 224, 224)};
    void SetUp() override {
        for (int i = 0; i < 8; ++i)
            saved_[i] = ::GetSysColor(kIndexes[i]);
        ::SetSysColors(8, kIndexes, kValues);
    }
    void TearDown() override { ::SetSysColors(8, kIndexes, saved_); }

private:
    COLORREF saved_[8] = {};
};

// The toolkit started with the glyph strip as menu and button images.
class ToolkitRun {
public:
    explicit ToolkitRun(const uint32_t* table = nullptr) {
        result = initUi(28001, 14, 16, 16, 28001, 14, 16, 16, table);
    }
    ~ToolkitRun() { shutdownUi(); }
    int32_t result;
};

}  // namespace sk::testing
