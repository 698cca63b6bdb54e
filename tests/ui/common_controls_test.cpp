// The common controls reached through the library loaded at first use: the
// classes it registers and the mapped bitmaps it makes, and the failure
// answer for a bitmap the module lacks.
#include "ui/common_controls.h"

#include "ui/image_strips.h"

#include <gtest/gtest.h>

namespace sk {
namespace {

TEST(CommonControls, InitRegistersTheProgressBarClass) {
    ASSERT_TRUE(initCommonControls(ICC_PROGRESS_CLASS));
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    EXPECT_NE(::GetClassInfoExW(nullptr, PROGRESS_CLASSW, &info), FALSE);
}

TEST(CommonControls, MappedBitmapHasTheResourcesSize) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    COLORMAP map[1] = {{RGB(255, 0, 255), RGB(0, 255, 0)}};
    const ScopedBitmap mapped = createMappedBitmap(module, kGlyphStripId, map, 1);
    ASSERT_TRUE(mapped) << "error " << ::GetLastError();
    const HBITMAP plain = ::LoadBitmapW(module, MAKEINTRESOURCEW(kGlyphStripId));
    ASSERT_NE(plain, nullptr);
    BITMAP a{};
    BITMAP b{};
    ASSERT_NE(::GetObjectW(mapped.get(), sizeof a, &a), 0);
    ASSERT_NE(::GetObjectW(plain, sizeof b, &b), 0);
    EXPECT_EQ(a.bmWidth, b.bmWidth);
    EXPECT_EQ(a.bmHeight, b.bmHeight);
    ::DeleteObject(plain);
}

TEST(CommonControls, MappedBitmapOfAMissingResourceIsNullWithTheError) {
    COLORMAP map[1] = {{RGB(255, 0, 255), RGB(0, 255, 0)}};
    ::SetLastError(0);
    EXPECT_FALSE(createMappedBitmap(::GetModuleHandleW(nullptr), /*id=*/27999, map, 1));
    EXPECT_NE(::GetLastError(), 0u);
}

}  // namespace
}  // namespace sk
