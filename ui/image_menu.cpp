#include "ui/image_menu.h"

#include "memory/allocator.h"
#include "ui/dialog_text.h"
#include "ui/gdi_objects.h"
#include "ui/scoped_window.h"
#include "ui/toolkit.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sk {
namespace {

// Counts the terminator, so at most 1023 characters of text are read.
constexpr int kMaxItemText = 1024;

MenuItemRecord* recordOf(ULONG_PTR data) noexcept { return reinterpret_cast<MenuItemRecord*>(data); }

// Asks for type, data and id only; the text is not fetched, so no buffer is needed.
bool readItem(HMENU menu, UINT item, bool byPosition, MENUITEMINFOW& info) noexcept {
    info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_ID;
    return ::GetMenuItemInfoW(menu, item, byPosition, &info) != FALSE;
}

// The record is made before the item is changed, since the item needs its address. If the change
// then fails, the record stays in the builder until clear.
bool convertItem(MenuBuilder& builder, HMENU menu, UINT item, bool byPosition, int32_t commandId,
                 const char* text, int32_t image, int32_t itemFlags) noexcept {
    MENUITEMINFOW info;
    if (menu == nullptr || !readItem(menu, item, byPosition, info))
        return false;
    // Nonzero data may already be a record, so converting an item twice answers false and adds no
    // second record.
    if ((info.fType & MFT_SEPARATOR) != 0 || info.dwItemData != 0)
        return false;
    MenuItemRecord* record = builder.add(commandId, image, itemFlags, text);
    if (record == nullptr)
        return false;
    MENUITEMINFOW changed{};
    changed.cbSize = sizeof changed;
    changed.fMask = MIIM_FTYPE | MIIM_DATA;
    // The type is extended, not replaced, so bits such as a menu break survive; id, state and
    // submenu are outside the mask and stay as they are.
    changed.fType = info.fType | MFT_OWNERDRAW | ((itemFlags & kMenuItemRadio) != 0 ? MFT_RADIOCHECK : 0);
    changed.dwItemData = reinterpret_cast<ULONG_PTR>(record);
    return ::SetMenuItemInfoW(menu, item, byPosition, &changed) != FALSE;
}

// The record of an owner-drawn item, or null.
MenuItemRecord* ownerDrawnRecord(HMENU menu, int32_t commandId) noexcept {
    MENUITEMINFOW info;
    if (menu == nullptr || !readItem(menu, static_cast<UINT>(commandId), false, info))
        return nullptr;
    return (info.fType & MFT_OWNERDRAW) != 0 ? recordOf(info.dwItemData) : nullptr;
}

// The font menus are drawn in, for measuring as they draw.
ScopedFont menuFont() noexcept {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return ScopedFont();
    return ScopedFont(::CreateFontIndirectW(&metrics.lfMenuFont));
}

const char* tabIn(const char* text) noexcept { return std::strchr(text, '\t'); }

// The text before the first tab left-aligned, the rest right-aligned.
void drawItemText(HDC dc, const char* text, RECT area) noexcept {
    const char* tab = tabIn(text);
    // Counted in bytes, not characters: for "Open" tab "Ctrl+O" it is 4, and the right part starts
    // at byte 5. A second tab would stay in the right part.
    const auto before = static_cast<int32_t>(tab != nullptr ? tab - text : std::strlen(text));
    drawTextUtf8(dc, text, before, area, DT_LEFT | DT_SINGLELINE);
    if (tab != nullptr)
        drawTextUtf8(dc, tab + 1, -1, area, DT_RIGHT | DT_SINGLELINE);
}

// Checked wins over selected, so a checked item stays sunken under the pointer; with neither, no
// edge is drawn.
void drawEdgeFor(HDC dc, RECT box, bool checked, bool selected) noexcept {
    if (checked)
        ::DrawEdge(dc, &box, BDR_SUNKENOUTER, BF_RECT);
    else if (selected)
        ::DrawEdge(dc, &box, BDR_RAISEDINNER, BF_RECT);
}

// The mark of a checked radio item without image: a dot in the middle of
// the image box, as standard menus show it (the strip has no cell for it).
void drawRadioMark(HDC dc, const RECT& box, bool greyed) noexcept {
    const COLORREF ink = ::GetSysColor(greyed ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
    ScopedBrush brush(::CreateSolidBrush(ink));
    ScopedPen pen(::CreatePen(PS_SOLID, 1, ink));
    if (!brush || !pen)
        return;
    const int size = std::max<int>(4, static_cast<int>(std::min(box.right - box.left, box.bottom - box.top)) * 3 / 8);
    const int x = (box.left + box.right - size) / 2, y = (box.top + box.bottom - size) / 2;
    ScopedSelection inBrush(dc, brush.get()), inPen(dc, pen.get());
    ::Ellipse(dc, x, y, x + size + 1, y + size + 1);
}

void drawItem(const DRAWITEMSTRUCT& item, const MenuItemRecord& record) noexcept {
    HDC dc = item.hDC;
    const RECT& r = item.rcItem;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool greyed = (item.itemState & (ODS_GRAYED | ODS_DISABLED)) != 0;
    const bool checked = (item.itemState & ODS_CHECKED) != 0;
    const StripParams strip = menuImageParams();
    const int cw = strip.cellWidth, ih = strip.imageHeight;
    const int saved = ::SaveDC(dc);

    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_MENU));
    const RECT box{r.left, r.top, r.left + cw + 2, r.top + ih + 2};
    if ((record.itemFlags & kMenuItemColour) != 0) {
        const RECT swatch{r.left + 3, r.top + 3, r.left + cw - 1, r.top + ih - 1};
        ScopedBrush fill(::CreateSolidBrush(static_cast<COLORREF>(record.image) & 0xFFFFFF));
        ScopedBrush frame(::CreateSolidBrush(RGB(0x80, 0x80, 0x80)));
        ::FillRect(dc, &swatch, fill.get());
        ::FrameRect(dc, &swatch, frame.get());
        drawEdgeFor(dc, box, checked, selected);
    } else {
        int cell = -1;
        if (record.image != 0)
            cell = record.image + 1;
        else if (checked && (record.itemFlags & kMenuItemRadio) == 0)
            cell = 1;
        HBITMAP bitmap = greyed ? menuEtchedStrip() : menuStrip();
        if (cell >= 0 && cell < strip.imageCount && bitmap != nullptr) {
            ScopedMemoryDc cells(dc);
            ScopedSelection in(cells.get(), bitmap);
            ::BitBlt(dc, r.left + 1, r.top + 1, cw, ih, cells.get(), cellLeft(strip, cell), 0, SRCCOPY);
        }
        if (record.image != 0)
            drawEdgeFor(dc, box, checked, selected);
        else if (checked && (record.itemFlags & kMenuItemRadio) != 0)
            drawRadioMark(dc, box, greyed);
    }

    ::SetBkMode(dc, TRANSPARENT);
    const RECT textArea{r.left + cw + 4, r.top + 2, r.right - cw, r.bottom + 2};
    const char* text = record.text.c_str();
    if (selected) {
        const RECT fill{box.right + 1, r.top, r.right, r.bottom};
        ::FillRect(dc, &fill, ::GetSysColorBrush(COLOR_HIGHLIGHT));
        ::SetTextColor(dc, ::GetSysColor(greyed ? COLOR_GRAYTEXT : COLOR_HIGHLIGHTTEXT));
        drawItemText(dc, text, textArea);
    } else if (greyed) {
        ::SetTextColor(dc, ::GetSysColor(COLOR_BTNHIGHLIGHT));
        RECT shifted = textArea;
        ::OffsetRect(&shifted, 1, 1);
        drawItemText(dc, text, shifted);
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
        drawItemText(dc, text, textArea);
    } else {
        ::SetTextColor(dc, ::GetSysColor(COLOR_MENUTEXT));
        drawItemText(dc, text, textArea);
    }
    ::RestoreDC(dc, saved);
}

}  // namespace

MenuItemRecord* MenuBuilder::add(int32_t commandId, int32_t image, int32_t itemFlags, const char* text) noexcept {
    if (count_ == capacity_) {
        const int32_t grown = capacity_ + kGrowBy;
        void* block = allocateZeroed(static_cast<uint32_t>(grown * sizeof(MenuItemRecord*)));
        if (block == nullptr)
            return nullptr;
        auto** items = static_cast<MenuItemRecord**>(block);
        if (count_ > 0)
            std::memcpy(items, items_, count_ * sizeof(MenuItemRecord*));
        releaseBlock(items_);
        items_ = items;
        capacity_ = grown;
    }
    void* block = allocateZeroed(sizeof(MenuItemRecord));
    if (block == nullptr)
        return nullptr;
    auto* record = new (block) MenuItemRecord{commandId, image, itemFlags, RefString(text)};
    items_[count_++] = record;
    return record;
}

void MenuBuilder::clear() noexcept {
    for (int32_t i = 0; i < count_; ++i) {
        // The record was built in place in an allocator block, so its destructor is called by hand
        // before the block is released.
        items_[i]->~MenuItemRecord();
        releaseBlock(items_[i]);
    }
    releaseBlock(items_);
    // Reset so that add can start afresh and the destructor, which calls clear again, finds no
    // records.
    items_ = nullptr;
    count_ = capacity_ = 0;
}

bool makeOwnerDrawn(MenuBuilder& builder, HMENU menu, int32_t commandId, const char* text, int32_t image,
                    int32_t itemFlags) noexcept {
    return convertItem(builder, menu, static_cast<UINT>(commandId), false, commandId, text, image, itemFlags);
}

// The commandId should be unique in the menu and its popups, as the new item is looked up by it
// for conversion. When the conversion fails, the plain string item stays in the menu.
bool appendImageItem(MenuBuilder& builder, HMENU menu, const char* text, int32_t commandId, int32_t image,
                     int32_t itemFlags) noexcept {
    if (menu == nullptr || !::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(commandId), WideUtf8(text).get()))
        return false;
    return makeOwnerDrawn(builder, menu, commandId, text, image, itemFlags);
}

HMENU appendImageSubmenu(MenuBuilder& builder, HMENU menu, const char* text, int32_t commandId) noexcept {
    if (menu == nullptr)
        return nullptr;
    ScopedMenu made(::CreatePopupMenu());
    if (!made)
        return nullptr;
    if (!::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(made.get()), WideUtf8(text).get()))
        return nullptr;
    const HMENU popup = made.release();  // the menu's from here
    if (commandId != 0) {
        // By position: looking a popup item up by command would search the
        // popups' own items first.
        const UINT last = static_cast<UINT>(::GetMenuItemCount(menu) - 1);
        MENUITEMINFOW id{};
        id.cbSize = sizeof id;
        id.fMask = MIIM_ID;
        id.wID = static_cast<UINT>(commandId);
        if (::SetMenuItemInfoW(menu, last, TRUE, &id))
            convertItem(builder, menu, last, true, commandId, text, 0, 0);
    }
    return popup;
}

RefString menuItemText(HMENU menu, int32_t commandId) noexcept {
    MENUITEMINFOW info;
    if (menu == nullptr || !readItem(menu, static_cast<UINT>(commandId), false, info))
        return RefString();
    // Both tests are needed: a plain item may carry data that is not a record, and an owner-drawn
    // one may carry none.
    if ((info.fType & MFT_OWNERDRAW) != 0 && info.dwItemData != 0)
        return recordOf(info.dwItemData)->text;
    wchar_t text[kMaxItemText];
    const int n = ::GetMenuStringW(menu, static_cast<UINT>(commandId), text, kMaxItemText, MF_BYCOMMAND);
    return utf8FromWide(text, n);
}

bool setMenuItemText(HMENU menu, int32_t commandId, const char* text) noexcept {
    if (menu == nullptr)
        return false;
    MenuItemRecord* record = ownerDrawnRecord(menu, commandId);
    const WideUtf8 wide(text);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<wchar_t*>(wide.get());
    if (!::SetMenuItemInfoW(menu, static_cast<UINT>(commandId), FALSE, &info))
        return false;
    // Only now: a record that drew a text the item no longer has would be stale.
    if (record != nullptr)
        record->text = RefString(text);
    return true;
}

void clearMenuBuilder(MenuBuilder& builder) noexcept { builder.clear(); }

SIZE measureMenuItem(HWND window, const char* text) noexcept {
    const StripParams strip = menuImageParams();
    ScopedWindowDc dc(window);
    ScopedFont font = menuFont();
    ScopedSelection inFont(dc.get(), font.get() != nullptr ? static_cast<HGDIOBJ>(font.get()) : ::GetStockObject(DEFAULT_GUI_FONT));
    if (text == nullptr)
        text = "";
    const char* tab = tabIn(text);
    const auto before = static_cast<int32_t>(tab != nullptr ? tab - text : std::strlen(text));
    SIZE extent = textExtentUtf8(dc.get(), text, before);
    if (tab != nullptr) {
        const SIZE accelerator = textExtentUtf8(dc.get(), tab + 1, -1);
        extent.cx += strip.cellWidth + accelerator.cx;
        extent.cy = std::max(extent.cy, accelerator.cy);
    }
    // The text starts past the image box and stops a cell short of the
    // right edge (see drawItem).
    const LONG width = extent.cx + 2 * strip.cellWidth + 4;
    // The text is drawn 2 pixels down (see drawItem): as much room below it
    // keeps a row of a large font from cutting it.
    const LONG height = std::max<LONG>(extent.cy + 4, strip.imageHeight + 2);
    return {width, height};
}

bool handleMenuMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    // These messages carry a control's id in wParam and 0 for a menu.
    if (wParam != 0 || lParam == 0)
        return false;
    if (message == WM_MEASUREITEM) {
        auto& measure = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // A control can have id 0 too, so the type is checked as well. Any nonzero data is taken
        // for a record, so other owner-drawn menu items must not reach this function.
        if (measure.CtlType != ODT_MENU || measure.itemData == 0)
            return false;
        const SIZE size = measureMenuItem(window, recordOf(measure.itemData)->text.c_str());
        measure.itemWidth = static_cast<UINT>(size.cx);
        measure.itemHeight = static_cast<UINT>(size.cy);
        return true;
    }
    if (message == WM_DRAWITEM) {
        const auto& draw = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (draw.CtlType != ODT_MENU || draw.itemData == 0)
            return false;
        drawItem(draw, *recordOf(draw.itemData));
        return true;
    }
    return false;
}

}  // namespace sk
