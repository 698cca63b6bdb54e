// The toolkit at 96, 120 and 144 pixels per inch. The system reads its
// resolution (Wine's LogPixels) when a program starts, and a program running
// while it changes picks parts of the new one up, so these cases are
// disabled in the toolkit's run and run alone, once per resolution, by
// tests/ui_dpi/check_resolutions.sh (which sets the resolution, runs this
// program with the disabled cases enabled and SK_EXPECTED_DPI set, and
// puts the user's resolution back).
#include "ui/colour_chooser.h"
#include "ui/chooser_surface.h"
#include "ui/dialog_text.h"
#include "ui/drag_field.h"
#include "ui/image_menu.h"
#include "ui/notice_window.h"
#include "ui/rollout.h"
#include "ui/screen_scale.h"
#include "field_harness.h"
#include "real_input.h"
#include "tools/ui_gallery/property_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

constexpr const char* kExpectedVariable = "SK_EXPECTED_DPI";

// The resolution the script started the program with, checked against the
// screen's (0 when the variable is missing: the case then fails).
int expectedDpi() {
    const char* expected = std::getenv(kExpectedVariable);
    EXPECT_NE(expected, nullptr) << "run by tests/ui_dpi/check_resolutions.sh";
    const int dpi = expected != nullptr ? std::atoi(expected) : 0;
    ScopedWindowDc screen(nullptr);
    EXPECT_EQ(::GetDeviceCaps(screen.get(), LOGPIXELSX), dpi) << "the program runs at that resolution";
    EXPECT_EQ(screenDpi(), dpi);
    return dpi;
}

// The bounding box of the pixels of `area` that are not `background`
// (empty when there are none).
RECT inkBox(const std::function<COLORREF(int, int)>& at, const RECT& area, COLORREF background) {
    RECT box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (at(x, y) != background) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

// The size of what a cell of the glyph strip draws (its pixels that are
// no transparent key), as the resource holds it at 96 pixels per inch.
SIZE glyphInkAt96(int cell) {
    ScopedBitmap strip(static_cast<HBITMAP>(
        ::LoadImageA(toolkitModule(), MAKEINTRESOURCEA(kGlyphStripId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    EXPECT_TRUE(strip);
    ScopedMemoryDc dc;
    ScopedSelection in(dc.get(), strip.get());
    const StripParams told{kGlyphStripId, kGlyphCount, kGlyphCell, kGlyphCell};
    const int left = cellLeft(told, cell);
    const RECT box = inkBox(
        [&](int x, int y) {
            const COLORREF c = ::GetPixel(dc.get(), x, y);
            return isTransparentKey(c) ? RGB(255, 0, 255) : c;
        },
        RECT{left, 0, left + kGlyphCell, kGlyphCell}, RGB(255, 0, 255));
    return {box.right - box.left, box.bottom - box.top};
}

// A drawn image's size is the resource's at the resolution, to a pixel
// (each of its pixels becomes a block of one or two).
void expectGrown(const RECT& drawn, SIZE at96, int dpi, const char* what) {
    EXPECT_NEAR(drawn.right - drawn.left, scaledForDpi(at96.cx, dpi), 1) << what << ": width";
    EXPECT_NEAR(drawn.bottom - drawn.top, scaledForDpi(at96.cy, dpi), 1) << what << ": height";
}

// A real popup read while it is open: the owner's procedure during the
// menu's loop hands the menu messages to the toolkit and, on its timer,
// keeps the rows' rectangles and the popup's pixels and closes it.
struct Popup {
    HMENU menu;
    WNDPROC previous;
    RECT rows[2];
    std::vector<COLORREF> pixels;
    int width = 0;
    bool read = false;
};
Popup* g_popup = nullptr;

LRESULT CALLBACK popupOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handleMenuMessage(window, message, wParam, lParam))
        return TRUE;
    if (message == WM_TIMER && wParam == 9 && !g_popup->read) {
        const HWND shown = ::FindWindowA("#32768", nullptr);
        if (shown == nullptr || !::IsWindowVisible(shown))
            return 0;
        for (int i = 0; i < 2; ++i) {
            // Null: the popup's own window (as the menu tests read it).
            ::GetMenuItemRect(nullptr, g_popup->menu, i, &g_popup->rows[i]);
            ::MapWindowPoints(nullptr, shown, reinterpret_cast<POINT*>(&g_popup->rows[i]), 2);
        }
        const Snapshot seen(shown);
        g_popup->width = seen.width();
        for (int y = 0; y < seen.height(); ++y)
            for (int x = 0; x < seen.width(); ++x)
                g_popup->pixels.push_back(seen.at(x, y));
        g_popup->read = true;
        ::EndMenu();
        return 0;
    }
    return ::CallWindowProcA(g_popup->previous, window, message, wParam, lParam);
}

BOOL CALLBACK collectChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

// A top-level window for what needs more room than the shared test popup.
HWND roomyWindow(int width, int height) {
    static const ATOM registered = [] {
        WNDCLASSEXA c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = &::DefWindowProcA;
        c.hInstance = ::GetModuleHandleA(nullptr);
        c.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        c.lpszClassName = "skTestRoomy";
        return ::RegisterClassExA(&c);
    }();
    (void)registered;
    const HWND window = ::CreateWindowExA(WS_EX_TOPMOST | WS_EX_CONTROLPARENT, "skTestRoomy", "",
                                          WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 1260 - width, 1000 - height, width,
                                          height, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ::SetForegroundWindow(window);
    pump(30);
    return window;
}

// At the resolution the program was started with: the field and the
// whiteness bar are painted to their frames' edges (no blank band), and a
// click with the system's mouse on the field puts the cross where it
// clicked.
TEST(ScreenResolution, DISABLED_TheFieldIsDrawnWholeAndAClickLandsUnderTheCross) {
    ASSERT_GT(expectedDpi(), 0);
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

// The checker under a colour with alpha grows with the swatches it fills:
// cells of 8 pixels at 96, 12 at 144.
TEST(ScreenResolution, DISABLED_TheAlphaCheckerGrowsWithTheResolution) {
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0);
    constexpr int kSide = 64;
    ScopedMemoryDc dc;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, kSide, -kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    ScopedBitmap canvas(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_TRUE(canvas);
    ScopedSelection in(dc.get(), canvas.get());
    paintAlphaSwatch(dc.get(), RECT{0, 0, kSide, kSide}, 0x80FF0000);
    const int cell = scaledForDpi(kCheckerCell, dpi);
    // Along the top row and down the left column: whole cells, alternating.
    for (const bool across : {true, false}) {
        const auto at = [&](int i) { return ::GetPixel(dc.get(), across ? i : 0, across ? 0 : i); };
        int run = 1;
        while (run < kSide && at(run) == at(0))
            ++run;
        EXPECT_EQ(run, cell) << (across ? "a cell's width" : "a cell's height");
        EXPECT_NE(at(cell), at(0)) << "the next cell is the other grey";
        EXPECT_EQ(at(2 * cell), at(0));
    }
}

// An image button's image and a menu's are the strip's cells grown with the
// resolution: 16 pixels at 96, 24 at 144.
TEST(ScreenResolution, DISABLED_ImagesGrowWithTheResolution) {
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0);
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    constexpr int kPencil = 3;
    const SIZE pencil = glyphInkAt96(kPencil);
    ASSERT_GT(pencil.cx, 8);
    EXPECT_EQ(buttonImages().params.cellWidth, scaledForDpi(kGlyphCell, dpi));
    EXPECT_EQ(menuImageParams().imageHeight, scaledForDpi(kGlyphCell, dpi));

    ParentWindow parent;
    ImageButtonState state = buttonState(31, kPencil, 0);
    const int side = scaledForDpi(26, dpi);
    const HWND button = makeButton(parent.get(), state, 10, 10, side, side);
    const Snapshot shot(button);
    const RECT drawn = inkBox([&](int x, int y) { return shot.at(x, y); }, RECT{2, 2, side - 2, side - 2},
                              ::GetSysColor(COLOR_BTNFACE));
    expectGrown(drawn, pencil, dpi, "the button's pencil");

    // A real popup with the pencil: its row holds the image and the text.
    HMENU menu = ::CreatePopupMenu();
    MenuBuilder builder;
    ASSERT_TRUE(appendImageItem(builder, menu, "Pencil", 301, kPencil - 1, 0));  // image k draws cell k + 1
    ASSERT_TRUE(appendImageItem(builder, menu, "Plain", 302, 0, 0));
    Popup popup{menu, nullptr, {}, {}, 0, false};
    g_popup = &popup;
    const WNDPROC owner = &popupOwnerProc;
    popup.previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(parent.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(owner)));
    ::SetForegroundWindow(parent.get());
    ::SetTimer(parent.get(), 9, 80, nullptr);
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, ParentWindow::kLeft + 20,
                     ParentWindow::kTop + 20, 0, parent.get(), nullptr);
    ::KillTimer(parent.get(), 9);
    ::SetWindowLongPtrA(parent.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(popup.previous));
    g_popup = nullptr;
    ::DestroyMenu(menu);
    ASSERT_TRUE(popup.read) << "the popup was read while open";

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    ScopedFont font(::CreateFontIndirectW(&metrics.lfMenuFont));
    ScopedWindowDc dc(parent.get());
    ScopedSelection inFont(dc.get(), font.get());
    const LONG textHeight = textExtentUtf8(dc.get(), "Plain", -1).cy;
    const StripParams cells = menuImageParams();
    for (const RECT& row : popup.rows) {
        EXPECT_GE(row.bottom - row.top, textHeight + 4) << "the text, drawn 2 pixels down, and as much below it";
        EXPECT_GE(row.bottom - row.top, cells.imageHeight + 2) << "the image and its edge";
    }
    const RECT& first = popup.rows[0];
    const RECT image = inkBox([&](int x, int y) { return popup.pixels[static_cast<size_t>(y) * popup.width + x]; },
                              RECT{first.left + 1, first.top + 1, first.left + 1 + cells.cellWidth,
                                   first.top + 1 + cells.imageHeight},
                              ::GetSysColor(COLOR_MENU));
    expectGrown(image, pencil, dpi, "the menu's pencil");
}

// The notice's OK button grows with its text: the margins around "OK" stay.
TEST(ScreenResolution, DISABLED_TheNoticesButtonKeepsItsMarginsAroundItsText) {
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0);
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    ParentWindow parent;
    const HWND notice = showNotice(parent.get(), "The entries are saved.", "Notice", 1);
    ASSERT_NE(notice, nullptr);
    const HWND button = ::GetDlgItem(notice, kNoticeButton);
    ASSERT_NE(button, nullptr);
    settle(notice);
    RECT r{};
    ::GetClientRect(button, &r);
    EXPECT_GE(r.right, scaledForDpi(90, dpi));
    EXPECT_GE(r.bottom, scaledForDpi(25, dpi));
    const Snapshot shot(button);
    // The text's ink, inside the button's edges.
    const int edge = scaledForDpi(5, dpi);
    const RECT text = inkBox(
        [&](int x, int y) {
            const COLORREF c = shot.at(x, y);
            return c == ::GetSysColor(COLOR_BTNTEXT) ? c : ::GetSysColor(COLOR_BTNFACE);
        },
        RECT{edge, 3, r.right - edge, r.bottom - 3}, ::GetSysColor(COLOR_BTNFACE));
    ASSERT_LT(text.top, text.bottom) << "the button shows its text";
    const int margin = scaledForDpi(6, dpi);
    EXPECT_GE(text.top, margin) << "above the text";
    EXPECT_GE(r.bottom - text.bottom, margin) << "below the text";
    EXPECT_GE(text.left, scaledForDpi(30, dpi)) << "beside the text";
    // The window holds the button with the same margins.
    RECT client{}, placed{};
    ::GetClientRect(notice, &client);
    ::GetWindowRect(button, &placed);
    ::MapWindowPoints(nullptr, notice, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_GE(client.bottom - placed.bottom, scaledForDpi(10, dpi));
    ::DestroyWindow(notice);
}

// The gallery's property panel, as a host lays it out with the toolkit's
// scale: every label shows its whole text, the drag fields are as tall as
// their edit boxes and a real click on a field's halves steps it, the view
// mark and the wheel's lines grow, a collapsed roll-out keeps its header's
// text whole and its sign grows. (The panel keeps its
// records for the program's life: this is its only build in the program.)
TEST(ScreenResolution, DISABLED_APropertyPanelFitsItsTextsAndItsFieldsTakeClicks) {
    const int dpi = expectedDpi();
    ASSERT_GT(dpi, 0);
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    const int width = scaledForDpi(240, dpi), height = scaledForDpi(240, dpi);
    const HWND window = roomyWindow(width, height);
    const HWND panel = gallery::buildPropertyPanel(window, 0, 0, width, height);
    ASSERT_NE(panel, nullptr);
    pump(100);
    std::vector<HWND> children;
    ::EnumChildWindows(panel, &collectChild, reinterpret_cast<LPARAM>(&children));
    const auto textOf = [](HWND w) {
        char text[64] = "";
        ::GetWindowTextA(w, text, sizeof text);
        return std::string(text);
    };
    const auto classIs = [](HWND w, const char* name) {
        char text[32] = "";
        ::GetClassNameA(w, text, sizeof text);
        return ::lstrcmpiA(text, name) == 0;
    };
    HWND opacity = nullptr, header = nullptr;
    int labels = 0;
    for (const HWND child : children) {
        if (classIs(child, "STATIC") && !textOf(child).empty() && ::IsWindowVisible(child)) {
            const std::string text = textOf(child);
            ScopedWindowDc dc(child);
            ScopedSelection inFont(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(child, WM_GETFONT, 0, 0)));
            RECT r{};
            ::GetClientRect(child, &r);
            const SIZE extent = textExtentUtf8(dc.get(), text.c_str(), -1);
            EXPECT_LE(extent.cx, r.right) << '"' << text << "\" is cut";
            EXPECT_LE(extent.cy, r.bottom) << '"' << text << "\" is cut";
            ++labels;
            if (text == "Opacity")
                opacity = child;
        }
        if (classIs(child, kImageButtonClass) && textOf(child) == "Placement")
            header = child;
    }
    EXPECT_GE(labels, 9);
    ASSERT_NE(opacity, nullptr);
    const HWND edit = ::GetWindow(opacity, GW_HWNDNEXT);
    const HWND field = ::GetWindow(edit, GW_HWNDNEXT);
    ASSERT_TRUE(classIs(field, kDragFieldClass));
    RECT editRect{}, fieldRect{};
    ::GetWindowRect(edit, &editRect);
    ::GetWindowRect(field, &fieldRect);
    EXPECT_EQ(fieldRect.bottom - fieldRect.top, editRect.bottom - editRect.top);
    EXPECT_GE(fieldRect.bottom - fieldRect.top, scaledForDpi(20, dpi));
    {
        // Its arrows have grown with it: triangles of 3 rows at 96, in each half.
        settle(field);
        const Snapshot shot(field);
        const auto black = [&](int x, int y) { return shot.at(x, y) == RGB(0, 0, 0) ? RGB(0, 0, 0) : RGB(255, 255, 255); };
        const int middle = (shot.height() - 1) / 2, rows = scaledForDpi(3, dpi);
        for (const RECT half : {RECT{0, 0, shot.width(), middle}, RECT{0, middle + 1, shot.width(), shot.height()}}) {
            const RECT arrow = inkBox(black, half, RGB(255, 255, 255));
            EXPECT_EQ(arrow.right - arrow.left, 2 * rows - 1) << "an arrow's width, half from " << half.top;
            EXPECT_EQ(arrow.bottom - arrow.top, rows) << "an arrow's height, half from " << half.top;
        }
    }
    {
        ScopedWindowDc dc(edit);
        ScopedSelection inFont(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(edit, WM_GETFONT, 0, 0)));
        EXPECT_GE(editRect.bottom - editRect.top, textExtentUtf8(dc.get(), "200", -1).cy + 4)
            << "the edit box holds its text";
    }
    // Each half takes a real click, a row from the middle line.
    const LONG middle = (fieldRect.top + fieldRect.bottom) / 2, x = (fieldRect.left + fieldRect.right) / 2;
    const auto value = [&] { return std::atoi(textOf(edit).c_str()); };
    const int before = value();
    realClickAt({x, fieldRect.top + scaledForDpi(4, dpi)});
    EXPECT_TRUE(pumpUntil([&] { return value() == before + 1; })) << "the upper half steps up: " << value();
    realClickAt({x, middle + scaledForDpi(4, dpi)});
    EXPECT_TRUE(pumpUntil([&] { return value() == before; })) << "the lower half steps down: " << value();

    // The view mark at the panel's right edge grows with the resolution, and
    // a notch of the real wheel pans three lines of grown rows.
    HWND content = nullptr, mark = nullptr;
    for (HWND child = ::GetWindow(panel, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        (classIs(child, "skPanelMark") ? mark : content) = child;
    ASSERT_NE(content, nullptr);
    ASSERT_NE(mark, nullptr) << "the content is taller than the panel";
    settle(panel);
    {
        const Snapshot shot(panel);
        int columns = 0;
        for (int x = shot.width() - 1; x >= 0; --x) {
            const COLORREF c = shot.at(x, 2);
            if (c != ::GetSysColor(COLOR_3DLIGHT) && c != ::GetSysColor(COLOR_BTNSHADOW))
                break;
            ++columns;
        }
        EXPECT_EQ(columns, scaledForDpi(6, dpi)) << "the mark's width";
        // The first group's frame ends where the mark begins: its etched
        // right side (shadow, then highlight) shows whole beside it.
        HWND frame = nullptr;
        for (const HWND child : children)
            if (frame == nullptr && classIs(child, "BUTTON") && (::GetWindowLongA(child, GWL_STYLE) & 0x0F) == BS_GROUPBOX)
                frame = child;
        ASSERT_NE(frame, nullptr);
        RECT framed{};
        ::GetWindowRect(frame, &framed);
        ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&framed), 2);
        const int markLeft = shot.width() - columns, y = (framed.top + framed.bottom) / 2;
        EXPECT_EQ(framed.right, markLeft) << "the frame's right edge";
        EXPECT_EQ(shot.at(markLeft - 1, y), ::GetSysColor(COLOR_BTNHIGHLIGHT)) << "the frame's outer line";
        EXPECT_EQ(shot.at(markLeft - 2, y), ::GetSysColor(COLOR_BTNSHADOW)) << "the frame's inner line";
    }
    RECT view{}, whole{};
    ::GetClientRect(panel, &view);
    ::GetClientRect(content, &whole);
    UINT lines = 3;
    ::SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    const LONG panned = std::min<LONG>(static_cast<LONG>(lines) * scaledForDpi(16, dpi), whole.bottom - view.bottom);
    const auto contentTop = [&] {
        POINT origin{0, 0};
        ::MapWindowPoints(content, panel, &origin, 1);
        return origin.y;
    };
    ASSERT_EQ(contentTop(), 0);
    realMoveTo(centreOf(panel));
    realWheel(5, 1);
    EXPECT_TRUE(pumpUntil([&] { return contentTop() == -panned; })) << "one notch: " << contentTop();
    realWheel(4, 1);
    EXPECT_TRUE(pumpUntil([&] { return contentTop() == 0; }));

    // A collapsed roll-out's header shows its text whole.
    ASSERT_NE(header, nullptr);
    realClickOn(header);
    const HWND container = ::GetParent(header);
    ASSERT_TRUE(pumpUntil([&] { return ::SendMessageA(container, kRolloutIsExpanded, 0, 0) == 0; }));
    pump(300);
    RECT containerRect{}, headerRect{};
    ::GetWindowRect(container, &containerRect);
    ::GetWindowRect(header, &headerRect);
    EXPECT_EQ(containerRect.bottom - containerRect.top, scaledForDpi(kRolloutHeaderHeight, dpi));
    {
        ScopedWindowDc dc(header);
        ScopedSelection inFont(dc.get(), toolkitFont());
        const LONG textHeight = textExtentUtf8(dc.get(), "Placement", -1).cy;
        // The text is centred in the header: all of it above the container's bottom.
        const LONG textBottom = headerRect.top + (headerRect.bottom - headerRect.top + textHeight) / 2;
        EXPECT_LE(textBottom, containerRect.bottom) << "the header's text is cut by its collapsed container";
        EXPECT_GE(containerRect.bottom - containerRect.top, textHeight + scaledForDpi(6, dpi));
    }
    // Its plus sign, left of the text, has grown with it: arms of 3 pixels
    // at 96 each way from the middle.
    settle(header);
    const Snapshot headerShot(header);
    const RECT sign = inkBox(
        [&](int x, int y) { return headerShot.at(x, y) == RGB(0, 0, 0) ? RGB(0, 0, 0) : RGB(255, 255, 255); },
        RECT{2, 2, scaledForDpi(14, dpi), headerShot.height() - 2}, RGB(255, 255, 255));
    const int across = 2 * scaledForDpi(3, dpi) + 1;
    EXPECT_EQ(sign.right - sign.left, across) << "the plus sign's width";
    EXPECT_EQ(sign.bottom - sign.top, across) << "the plus sign's height";
    ::DestroyWindow(window);
}

}  // namespace
}  // namespace sk
