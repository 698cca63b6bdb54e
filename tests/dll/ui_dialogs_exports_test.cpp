// The toolkit's progress dialog, notice and image menu as a host reaches
// them: through slotkeep.dll's exports, with the dialog templates and
// images of the DLL's own resources.
#include "slotkeep.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

std::string besideTheExe(const char* name) {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1) + name;
}

// Each test loads the DLL and starts the toolkit afresh. decltype takes only the function's type
// from the header; the address comes from the loaded module.
class ToolkitExports : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryA(besideTheExe("slotkeep.dll").c_str());
        ASSERT_NE(module_, nullptr);
        ASSERT_EQ(get<decltype(&initUi)>("initUi")(28001, 14, 16, 16, 28001, 14, 16, 16, nullptr), 0);
    }
    void TearDown() override {
        // GoogleTest also calls TearDown after a fatal failure in SetUp, so the module may be null
        // here.
        if (module_ == nullptr)
            return;
        // Shutdown has to run while the DLL's code is still mapped, hence before FreeLibrary.
        get<decltype(&shutdownUi)>("shutdownUi")();
        ::FreeLibrary(module_);
    }
    template <typename F>
    F get(const char* name) {
        auto f = reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        // EXPECT rather than ASSERT: the fatal form compiles only in functions that return void.
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    HMODULE module_ = nullptr;
};

TEST_F(ToolkitExports, AProgressDialogOpensFromTheDllsTemplateAndTakesAFormattedText) {
    ASSERT_EQ(get<decltype(&openProgress)>("openProgress")(nullptr, "Copying", 10, 1, 0), 1);
    HWND dialog = get<decltype(&progressWindow)>("progressWindow")();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(::GetDlgItem(dialog, 1028), nullptr) << "template 28007";
    // The answer is the length of the formatted text without its terminator: "2 of 3" has 6
    // characters.
    EXPECT_EQ(get<decltype(&progressText)>("progressText")("%d of %d", 2, 3), 6);
    char text[32] = {};
    ::GetDlgItemTextA(dialog, 1026, text, sizeof text);
    EXPECT_STREQ(text, "2 of 3");
    EXPECT_EQ(get<decltype(&progressStep)>("progressStep")(4, 4, 5), 1);
    EXPECT_EQ(get<decltype(&progressPump)>("progressPump")(), 0);
    get<decltype(&closeProgress)>("closeProgress")();
    EXPECT_FALSE(::IsWindow(dialog));
}

TEST_F(ToolkitExports, ANoticeAndAMenuItemsTextReachTheHost) {
    HWND notice = get<decltype(&showNotice)>("showNotice")(nullptr, "Saving", "Notice", 1);
    ASSERT_NE(notice, nullptr);
    EXPECT_NE(::GetDlgItem(notice, IDOK), nullptr);
    ::DestroyWindow(notice);

    SkMenuBuilder* builder = get<decltype(&createMenuBuilder)>("createMenuBuilder")();
    ASSERT_NE(builder, nullptr);
    HMENU menu = ::CreatePopupMenu();
    EXPECT_EQ(get<decltype(&appendImageItem)>("appendImageItem")(builder, menu, "Open\tCtrl+O", 5, 1, 0), 1);
    char cut[5] = {};
    // The answer is the full length, 4 + 1 + 6 = 11, although the 5-byte buffer holds only "Open"
    // and its terminator.
    EXPECT_EQ(get<decltype(&menuItemText)>("menuItemText")(menu, 5, cut, sizeof cut), 11);
    EXPECT_STREQ(cut, "Open");
    // No item has the id 6: the answer is 0 and the buffer is emptied, so the earlier "Open" does
    // not linger.
    EXPECT_EQ(get<decltype(&menuItemText)>("menuItemText")(menu, 6, cut, sizeof cut), 0);
    EXPECT_STREQ(cut, "");
    ::DestroyMenu(menu);
    get<decltype(&destroyMenuBuilder)>("destroyMenuBuilder")(builder);
}

}  // namespace
