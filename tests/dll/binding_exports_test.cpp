// The dialog binding as a host reaches it: the exports of slotkeep.dll
// loaded by path bind a check box of a window to a byte and keep them in
// step.
#include "slotkeep.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A null module stands for the running executable, so the DLL is looked for beside the tests,
// whatever the current directory is.
std::string dllBesideTheTests() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1) + "slotkeep.dll";
}

template <typename F>
F bind(HMODULE module, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    // A missing export is recorded but does not stop the test, so callers must check the pointer
    // before calling it.
    EXPECT_NE(f, nullptr) << name;
    return f;
}

TEST(BindingExports, ACheckBoxFollowsItsByteThroughTheExports) {
    HMODULE dll = ::LoadLibraryA(dllBesideTheTests().c_str());
    ASSERT_NE(dll, nullptr) << ::GetLastError();
    // These exports are only looked up, never called, so one placeholder signature serves them
    // all.
    for (const char* name : {"loadAllControls", "storeControl", "anyControlModified", "enableAll", "enableRange",
                             "enableCount", "setBindingProperty"})
        bind<void (*)()>(dll, name);
    // decltype takes the signature from the header without referring to the symbol, so nothing has
    // to be linked against the DLL.
    auto bindControls = bind<decltype(&::bindControls)>(dll, "bindControls");
    auto loadControl = bind<decltype(&::loadControl)>(dll, "loadControl");
    auto storeAll = bind<decltype(&::storeAllControls)>(dll, "storeAllControls");
    auto modified = bind<decltype(&::controlModified)>(dll, "controlModified");
    ASSERT_TRUE(bindControls && loadControl && storeAll && modified);

    HWND window = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 40, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control's id, here the 7 that the table's
    // first record names.
    HWND check = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 60, 20, window,
                                   reinterpret_cast<HMENU>(INT_PTR{7}), nullptr, nullptr);
    uint8_t on = 1;
    sk_control_binding table[2] = {};
    table[0].control_id = 7;
    table[0].value_pointer = &on;
    EXPECT_EQ(bindControls(reinterpret_cast<SkWindow>(window), table), 1);
    EXPECT_EQ(table[0].kind, 1);
    EXPECT_EQ(::SendMessageA(check, BM_GETCHECK, 0, 0), BST_CHECKED);
    ::SendMessageA(check, BM_SETCHECK, BST_UNCHECKED, 0);
    // The box is now clear while the byte still holds 1. Storing writes 0 to the byte, and the two
    // agree again.
    EXPECT_EQ(modified(reinterpret_cast<SkWindow>(check)), 1);
    storeAll(reinterpret_cast<SkWindow>(window));
    EXPECT_EQ(on, 0);
    EXPECT_EQ(modified(reinterpret_cast<SkWindow>(check)), 0);
    ::DestroyWindow(window);
    ::FreeLibrary(dll);
}

}  // namespace
