// Owner-drawn menus with images and colour swatches.
//
// A MenuBuilder turns items of the host's menus into owner-drawn items that
// show a cell of the menu image strips (ui/toolkit.h) or a colour swatch
// beside their text; it keeps one MenuItemRecord per converted item as the
// item's data. The window that owns the menu passes its WM_MEASUREITEM and
// WM_DRAWITEM messages to handleMenuMessage, which measures the item in the
// menu font and draws it: image or swatch, the check mark cell for a
// checked item without image, highlight when selected, the etched look
// when greyed, and the accelerator text (after a tab) right-aligned.
//
// What it does not do: own the menus. The builder owns the records only;
// clear or destroy it after the menus that carry its records are destroyed
// (or their items removed), since an item's data points into it. Items that
// are owner-drawn by someone else must not be handed to menuItemText or
// setMenuItemText (their data is not a record).
//
// Threads: a builder and its menus belong to one user-interface thread.
// Texts are UTF-8. Nothing throws: operations that cannot allocate or find
// their item answer false / null / an empty text.
#pragma once

#include "base/ref_string.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// Item flags of a record.
constexpr int32_t kMenuItemRadio = 2;   // radio-style check mark
constexpr int32_t kMenuItemColour = 4;  // `image` is a colour swatch's 0x00BBGGRR

// One converted item; the item's data points at it.
struct MenuItemRecord {
    int32_t commandId;
    int32_t image;      // 0 none, k: cell k + 1 of the strips; a colour item's colour
    int32_t itemFlags;  // kMenuItemRadio, kMenuItemColour
    RefString text;     // a tab separates the accelerator text
};
static_assert(sizeof(MenuItemRecord) == 16, "a menu item record is four 32-bit words");
static_assert(offsetof(MenuItemRecord, text) == 12, "the record's text follows its three numbers");

// The records of converted items, owned, in a list that grows by 32.
class MenuBuilder {
public:
    MenuBuilder() noexcept = default;
    MenuBuilder(const MenuBuilder&) = delete;
    MenuBuilder& operator=(const MenuBuilder&) = delete;
    ~MenuBuilder() { clear(); }

    int32_t size() const noexcept { return count_; }
    const MenuItemRecord* at(int32_t index) const noexcept {
        return index >= 0 && index < count_ ? items_[index] : nullptr;
    }

    // A new record appended to the list; null when memory is short.
    MenuItemRecord* add(int32_t commandId, int32_t image, int32_t itemFlags, const char* text) noexcept;
    // Releases every record; the list becomes empty.
    void clear() noexcept;

private:
    static constexpr int32_t kGrowBy = 32;
    MenuItemRecord** items_ = nullptr;  // from the Allocator
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Converts the item of `commandId` into an owner-drawn item carrying a new
// record {commandId, image, itemFlags, text} (radio-checked type for
// kMenuItemRadio). A separator, an item that already has item data, or a
// missing item is left alone: false.
bool makeOwnerDrawn(MenuBuilder& builder, HMENU menu, int32_t commandId, const char* text, int32_t image,
                    int32_t itemFlags) noexcept;
// Appends a string item and converts it; false when either step fails.
bool appendImageItem(MenuBuilder& builder, HMENU menu, const char* text, int32_t commandId, int32_t image,
                     int32_t itemFlags) noexcept;
// Appends a new popup menu under `text` and answers it (null on failure);
// with a nonzero commandId the new item gets that id and is converted
// without image. The popup belongs to `menu` from then on.
HMENU appendImageSubmenu(MenuBuilder& builder, HMENU menu, const char* text, int32_t commandId) noexcept;

// The record's text of an owner-drawn item of the builder, else the item's
// own text (at most 1023 characters); empty when there is no such item.
RefString menuItemText(HMENU menu, int32_t commandId) noexcept;
// Sets the item's own text and then the record's text (owner-drawn items);
// false, with both unchanged, when the menu has no such item or the system
// refuses the text.
[[nodiscard]] bool setMenuItemText(HMENU menu, int32_t commandId, const char* text) noexcept;

void clearMenuBuilder(MenuBuilder& builder) noexcept;

// WM_MEASUREITEM and WM_DRAWITEM of menu items (wParam 0) that carry a
// record: measured or drawn, answer true. Anything else: false, for the
// window's own handling.
bool handleMenuMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The item size measuring gives for `text` in the menu font with the menu
// strips' cells: the text (and the accelerator beside it, a cell apart)
// between the image box and a cell's margin on the right; as high as the
// text and 4 (the text is drawn 2 pixels down), or the image and 2. The
// cells are the strips' at the screen's resolution (menuImageParams).
SIZE measureMenuItem(HWND window, const char* text) noexcept;

}  // namespace sk
