/*
 * Puts a topmost popup over the whole virtual screen and paints it with a snapshot of the screen,
 * then with the client area of the dragging window's top-level window. coverScreenForDrag takes
 * the snapshot before it creates the popup, refreshPointerCover repaints the live part alone, and
 * uncoverScreen destroys the popup and gives the focus back. All state sits in g_cover, whose
 * window handle tells whether a cover is up.
 */
#include "ui/pointer_cover.h"

#include "ui/gdi_objects.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

namespace sk {
namespace {

constexpr const char* kCoverClass = "skPointerCover";

struct Cover {
    HWND window = nullptr;
    HWND dragging = nullptr;
    HWND focus = nullptr;  // given back when the cover goes
    ScopedBitmap screen;    // the screen when the cover appeared
};
Cover g_cover;

// The origin is negative when a monitor lies left of or above the primary one, while the cover's
// own coordinates start at 0. Painting therefore subtracts it: with left at -1920, a window at
// screen x 100 is drawn at 100 + 1920 = 2020.
RECT screenRect() noexcept {
    return {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
            ::GetSystemMetrics(SM_XVIRTUALSCREEN) + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
            ::GetSystemMetrics(SM_YVIRTUALSCREEN) + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void paintCover(HWND window) noexcept {
    ScopedPaint paint(window);
    const RECT all = screenRect();
    if (g_cover.screen) {
        ScopedMemoryDc memory(paint.get());
        if (memory) {
            ScopedSelection in(memory.get(), g_cover.screen.get());
            ::BitBlt(paint.get(), 0, 0, all.right - all.left, all.bottom - all.top, memory.get(), 0, 0, SRCCOPY);
        }
    }
    // The application's window as it is now, read from its own drawing.
    const HWND top = g_cover.dragging != nullptr ? topLevelOf(g_cover.dragging) : nullptr;
    if (top == nullptr || !::IsWindow(top))
        return;
    RECT r{};
    ::GetClientRect(top, &r);
    ::MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&r), 2);
    ScopedWindowDc source(top);
    if (source)
        ::BitBlt(paint.get(), r.left - all.left, r.top - all.top, r.right - r.left, r.bottom - r.top, source.get(), 0,
                 0, SRCCOPY);
}

LRESULT CALLBACK coverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Claims the erase as done, so no background flashes up before WM_PAINT copies the pixels.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paintCover(window);
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_NCHITTEST:
        return HTTRANSPARENT;
    default:
        return defaultWindowProc(window, message, wParam, lParam);
    }
}

// The screen's pixels now, before the cover hides them.
HBITMAP copyOfScreen(const RECT& all) noexcept {
    ScopedWindowDc screen(nullptr);
    if (!screen)
        return nullptr;
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen.get(), all.right - all.left, all.bottom - all.top);
    ScopedMemoryDc memory(screen.get());
    if (bitmap != nullptr && memory) {
        ScopedSelection in(memory.get(), bitmap);
        ::BitBlt(memory.get(), 0, 0, all.right - all.left, all.bottom - all.top, screen.get(), all.left, all.top,
                 SRCCOPY);
    }
    return bitmap;
}

}  // namespace

bool coverScreenForDrag(HWND dragging) noexcept {
    if (g_cover.window != nullptr)
        return true;
    // The class is registered by the first drag that needs it and stays registered until
    // releasePointerCoverClass.
    if (!isToolkitClassRegistered(toolkitModule(), kCoverClass) &&
        registerToolkitClass(toolkitModule(), kCoverClass, &coverProc, 0, nullptr) == 0)
        return false;
    const RECT all = screenRect();
    g_cover.screen.reset(copyOfScreen(all));
    g_cover.dragging = dragging;
    g_cover.focus = ::GetFocus();
    g_cover.window = createToolkitWindow(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kCoverClass, "",
                                         WS_POPUP, all.left, all.top, all.right - all.left, all.bottom - all.top,
                                         nullptr, nullptr, toolkitModule(), nullptr);
    if (g_cover.window == nullptr) {
        // Drops the snapshot along with the handles, so the next drag starts from an empty state.
        g_cover = Cover();
        return false;
    }
    ::SetWindowPos(g_cover.window, HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::UpdateWindow(g_cover.window);
    return true;
}

void refreshPointerCover() noexcept {
    if (g_cover.window == nullptr || g_cover.dragging == nullptr)
        return;
    const HWND top = topLevelOf(g_cover.dragging);
    if (top == nullptr)
        return;
    // The rectangle is mapped to the cover's coordinates and only that part is invalidated, so the
    // paint's clipping leaves the rest of the snapshot untouched. UpdateWindow paints within this
    // call, without waiting for the drag's message loop to go idle.
    RECT r{};
    ::GetClientRect(top, &r);
    ::MapWindowPoints(top, g_cover.window, reinterpret_cast<POINT*>(&r), 2);
    ::InvalidateRect(g_cover.window, &r, FALSE);
    ::UpdateWindow(g_cover.window);
}

void uncoverScreen() noexcept {
    if (g_cover.window == nullptr)
        return;
    const HWND window = g_cover.window, focus = g_cover.focus;
    // Cleared before the destruction, so that a call arriving from a message sent meanwhile finds
    // no cover and returns.
    g_cover.window = nullptr;
    ::DestroyWindow(window);
    // The remembered window may have been destroyed during the drag, hence the IsWindow test.
    if (focus != nullptr && ::IsWindow(focus) && ::GetFocus() != focus)
        ::SetFocus(focus);
    g_cover = Cover();
}

bool pointerCoverShownForTesting() noexcept { return g_cover.window != nullptr; }

void releasePointerCoverClass() noexcept {
    // Windows refuses to unregister a class that still has windows, so the cover must go first.
    uncoverScreen();
    unregisterToolkitClass(toolkitModule(), kCoverClass);
}

}  // namespace sk
