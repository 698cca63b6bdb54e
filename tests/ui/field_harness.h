// A host window for the drag field, panel and binding tests: a child of the
// shared test popup that records the toolkit's notifications (0x9100 to
// 0x91FF and WM_COMMAND) with copies of the records they point to, answers
// the ones a parent may veto with what the test asks, and types through the
// system's keyboard.
#pragma once

#include "ui/drag_field.h"
#include "ui_harness.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace sk::testing {

// Keys as a hand types them: each one down and up through the system.
inline void pressKey(WORD key) {
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, input, sizeof input[0]);
    pump(20);
}
inline void typeText(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        WORD key = static_cast<WORD>(*c);
        if (*c == '.')
            key = VK_OEM_PERIOD;
        else if (*c == '-')
            key = VK_OEM_MINUS;
        else if (*c >= 'a' && *c <= 'z')
            key = static_cast<WORD>(*c - 'a' + 'A');
        pressKey(key);
    }
}

// Clicks into an edit box, selects its text and types over it; waits (on a
// busy machine) until the focus and then every key have arrived.
inline void clickAndType(HWND edit, const char* text) {
    clickOn(edit);
    EXPECT_TRUE(pumpUntil([&] { return ::GetFocus() == edit; })) << "the click gave the edit box the focus";
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    typeText(text);
    char shown[128] = "";
    EXPECT_TRUE(pumpUntil([&] {
        ::GetWindowTextA(edit, shown, sizeof shown);
        return std::strcmp(shown, text) == 0;
    })) << "typed \"" << text << "\", the edit box shows \"" << shown << '"';
}

class HostWindow {
public:
    struct Notice {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        EditChange change;  // kFieldEditChange
        uint32_t value;     // kFieldChanged: the value's 4 bytes
        DWORD tick;         // when it arrived
    };

    explicit HostWindow(HWND popup) : HostWindow(popup, clientOf(popup)) {}
    HostWindow(HWND parent, RECT area) {
        static const ATOM registered = [] {
            WNDCLASSEXA c{};
            c.cbSize = sizeof c;
            c.lpfnWndProc = &HostWindow::procedure;
            c.hInstance = ::GetModuleHandleA(nullptr);
            c.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
            c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            c.lpszClassName = "skTestHost";
            return ::RegisterClassExA(&c);
        }();
        (void)registered;
        window_ = ::CreateWindowExA(WS_EX_CONTROLPARENT, "skTestHost", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                    area.left, area.top, area.right - area.left, area.bottom - area.top, parent,
                                    nullptr, ::GetModuleHandleA(nullptr), this);
        pump(10);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow() {
        if (::IsWindow(window_))
            ::DestroyWindow(window_);
        pump(10);
    }

    HWND get() const { return window_; }
    std::vector<Notice> received(UINT message) const {
        std::vector<Notice> out;
        for (const Notice& n : notices_)
            if (n.message == message)
                out.push_back(n);
        return out;
    }
    void forget() { notices_.clear(); }
    // Answers to the notifications a parent may veto.
    LRESULT dragStartAnswer = 0;
    LRESULT editChangeAnswer = 0;
    LRESULT mayPanAnswer = 1;

private:
    static RECT clientOf(HWND window) {
        RECT r{};
        ::GetClientRect(window, &r);
        return r;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self == nullptr)
            return ::DefWindowProcA(window, message, wParam, lParam);
        if ((message >= 0x9100 && message <= 0x91FF) || message == WM_COMMAND) {
            Notice n{message, wParam, lParam, {}, 0, ::GetTickCount()};
            if (message == kFieldEditChange)
                std::memcpy(&n.change, reinterpret_cast<const void*>(lParam), sizeof n.change);
            if (message == kFieldChanged)
                std::memcpy(&n.value, reinterpret_cast<const void*>(lParam), sizeof n.value);
            self->notices_.push_back(n);
        }
        switch (message) {
        case kFieldDragStarting: return self->dragStartAnswer;
        case kFieldEditChange: return self->editChangeAnswer;
        case 0x9131: return self->mayPanAnswer;
        default: break;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    std::vector<Notice> notices_;
};

// An edit box and its drag field, children of `parent`.
struct FieldPair {
    HWND edit = nullptr;
    HWND field = nullptr;
};
inline FieldPair makeFieldPair(HWND parent, DragFieldState& state, int x, int y, int editWidth = 60,
                               int height = 20) {
    FieldPair pair;
    pair.edit = ::CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                                  x, y, editWidth, height, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(state.controlId + 1000)), nullptr,
                                  nullptr);
    pair.field = createToolkitWindow(0, kDragFieldClass, "", WS_CHILD, x + editWidth, y, 12, height, parent,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(state.controlId)),
                                     toolkitModule(), nullptr);
    EXPECT_NE(pair.field, nullptr) << "CreateWindowEx failed: " << ::GetLastError();
    ::SetWindowLongPtrA(pair.field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    ::ShowWindow(pair.field, SW_SHOWNA);
    settle(pair.field);
    return pair;
}

inline DragFieldState fieldState(int32_t id, uint8_t type, float minimum, float maximum, float step,
                                 int32_t decimals = 0) {
    DragFieldState s{};
    s.controlId = id;
    s.valueType = type;
    s.minimum = minimum;
    s.maximum = maximum;
    s.step = step;
    s.decimals = decimals;
    return s;
}

inline std::string windowText(HWND window) {
    char text[128] = "";
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

}  // namespace sk::testing
