#include "ui/panel.h"

#include "ui/gdi_objects.h"
#include "ui/pointer_capture.h"
#include "ui/pointer_cover.h"
#include "ui/screen_scale.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <algorithm>

namespace sk {
namespace {

struct PanState {
    uint8_t panning = 0;
    HWND content = nullptr;
    HWND panel = nullptr;
    POINT last{};          // cursor, screen coordinates
    POINT contentStart{};  // the content's position in the panel when the pan began
    PointerCapture capture;  // the pan's hold on the pointer, on the content
};
PanState g_pan;

bool isClass(HWND window, const char* className) noexcept {
    char name[32];
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 && ::lstrcmpiA(name, className) == 0;
}
bool isPanel(HWND window) noexcept { return isClass(window, kPanelClass); }

HCURSOR toolkitCursor(int id) noexcept { return ::LoadCursorA(toolkitModule(), MAKEINTRESOURCEA(id)); }

// SetWindowPos places a child in its parent's client coordinates, so the screen rectangle is
// converted to those.
POINT positionInParent(HWND window) noexcept {
    RECT r{};
    ::GetWindowRect(window, &r);
    POINT p{r.left, r.top};
    ::ScreenToClient(::GetParent(window), &p);
    return p;
}
SIZE sizeOf(HWND window) noexcept {
    RECT r{};
    ::GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}
SIZE clientSizeOf(HWND window) noexcept {
    RECT r{};
    ::GetClientRect(window, &r);
    return {r.right, r.bottom};
}

bool largerThanPanel(HWND content, HWND panel) noexcept {
    const SIZE c = sizeOf(content), client = clientSizeOf(panel);
    return c.cx > client.cx || c.cy > client.cy;
}

// The content a press at `at` would pan: from the window under the cursor
// up to the panel's child, each window agreeing to pan; null when none.
HWND panTarget(POINT at) noexcept {
    for (HWND window = ::WindowFromPoint(at); window != nullptr; window = ::GetParent(window)) {
        // The content itself is asked too, because this test comes before the check for the panel.
        if (::SendMessageA(window, kMayPan, 0, 0) == 0)
            return nullptr;
        const HWND parent = ::GetParent(window);
        if (isPanel(parent))
            return largerThanPanel(window, parent) ? window : nullptr;
        // For a window that is not a child, GetParent can answer its owner; stopping here keeps
        // the walk inside one top-level window.
        if ((::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0)
            return nullptr;
    }
    return nullptr;
}

// ---- the view mark -----------------------------------------------------------------
// A narrow strip at the panel's right edge, over its content, showing which
// part of a content taller than the panel is in view (a track and a thumb,
// as a scroll bar shows it). It is a child of the panel above the content,
// which is given the clip-siblings style so that it never paints over it.

constexpr const char* kMarkClass = "skPanelMark";
constexpr int kMarkWidth = 6;  // at 96 pixels per inch (markWidth)
constexpr int kWheelLine = 16;  // a line the wheel pans, at 96 pixels per inch

int markWidth() noexcept { return scaled(kMarkWidth); }

HWND contentOf(HWND panel) noexcept {
    // Its own style: the panel may not be on the screen yet.
    for (HWND child = ::GetWindow(panel, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        if ((::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0 && !isClass(child, kMarkClass))
            return child;
    return nullptr;
}
HWND markOf(HWND panel) noexcept {
    for (HWND child = ::GetWindow(panel, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        if (isClass(child, kMarkClass))
            return child;
    return nullptr;
}

// The thumb, in the mark's coordinates: the view's share of the content.
RECT thumbOf(HWND panel, int height) noexcept {
    const HWND content = contentOf(panel);
    RECT thumb{0, 0, markWidth(), height};
    if (content == nullptr)
        return thumb;
    const SIZE size = sizeOf(content), client = clientSizeOf(panel);
    if (size.cy <= client.cy || size.cy <= 0)
        return thumb;
    const LONG y = -positionInParent(content).y;
    const LONG length = std::max<LONG>(::MulDiv(height, client.cy, size.cy), 8);
    thumb.top = std::min<LONG>(::MulDiv(height, y, size.cy), height - length);
    thumb.bottom = thumb.top + length;
    return thumb;
}

LRESULT CALLBACK markProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        ScopedPaint paint(window);
        RECT client{};
        ::GetClientRect(window, &client);
        ::FillRect(paint.get(), &client, ::GetSysColorBrush(COLOR_3DLIGHT));
        const RECT thumb = thumbOf(::GetParent(window), client.bottom);
        const RECT inner{thumb.left + 1, thumb.top, thumb.right - 1, thumb.bottom};
        ::FillRect(paint.get(), &inner, ::GetSysColorBrush(COLOR_BTNSHADOW));
        return 0;
    }
    case WM_NCHITTEST:
        return HTTRANSPARENT;  // presses and the wheel go on to the content
    default:
        return defaultWindowProc(window, message, wParam, lParam);
    }
}

void moveContent(HWND content, POINT to) noexcept {
    ::SetWindowPos(content, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    updatePanelMark(::GetParent(content));
}

// Content 500 wide in a client of 300 may sit from -200 to 0: a position of -250 becomes -200, and
// 20 becomes 0. Content that fits goes to 0.
LONG clampAxis(LONG position, LONG client, LONG size) noexcept {
    if (position > 0)
        position = 0;
    if (size > client) {
        if (position < client - size)
            position = client - size;
    } else {
        position = 0;
    }
    return position;
}

void endPan(bool putBack) noexcept {
    const HWND content = g_pan.content;
    g_pan.panning = 0;
    g_pan.capture.uncover();
    if (putBack && ::IsWindow(content))
        moveContent(content, g_pan.contentStart);
    POINT at{};
    ::GetCursorPos(&at);
    RECT area{};
    ::GetWindowRect(content, &area);
    ::SetCursor(::PtInRect(&area, at) ? toolkitCursor(kOpenHandCursorId) : ::LoadCursorA(nullptr, IDC_ARROW));
    g_pan.content = g_pan.panel = nullptr;
    g_pan.capture.release();
    g_pan.capture.ended();
}

void startPan(HWND content, POINT at) noexcept {
    const HWND top = topLevelOf(content);
    if (top != nullptr && ::GetActiveWindow() != top)
        ::SetActiveWindow(top);
    g_pan.panning = 1;
    g_pan.content = content;
    g_pan.panel = ::GetParent(content);
    g_pan.capture.take(content);
    ::SetCursor(toolkitCursor(kGrabHandCursorId));
    g_pan.last = at;
    g_pan.contentStart = positionInParent(content);
}

// One axis of a pan move: the cursor wraps at the screen's edges (the jump
// itself is no movement), and the content follows the cursor's movement.
LONG panAxis(LONG& cursor, LONG last, LONG screen, LONG position, LONG client, LONG size, bool& jumped) noexcept {
    // After a wrap, the move caused by SetCursorPos arrives at the stored position and stops here.
    // Without this test a cursor just put at screen - 1 would be wrapped straight back to 0. An
    // axis on which the content fits neither moves nor wraps.
    if (size <= client || cursor == last)
        return position;
    // The movement is taken before the wrap changes the cursor. On a screen 1920 wide, going from
    // 5 to 0 moves the content by -5 and puts the cursor at 1919; a next position of 1915 then
    // gives -4.
    const LONG delta = cursor - last;
    if (cursor <= 0) {
        cursor = screen - 1;
        jumped = true;
    } else if (cursor >= screen - 1) {
        cursor = 0;
        jumped = true;
    }
    LONG moved = position + delta;
    if (moved > 0)
        moved = 0;
    if (moved < client - size)
        moved = client - size;
    return moved;
}

void panMove(POINT at) noexcept {
    ::SetCursor(toolkitCursor(kGrabHandCursorId));
    const SIZE size = sizeOf(g_pan.content), client = clientSizeOf(g_pan.panel);
    const POINT position = positionInParent(g_pan.content);
    bool jumped = false;
    POINT cursor = at;
    const LONG x = panAxis(cursor.x, g_pan.last.x, ::GetSystemMetrics(SM_CXSCREEN), position.x, client.cx, size.cx,
                           jumped);
    const LONG y = panAxis(cursor.y, g_pan.last.y, ::GetSystemMetrics(SM_CYSCREEN), position.y, client.cy, size.cy,
                           jumped);
    if (jumped) {
        // Moving the cursor loses the display's pointer grab on some
        // systems: the cover keeps the messages (and the release) coming.
        g_pan.capture.cover();
        ::SetCursorPos(cursor.x, cursor.y);
    }
    g_pan.last = cursor;
    if (x != position.x || y != position.y) {
        moveContent(g_pan.content, {x, y});
        refreshPointerCover();
    }
}

}  // namespace

uint8_t clampContent(HWND content, int32_t rowOffset, uint8_t plainMove) noexcept {
    const HWND panel = ::GetParent(content);
    if (content == nullptr || panel == nullptr)
        return 0;
    const POINT position = positionInParent(content);
    const SIZE size = sizeOf(content), client = clientSizeOf(panel);
    POINT to = position;
    if (rowOffset == 0) {
        to.x = clampAxis(position.x, client.cx, size.cx);
        to.y = clampAxis(position.y, client.cy, size.cy);
    } else if (position.y + rowOffset > client.cy) {
        to.y = client.cy - rowOffset;
    }
    if (to.x == position.x && to.y == position.y) {
        updatePanelMark(panel);  // the content may have grown or shrunk
        return 0;
    }
    UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (!plainMove)
        flags |= SWP_NOREDRAW | SWP_NOCOPYBITS;
    ::SetWindowPos(content, nullptr, to.x, to.y, 0, 0, flags);
    updatePanelMark(panel);
    return 1;
}

void updatePanelMark(HWND panel) noexcept {
    if (!isPanel(panel))
        return;
    const HWND content = contentOf(panel);
    HWND mark = markOf(panel);
    const SIZE client = clientSizeOf(panel);
    const bool wanted = content != nullptr && sizeOf(content).cy > client.cy;
    if (!wanted) {
        if (mark != nullptr)
            ::ShowWindow(mark, SW_HIDE);
        return;
    }
    if (mark == nullptr) {
        if (!isToolkitClassRegistered(toolkitModule(), kMarkClass) &&
            registerToolkitClass(toolkitModule(), kMarkClass, &markProc, 0, nullptr) == 0)
            return;
        mark = createToolkitWindow(0, kMarkClass, "", WS_CHILD, 0, 0, 0, 0, panel, nullptr, toolkitModule(),
                                   nullptr);
        if (mark == nullptr)
            return;
    }
    ::SetWindowLongA(content, GWL_STYLE, ::GetWindowLongA(content, GWL_STYLE) | WS_CLIPSIBLINGS);
    ::SetWindowPos(mark, HWND_TOP, client.cx - markWidth(), 0, markWidth(), client.cy,
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
    ::InvalidateRect(mark, nullptr, FALSE);
}

void releasePanelMarkClass() noexcept { unregisterToolkitClass(toolkitModule(), kMarkClass); }

void keepInPanelView(HWND window) noexcept {
    HWND content = window;
    while (content != nullptr && !isPanel(::GetParent(content)))
        content = ::GetParent(content);
    if (content == nullptr || content == window)
        return;
    const HWND panel = ::GetParent(content);
    RECT shown{};
    ::GetWindowRect(window, &shown);
    ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&shown), 2);
    const SIZE client = clientSizeOf(panel), size = sizeOf(content);
    const POINT position = positionInParent(content);
    POINT to = position;
    // Each axis: the window's far edge in view, then its near edge (which
    // wins for a window larger than the view).
    if (shown.bottom > client.cy)
        to.y -= shown.bottom - client.cy;
    if (shown.top + (to.y - position.y) < 0)
        to.y -= shown.top + (to.y - position.y);
    if (shown.right > client.cx)
        to.x -= shown.right - client.cx;
    if (shown.left + (to.x - position.x) < 0)
        to.x -= shown.left + (to.x - position.x);
    to.x = clampAxis(to.x, client.cx, size.cx);
    to.y = clampAxis(to.y, client.cy, size.cy);
    if (to.x != position.x || to.y != position.y) {
        moveContent(content, to);
        ::RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

namespace {

// The wheel over a panel whose content is taller than it pans the content,
// over the panel's own controls too: three lines of 16 pixels a notch (at
// 96 pixels per inch; the lines grow with the resolution, as rows do).
bool wheelPan(const MOUSEHOOKSTRUCT& mouse) noexcept {
    HWND content = ::WindowFromPoint(mouse.pt);
    while (content != nullptr && !isPanel(::GetParent(content)))
        content = (::GetWindowLongA(content, GWL_STYLE) & WS_CHILD) != 0 ? ::GetParent(content) : nullptr;
    if (content == nullptr || isClass(content, kMarkClass))
        return false;
    const HWND panel = ::GetParent(content);
    const SIZE size = sizeOf(content), client = clientSizeOf(panel);
    if (size.cy <= client.cy)
        return false;
    const auto delta = static_cast<short>(HIWORD(reinterpret_cast<const MOUSEHOOKSTRUCTEX&>(mouse).mouseData));
    UINT lines = 3;
    ::SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    if (lines == WHEEL_PAGESCROLL)
        lines = static_cast<UINT>(client.cy / scaled(kWheelLine));
    const POINT position = positionInParent(content);
    const int line = scaled(kWheelLine);
    const LONG y =
        clampAxis(position.y + ::MulDiv(delta, static_cast<int>(lines) * line, WHEEL_DELTA), client.cy, size.cy);
    if (y != position.y) {
        moveContent(content, {position.x, y});
        ::UpdateWindow(panel);
    }
    return true;
}

}  // namespace

bool handlePanelMouse(WPARAM message, const MOUSEHOOKSTRUCT& mouse) noexcept {
    // Another window taking the capture ends the pan.
    if (g_pan.panning && (::GetCapture() != g_pan.content || !::IsWindow(g_pan.content))) {
        g_pan.panning = 0;
        g_pan.content = g_pan.panel = nullptr;
        g_pan.capture.ended();
    }
    switch (message) {
    case WM_LBUTTONDOWN:
        if (!g_pan.panning && ::GetCapture() == nullptr)
            if (const HWND content = panTarget(mouse.pt))
                startPan(content, mouse.pt);
        return false;
    case WM_MOUSEMOVE:
        // A move without the button held means its release was lost on the
        // way: the pan ends where it is.
        if (g_pan.panning && ::GetKeyState(VK_LBUTTON) >= 0) {
            endPan(false);
            return true;
        }
        if (g_pan.panning) {
            panMove(mouse.pt);
            return true;
        }
        if (::GetCapture() == nullptr && panTarget(mouse.pt) != nullptr) {
            ::SetCursor(toolkitCursor(kOpenHandCursorId));
            return true;
        }
        return false;
    case WM_LBUTTONUP:
        if (g_pan.panning)
            endPan(false);
        return false;
    case WM_RBUTTONDOWN:
        if (g_pan.panning)
            endPan(true);
        return false;
    case WM_MOUSEWHEEL:
        return !g_pan.panning && wheelPan(mouse);
    default:
        return false;
    }
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        if (g_pan.panel == window)
            resetPanState();
        // Tab and the dialog keys go on into the content's controls.
        ::SetWindowLongA(window, GWL_EXSTYLE, ::GetWindowLongA(window, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        break;
    case WM_SIZE:
        if (const HWND content = contentOf(window))
            clampContent(content, 0, 1);
        break;
    case WM_PARENTNOTIFY:
        // A content made in the panel may be taller than it from the start;
        // it is not visible yet while it is being created.
        if ((LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY) &&
            !isClass(reinterpret_cast<HWND>(lParam), kMarkClass))
            ::PostMessageA(window, kPanelRefreshMark, 0, 0);
        break;
    case kPanelRefreshMark:
        updatePanelMark(window);
        return 0;
    case WM_DESTROY:
        if (g_pan.panel == window)
            resetPanState();
        break;
    default:
        break;
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

void resetPanState() noexcept { g_pan = PanState(); }

PanStateForTesting panStateForTesting() noexcept { return {g_pan.panning, g_pan.content, g_pan.panel}; }

}  // namespace sk
