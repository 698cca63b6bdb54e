// Image menus: the builder's records and conversions, and a real popup
// menu opened on the test parent, measured and drawn by the toolkit, its
// items' pixels read back from the screen.
#include "ui/image_menu.h"

#include "ui/dialog_text.h"
#include "ui_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace sk {
namespace {

using namespace sk::testing;

// Looks the item up by command id. The structure starts zeroed, so an id that is not in the menu
// reads as type 0, with no flag set.
UINT itemType(HMENU menu, UINT id) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    ::GetMenuItemInfoW(menu, id, FALSE, &info);
    return info.fType;
}

// The data word is what ties an item to its record. Lookup by position is for submenu items, which
// may have no command id of their own.
ULONG_PTR itemData(HMENU menu, UINT item, BOOL byPosition = FALSE) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    ::GetMenuItemInfoW(menu, item, byPosition, &info);
    return info.dwItemData;
}

// Each test starts with an empty popup menu and an empty builder, and the menu is never opened
// here.
class MenuBuilderTest : public ::testing::Test {
protected:
    void SetUp() override { menu_ = ::CreatePopupMenu(); }
    void TearDown() override {
        ::DestroyMenu(menu_);
        // The items hold record addresses, so the menu goes first and no item outlives the record
        // it points to.
        builder_.clear();
    }
    HMENU menu_ = nullptr;
    MenuBuilder builder_;
};

TEST_F(MenuBuilderTest, AnItemConvertedTwiceGetsOneRecord) {
    ::AppendMenuA(menu_, MF_STRING, 10, "Save");
    EXPECT_TRUE(makeOwnerDrawn(builder_, menu_, 10, "Save\tCtrl+S", 3, 0));
    // The second call brings a different text and image, yet the record must still show image 3
    // and the first text below. A refused conversion changes nothing.
    EXPECT_FALSE(makeOwnerDrawn(builder_, menu_, 10, "Save", 4, 0));
    ASSERT_EQ(builder_.size(), 1);
    const MenuItemRecord* record = builder_.at(0);
    EXPECT_EQ(record->commandId, 10);
    EXPECT_EQ(record->image, 3);
    EXPECT_EQ(record->itemFlags, 0);
    EXPECT_EQ(record->text, RefString("Save\tCtrl+S"));
    EXPECT_NE(itemType(menu_, 10) & MFT_OWNERDRAW, 0u);
    // The item carries the address of the builder's record itself, not an index or a copy.
    EXPECT_EQ(itemData(menu_, 10), reinterpret_cast<ULONG_PTR>(record));
}

TEST_F(MenuBuilderTest, SeparatorsForeignDataAndMissingItemsAreLeftAlone) {
    ::AppendMenuA(menu_, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu_, MF_STRING, 11, "Taken");
    MENUITEMINFOW data{};
    data.cbSize = sizeof data;
    data.fMask = MIIM_DATA;
    // Any non-zero data that is not a record's address will do. It marks the item as used by
    // someone else, so converting it would overwrite their data.
    data.dwItemData = 1234;
    ::SetMenuItemInfoW(menu_, 11, FALSE, &data);
    // Id 0 finds the separator appended above.
    EXPECT_FALSE(makeOwnerDrawn(builder_, menu_, 0, "", 1, 0));
    EXPECT_FALSE(makeOwnerDrawn(builder_, menu_, 11, "Taken", 1, 0));
    EXPECT_FALSE(makeOwnerDrawn(builder_, menu_, 99, "Missing", 1, 0));
    EXPECT_FALSE(makeOwnerDrawn(builder_, nullptr, 11, "No menu", 1, 0));
    EXPECT_EQ(builder_.size(), 0);
    EXPECT_EQ(itemType(menu_, 11) & MFT_OWNERDRAW, 0u);
}

TEST_F(MenuBuilderTest, RadioItemsGetTheRadioCheckType) {
    // Image 0 means no image, so the flag alone must produce the radio type.
    ASSERT_TRUE(appendImageItem(builder_, menu_, "Small", 20, 0, kMenuItemRadio));
    ASSERT_TRUE(appendImageItem(builder_, menu_, "Large", 21, 2, 0));
    EXPECT_NE(itemType(menu_, 20) & MFT_RADIOCHECK, 0u);
    EXPECT_EQ(itemType(menu_, 21) & MFT_RADIOCHECK, 0u);
    EXPECT_EQ(::GetMenuItemCount(menu_), 2);
}

TEST_F(MenuBuilderTest, TheListGrowsPastItsFirstBlockAndKeepsEveryRecord) {
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(appendImageItem(builder_, menu_, "Item", 100 + i, i % 5, 0));
    ASSERT_EQ(builder_.size(), 70);
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(builder_.at(i)->commandId, 100 + i);
        // The item got its address when it was appended, while the list was still short. Comparing
        // after all 70 appends shows that growing the list does not move earlier records.
        EXPECT_EQ(itemData(menu_, 100 + i), reinterpret_cast<ULONG_PTR>(builder_.at(i)));
    }
    // An index equal to the size gives null, and after the clear even index 0 does.
    EXPECT_EQ(builder_.at(70), nullptr);
    clearMenuBuilder(builder_);
    EXPECT_EQ(builder_.size(), 0);
    EXPECT_EQ(builder_.at(0), nullptr);
}

TEST_F(MenuBuilderTest, TextsComeFromTheRecordOrTheItem) {
    ::AppendMenuW(menu_, MF_STRING, 30, L"Gr\u00F6\u00DFe");
    // Item 30 stays a plain menu item and item 31 gets a record, so the checks below cover both
    // sources of text.
    ASSERT_TRUE(appendImageItem(builder_, menu_, "Open\tCtrl+O", 31, 1, 0));
    // Text comes back as UTF-8: U+00F6 is C3 B6 and U+00DF is C3 9F. The literal is split before
    // the last letter because a hex escape would take the "e" as one more digit.
    EXPECT_EQ(menuItemText(menu_, 30), RefString("Gr\xC3\xB6\xC3\x9F" "e"));
    EXPECT_EQ(menuItemText(menu_, 31), RefString("Open\tCtrl+O"));
    EXPECT_EQ(menuItemText(menu_, 99), RefString());

    EXPECT_TRUE(setMenuItemText(menu_, 31, "Close\tCtrl+W"));
    EXPECT_TRUE(setMenuItemText(menu_, 30, "Size"));
    EXPECT_FALSE(setMenuItemText(menu_, 99, "Nowhere")) << "no such item";
    EXPECT_FALSE(setMenuItemText(nullptr, 31, "Nowhere")) << "no menu";
    EXPECT_EQ(menuItemText(menu_, 31), RefString("Close\tCtrl+W"));
    // Record 0 belongs to item 31, since item 30 was never converted.
    EXPECT_EQ(builder_.at(0)->text, RefString("Close\tCtrl+W"));
    EXPECT_EQ(menuItemText(menu_, 30), RefString("Size"));
    wchar_t own[32] = {};
    ::GetMenuStringW(menu_, 31, own, 32, MF_BYCOMMAND);
    EXPECT_STREQ(own, L"Close\tCtrl+W") << "the item's own text follows";
}

TEST_F(MenuBuilderTest, ASubmenuWithAnIdIsConvertedWithoutImage) {
    // With id 0 the submenu is only appended. It gets no record, so the builder ends up holding
    // just the one for "Export".
    HMENU plain = appendImageSubmenu(builder_, menu_, "Recent", 0);
    HMENU withId = appendImageSubmenu(builder_, menu_, "Export", 40);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(withId, nullptr);
    EXPECT_EQ(::GetSubMenu(menu_, 0), plain);
    EXPECT_EQ(::GetSubMenu(menu_, 1), withId);
    // Position is the only way to reach this item, as it was given no id.
    EXPECT_EQ(itemData(menu_, 0, TRUE), 0u);
    ASSERT_EQ(builder_.size(), 1);
    EXPECT_EQ(itemData(menu_, 1, TRUE), reinterpret_cast<ULONG_PTR>(builder_.at(0)));
    EXPECT_EQ(builder_.at(0)->commandId, 40);
    EXPECT_EQ(builder_.at(0)->image, 0);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE;
    ::GetMenuItemInfoW(menu_, 1, TRUE, &info);
    EXPECT_EQ(info.wID, 40u);
    EXPECT_NE(info.fType & MFT_OWNERDRAW, 0u);
}

TEST(HandleMenuMessage, LeavesOtherMessagesToTheWindow) {
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_BUTTON;
    // 1 is not a usable record address, so the control type has to be checked before the data is
    // followed.
    measure.itemData = 1;
    EXPECT_FALSE(handleMenuMessage(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)));
    measure.CtlType = ODT_MENU;
    // A menu item without a record has zero data; its message must be left to the window as well.
    measure.itemData = 0;
    EXPECT_FALSE(handleMenuMessage(nullptr, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure)));
    EXPECT_FALSE(handleMenuMessage(nullptr, WM_MEASUREITEM, 5, reinterpret_cast<LPARAM>(&measure)));
    EXPECT_FALSE(handleMenuMessage(nullptr, WM_PAINT, 0, 0));
}

// ---- a real menu -----------------------------------------------------------------------

// The parent's procedure during the test: menus through the toolkit, the
// rest to the parent's own. A timer of the menu's loop reads the popup.
struct MenuRun {
    // Put back when the menu closes. Until then, messages the toolkit does not take are passed to
    // it.
    WNDPROC previous = nullptr;
    HMENU menu = nullptr;
    // Sizes as the toolkit answered them, keyed by command id.
    std::map<UINT, SIZE> measured;
    // Counts only timer messages that arrive while the popup is visible.
    int ticks = 0;
    POINT hoverAt{};
    HWND popup = nullptr;
    // Taken on ticks 1 and 3: first with no item selected, then with the mouse over item 0.
    ScopedBitmap before, hovered;
    RECT items[8]{};  // in the popup's client coordinates
};
// A window procedure has no parameter for test state, so it finds the run here. It must be set for
// as long as menuOwnerProc is installed.
MenuRun* g_run = nullptr;

// Copies the window's client area as it stands on the screen, so the window must be visible and
// uncovered.
ScopedBitmap capture(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    ScopedWindowDc source(window);
    ScopedMemoryDc target(source.get());
    // Made from the window's DC: a fresh memory DC holds a monochrome bitmap, and a bitmap
    // compatible with it would lose the colours.
    ScopedBitmap bitmap(::CreateCompatibleBitmap(source.get(), client.right, client.bottom));
    // Declared last, so it is undone first. The bitmap is then free to be selected into another DC
    // by the helpers below.
    ScopedSelection in(target.get(), bitmap.get());
    ::BitBlt(target.get(), 0, 0, client.right, client.bottom, source.get(), 0, 0, SRCCOPY);
    return bitmap;
}

LRESULT CALLBACK menuOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The size is read after the toolkit has handled the message, because only then are the width
    // and height filled in.
    if (message == WM_MEASUREITEM && handleMenuMessage(window, message, wParam, lParam)) {
        const auto* m = reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam);
        g_run->measured[m->itemID] = {static_cast<LONG>(m->itemWidth), static_cast<LONG>(m->itemHeight)};
        return TRUE;
    }
    if (handleMenuMessage(window, message, wParam, lParam))
        return TRUE;
    // The menu's own message loop dispatches timer messages, so this code runs while
    // TrackPopupMenu is still blocking in SetUp.
    if (message == WM_TIMER && wParam == 7) {
        MenuRun& run = *g_run;
        // "#32768" is the system's window class for popup menus. The handle is kept once found.
        if (run.popup == nullptr)
            run.popup = ::FindWindowA("#32768", nullptr);
        if (run.popup == nullptr || !::IsWindowVisible(run.popup))
            return 0;
        ++run.ticks;
        if (run.ticks == 1) {
            run.before = capture(run.popup);
            for (int i = 0; i < ::GetMenuItemCount(run.menu) && i < 8; ++i) {
                // Null: the popup's own window (Wine maps the rectangle from
                // the window given, where Windows ignores it for popups).
                ::GetMenuItemRect(nullptr, run.menu, i, &run.items[i]);
                ::MapWindowPoints(nullptr, run.popup, reinterpret_cast<POINT*>(&run.items[i]), 2);
            }
            // Moving to the middle of item 0 makes the menu select it before the second capture.
            POINT centre{(run.items[0].left + run.items[0].right) / 2, (run.items[0].top + run.items[0].bottom) / 2};
            ::ClientToScreen(run.popup, &centre);
            ::SetCursorPos(centre.x, centre.y);
            sendMouse(MOUSEEVENTF_MOVE);
        } else if (run.ticks == 3) {
            // Tick 2 is left idle to give the menu time to redraw with the selection. Ending the
            // menu afterwards lets TrackPopupMenu return.
            run.hovered = capture(run.popup);
            ::EndMenu();
        }
        return 0;
    }
    // A replaced procedure must be called through CallWindowProc, since the stored value may be a
    // handle and not a plain function address.
    return ::CallWindowProcA(g_run->previous, window, message, wParam, lParam);
}

// Selects the bitmap for each call, so it must not be selected into another DC at that moment.
COLORREF pixel(const ScopedBitmap& bitmap, int x, int y) {
    ScopedMemoryDc dc;
    ScopedSelection in(dc.get(), bitmap.get());
    return ::GetPixel(dc.get(), x, y);
}

// Pixels of a cell drawn at the item's image place that differ from the strip's.
int cellMismatches(const ScopedBitmap& shot, const RECT& item, HBITMAP strip, int cell) {
    // The image sits one pixel in from the item's top left corner, which leaves room for an edge
    // around it. A result of 0 means that every pixel of the cell matches.
    const StripParams p = menuImageParams();
    ScopedMemoryDc shotDc, stripDc;
    ScopedSelection a(shotDc.get(), shot.get()), b(stripDc.get(), strip);
    int wrong = 0;
    for (int y = 0; y < p.imageHeight; ++y)
        for (int x = 0; x < p.cellWidth; ++x)
            wrong += ::GetPixel(shotDc.get(), item.left + 1 + x, item.top + 1 + y) !=
                             ::GetPixel(stripDc.get(), cellLeft(p, cell) + x, y)
                         ? 1
                         : 0;
    return wrong;
}

// Columns of the item's text rows holding anything but the background.
std::vector<bool> inkedColumns(const ScopedBitmap& shot, const RECT& item, COLORREF background) {
    ScopedMemoryDc dc;
    ScopedSelection in(dc.get(), shot.get());
    // Index 0 is the item's left edge. The image's columns are included, so callers start at the
    // text area.
    std::vector<bool> inked(static_cast<size_t>(item.right - item.left), false);
    for (int x = item.left; x < item.right; ++x)
        for (int y = item.top + 2; y < item.bottom; ++y)
            if (::GetPixel(dc.get(), x, y) != background)
                inked[static_cast<size_t>(x - item.left)] = true;
    return inked;
}

// SetUp runs the whole menu from opening to closing. The tests then only examine the captured
// bitmaps, rectangles and sizes, and no popup is open any more.
class RealMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        menu_ = ::CreatePopupMenu();
        ASSERT_TRUE(appendImageItem(builder_, menu_, "&Open\tCtrl+O", 101, 3, 0));
        ASSERT_TRUE(appendImageItem(builder_, menu_, "Checked", 102, 0, 0));
        ASSERT_TRUE(appendImageItem(builder_, menu_, "Radio", 103, 0, kMenuItemRadio));
        // For a colour item the image argument holds a COLORREF, whose lowest byte is red:
        // 0x3366CC is red CC, green 66, blue 33.
        ASSERT_TRUE(appendImageItem(builder_, menu_, "Colour", 104, 0x3366CC, kMenuItemColour));
        ASSERT_TRUE(appendImageItem(builder_, menu_, "Greyed", 105, 2, 0));
        ASSERT_TRUE(appendImageItem(builder_, menu_, "Checked image", 106, 4, 0));
        ::CheckMenuItem(menu_, 102, MF_BYCOMMAND | MF_CHECKED);
        ::CheckMenuItem(menu_, 103, MF_BYCOMMAND | MF_CHECKED);
        ::CheckMenuItem(menu_, 106, MF_BYCOMMAND | MF_CHECKED);
        ::EnableMenuItem(menu_, 105, MF_BYCOMMAND | MF_GRAYED);

        state_.menu = menu_;
        // Set before the procedure is swapped, because menuOwnerProc follows the pointer for
        // messages it passes on.
        g_run = &state_;
        HWND owner = parent_.get();
        state_.previous = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&menuOwnerProc)));
        // Parks the cursor away from where the menu opens, so that no item is selected in the
        // first capture.
        moveCursorTo({ParentWindow::kLeft + 390, ParentWindow::kTop + 290});
        ::SetForegroundWindow(owner);
        ::SetTimer(owner, 7, 80, nullptr);
        ::TrackPopupMenu(menu_, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, ParentWindow::kLeft + 20,
                         ParentWindow::kTop + 20, 0, owner, nullptr);
        ::KillTimer(owner, 7);
        ::SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state_.previous));
        // Cleared only after the old procedure is back in place.
        g_run = nullptr;
        // With fewer than three ticks the second capture was never taken, and the hover tests
        // would have nothing to read.
        ASSERT_GE(state_.ticks, 3) << "the popup was read while open";
    }
    void TearDown() override { ::DestroyMenu(menu_); }
    // Takes the position in the menu, from 0, not the command id.
    const RECT& item(int position) const { return state_.items[position]; }

    ToolkitRun run_;
    ParentWindow parent_;
    // The builder lives until after TearDown has destroyed the menu, so the records outlast the
    // items that point to them.
    MenuBuilder builder_;
    HMENU menu_ = nullptr;
    MenuRun state_;
};

TEST_F(RealMenu, EveryItemIsMeasuredThroughTheOwnerAndItsTextFits) {
    const StripParams p = menuImageParams();
    ASSERT_EQ(state_.measured.size(), 6u);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    ScopedFont font(::CreateFontIndirectW(&metrics.lfMenuFont));
    ScopedWindowDc dc(parent_.get());
    ScopedSelection inFont(dc.get(), font.get());
    for (int position = 0; position < 6; ++position) {
        // Position and record index agree because every item was added through the builder, in
        // order.
        const MenuItemRecord* record = builder_.at(position);
        const SIZE size = state_.measured[static_cast<UINT>(record->commandId)];
        EXPECT_EQ(size.cx, measureMenuItem(parent_.get(), record->text.c_str()).cx);
        // One pixel above and one below the image, for its edge.
        EXPECT_GE(size.cy, p.imageHeight + 2);
        // The text area the drawing uses holds the text and its accelerator.
        const char* text = record->text.c_str();
        const char* tab = std::strchr(text, '\t');
        // Only the part before the tab counts here: in "&Open\tCtrl+O" the tab is at offset 5, so
        // five bytes are measured.
        LONG needed = textExtentUtf8(dc.get(), text, tab ? static_cast<int32_t>(tab - text) : -1).cx;
        if (tab != nullptr)
            needed += p.cellWidth + textExtentUtf8(dc.get(), tab + 1, -1).cx;
        const RECT& r = item(position);
        // The text area starts four pixels after the image cell and stops one cell width before
        // the right edge. The needed width includes a cell's gap between text and accelerator.
        EXPECT_LE(needed, (r.right - p.cellWidth) - (r.left + p.cellWidth + 4)) << text;
        EXPECT_GE(r.bottom - r.top, size.cy);
    }
}

TEST_F(RealMenu, ImagesComeFromTheirCells) {
    // Image n is in cell n + 1, because cell 1 holds the check mark. The same shift gives cell 3
    // for image 2 and cell 5 for image 4.
    EXPECT_EQ(cellMismatches(state_.before, item(0), menuStrip(), 4), 0) << "image 3 is cell 4";
    EXPECT_EQ(cellMismatches(state_.before, item(4), menuEtchedStrip(), 3), 0) << "greyed: the etched strip";
    EXPECT_EQ(cellMismatches(state_.before, item(5), menuStrip(), 5), 0);
}

// A checked item without image shows the check mark; a checked radio item
// a dot of its own in the middle of the image box (not the check mark).
TEST_F(RealMenu, ACheckedItemWithoutImageShowsTheCheckMarkAndARadioOneADot) {
    EXPECT_EQ(cellMismatches(state_.before, item(1), menuStrip(), 1), 0);
    const StripParams p = menuImageParams();
    const RECT& r = item(2);
    int inked = 0;
    // Counting from 1 through the full size covers the same box that cellMismatches compares.
    for (int y = 1; y <= p.imageHeight; ++y)
        for (int x = 1; x <= p.cellWidth; ++x)
            inked += pixel(state_.before, r.left + x, r.top + y) == ::GetSysColor(COLOR_MENUTEXT) ? 1 : 0;
    EXPECT_GE(inked, 12) << "a dot shows";
    EXPECT_LE(inked, p.cellWidth * p.imageHeight / 3) << "a dot, not a filled box";
    EXPECT_EQ(pixel(state_.before, r.left + 1 + p.cellWidth / 2, r.top + 1 + p.imageHeight / 2),
              ::GetSysColor(COLOR_MENUTEXT));
    EXPECT_GT(cellMismatches(state_.before, r, menuStrip(), 1), 0) << "not the check mark";
}

TEST_F(RealMenu, AColourItemShowsItsSwatchInAFrame) {
    const StripParams p = menuImageParams();
    const RECT& r = item(3);
    // The swatch's colour is expected in the middle, its grey frame three pixels in, and the plain
    // menu background outside that.
    EXPECT_EQ(pixel(state_.before, r.left + p.cellWidth / 2, r.top + p.imageHeight / 2), RGB(0xCC, 0x66, 0x33));
    EXPECT_EQ(pixel(state_.before, r.left + 3, r.top + 3), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(pixel(state_.before, r.left + 1, r.top + 1), ::GetSysColor(COLOR_MENU));
}

TEST_F(RealMenu, ACheckedImageIsSunkenAndTheSelectedOneRaised) {
    const StripParams p = menuImageParams();
    const RECT& checked = item(5);
    // The edge runs just outside the image, from offset 0 to cell width + 1. Sunken means shadow
    // at the top left and highlight at the bottom right; raised is the reverse.
    EXPECT_EQ(pixel(state_.before, checked.left, checked.top), ::GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixel(state_.before, checked.left + p.cellWidth + 1, checked.top + p.imageHeight + 1),
              ::GetSysColor(COLOR_BTNHIGHLIGHT));
    const RECT& open = item(0);
    EXPECT_EQ(pixel(state_.before, open.left, open.top), ::GetSysColor(COLOR_MENU)) << "no edge unselected";
    EXPECT_EQ(pixel(state_.hovered, open.left, open.top), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel(state_.hovered, open.left + p.cellWidth + 1, open.top + p.imageHeight + 1),
              ::GetSysColor(COLOR_BTNSHADOW));
}

TEST_F(RealMenu, TheSelectedItemIsHighlightedBesideItsImage) {
    const StripParams p = menuImageParams();
    const RECT& open = item(0);
    // The first column of the text area, in a row near the item's top.
    const int x = open.left + p.cellWidth + 4, y = open.top + 1;
    EXPECT_EQ(pixel(state_.before, x, y), ::GetSysColor(COLOR_MENU));
    EXPECT_EQ(pixel(state_.hovered, x, y), ::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(pixel(state_.hovered, open.right - 2, y), ::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(cellMismatches(state_.hovered, open, menuStrip(), 4), 0) << "the image stays";
    // The next item must keep its normal background, so the highlight covers item 0 alone.
    EXPECT_EQ(pixel(state_.hovered, item(1).left + p.cellWidth + 4, item(1).top + 1), ::GetSysColor(COLOR_MENU));
}

TEST_F(RealMenu, TheAcceleratorIsRightAlignedApartFromTheText) {
    const StripParams p = menuImageParams();
    const RECT& open = item(0);
    const std::vector<bool> inked = inkedColumns(state_.before, open, ::GetSysColor(COLOR_MENU));
    // Both are relative to the item's left edge, like the indexes of the column list.
    const int textStart = p.cellWidth + 4, textEnd = (open.right - open.left) - p.cellWidth;
    int last = -1, first = -1;
    for (int x = textStart; x < static_cast<int>(inked.size()); ++x)
        if (inked[static_cast<size_t>(x)]) {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    EXPECT_LT(last, textEnd);
    // If the text area ends at column 100, the last inked column must be 97, 98 or 99. The slack
    // allows for blank space at the side of the last glyph.
    EXPECT_GE(last, textEnd - 3) << "the accelerator ends at the text area's right edge";
    // A gap between the two parts: some run of empty columns wider than a cell.
    int longestGap = 0, gap = 0;
    for (int x = first; x <= last; ++x) {
        // An inked column resets the count, so columns of ink, empty, empty, ink give a longest
        // gap of 2.
        gap = inked[static_cast<size_t>(x)] ? 0 : gap + 1;
        longestGap = std::max(longestGap, gap);
    }
    // The space between letters is far narrower than a cell, so a gap this wide can only be the
    // one before the accelerator.
    EXPECT_GE(longestGap, p.cellWidth);
}

TEST_F(RealMenu, AGreyedItemIsWrittenEtched) {
    const StripParams p = menuImageParams();
    const RECT& r = item(4);
    bool grey = false, light = false;
    // Etched text consists of grey letters with a light copy beside them, so both colours must
    // occur. The scan keeps to the text area so that the etched image cannot supply them.
    for (int y = r.top + 2; y < r.bottom; ++y)
        for (int x = r.left + p.cellWidth + 4; x < r.right - p.cellWidth; ++x) {
            const COLORREF c = pixel(state_.before, x, y);
            grey = grey || c == ::GetSysColor(COLOR_GRAYTEXT);
            light = light || c == ::GetSysColor(COLOR_BTNHIGHLIGHT);
        }
    EXPECT_TRUE(grey);
    EXPECT_TRUE(light);
}

}  // namespace
}  // namespace sk
