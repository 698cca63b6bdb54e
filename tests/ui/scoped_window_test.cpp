// The window and menu owners of the creation paths: the last owner destroys,
// release hands the object on alive, and destroying keeps the last error.
#include "ui/scoped_window.h"

#include <gtest/gtest.h>

#include <utility>

namespace sk {
namespace {

// Creates a popup without WS_VISIBLE, so it never shows on screen; the caller owns the handle and
// must see it destroyed.
HWND plainWindow() {
    return ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, ::GetModuleHandleA(nullptr),
                             nullptr);
}

TEST(ScopedWindow, TheLastOwnerDestroysAndReleaseHandsOn) {
    const HWND first = plainWindow();
    const HWND second = plainWindow();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    {
        ScopedWindow a(first);
        ScopedWindow b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), first);
        ScopedWindow c(second);
        // c already owns second here, so the move has to destroy that window before c is left
        // holding first; b ends up empty.
        c = std::move(b);
        EXPECT_FALSE(::IsWindow(second)) << "the overwritten window is destroyed";
        EXPECT_TRUE(::IsWindow(first));
        ::SetLastError(1234);
    }
    // Read before the next IsWindow call, which can itself set the last error on a dead handle and
    // replace 1234.
    EXPECT_EQ(::GetLastError(), 1234u) << "destroying keeps the last error";
    EXPECT_FALSE(::IsWindow(first));

    ScopedWindow kept(plainWindow());
    // After release no owner is left, so the test destroys the window itself.
    const HWND handedOn = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_TRUE(::IsWindow(handedOn));
    ::DestroyWindow(handedOn);
}

TEST(ScopedWindow, AMenuOwnerDestroysItsMenu) {
    HMENU menu = ::CreatePopupMenu();
    ASSERT_NE(menu, nullptr);
    {
        ScopedMenu a(menu);
        ScopedMenu b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(::IsMenu(menu));
    }
    EXPECT_FALSE(::IsMenu(menu));
}

}  // namespace
}  // namespace sk
