// The system's own mouse and keyboard for the toolkit's tests: xdotool (run
// as a Unix program from inside Wine) moves the X server's pointer and
// presses its buttons and keys, as a user's hand does. Unlike SendInput,
// these events take the way through the X server, so what the display
// server does with a pointer grab, a warp of the pointer or the keyboard
// focus is part of what the tests see.
//
// Each step runs one xdotool command, waits until it has finished (it
// leaves a mark file behind) and runs the message loop meanwhile, so that
// the events it made are delivered before the next step.
#pragma once

#include "ui_harness.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

namespace sk::testing {

namespace real_input_detail {

// The DOS name of a Unix path, through the loader's own conversion where it
// has one, else the drive that maps the Unix root.
inline std::string dosName(const std::string& unixPath) {
    using Convert = WCHAR*(CDECL*)(const char*);
    static const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (convert != nullptr) {
        if (WCHAR* wide = convert(unixPath.c_str())) {
            char narrow[MAX_PATH] = "";
            ::WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
            ::HeapFree(::GetProcessHeap(), 0, wide);
            return narrow;
        }
    }
    std::string out = "Z:" + unixPath;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

}  // namespace real_input_detail

// Runs `xdotool <arguments>` and the message loop until it has finished and
// `settleMs` more; answers whether it ran to its end.
inline bool xdotool(const std::string& arguments, DWORD settleMs = 60) {
    static int serial = 0;
    char mark[96];
    std::snprintf(mark, sizeof mark, "/tmp/sk-input-%lu-%d", ::GetCurrentProcessId(), ++serial);
    const std::string dosMark = real_input_detail::dosName(mark);
    ::DeleteFileA(dosMark.c_str());
    std::string command = "/bin/sh -c \"/usr/bin/xdotool " + arguments + " && : > " + mark + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "xdotool could not be started: " << ::GetLastError();
        return false;
    }
    // Wine starts a Unix program without a process object: what it leaves
    // in `process` is no handle of ours, and closing it could close one that
    // is (measured: the ids and handles it answers are arbitrary values).
    // The mark file is how the end is seen.
    const bool done = pumpUntil([&] { return ::GetFileAttributesA(dosMark.c_str()) != INVALID_FILE_ATTRIBUTES; },
                                10000);
    ::DeleteFileA(dosMark.c_str());
    EXPECT_TRUE(done) << "xdotool " << arguments << " did not finish";
    pump(settleMs);
    return done;
}

// The pointer to a point of the screen.
inline void realMoveTo(POINT screen) {
    xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y));
}
inline void realPress(int button = 1) { xdotool("mousedown " + std::to_string(button)); }
inline void realRelease(int button = 1) { xdotool("mouseup " + std::to_string(button)); }
// A click at the centre of a window, as a hand makes it.
inline void realClickOn(HWND window) {
    realMoveTo(centreOf(window));
    realPress();
    realRelease();
}
inline void realClickAt(POINT screen) {
    realMoveTo(screen);
    realPress();
    realRelease();
}
// Keys by their X names ("Tab", "Return", "Up", "a", "comma").
inline void realKey(const std::string& names) { xdotool("key --delay 20 " + names); }
// Text typed key by key.
inline void realType(const std::string& text) { xdotool("type --delay 20 -- '" + text + "'"); }
// Wheel turns: button 4 away from the user, 5 towards.
inline void realWheel(int button, int turns = 1) {
    xdotool("click --repeat " + std::to_string(turns) + " --delay 30 " + std::to_string(button));
}

}  // namespace sk::testing
