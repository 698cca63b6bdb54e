// Answers the next message box of this process through the window system,
// as a user would: a thread waits for the dialog, reads its text, caption
// and buttons, then presses one. The wait is bounded (kHangLimitMs), so a
// box that never comes fails the test; a box is never left open.
#pragma once

#include "support/test_thread.h"

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

namespace sk::testing {

class DialogAnswerer {
public:
    // Presses `button` (IDOK, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO);
    // `beforePress` runs first, with the dialog.
    explicit DialogAnswerer(int button, std::function<void(HWND)> beforePress = nullptr)
        : beforePress_(std::move(beforePress)), thread_([this, button] {
              HWND dialog = nullptr;
              if (!eventually([&] { return (dialog = findDialog()) != nullptr; }))
                  return;
              char buffer[2048] = {};
              ::GetDlgItemTextA(dialog, 0xFFFF, buffer, sizeof buffer);  // a message box's text control
              text = buffer;
              ::GetWindowTextA(dialog, buffer, sizeof buffer);
              caption = buffer;
              owner = ::GetWindow(dialog, GW_OWNER);
              for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
                  if (::GetDlgItem(dialog, id) != nullptr)
                      buttons += std::to_string(id);
              if (beforePress_)
                  beforePress_(dialog);
              if (HWND pressed = ::GetDlgItem(dialog, button)) {
                  ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(pressed));
                  answered = true;
              }
          }) {}

    // Waits for the answering thread.
    bool finished() const { return thread_.finishedWithin(kHangLimitMs); }

    std::string text;
    std::string caption;
    std::string buttons;  // ids of the buttons present, in id order
    HWND owner = nullptr;
    bool answered = false;

private:
    // A visible dialog-class window of this process.
    static BOOL CALLBACK matchDialog(HWND window, LPARAM parameter) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        char name[16] = {};
        ::GetClassNameA(window, name, sizeof name);
        if (process != ::GetCurrentProcessId() || std::string(name) != "#32770" || !::IsWindowVisible(window))
            return TRUE;
        *reinterpret_cast<HWND*>(parameter) = window;
        return FALSE;
    }
    static HWND findDialog() {
        HWND found = nullptr;
        ::EnumWindows(&matchDialog, reinterpret_cast<LPARAM>(&found));
        return found;
    }

    std::function<void(HWND)> beforePress_;
    TestThread thread_;  // last: starts once every field above is built
};

}  // namespace sk::testing
