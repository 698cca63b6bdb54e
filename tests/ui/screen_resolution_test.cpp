// The toolkit at 96, 120 and 144 pixels per inch. The system reads its
// resolution (Wine's LogPixels) when a program starts, and a program running
// while it changes picks parts of the new one up, so these cases are
// disabled in the toolkit's run and run alone, once per resolution, by
// tests/ui_dpi/check_resolutions.sh (which sets the resolution, runs this
// program with the disabled cases enabled and SK_EXPECTED_DPI set, and
// puts the user's resolution back).
#include "ui/colour_chooser.h"
#include "ui/chooser_surface.h"
#include "ui/drag_field.h"
#include "field_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <string>

namespace sk {
namespace {

using namespace sk::testing;

constexpr const char* kExpectedVariable = "SK_EXPECTED_DPI";

// At the resolution the program was started with: the field and the
// whiteness bar are painted to their frames' edges (no blank band), and a
// click with the system's mouse on the field puts the cross where it
// clicked.
TEST(ScreenResolution, DISABLED_TheFieldIsDrawnWholeAndAClickLandsUnderTheCross) {
    const char* expected = std::getenv(kExpectedVariable);
    ASSERT_NE(expected, nullptr);
    ScopedWindowDc screen(nullptr);
    ASSERT_EQ(::GetDeviceCaps(screen.get(), LOGPIXELSY), std::atoi(expected)) << "the program runs at that resolution";
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    ParentWindow parent;
    HWND dialog = openColourChooser(parent.get(), 0x00204080, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    ::SetForegroundWindow(dialog);
    settle(dialog);
    for (const int32_t id : {int32_t{kChooserField}, int32_t{kChooserWhiteness}}) {
        const HWND element = ::GetDlgItem(dialog, id);
        settle(element);
        RECT r{};
        ::GetClientRect(element, &r);
        EXPECT_LE(r.right, kColourFieldSize + 2) << "element " << id;
        EXPECT_LE(r.bottom, kColourFieldSize + 2) << "element " << id;
        const Snapshot shot(element);
        // The inner corners and edges' middles: none is the dialog's face.
        for (const POINT p : {POINT{1, 1}, POINT{r.right - 2, 1}, POINT{1, r.bottom - 2}, POINT{r.right - 2, r.bottom - 2},
                              POINT{r.right - 2, r.bottom / 2}, POINT{r.right / 2, r.bottom - 2}})
            EXPECT_NE(shot.at(p.x, p.y), ::GetSysColor(COLOR_BTNFACE)) << "element " << id << " at " << p.x << ", " << p.y;
    }
    const HWND field = ::GetDlgItem(dialog, kChooserField);
    RECT outer{};
    ::GetWindowRect(field, &outer);
    const RECT inner{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
    const int w = inner.right - inner.left, h = inner.bottom - inner.top;
    const int xi = w * 3 / 4, yi = h / 2;  // in the inner area
    realClickAt({inner.left + xi, inner.top + yi});
    uint8_t hue = 0, value = 0;
    ASSERT_TRUE(pumpUntil([&] {
        ::SendMessageA(::GetDlgItem(dialog, kChooserHueDrag), kFieldGetValue, 0, reinterpret_cast<LPARAM>(&hue));
        return hue == xi * 255 / (w - 1);
    })) << "hue " << int(hue);
    ::SendMessageA(::GetDlgItem(dialog, kChooserValueDrag), kFieldGetValue, 0, reinterpret_cast<LPARAM>(&value));
    // The cross is drawn around the colour the click chose, and that is
    // where the click landed.
    const int cx = hue * (w - 1) / 255, cy = (255 - value) * (h - 1) / 255;
    EXPECT_LE(std::abs(cx - xi), 1);
    EXPECT_LE(std::abs(cy - yi), 1);
    settle(field);
    const Snapshot shot(field);
    const auto plain = [&](int x, int y) {
        const uint32_t t = hueTable()[x * 256 / w];
        const auto dim = [&](uint32_t c) { return static_cast<BYTE>((c & 255) * (h - 1 - y) / h); };
        return RGB(dim(t >> 16), dim(t >> 8), dim(t));
    };
    int crossed = 0;
    for (const POINT arm : {POINT{cx - 3, cy}, POINT{cx + 3, cy}, POINT{cx, cy - 3}, POINT{cx, cy + 3}})
        crossed += shot.at(1 + arm.x, 1 + arm.y) == (plain(arm.x, arm.y) ^ 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(crossed, 4) << "the cross's four arms show around the chosen colour";
    ::DestroyWindow(dialog);
}

}  // namespace
}  // namespace sk
