// The pointer hold: taking it captures, confining clips the cursor until
// the hold ends, release gives the capture back, and the owner's end
// releases and restores whatever is still held.
#include "ui/pointer_capture.h"

#include <gtest/gtest.h>

#include <utility>

namespace sk {
namespace {

class PointerCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                                    ::GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window_, nullptr);
        ::GetClipCursor(&before_);
    }
    void TearDown() override {
        RECT now{};
        ::GetClipCursor(&now);
        EXPECT_TRUE(::EqualRect(&now, &before_)) << "the clip is as it was";
        EXPECT_EQ(::GetCapture(), nullptr);
        ::DestroyWindow(window_);
    }
    // The cursor's display count, unchanged.
    static int cursorCount() {
        const int count = ::ShowCursor(TRUE) - 1;
        ::ShowCursor(FALSE);
        return count;
    }
    HWND window_ = nullptr;
    RECT before_{};
};

TEST_F(PointerCaptureTest, ConfiningLastsUntilTheHoldEnds) {
    PointerCapture hold;
    hold.take(window_);
    EXPECT_EQ(::GetCapture(), window_);
    EXPECT_EQ(hold.window(), window_);
    const int shownBefore = cursorCount();
    // The clip itself is not checked: Wine's X11 driver here cannot clip the
    // cursor (no XInput library); the hidden cursor and the restored clip are.
    hold.confine(RECT{120, 130, 160, 170});
    EXPECT_TRUE(hold.confined());
    EXPECT_EQ(cursorCount(), shownBefore - 1) << "the cursor is hidden";
    hold.confine(RECT{120, 130, 160, 170});
    EXPECT_EQ(cursorCount(), shownBefore - 1) << "confining twice hides once";
    hold.release();
    EXPECT_EQ(::GetCapture(), nullptr);
    hold.ended();
    EXPECT_FALSE(hold.confined());
    EXPECT_EQ(cursorCount(), shownBefore) << "the cursor shows again";
    EXPECT_EQ(hold.window(), nullptr);
    hold.ended();  // again: nothing more to undo
}

TEST_F(PointerCaptureTest, TheLastOwnerReleasesAndRestores) {
    {
        PointerCapture first;
        first.take(window_);
        first.confine(RECT{110, 110, 150, 150});
        PointerCapture second(std::move(first));
        EXPECT_EQ(first.window(), nullptr);
        EXPECT_FALSE(first.confined());
        EXPECT_EQ(second.window(), window_);
        EXPECT_TRUE(second.confined());
    }
    // TearDown checks the capture is gone and the clip is back.
}

TEST_F(PointerCaptureTest, NothingIsConfinedWithoutAHold) {
    PointerCapture hold;
    hold.confine(RECT{110, 110, 150, 150});
    EXPECT_FALSE(hold.confined());
    hold.release();
    EXPECT_EQ(::GetCapture(), nullptr);
}

}  // namespace
}  // namespace sk
