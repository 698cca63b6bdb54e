#include "ui/rollout.h"

#include "base/error_codes.h"
#include "memory/allocator.h"
#include "memory/container_allocator.h"
#include "threading/timers.h"
#include "ui/control_binding.h"
#include "ui/image_button.h"
#include "ui/panel.h"
#include "ui/scoped_window.h"
#include "ui/screen_scale.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <vector>

namespace sk {
namespace {

using WindowList = std::vector<HWND, ContainerAllocator<HWND>>;

constexpr DWORD kContainerStyle = 0x50000007;  // child, visible, group box
constexpr const char* kHeaderMarkClass = "STATIC";

RolloutState* stateOf(HWND window) noexcept {
    return reinterpret_cast<RolloutState*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}
// A null window answers false, so a failed header lookup can be passed in unchecked.
bool hasClass(HWND window, const char* className) noexcept {
    char name[32];
    return window != nullptr && ::GetClassNameA(window, name, sizeof name) > 0 &&
           ::lstrcmpiA(name, className) == 0;
}
// The low four style bits hold a button's type. The container's own style ends in 7, the group box
// type, so containers pass this test as well.
bool isGroupBox(HWND window) noexcept { return (::GetWindowLongA(window, GWL_STYLE) & 0xF) == BS_GROUPBOX; }
// A group that ends the one before it: a standard group box or a container.
bool endsGroup(HWND window) noexcept {
    return isGroupBox(window) && (hasClass(window, "Button") || hasClass(window, kRolloutClass));
}

// With extent 0x000800C8 the height is 200 and the gap below is 8.
int expandedHeight(const RolloutState& s) noexcept { return static_cast<int>(s.extent & 0xFFFF); }
// The 15-bit mask drops bit 31, so the gap reads the same while an animation runs.
int gapBelow(const RolloutState& s) noexcept { return static_cast<int>((s.extent >> 16) & 0x7FFF); }

RECT rectInParent(HWND window) noexcept {
    RECT r{};
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}
int heightOf(HWND window) noexcept {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r.bottom - r.top;
}
void resizeHeight(HWND window, int height) noexcept {
    RECT r{};
    ::GetWindowRect(window, &r);
    ::SetWindowPos(window, nullptr, 0, 0, r.right - r.left, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}
void moveBy(HWND window, int dy) noexcept {
    const RECT r = rectInParent(window);
    ::SetWindowPos(window, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// makeRollout gives the container the header's control id, so the container's own id finds the
// header among its children. The two ids must stay equal.
HWND headerOf(HWND container) noexcept { return ::GetDlgItem(container, ::GetDlgCtrlID(container)); }

// A header placed inside the top of its group box hides the frame's top
// edge but for the ends of its line and the tops of the sides, which would
// poke out beside it: the frame takes the header's width, so its sides
// run on from the header's. (A window region would leave the frame its
// place, but a child's region does not clip its painting under Wine.)
void alignFrameWithHeader(HWND frame, HWND header) noexcept {
    const RECT f = rectInParent(frame), h = rectInParent(header);
    if (h.left < f.left || h.right > f.right || h.top < f.top || h.top >= f.top + rolloutCollapsedHeight() ||
        (h.left == f.left && h.right == f.right))
        return;
    ::SetWindowPos(frame, nullptr, h.left, f.top, h.right - h.left, f.bottom - f.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    // Where the frame's sides were, the parent paints again.
    ::RedrawWindow(::GetParent(frame), &f, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The controls of the group: the children after the frame and the header.
// They follow the container's bottom edge, so that however a change is
// made (animated or not) they end where they started. While the container
// is not at its full height, a control that has slid up to the header's
// bottom or above is hidden: a group box clips nothing, so it would paint
// over the header (and take clicks and the focus there). Only the controls
// hidden here are shown again.
constexpr const char* kHiddenProperty = "skRolloutHid";

void moveControls(HWND container, int dy, bool full) noexcept {
    const HWND header = headerOf(container);
    const LONG headerBottom = header != nullptr ? rectInParent(header).bottom : rolloutCollapsedHeight();
    HWND child = ::GetWindow(container, GW_CHILD);
    if (child != nullptr)
        child = ::GetWindow(child, GW_HWNDNEXT);  // after the frame
    for (; child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (child == header)
            continue;
        RECT r = rectInParent(child);
        if (dy != 0) {
            ::SetWindowPos(child, nullptr, r.left, r.top + dy, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
            r.top += dy;
        }
        const bool hide = !full && r.top < headerBottom;
        // Its own style: the window may not be on the screen yet.
        const bool shown = (::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0;
        if (hide && shown) {
            ::SetPropA(child, kHiddenProperty, reinterpret_cast<HANDLE>(1));
            ::SetWindowPos(child, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        } else if (!hide && ::RemovePropA(child, kHiddenProperty) != nullptr) {
            ::SetWindowPos(child, nullptr, 0, 0, 0, 0,
                           SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }
}

// Paints the part of the parent that a change of the container from `was`
// to its present rectangle touched, in one go: erasing and painting
// happen inside this call, so no frame between them (a blank group, a
// header alone) ever shows.
void repaintAround(HWND container, RECT was) noexcept {
    const HWND parent = ::GetParent(container);
    if (parent == nullptr)
        return;
    const RECT now = rectInParent(container);
    RECT area{};
    ::UnionRect(&area, &was, &now);
    ::RedrawWindow(parent, &area, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Pans the panel's content so that `rows` pixels from the container's top
// are in view, as far as they fit (the top wins when they do not).
void bringIntoView(HWND content, HWND panel, LONG top, int rows) noexcept {
    RECT client{}, area{};
    ::GetClientRect(panel, &client);
    ::GetWindowRect(content, &area);
    ::MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&area), 2);
    LONG y = area.top;
    if (y + top + rows > client.bottom)
        y = client.bottom - top - rows;
    if (y + top < 0)
        y = -top;
    if (y != area.top) {
        ::SetWindowPos(content, nullptr, area.left, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        updatePanelMark(panel);
    }
}

// The windows below the container in its parent move by dy, the parent
// grows or shrinks by as much, and its panel keeps it inside; `inView`
// pixels from the container's top (an expanded or shown group) are
// brought into view.
void moveBelow(HWND container, int dy, int inView) noexcept {
    const HWND parent = ::GetParent(container);
    if (parent == nullptr || dy == 0)
        return;
    const RECT own = rectInParent(container);
    WindowList below;
    for (HWND sibling = ::GetWindow(parent, GW_CHILD); sibling != nullptr; sibling = ::GetWindow(sibling, GW_HWNDNEXT))
        if (sibling != container && rectInParent(sibling).top >= own.top)
            below.push_back(sibling);
    for (HWND window : below)
        moveBy(window, dy);
    RECT area{};
    ::GetWindowRect(parent, &area);
    ::SetWindowPos(parent, nullptr, 0, 0, area.right - area.left, area.bottom - area.top + dy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    const HWND panel = ::GetParent(parent);
    if (panel != nullptr && hasClass(panel, kPanelClass)) {
        clampContent(parent, 0, 1);
        if (inView > 0)
            bringIntoView(parent, panel, own.top, inView);
        ::RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
}

void setHeaderFlag(HWND container, uint8_t expanded) noexcept {
    const HWND header = headerOf(container);
    // The class is checked before the user data is cast, because another class may keep something
    // else there.
    if (!hasClass(header, kImageButtonClass))
        return;
    const auto* state = reinterpret_cast<ImageButtonState*>(::GetWindowLongPtrA(header, GWLP_USERDATA));
    if (state != nullptr && state->expandedFlag != nullptr)
        *state->expandedFlag = expanded;
}

void announce(HWND container, bool collapsed) noexcept {
    // For an animated change this runs right after the animation starts, so the header byte and
    // the parent get the state being moved to, not the one on screen.
    setHeaderFlag(container, collapsed ? 0 : 1);
    ::InvalidateRect(headerOf(container), nullptr, FALSE);
    if (const HWND parent = ::GetParent(container))
        ::SendMessageA(parent, kRolloutChanged, static_cast<WPARAM>(::GetDlgCtrlID(container)), collapsed ? 1 : 0);
}

void resizeContainer(HWND container, int height) noexcept {
    resizeHeight(container, height);
    // The group box is the first child and draws the frame, so it has to keep the container's
    // height.
    if (const HWND frame = ::GetWindow(container, GW_CHILD))
        resizeHeight(frame, height);
}

// The direction (1 expands, 2 collapses) travels with the timer and comes back as the lParam of
// each kTimerMessage.
void startAnimation(HWND container, RolloutState& s, int direction) noexcept {
    s.extent |= kRolloutAnimating;
    if (const HWND parent = ::GetParent(container))
        ::EnableWindow(parent, FALSE);
    s.timer = addTimer(kRolloutTickMs, nullptr, container, direction);
    // Without a timer no tick would clear the flag or enable the parent, so both are undone here.
    if (s.timer == 0) {
        s.extent &= ~kRolloutAnimating;
        if (const HWND parent = ::GetParent(container))
            ::EnableWindow(parent, TRUE);
    }
}

void finishAnimation(HWND container, RolloutState& s, bool collapsed) noexcept {
    cancelTimer(s.timer);
    s.timer = 0;
    ::InvalidateRect(headerOf(container), nullptr, FALSE);
    if (collapsed)
        moveBelow(container, -(expandedHeight(s) - rolloutCollapsedHeight()), 0);
    if (const HWND parent = ::GetParent(container))
        ::EnableWindow(parent, TRUE);
    s.extent &= ~kRolloutAnimating;
}

void onTick(HWND container, RolloutState& s, int32_t timer, int direction) noexcept {
    if ((s.extent & kRolloutAnimating) == 0 || timer != s.timer) {
        if (timer != s.timer)
            cancelTimer(timer);  // a tick of an animation that has ended
        return;
    }
    const int full = expandedHeight(s), now = heightOf(container);
    const int step = (full >> 3) + 10;
    const bool collapsing = direction == 2;
    int next = collapsing ? now - step : now + step;
    if (next < rolloutCollapsedHeight())
        next = rolloutCollapsedHeight();
    if (next > full)
        next = full;
    const RECT was = rectInParent(container);
    resizeContainer(container, next);
    moveControls(container, next - now, next == full);
    repaintAround(container, was);
    if (next == (collapsing ? rolloutCollapsedHeight() : full))
        finishAnimation(container, s, collapsing);
}

void onExpandCollapse(HWND container, RolloutState& s, WPARAM how, bool animate) noexcept {
    if ((s.extent & kRolloutAnimating) != 0)
        return;
    const int full = expandedHeight(s);
    const bool expanded = heightOf(container) == full;
    const int change = full - rolloutCollapsedHeight();
    if (expanded && (how == kRolloutFlip || how == kRolloutCollapse)) {
        if (animate) {
            startAnimation(container, s, 2);
        } else {
            const RECT was = rectInParent(container);
            resizeContainer(container, rolloutCollapsedHeight());
            moveControls(container, -change, false);
            repaintAround(container, was);
            moveBelow(container, -change, 0);
        }
        announce(container, true);
    } else if (!expanded && (how == kRolloutFlip || how == kRolloutExpand)) {
        moveBelow(container, change, full);
        if (animate) {
            startAnimation(container, s, 1);
        } else {
            const RECT was = rectInParent(container);
            resizeContainer(container, full);
            moveControls(container, change, true);
            repaintAround(container, was);
        }
        announce(container, false);
    }
}

void onShow(HWND container, const RolloutState& s, bool show) noexcept {
    const bool visible = ::IsWindowVisible(container) != FALSE;
    if (show == visible)
        return;
    const int room = heightOf(container) + gapBelow(s);
    if (show) {
        moveBelow(container, room, heightOf(container));
        ::ShowWindow(container, SW_SHOWNA);
    } else {
        ::ShowWindow(container, SW_HIDE);
        moveBelow(container, -room, 0);
    }
}

// The WM_COMMAND being passed on to a container's parent right now: the
// edit-box hooks see it a second time there and must not act twice.
struct Forward {
    HWND to = nullptr;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
Forward g_forward;

bool passedToParent(UINT message) noexcept {
    return (message >= kToolkitMessageFirst && message <= kToolkitMessageLast) || (message >= WM_KEYFIRST && message <= 265) ||
           (message >= WM_MOUSEFIRST && message <= 525) || message == WM_DRAWITEM || message == WM_NOTIFY ||
           message == WM_COMMAND;
}

}  // namespace

int rolloutCollapsedHeight() noexcept { return scaled(kRolloutHeaderHeight); }

uint8_t makeRollout(HWND group) noexcept {
    const HWND parent = ::GetParent(group);
    const HWND header = ::GetWindow(group, GW_HWNDNEXT);
    if (parent == nullptr || header == nullptr) {
        ::SetLastError(static_cast<DWORD>(kErrorInvalidArgument));
        return 0;
    }
    const RECT area = rectInParent(group);
    ScopedWindow made(createToolkitWindow(WS_EX_CONTROLPARENT, kRolloutClass, "", kContainerStyle, area.left,
                                          area.top, area.right - area.left, area.bottom - area.top, parent,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(::GetDlgCtrlID(header))),
                                          toolkitModule(), nullptr));
    if (!made)
        return 0;
    auto* state = static_cast<RolloutState*>(allocateZeroed(sizeof(RolloutState)));
    if (state == nullptr) {
        ::SetLastError(static_cast<DWORD>(kErrorOutOfMemory));
        return 0;
    }
    // From here the container holds its state and stays, whatever follows.
    const HWND container = made.release();
    ::SetWindowLongPtrA(container, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    // The container takes the group box's place in the tab order.
    const HWND before = ::GetWindow(group, GW_HWNDPREV);
    ::SetWindowPos(container, before != nullptr ? before : HWND_TOP, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // Take the group box and the siblings after it, in order, up to the next
    // group; collect first, since each move changes the sibling chain.
    WindowList members;
    HWND next = nullptr;
    for (HWND sibling = group; sibling != nullptr; sibling = ::GetWindow(sibling, GW_HWNDNEXT)) {
        if (sibling == container)
            continue;
        if (sibling != group && endsGroup(sibling)) {
            next = sibling;
            break;
        }
        members.push_back(sibling);
    }
    HWND after = HWND_TOP;
    for (HWND member : members) {
        const RECT r = rectInParent(member);
        ::SetParent(member, container);
        ::SetWindowPos(member, after, r.left - area.left, r.top - area.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        after = member;
    }
    uint32_t extent = static_cast<uint32_t>(area.bottom - area.top) & 0xFFFF;
    if (next != nullptr) {
        const LONG gap = rectInParent(next).top - area.bottom;
        extent |= (static_cast<uint32_t>(gap > 0 ? gap : 0) & 0x7FFF) << 16;
    }
    state->extent = extent;
    alignFrameWithHeader(group, header);
    // Marks the header as one whose group has been converted.
    createToolkitWindow(0, kHeaderMarkClass, "", WS_CHILD, 0, 0, 0, 0, header, nullptr, toolkitModule(), nullptr);

    const auto* headerState = reinterpret_cast<ImageButtonState*>(::GetWindowLongPtrA(header, GWLP_USERDATA));
    if (hasClass(header, kImageButtonClass) && headerState != nullptr && headerState->expandedFlag != nullptr &&
        *headerState->expandedFlag == 0)
        ::SendMessageA(container, kRolloutToggle, kRolloutCollapse, 0);
    return 1;
}

LRESULT CALLBACK rolloutProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RolloutState* s = stateOf(window);
    if (s == nullptr)
        return defaultWindowProc(window, message, wParam, lParam);
    switch (message) {
    case kRolloutIsExpanded:
        return heightOf(window) == expandedHeight(*s) ? 1 : 0;
    case kRolloutShow:
        onShow(window, *s, wParam != 0);
        return 0;
    case kRolloutToggle:
        onExpandCollapse(window, *s, wParam, lParam != 0);
        return 0;
    case kTimerMessage:
        onTick(window, *s, static_cast<int32_t>(wParam), static_cast<int>(lParam));
        return 0;
    case kMayPan:
        return 1;
    case WM_DESTROY:
        // Closed mid-animation: the parent must not stay disabled.
        if ((s->extent & kRolloutAnimating) != 0) {
            cancelTimer(s->timer);
            if (const HWND parent = ::GetParent(window))
                ::EnableWindow(parent, TRUE);
        }
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        releaseBlock(s);
        return defaultWindowProc(window, message, wParam, lParam);
    default:
        break;
    }
    if (passedToParent(message)) {
        const HWND parent = ::GetParent(window);
        if (parent == nullptr)
            return defaultWindowProc(window, message, wParam, lParam);
        if (message != WM_COMMAND)
            return ::SendMessageA(parent, message, wParam, lParam);
        const Forward outer = g_forward;
        g_forward = {parent, wParam, lParam};
        const LRESULT answer = ::SendMessageA(parent, message, wParam, lParam);
        g_forward = outer;
        return answer;
    }
    return defaultWindowProc(window, message, wParam, lParam);
}

bool isRolloutForward(HWND receiver, WPARAM wParam, LPARAM lParam) noexcept {
    return g_forward.to != nullptr && g_forward.to == receiver && g_forward.wParam == wParam &&
           g_forward.lParam == lParam;
}

}  // namespace sk
