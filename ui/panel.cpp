#include "ui/panel.h"

#include "ui/pointer_cover.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

namespace sk {
namespace {

struct PanState {
    uint8_t panning = 0;
    HWND content = nullptr;
    HWND panel = nullptr;
    POINT last{};          // cursor, screen coordinates
    POINT contentStart{};  // the content's position in the panel when the pan began
};
PanState g_pan;

bool isPanel(HWND window) noexcept {
    char name[32];
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 &&
           ::lstrcmpiA(name, kPanelClass) == 0;
}

HCURSOR toolkitCursor(int id) noexcept { return ::LoadCursorA(toolkitModule(), MAKEINTRESOURCEA(id)); }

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
        if (::SendMessageA(window, kMayPan, 0, 0) == 0)
            return nullptr;
        const HWND parent = ::GetParent(window);
        if (isPanel(parent))
            return largerThanPanel(window, parent) ? window : nullptr;
        if ((::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0)
            return nullptr;
    }
    return nullptr;
}

void moveContent(HWND content, POINT to) noexcept {
    ::SetWindowPos(content, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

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
    uncoverScreen();
    if (putBack && ::IsWindow(content))
        moveContent(content, g_pan.contentStart);
    POINT at{};
    ::GetCursorPos(&at);
    RECT area{};
    ::GetWindowRect(content, &area);
    ::SetCursor(::PtInRect(&area, at) ? toolkitCursor(kOpenHandCursorId) : ::LoadCursorA(nullptr, IDC_ARROW));
    g_pan.content = g_pan.panel = nullptr;
    if (::GetCapture() == content)
        ::ReleaseCapture();
}

void startPan(HWND content, POINT at) noexcept {
    const HWND top = topLevelOf(content);
    if (top != nullptr && ::GetActiveWindow() != top)
        ::SetActiveWindow(top);
    g_pan.panning = 1;
    g_pan.content = content;
    g_pan.panel = ::GetParent(content);
    ::SetCapture(content);
    ::SetCursor(toolkitCursor(kGrabHandCursorId));
    g_pan.last = at;
    g_pan.contentStart = positionInParent(content);
}

// One axis of a pan move: the cursor wraps at the screen's edges (the jump
// itself is no movement), and the content follows the cursor's movement.
LONG panAxis(LONG& cursor, LONG last, LONG screen, LONG position, LONG client, LONG size, bool& jumped) noexcept {
    if (size <= client || cursor == last)
        return position;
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
        coverScreenForDrag(g_pan.content);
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
    if (to.x == position.x && to.y == position.y)
        return 0;
    UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (!plainMove)
        flags |= SWP_NOREDRAW | SWP_NOCOPYBITS;
    ::SetWindowPos(content, nullptr, to.x, to.y, 0, 0, flags);
    return 1;
}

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

bool handlePanelMouse(WPARAM message, const MOUSEHOOKSTRUCT& mouse) noexcept {
    // Another window taking the capture ends the pan.
    if (g_pan.panning && (::GetCapture() != g_pan.content || !::IsWindow(g_pan.content))) {
        g_pan.panning = 0;
        g_pan.content = g_pan.panel = nullptr;
        uncoverScreen();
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
        for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
            if (::IsWindowVisible(child)) {
                clampContent(child, 0, 1);
                break;
            }
        break;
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
