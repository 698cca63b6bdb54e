// The toolkit's start-up and shut-down, its strips, font, classes, hooks
// and colour field, and the window utilities.
#include "ui/toolkit.h"

#include "threading/timers.h"
#include "ui/chooser_surface.h"
#include "ui/ui_hooks.h"
#include "ui_harness.h"

#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

// The variable exists for its initialiser, which registers the environment before the tests run.
// The test framework takes ownership of the object.
const ::testing::Environment* const g_colours = ::testing::AddGlobalTestEnvironment(new DistinctColours);

// The start-up test expects a count of 4 from this list, so a new class has to be added here and
// counted there.
const char* const kAllClasses[] = {kImageButtonClass, kDragFieldClass, kPanelClass, kRolloutClass};

int registeredClasses() {
    int n = 0;
    for (const char* name : kAllClasses)
        n += isToolkitClassRegistered(toolkitModule(), name) ? 1 : 0;
    return n;
}

// A pixel of a bitmap as COLORREF.
COLORREF bitmapPixel(HBITMAP bitmap, int x, int y) {
    ScopedMemoryDc dc;
    ScopedSelection in(dc.get(), bitmap);
    return ::GetPixel(dc.get(), x, y);
}

// ---- packColour -------------------------------------------------------------------

TEST(PackColour, PacksEachValueScaledRoundedAndClamped) {
    // 1.5 is clamped to FF, 0.5 * 255 = 127.5 rounds up to 80 hex, -1 is clamped to 00 and 1 gives
    // FF. The first argument lands in the top byte.
    EXPECT_EQ(packColour(1.5f, 0.5f, -1.0f, 1.0f), 0xFF8000FFu);
}

TEST(PackColour, PacksFloatColourRecordsAsAlphaBlueGreenRed) {
    const float rgba[4] = {1.0f, 0.25f, 0.0f, 0.5f};
    // The record is stored red first but passed alpha first, which puts red in the low byte. Here
    // 63.75 rounds to 0x40 and 127.5 to 0x80, giving 0x800040FF.
    const uint32_t packed = packColour(rgba[3], rgba[2], rgba[1], rgba[0]);
    EXPECT_EQ(packed & 0xFF, 255u);                    // red
    EXPECT_EQ((packed >> 8) & 0xFF, std::lround(0.25f * 255));  // green
    EXPECT_EQ((packed >> 16) & 0xFF, 0u);              // blue
    EXPECT_EQ(packed >> 24, std::lround(0.5f * 255));  // alpha
}

// Comparisons with NaN are false, so it can slip through an ordinary clamp. The two valid values
// show that their neighbours are not disturbed.
TEST(PackColour, NotANumberPacksAsZero) { EXPECT_EQ(packColour(NAN, 1.0f, NAN, 0.0f), 0x00FF0000u); }

// ---- start-up and shut-down ---------------------------------------------------------

TEST(InitUi, RegistersEveryClassAndBuildsEveryObject) {
    {
        // The inner block ends the run, so the checks after it see the state following shut-down.
        ToolkitRun run;
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(registeredClasses(), 4);
        const ToolkitObjectsForTesting objects = toolkitObjectsForTesting();
        // GetObjectType answers 0 for a handle that is not a live GDI object, so this tests more
        // than a null check would.
        for (HGDIOBJ object : objects.objects)
            EXPECT_NE(::GetObjectType(object), 0u);
        // Entry 7 is the font, so the order of this array matters to the test.
        EXPECT_EQ(::GetObjectType(objects.objects[7]), static_cast<DWORD>(OBJ_FONT));
        EXPECT_GE(timerRunCountForTesting(), 1);
        EXPECT_NE(progressSlot(), TLS_OUT_OF_INDEXES);
        const ThreadHooks hooks = threadHooksForTesting();
        EXPECT_NE(hooks.callWindowProc, nullptr);
        EXPECT_NE(hooks.keyboard, nullptr);
        EXPECT_NE(hooks.mouse, nullptr);
    }
    EXPECT_EQ(registeredClasses(), 0);
    EXPECT_EQ(timerRunCountForTesting(), 0);
}

TEST(InitUi, WithoutButtonImagesRegistersNoImageButtonClass) {
    // The sixth argument, the number of button images, is 0. Start-up still succeeds but leaves
    // out the image button class, the button strips and the font; the menu strips are built as
    // usual.
    ASSERT_EQ(initUi(28001, 14, 16, 16, 28001, 0, 16, 16, nullptr), 0);
    EXPECT_FALSE(isToolkitClassRegistered(toolkitModule(), kImageButtonClass));
    EXPECT_TRUE(isToolkitClassRegistered(toolkitModule(), kDragFieldClass));
    EXPECT_TRUE(isToolkitClassRegistered(toolkitModule(), kRolloutClass));
    EXPECT_EQ(toolkitFont(), nullptr);
    EXPECT_EQ(buttonImages().normal, nullptr);
    EXPECT_NE(menuStrip(), nullptr);
    // No ToolkitRun is used here, so the test has to shut the toolkit down itself.
    shutdownUi();
    EXPECT_EQ(registeredClasses(), 0);
}

// Stands in for the system's hook call and fails from the first request on.
HHOOK failingHook(int, HOOKPROC, DWORD) {
    ::SetLastError(ERROR_HOOK_NEEDS_HMOD);
    return nullptr;
}

TEST(InitUi, AFailingDragFieldStepLeavesNothingBehind) {
    const SetHookFunction previous = setHookFunctionForTesting(&failingHook);
    const int32_t result = initUi(28001, 14, 16, 16, 28001, 14, 16, 16, nullptr);
    // The real hook function is put back before the checks, so later tests are unaffected by their
    // outcome.
    setHookFunctionForTesting(previous);

    // This is the toolkit's own code for a failed hook, not the last error: the same value comes
    // back when a replacement hook function fails without setting an error.
    EXPECT_EQ(static_cast<uint32_t>(result), 0x80048008u);
    EXPECT_EQ(registeredClasses(), 0);
    // The table must hold nulls, not merely handles of deleted objects, so that a later start or
    // shut-down finds nothing stale.
    for (HGDIOBJ object : toolkitObjectsForTesting().objects)
        EXPECT_EQ(object, nullptr);
    EXPECT_EQ(installedHookCountForTesting(), 0);
    EXPECT_EQ(timerRunCountForTesting(), 0);
    EXPECT_EQ(progressSlot(), TLS_OUT_OF_INDEXES);
}

TEST(InitUi, AMissingMenuBitmapFailsWithTheSystemsError) {
    const int32_t result = initUi(27999, 4, 16, 16, 28001, 14, 16, 16, nullptr);
    // Only the sign is checked, because the exact value comes from the system.
    EXPECT_LT(result, 0);
    EXPECT_EQ(registeredClasses(), 0);
    EXPECT_EQ(timerRunCountForTesting(), 0);
}

// GetGuiResources answers 0 under Wine for both kinds, so the counts
// cannot show a leak there; every object the toolkit held is checked to be
// gone instead, and the hooks to be unhooked and silent.
TEST(ShutdownUi, ReleasesEveryObjectAndHookItMade) {
    const HANDLE process = ::GetCurrentProcess();
    const DWORD gdiBefore = ::GetGuiResources(process, GR_GDIOBJECTS);
    const DWORD userBefore = ::GetGuiResources(process, GR_USEROBJECTS);
    // These copies outlive the run, so the same handles can be tested once the toolkit has cleared
    // its own.
    ToolkitObjectsForTesting held{};
    ThreadHooks hooks{};
    {
        ToolkitRun run;
        ASSERT_EQ(run.result, 0);
        held = toolkitObjectsForTesting();
        hooks = threadHooksForTesting();
        ParentWindow parent;
        // Proves that the counter moves while the hooks are installed; without this, an unchanged
        // counter after shut-down would mean nothing.
        const int32_t before = hookCallsForTesting();
        ::SendMessageA(parent.get(), WM_NULL, 0, 0);
        EXPECT_GT(hookCallsForTesting(), before) << "the call-window-procedure hook sees sent messages";
    }
    EXPECT_EQ(::GetGuiResources(process, GR_GDIOBJECTS), gdiBefore);
    EXPECT_EQ(::GetGuiResources(process, GR_USEROBJECTS), userBefore);
    for (HGDIOBJ object : held.objects)
        EXPECT_EQ(::GetObjectType(object), 0u) << object;
    EXPECT_EQ(installedHookCountForTesting(), 0);
    // Unhooking a hook that is already gone fails, so success here would reveal one that shut-down
    // had left installed.
    EXPECT_FALSE(::UnhookWindowsHookEx(hooks.callWindowProc));
    EXPECT_FALSE(::UnhookWindowsHookEx(hooks.keyboard));
    EXPECT_FALSE(::UnhookWindowsHookEx(hooks.mouse));

    ParentWindow parent;
    const int32_t before = hookCallsForTesting();
    ::SendMessageA(parent.get(), WM_NULL, 0, 0);
    // The sent message would have reached the call-window-procedure hook, and this pointer
    // movement is meant for the mouse hook.
    moveCursorTo(centreOf(parent.get()));
    EXPECT_EQ(hookCallsForTesting(), before);
}

TEST(ShutdownUi, TwiceOrWithoutStartIsHarmless) {
    // The first call comes before any start. The run that follows shows that it did not spoil a
    // later start.
    shutdownUi();
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    shutdownUi();
    // The run's destructor shuts down once more after this, so repeated calls must stay without
    // effect.
    shutdownUi();
    EXPECT_EQ(registeredClasses(), 0);
}

// ---- hooks of other threads ---------------------------------------------------------

TEST(UiHooks, EachThreadInstallsAndRemovesItsOwn) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    // The installed count spans threads, while threadHooksForTesting answers for the calling
    // thread. The test needs both views.
    const int32_t mainThreads = installedHookCountForTesting();
    ThreadHooks seen{}, after{};
    int32_t installed = -1;
    {
        // The thread writes to captured locals, so it lives in its own block and the results are
        // read after that block has ended.
        TestThread thread([&] {
            installed = installUiHooks();
            seen = threadHooksForTesting();
            EXPECT_EQ(installUiHooks(), 0) << "a second call installs nothing more";
            // Three more, not six: the repeated call reported success without adding hooks.
            EXPECT_EQ(installedHookCountForTesting(), mainThreads + 3);
            removeUiHooks();
            after = threadHooksForTesting();
        });
    }
    EXPECT_EQ(installed, 0);
    EXPECT_NE(seen.callWindowProc, nullptr);
    EXPECT_NE(seen.mouse, nullptr);
    // Called here on the main thread, this returns the main thread's hook, which must differ from
    // the one the other thread had.
    EXPECT_NE(seen.callWindowProc, threadHooksForTesting().callWindowProc);
    EXPECT_EQ(after.callWindowProc, nullptr);
    EXPECT_EQ(after.keyboard, nullptr);
    EXPECT_EQ(after.mouse, nullptr);
    EXPECT_EQ(installedHookCountForTesting(), mainThreads);
}

int g_hooksBeforeFailure = 0;
HHOOK failSecondHook(int kind, HOOKPROC procedure, DWORD thread) {
    // The counter is tested before it is decremented. Starting from 2, the first two calls reach
    // the system and the third fails, as do those after it.
    if (g_hooksBeforeFailure-- > 0)
        return ::SetWindowsHookExA(kind, procedure, nullptr, thread);
    return nullptr;
}

TEST(UiHooks, AFailingHookLeavesNoneOfTheThreadsInstalled) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    // Start-up has already installed this thread's hooks, and installing again would return 0
    // without calling the replacement function.
    removeUiHooks();
    g_hooksBeforeFailure = 2;  // the panel's mouse hook fails
    const SetHookFunction previous = setHookFunctionForTesting(&failSecondHook);
    EXPECT_EQ(static_cast<uint32_t>(installUiHooks()), 0x80048008u);
    setHookFunctionForTesting(previous);
    const ThreadHooks hooks = threadHooksForTesting();
    EXPECT_EQ(hooks.callWindowProc, nullptr);
    EXPECT_EQ(hooks.keyboard, nullptr);
    EXPECT_EQ(hooks.mouse, nullptr);
    // Two hooks were really installed before the third failed, so zero shows that they were
    // removed again.
    EXPECT_EQ(installedHookCountForTesting(), 0);
}

// ---- image strips -------------------------------------------------------------------

// Column 16 is the separator after cell 0: a transparent key everywhere.
constexpr int kKeyColumn = 16;
// A black pixel of the check mark in cell 1.
constexpr int kCheckX = 17 + 3, kCheckY = 7;

// Cells are 16 pixels wide with a one-pixel separator, so cell n starts at column 17 * n. The key
// column and the check mark show that the keys are recoloured and the drawing is left alone.
TEST(MenuStrips, KeysTakeTheMenuColourAndFollowAColourChange) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    const COLORREF menu = ::GetSysColor(COLOR_MENU);
    EXPECT_EQ(bitmapPixel(menuStrip(), kKeyColumn, 5), menu);
    EXPECT_EQ(bitmapPixel(menuEtchedStrip(), kKeyColumn, 5), menu);
    EXPECT_EQ(bitmapPixel(menuStrip(), kCheckX, kCheckY), RGB(0, 0, 0));

    const int index = COLOR_MENU;
    // This changes the colour for the whole desktop. The checks up to the restoring call are
    // non-fatal, so a failure cannot skip it.
    const COLORREF changed = RGB(30, 160, 90);
    ::SetSysColors(1, &index, &changed);
    // The old handle is kept so that its release can be checked after the rebuild.
    const HBITMAP before = menuStrip();
    EXPECT_EQ(rebuildUiImages(), 0);
    EXPECT_EQ(bitmapPixel(menuStrip(), kKeyColumn, 5), changed);
    EXPECT_EQ(bitmapPixel(menuEtchedStrip(), kKeyColumn, 5), changed);
    EXPECT_EQ(::GetObjectType(before), 0u) << "the previous strip is released";
    ::SetSysColors(1, &index, &menu);
}

TEST(MenuStrips, TheEtchedCheckMarkIsGreyTextWithAHighlightShadow) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    // The expected values are computed from the current system colours, so they do not depend on a
    // particular colour scheme.
    const COLORREF greyText = ::GetSysColor(COLOR_GRAYTEXT), highlight = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF menu = ::GetSysColor(COLOR_MENU);
    // The mark's left tip: grey text ANDed with the background shifted onto it.
    EXPECT_EQ(bitmapPixel(menuEtchedStrip(), kCheckX, kCheckY), greyText & menu);
    // Inside the mark, the mark shifted onto itself: grey text AND highlight.
    EXPECT_EQ(bitmapPixel(menuEtchedStrip(), 17 + 4, 8), greyText & highlight);
    // Right below and right of the stem's lowest pixel: the highlight alone.
    EXPECT_EQ(bitmapPixel(menuEtchedStrip(), 17 + 7, 12), highlight);
}

TEST(ButtonStrips, EachStripFollowsItsPixelRule) {
    // One entry per image. Zero means that the image has no colour of its own, and the entries not
    // listed are zero.
    const uint32_t table[14] = {0, 0, 0x00FF8000};  // image 2 has its own colour
    ToolkitRun run(table);
    ASSERT_EQ(run.result, 0);
    const ButtonImages images = buttonImages();
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE), greyText = ::GetSysColor(COLOR_GRAYTEXT);
    EXPECT_EQ(bitmapPixel(images.normal, kKeyColumn, 3), face);
    EXPECT_EQ(bitmapPixel(images.normal, kCheckX, kCheckY), RGB(0, 0, 0));
    // In the mask strip the mark is grey text and the rest white, so an AND with it leaves the
    // surroundings unchanged.
    EXPECT_EQ(bitmapPixel(images.mask, kCheckX, kCheckY), greyText);
    EXPECT_EQ(bitmapPixel(images.mask, kKeyColumn, 3), RGB(255, 255, 255));
    EXPECT_EQ(bitmapPixel(images.etched, kKeyColumn + 1, 0), face);
    // Keys of image 1 (no colour): 0xFF00FF becomes face; of image 2, its colour.
    EXPECT_EQ(bitmapPixel(images.background, 17 + 1, 1), face);
    // Cell 2 starts at column 34. A COLORREF keeps red in its low byte, so this value is RGB(0,
    // 128, 255).
    EXPECT_EQ(bitmapPixel(images.background, 34 + 1, 1), static_cast<COLORREF>(0x00FF8000));
    // Cell 0 holds the checked pattern, as drawn.
    EXPECT_EQ(bitmapPixel(images.glyphs, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(bitmapPixel(images.glyphs, 1, 0), RGB(192, 192, 192));
}

TEST(Strips, AFailedBuildKeepsThePreviousStrips) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    // These strips are separate from the toolkit's own, so the failing builds cannot affect the
    // running toolkit.
    MenuStrips menus;
    ASSERT_TRUE(buildMenuStrips(toolkitModule(), {28001, 14, 16, 16}, menus));
    const HBITMAP normal = menus.normal.get(), etched = menus.etched.get();
    // The output already holds good strips. A failing build has to leave them in place, so nothing
    // may be replaced until the new ones are complete.
    EXPECT_FALSE(buildMenuStrips(toolkitModule(), {27999, 14, 16, 16}, menus));
    EXPECT_EQ(menus.normal.get(), normal);
    EXPECT_EQ(menus.etched.get(), etched);

    ButtonStrips buttons;
    ASSERT_TRUE(buildButtonStrips(toolkitModule(), {28001, 14, 16, 16}, nullptr, buttons));
    const HBITMAP glyphs = buttons.glyphs.get();
    EXPECT_FALSE(buildButtonStrips(toolkitModule(), {27999, 14, 16, 16}, nullptr, buttons));
    EXPECT_EQ(buttons.glyphs.get(), glyphs);
    // An equal handle could still belong to a deleted bitmap, so the object itself is checked too.
    EXPECT_NE(::GetObjectType(glyphs), 0u);
}

// ---- cursors ------------------------------------------------------------------------

TEST(Cursors, TheModuleCarriesTheHandsAndTheDragArrows) {
    const struct {
        int32_t id;
        DWORD hotX, hotY;
    } cursors[] = {{kOpenHandCursorId, 8, 8}, {kGrabHandCursorId, 8, 9}, {kDragCursorId, 7, 7}};
    for (const auto& c : cursors) {
        HCURSOR cursor = static_cast<HCURSOR>(
            ::LoadImageA(toolkitModule(), MAKEINTRESOURCEA(c.id), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE));
        ASSERT_NE(cursor, nullptr) << c.id;
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(cursor, &info));
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, c.hotX) << c.id;
        EXPECT_EQ(info.yHotspot, c.hotY) << c.id;
        ScopedBitmap(info.hbmMask).reset();
        ScopedBitmap(info.hbmColor).reset();
        ::DestroyCursor(cursor);
    }
}

// ---- colour field -------------------------------------------------------------------

TEST(ColourField, IsA256By256TopDownSectionWithItsPixels) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    DIBSECTION section{};
    // For a bitmap that is not a DIB section, GetObject fills in just the smaller BITMAP, so the
    // returned size proves the kind.
    ASSERT_EQ(::GetObjectA(colourFieldBitmap(), sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmWidth, 256);
    EXPECT_EQ(section.dsBm.bmHeight, 256);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(section.dsBm.bmBits, colourFieldPixels());
    // Top-down: the first pixel in memory is the top-left one.
    colourFieldPixels()[0] = 0x00123456;
    ::GdiFlush();
    // Memory holds red in bits 16 to 23, whereas a COLORREF holds it in the low byte. The pixel
    // 0x00123456 therefore reads back as RGB(0x12, 0x34, 0x56).
    EXPECT_EQ(bitmapPixel(colourFieldBitmap(), 0, 0), RGB(0x12, 0x34, 0x56));
}

TEST(HueTable, EveryEntryIsFullySaturatedAtFullValue) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    const uint32_t* table = hueTable();
    ASSERT_NE(table, nullptr);
    for (int h = 0; h < 256; ++h) {
        // Red is not masked, so a stray value in the top byte would push it above 255 and fail the
        // maximum check.
        const uint32_t r = table[h] >> 16, g = (table[h] >> 8) & 255, b = table[h] & 255;
        EXPECT_EQ(std::max({r, g, b}), 255u) << h;
        EXPECT_EQ(std::min({r, g, b}), 0u) << h;
    }
}

// The hue is an index from 0 to 255 and the colour is written as 0xRRGGBB.
struct HueCase {
    int hue;
    uint32_t rgb;
};
class HueBoundaries : public ::testing::TestWithParam<HueCase> {};
TEST_P(HueBoundaries, MatchTheSextantFormulas) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    // The listed values follow 6 * hue in runs of 255. Hue 42 gives 252, so green has risen to FC;
    // hue 43 gives 258, 3 into the next run, so red has fallen to FC. Hues 0 and 255 are both pure
    // red.
    EXPECT_EQ(hueTable()[GetParam().hue], GetParam().rgb);
}
// Both ends of each sextant, worked out by hand from its formula.
INSTANTIATE_TEST_SUITE_P(Sextants, HueBoundaries,
                         ::testing::Values(HueCase{0, 0xFF0000}, HueCase{42, 0xFFFC00}, HueCase{43, 0xFCFF00},
                                           HueCase{85, 0x00FF00}, HueCase{86, 0x00FF06}, HueCase{127, 0x00FFFC},
                                           HueCase{128, 0x00FCFF}, HueCase{170, 0x0000FF}, HueCase{171, 0x0600FF},
                                           HueCase{212, 0xFC00FF}, HueCase{213, 0xFF00FC}, HueCase{255, 0xFF0000}));

// ---- alpha swatch -------------------------------------------------------------------

TEST(AlphaSwatch, CellsBlendOverTwoGreysInACheckerOfEight) {
    ScopedMemoryDc dc;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, 32, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    ScopedBitmap canvas(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ScopedSelection in(dc.get(), canvas.get());
    const uint32_t colour = 0x80FF0000;  // blue, alpha 128
    paintAlphaSwatch(dc.get(), RECT{0, 0, 32, 16}, colour);
    auto expect = [](uint32_t c, uint32_t grey) { return (c * 128 + grey * 127) / 255; };
    EXPECT_EQ(::GetPixel(dc.get(), 3, 3), RGB(expect(0, 192), expect(0, 192), expect(255, 192)));
    EXPECT_EQ(::GetPixel(dc.get(), 11, 3), RGB(expect(0, 128), expect(0, 128), expect(255, 128)));
    EXPECT_EQ(::GetPixel(dc.get(), 11, 11), ::GetPixel(dc.get(), 3, 3));
    EXPECT_EQ(::GetPixel(dc.get(), 7, 7), ::GetPixel(dc.get(), 0, 0)) << "cells are 8 pixels wide";
}

// ---- window utilities ---------------------------------------------------------------

TEST(TopLevelOf, WalksUpThroughChildren) {
    HWND top = hiddenPopup(0, 0, 100, 100);
    HWND child = ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 50, 50, top, nullptr, nullptr, nullptr);
    HWND grandchild = ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, child, nullptr, nullptr, nullptr);
    EXPECT_EQ(topLevelOf(grandchild), top);
    // A window without a parent is its own top level, and null is answered with null.
    EXPECT_EQ(topLevelOf(top), top);
    EXPECT_EQ(topLevelOf(nullptr), nullptr);
    ::DestroyWindow(top);
}

// Counts the close requests in a window property, which keeps a separate count for each window. A
// property not yet set reads as null and so counts as 0.
LRESULT CALLBACK countCloses(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ::SetPropA(window, "closes", reinterpret_cast<HANDLE>(reinterpret_cast<INT_PTR>(::GetPropA(window, "closes")) + 1));
        // WM_CLOSE is not passed on, because the default handling would destroy the window and its
        // count could no longer be read.
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}
int closesOf(HWND window) { return static_cast<int>(reinterpret_cast<INT_PTR>(::GetPropA(window, "closes"))); }

TEST(CloseWindowTree, ClosesDescendantsWithoutTheChildStyleThenTheWindow) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &countCloses;
    c.hInstance = ::GetModuleHandleA(nullptr);
    c.lpszClassName = "skCloseCounter";
    ::RegisterClassExA(&c);
    auto make = [](DWORD style, HWND parent) {
        return ::CreateWindowExA(0, "skCloseCounter", "", style, 0, 0, 20, 20, parent, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
    };
    HWND root = make(WS_POPUP, nullptr);
    HWND child = make(WS_CHILD, root);
    // Created without a parent and attached afterwards, since the test needs a descendant that
    // lacks the child style.
    HWND popup = make(WS_POPUP, nullptr);
    ::SetParent(popup, child);  // a descendant without the child style
    ::SetWindowLongA(popup, GWL_STYLE, WS_POPUP);

    closeWindowTree(root);
    EXPECT_EQ(closesOf(root), 1);
    // The child gets no close request, yet the search has to go through it to reach the popup
    // underneath.
    EXPECT_EQ(closesOf(child), 0);
    EXPECT_EQ(closesOf(popup), 1);
    ::DestroyWindow(root);
}

// More children than any fixed list would hold: every one is closed.
TEST(CloseWindowTree, ClosesEveryDescendantHoweverManyChildrenAWindowHas) {
    WNDCLASSEXA c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &countCloses;
    c.hInstance = ::GetModuleHandleA(nullptr);
    c.lpszClassName = "skCloseCounter";
    ::RegisterClassExA(&c);
    HWND root = ::CreateWindowExA(0, "skCloseCounter", "", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                                  ::GetModuleHandleA(nullptr), nullptr);
    constexpr int kChildren = 300;  // above the 256 a fixed list once held
    std::vector<HWND> popups;
    for (int i = 0; i < kChildren; ++i) {
        HWND popup = ::CreateWindowExA(0, "skCloseCounter", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr,
                                       ::GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(popup, nullptr) << i;
        ::SetParent(popup, root);
        ::SetWindowLongA(popup, GWL_STYLE, WS_POPUP);
        popups.push_back(popup);
    }
    closeWindowTree(root);
    int closed = 0;
    for (HWND popup : popups)
        closed += closesOf(popup);
    EXPECT_EQ(closed, kChildren);
    EXPECT_EQ(closesOf(root), 1);
    ::DestroyWindow(root);
}

struct CentreCase {
    RECT reference;  // empty: no reference, the screen
    POINT expected;  // -1: centred on the screen
};
class CentreWindow : public ::testing::TestWithParam<CentreCase> {};
TEST_P(CentreWindow, CentresOverTheReferenceAndStaysOnScreen) {
    const CentreCase& c = GetParam();
    const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
    HWND window = hiddenPopup(0, 0, 200, 100);
    HWND reference = nullptr;
    // An empty rectangle leaves the reference null. This window has no owner either, so the screen
    // is used.
    if (c.reference.right > c.reference.left)
        reference = hiddenPopup(c.reference.left, c.reference.top, c.reference.right - c.reference.left,
                                c.reference.bottom - c.reference.top);
    centreWindow(window, reference);
    RECT placed{};
    ::GetWindowRect(window, &placed);
    ::DestroyWindow(window);
    // A negative expected x marks the case whose position depends on the screen size and has to be
    // computed here.
    const POINT expected = c.expected.x >= 0 ? c.expected : POINT{(screenW - 200) / 2, (screenH - 100) / 2};
    EXPECT_EQ(placed.left, expected.x);
    EXPECT_EQ(placed.top, expected.y);
    EXPECT_EQ(placed.right - placed.left, 200) << "not resized";
    if (reference != nullptr)
        ::DestroyWindow(reference);
}
// In the first case the reference's centre is (300, 250), and half of 200 by 100 taken off gives
// (200, 200). In the second the centre is (-100, -100), which would give (-200, -150) and is
// raised to 0.
INSTANTIATE_TEST_SUITE_P(Cases, CentreWindow,
                         ::testing::Values(CentreCase{{100, 100, 500, 400}, {200, 200}},  // inside
                                           CentreCase{{-300, -300, 100, 100}, {0, 0}},    // clamped at 0
                                           CentreCase{{0, 0, 0, 0}, {-1, -1}}));          // the screen

TEST(CentreWindow, DefaultsToTheOwner) {
    HWND owner = hiddenPopup(300, 300, 400, 200);
    HWND window = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 50, owner, nullptr, nullptr, nullptr);
    // With a null reference the owner is used. Its centre is (500, 400), and taking off half of
    // 100 by 50 gives (450, 375).
    centreWindow(window, nullptr);
    RECT placed{};
    ::GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, 450);
    EXPECT_EQ(placed.top, 375);
    ::DestroyWindow(owner);
}

TEST(CentreWindow, NeverLeavesTheRightOrBottomEdge) {
    const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
    HWND window = hiddenPopup(0, 0, 200, 100);
    // The reference's centre lies exactly on the screen's bottom right corner, so plain centring
    // would push half the window off the screen both ways.
    HWND reference = hiddenPopup(screenW - 50, screenH - 50, 100, 100);
    centreWindow(window, reference);
    RECT placed{};
    ::GetWindowRect(window, &placed);
    ::DestroyWindow(window);
    EXPECT_EQ(placed.left, screenW - 200);
    EXPECT_EQ(placed.top, screenH - 100);
    ::DestroyWindow(reference);
}

TEST(CursorInWindow, CountsTheEdgesAsInside) {
    HWND window = hiddenPopup(200, 200, 100, 50);
    RECT r{};
    ::GetWindowRect(window, &r);
    // The right and bottom of a window rectangle normally lie just outside the window, but here
    // they count as inside; one pixel further does not.
    const struct {
        POINT at;
        uint8_t inside;
    } cases[] = {{{r.left, r.top}, 1},       {{r.right, r.bottom}, 1}, {{r.left + 10, r.top + 10}, 1},
                 {{r.left - 1, r.top}, 0},   {{r.right + 1, r.top}, 0}, {{r.left, r.bottom + 1}, 0}};
    for (const auto& c : cases) {
        ::SetCursorPos(c.at.x, c.at.y);
        EXPECT_EQ(cursorInWindow(window), c.inside) << c.at.x << "," << c.at.y;
    }
    ::DestroyWindow(window);
}

// ---- wide and 8-bit calls -------------------------------------------------------------

class WideOrNarrow : public ::testing::TestWithParam<int32_t> {
protected:
    // The form is chosen before the test body starts the toolkit, because the window classes are
    // registered during start-up.
    void SetUp() override { previous_ = setWideCallsForTesting(GetParam()); }
    void TearDown() override { setWideCallsForTesting(previous_); }
    int32_t previous_ = -1;
};
TEST_P(WideOrNarrow, ClassesAndWindowsTakeTheChosenForm) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    ParentWindow parent;
    // The literal is split before the e because a hexadecimal escape takes in every hex digit that
    // follows and would swallow it.
    const char* utf8 = "Gr\xC3\xB6\xC3\x9F" "e";  // "Größe"
    // The 8-bit form gets plain ASCII, whose result does not depend on the system's code page.
    HWND window = createToolkitWindow(0, kImageButtonClass, GetParam() ? utf8 : "Size", WS_CHILD, 0, 0, 60, 20,
                                      parent.get(), nullptr, toolkitModule(), nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(::IsWindowUnicode(window) != FALSE, GetParam() == 1);
    // The title is read as wide text in both forms, so the UTF-8 title must have been converted
    // rather than stored byte by byte.
    wchar_t text[16] = {};
    ::GetWindowTextW(window, text, 16);
    EXPECT_STREQ(text, GetParam() ? L"Gr\u00F6\u00DFe" : L"Size");
    ::DestroyWindow(window);
}
INSTANTIATE_TEST_SUITE_P(Forms, WideOrNarrow, ::testing::Values(0, 1));

}  // namespace
}  // namespace sk
