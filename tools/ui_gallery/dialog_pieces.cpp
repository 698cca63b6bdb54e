#include "dialog_pieces.h"

#include "ui/gdi_objects.h"
#include "ui/image_menu.h"
#include "ui/notice_window.h"
#include "ui/colour_chooser.h"
#include "ui/progress_dialog.h"

#include <cstdio>
#include <cstring>

namespace gallery {
namespace {

using namespace sk;

// ---- the image menu, drawn as its popup draws it -------------------------------------

struct MenuItem {
    const char* text;
    // The kMenuItemColour row passes a colour value here; the other rows pass small image numbers.
    int32_t image;
    int32_t flags;
    UINT state;  // ODS_ flags
};
// Menu image k shows cell k + 1 of the strips: the tools' cells less one.
constexpr int32_t menuImageOf(int cell) { return cell - 1; }
const MenuItem kMenuItems[] = {
    {"&Pencil\tP", menuImageOf(3), 0, ODS_CHECKED},
    {"&Brush\tB", menuImageOf(4), 0, ODS_SELECTED},
    {"Fill &bucket\tShift+B", menuImageOf(5), 0, 0},
    {"Show &grid", 0, 0, ODS_CHECKED},
    {"Snap to grid", 0, kMenuItemRadio, ODS_CHECKED},
    {"Ink colour", 0x0040E0, kMenuItemColour, 0},
    {"Eraser\tE", menuImageOf(6), 0, ODS_GRAYED},
};
constexpr int kMenuItemCount = sizeof kMenuItems / sizeof kMenuItems[0];

struct MenuPiece {
    // The items' itemData points at what this builder hands out, so it has to outlive both the
    // menu and the window that draws it.
    MenuBuilder builder;
    HMENU menu = nullptr;
    // The largest item size measured; every row is drawn with this one height.
    UINT width = 0, height = 0;
};
// Set only while shootMenu runs. While it is null, WM_PAINT skips the drawing branch.
MenuPiece* g_menu = nullptr;

LRESULT CALLBACK menuPieceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && g_menu != nullptr) {
        ScopedPaint paint(window);
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        ScopedFont font(::CreateFontIndirectW(&metrics.lfMenuFont));
        ScopedSelection inFont(paint.get(), font.get());
        RECT client{};
        ::GetClientRect(window, &client);
        ::FillRect(paint.get(), &client, ::GetSysColorBrush(COLOR_MENU));
        int top = 2;
        for (int i = 0; i < kMenuItemCount; ++i) {
            DRAWITEMSTRUCT draw{};
            draw.CtlType = ODT_MENU;
            draw.itemID = static_cast<UINT>(100 + i);
            draw.itemAction = ODA_DRAWENTIRE;
            draw.itemState = kMenuItems[i].state;
            draw.hwndItem = reinterpret_cast<HWND>(g_menu->menu);
            draw.hDC = paint.get();
            draw.rcItem = {2, top, client.right - 2, top + static_cast<LONG>(g_menu->height)};
            draw.itemData = reinterpret_cast<ULONG_PTR>(g_menu->builder.at(i));
            ::SendMessageW(window, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
            top += static_cast<int>(g_menu->height);
        }
        ::DrawEdge(paint.get(), &client, EDGE_RAISED, BF_RECT);
        return 0;
    }
    if (handleMenuMessage(window, message, wParam, lParam))
        return TRUE;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool shootMenu(HWND owner, const char* path, Screenshot shoot) {
    MenuPiece piece;
    piece.menu = ::CreatePopupMenu();
    for (int i = 0; i < kMenuItemCount; ++i)
        appendImageItem(piece.builder, piece.menu, kMenuItems[i].text, 100 + i, kMenuItems[i].image,
                        kMenuItems[i].flags);
    // Has to be set before the window is shown, because painting reads the sizes and the builder
    // through it.
    g_menu = &piece;
    WNDCLASSW c{};
    c.lpfnWndProc = &menuPieceProc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = L"skGalleryMenu";
    ::RegisterClassW(&c);
    HWND window = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, c.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10,
                                    owner, nullptr, c.hInstance, nullptr);
    // Measured through the window, as the popup would measure them.
    for (int i = 0; i < kMenuItemCount; ++i) {
        // Zeroed, so an item that is not measured cannot raise the maximum.
        MEASUREITEMSTRUCT measure{};
        measure.CtlType = ODT_MENU;
        measure.itemID = static_cast<UINT>(100 + i);
        measure.itemData = reinterpret_cast<ULONG_PTR>(piece.builder.at(i));
        ::SendMessageW(window, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
        if (measure.itemWidth > piece.width)
            piece.width = measure.itemWidth;
        if (measure.itemHeight > piece.height)
            piece.height = measure.itemHeight;
    }
    // The height leaves two pixels above and below the rows: seven items of 20 give 144.
    RECT area{};
    ::GetWindowRect(owner, &area);
    ::SetWindowPos(window, HWND_TOPMOST, area.left + 20, area.top + 20, static_cast<int>(piece.width) + 24,
                   static_cast<int>(piece.height) * kMenuItemCount + 4, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    pump(200);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    pump(50);
    const bool shot = shoot(window, path);
    ::DestroyWindow(window);
    // Cleared after the window is gone and before piece leaves scope, so the pointer never
    // outlasts what it points to.
    g_menu = nullptr;
    ::DestroyMenu(piece.menu);
    ::UnregisterClassW(c.lpszClassName, c.hInstance);
    return shot;
}

bool shootProgress(HWND owner, const char* path, Screenshot shoot) {
    if (!openProgress(owner, "Copying entries", 4, 1, 0))
        return false;
    progressText("Group 3 of 4: entry 12 of 20");
    // Two steps of 20 out of 20 and one of 12 agree with the text above, which speaks of the third
    // group at entry 12.
    for (int item = 0; item < 2; ++item)
        progressStep(20, 20, 1);
    progressStep(20, 12, 1);
    pump(300);
    const bool shot = shoot(progressWindow(), path);
    closeProgress();
    return shot;
}

bool shootNotice(HWND owner, const char* path, Screenshot shoot) {
    HWND notice = showNotice(owner, "The entries are saved.\nThe storage service keeps 8 groups of 64 slots.",
                             "Saved", 1);
    if (notice == nullptr)
        return false;
    pump(300);
    const bool shot = shoot(notice, path);
    ::DestroyWindow(notice);
    return shot;
}

// The chooser with alpha, edited away from its initial colour so that the
// comparison swatch shows both.
bool shootChooser(HWND owner, const char* path, Screenshot shoot) {
    HWND chooser = openColourChooser(owner, 0xC0306090, nullptr, nullptr, 0, 0, 0, "Colour", 1);
    if (chooser == nullptr)
        return false;
    setChooserChannels(chooser, 0xE0, 0x40, 0x00);
    // The picture shows the dialog, not where typing would go.
    ::SetFocus(::GetDlgItem(chooser, IDOK));
    pump(300);
    const bool shot = shoot(chooser, path);
    ::DestroyWindow(chooser);
    return shot;
}

// ---- the pieces live ---------------------------------------------------------------------

// Runs the message loop until `open` stops holding (the piece was closed)
// or the owner goes; Escape closes the piece.
template <typename Open>
void whileOpen(HWND owner, HWND piece, Open open) {
    MSG msg;
    while (open() && ::IsWindow(owner)) {
        if (!::GetMessageW(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && piece != nullptr && ::IsWindow(piece)) {
            ::PostMessageW(piece, WM_CLOSE, 0, 0);
            continue;
        }
        if (piece != nullptr && ::IsWindow(piece) && ::IsDialogMessageW(piece, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// The owner that hears the live menu's measure and draw messages.
LRESULT CALLBACK liveMenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handleMenuMessage(window, message, wParam, lParam))
        return TRUE;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool runMenu(HWND owner) {
    MenuBuilder builder;
    HMENU menu = ::CreatePopupMenu();
    for (int i = 0; i < kMenuItemCount; ++i) {
        appendImageItem(builder, menu, kMenuItems[i].text, 100 + i, kMenuItems[i].image, kMenuItems[i].flags);
        if ((kMenuItems[i].state & ODS_CHECKED) != 0)
            ::CheckMenuItem(menu, static_cast<UINT>(100 + i), MF_BYCOMMAND | MF_CHECKED);
        if ((kMenuItems[i].state & ODS_GRAYED) != 0)
            ::EnableMenuItem(menu, static_cast<UINT>(100 + i), MF_BYCOMMAND | MF_GRAYED);
    }
    WNDCLASSW c{};
    c.lpfnWndProc = &liveMenuProc;
    c.hInstance = ::GetModuleHandleW(nullptr);
    c.lpszClassName = L"skGalleryLiveMenu";
    ::RegisterClassW(&c);
    HWND host = ::CreateWindowExW(0, c.lpszClassName, L"", WS_CHILD, 0, 0, 0, 0, owner, nullptr, c.hInstance,
                                  nullptr);
    RECT area{};
    ::GetWindowRect(owner, &area);
    ::SetForegroundWindow(owner);
    // Opened again after each choice, until Escape or a click outside.
    while (::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, area.left + 40, area.top + 40, 0,
                            host, nullptr) != 0) {
    }
    ::DestroyWindow(host);
    ::DestroyMenu(menu);
    ::UnregisterClassW(c.lpszClassName, c.hInstance);
    return true;
}

bool runProgress(HWND owner) {
    if (!openProgress(owner, "Copying entries", 4, 1, 0))
        return false;
    // Steps on, a little at each pass, until the user cancels.
    int item = 0, group = 0;
    while (!progressPump()) {
        char text[64];
        std::snprintf(text, sizeof text, "Group %d of 4: entry %d of 20", group % 4 + 1, item + 1);
        progressText("%s", text);
        progressStep(20, ++item, 1);
        if (item == 20) {
            item = 0;
            ++group;
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 150, QS_ALLINPUT);
    }
    closeProgress();
    return true;
}

bool runNotice(HWND owner) {
    HWND notice = showNotice(owner, "The entries are saved.\nThe storage service keeps 8 groups of 64 slots.",
                             "Saved", 1);
    if (notice == nullptr)
        return false;
    whileOpen(owner, notice, [&] { return ::IsWindow(notice) != FALSE; });
    return true;
}

bool runChooser(HWND owner) {
    HWND chooser = openColourChooser(owner, 0xC0306090, nullptr, nullptr, 0, 0, 0, "Colour", 1);
    if (chooser == nullptr)
        return false;
    whileOpen(owner, chooser, [&] { return ::IsWindow(chooser) && ::IsWindowVisible(chooser); });
    if (::IsWindow(chooser))
        ::DestroyWindow(chooser);
    return true;
}

}  // namespace

bool runPiece(const char* name, HWND owner) {
    if (std::strcmp(name, "progress") == 0)
        return runProgress(owner);
    if (std::strcmp(name, "notice") == 0)
        return runNotice(owner);
    if (std::strcmp(name, "menu") == 0)
        return runMenu(owner);
    if (std::strcmp(name, "chooser") == 0)
        return runChooser(owner);
    return false;
}

// Keep these names in step with shootPiece: a name known only here passes the check and then fails
// to render.
bool isPiece(const char* name) {
    return std::strcmp(name, "progress") == 0 || std::strcmp(name, "notice") == 0 ||
           std::strcmp(name, "menu") == 0 || std::strcmp(name, "chooser") == 0;
}

// An unknown name and a failed rendering both give false, so callers that need to tell them apart
// ask isPiece first.
bool shootPiece(const char* name, HWND owner, const char* path, Screenshot shoot) {
    if (std::strcmp(name, "progress") == 0)
        return shootProgress(owner, path, shoot);
    if (std::strcmp(name, "notice") == 0)
        return shootNotice(owner, path, shoot);
    if (std::strcmp(name, "menu") == 0)
        return shootMenu(owner, path, shoot);
    if (std::strcmp(name, "chooser") == 0)
        return shootChooser(owner, path, shoot);
    return false;
}

// Dispatches messages for about ms milliseconds, and drains the queue at least once even for 0.
// The unsigned subtraction survives a wrap of the tick count: start 0xFFFFFFF0 and now 0x10 give
// 32.
void pump(DWORD ms) {
    const DWORD start = ::GetTickCount();
    do {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(5);
    } while (::GetTickCount() - start < ms);
}

}  // namespace gallery
