/*
 * Shows message boxes through the wide or the 8-bit call, and minimises this process's topmost
 * windows by running a callback over the top-level windows. A Search on the stack carries the
 * process id and the placement buffer into the callback and the last window minimised back out.
 * The crash report preparation runs the same search without a buffer.
 */
#include "ui/message_boxes.h"

#include "diagnostics/crash_handler.h"
#include "ui/dialog_text.h"
#include "ui/window_calls.h"

namespace sk {
namespace {

static_assert(sizeof(WINDOWPLACEMENT) == 44, "the placement record callers receive is 44 bytes");

struct Search {
    DWORD process;
    WINDOWPLACEMENT* placement;
    HWND last;
};

BOOL CALLBACK minimiseIfTopmost(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process != search.process)
        return TRUE;
    const LONG style = ::GetWindowLongA(window, GWL_STYLE);
    const LONG exStyle = ::GetWindowLongA(window, GWL_EXSTYLE);
    // A hidden window would be shown (as an icon) by minimising it.
    if ((style & (WS_CHILD | WS_DISABLED)) != 0 || (style & WS_VISIBLE) == 0)
        return TRUE;
    if ((exStyle & WS_EX_TOPMOST) == 0 || (exStyle & WS_EX_TOOLWINDOW) != 0)
        return TRUE;
    ::ShowWindow(window, SW_MINIMIZE);
    ::ShowCursor(TRUE);
    // Each match overwrites the buffer, so at the end it describes the same window as `last`; with
    // no match it stays untouched. The length must be set before the call, which checks it.
    if (search.placement != nullptr) {
        search.placement->length = sizeof(WINDOWPLACEMENT);
        ::GetWindowPlacement(window, search.placement);
    }
    search.last = window;
    return TRUE;
}

void prepareReportBox() noexcept { minimiseTopmostWindow(nullptr); }

}  // namespace

int32_t messageBox(HWND owner, const char* text, const char* caption, uint32_t style) noexcept {
    if (toolkitUsesWideCalls())
        return ::MessageBoxW(owner, WideUtf8(text).get(), WideUtf8(caption).get(), style);
    return ::MessageBoxA(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", style);
}

HWND minimiseTopmostWindow(WINDOWPLACEMENT* placement) noexcept {
    Search search{::GetCurrentProcessId(), placement, nullptr};
    ::EnumWindows(&minimiseIfTopmost, reinterpret_cast<LPARAM>(&search));
    return search.last;
}

void installReportBoxPreparation() noexcept { setReportBoxPreparation(&prepareReportBox); }
void removeReportBoxPreparation() noexcept {
    // Clears the hook only while it still holds our function, so a preparation installed later by
    // someone else survives.
    if (reportBoxPreparation() == &prepareReportBox)
        setReportBoxPreparation(nullptr);
}

}  // namespace sk
