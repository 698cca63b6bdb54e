/*
 * Runs a dialog whose state is kept in window data: its handle in a thread-local slot, its flags
 * in its user data, and the position where the current item starts in the overall bar's user data.
 * openProgress creates it and disables the owner, progressText and progressStep change what it
 * shows, progressPump dispatches messages and reports a cancel, and closeProgress takes it down.
 * Minimising replaces the owner's window procedure, with two window properties leading back to the
 * old procedure and to the dialog. undoMinimise reverses that both on restore and on close.
 */
#include "ui/progress_dialog.h"

#include "base/error_text.h"
#include "ui/common_controls.h"
#include "ui/dialog_text.h"
#include "ui/toolkit.h"
#include "ui/window_calls.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>

namespace sk {
namespace {

// Window properties of an owner minimised from the dialog: its previous
// window procedure and the dialog to bring back on restore.
constexpr const char* kPreviousProcProperty = "skProgressPreviousProc";
constexpr const char* kDialogProperty = "skProgressDialog";

// Treats a handle whose window is gone as no dialog; the system destroys an owned dialog together
// with its owner, which leaves the slot stale.
HWND slotDialog() noexcept {
    const DWORD slot = progressSlot();
    if (slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    HWND dialog = static_cast<HWND>(::TlsGetValue(slot));
    return dialog != nullptr && ::IsWindow(dialog) ? dialog : nullptr;
}

void setSlotDialog(HWND dialog) noexcept {
    const DWORD slot = progressSlot();
    if (slot != TLS_OUT_OF_INDEXES)
        ::TlsSetValue(slot, dialog);
}

uint32_t flagsOf(HWND dialog) noexcept { return static_cast<uint32_t>(::GetWindowLongPtrA(dialog, GWLP_USERDATA)); }
void setFlags(HWND dialog, uint32_t flags) noexcept {
    ::SetWindowLongPtrA(dialog, GWLP_USERDATA, static_cast<LONG_PTR>(flags));
}

void setBarRange(HWND bar, int32_t upper) noexcept { ::SendMessageA(bar, PBM_SETRANGE32, 0, upper); }
int32_t barUpper(HWND bar) noexcept {
    return static_cast<int32_t>(::SendMessageA(bar, PBM_GETRANGE, /*low=*/FALSE, 0));
}
int32_t barPosition(HWND bar) noexcept { return static_cast<int32_t>(::SendMessageA(bar, PBM_GETPOS, 0, 0)); }

void setControlText(HWND dialog, int id, const char* key, const char* defaultText) noexcept {
    const RefString text = localisedText(key, defaultText);
    setWindowTextUtf8(::GetDlgItem(dialog, id), text.c_str());
}

// ---- minimising the application from the dialog ---------------------------------

struct MenuItemFlag {
    // Pairs a system-menu command with the flag that remembers it was enabled before the dialog
    // greyed it.
    UINT command;
    uint32_t flag;
};
constexpr MenuItemFlag kGreyedItems[] = {{SC_MINIMIZE, kProgressMinimiseWasEnabled},
                                         {SC_MAXIMIZE, kProgressMaximiseWasEnabled},
                                         {SC_CLOSE, kProgressCloseWasEnabled}};

// Uses the call that matches the window's character set. The other one may return a conversion
// handle instead of the address, and the comparison with minimisedOwnerProc in undoMinimise would
// then fail.
LONG_PTR windowProcOf(HWND window) noexcept {
    return ::IsWindowUnicode(window) ? ::GetWindowLongPtrW(window, GWLP_WNDPROC)
                                     : ::GetWindowLongPtrA(window, GWLP_WNDPROC);
}
void setWindowProc(HWND window, LONG_PTR procedure) noexcept {
    if (::IsWindowUnicode(window))
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, procedure);
    else
        ::SetWindowLongPtrA(window, GWLP_WNDPROC, procedure);
}

LRESULT CALLBACK minimisedOwnerProc(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);

// Ungreys the items the dialog greyed and puts the owner's procedure back
// (when nobody replaced it after us: then ours stays and passes through).
void undoMinimise(HWND dialog) noexcept {
    uint32_t flags = flagsOf(dialog);
    if ((flags & kProgressOwnerMinimised) == 0)
        return;
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    if (owner != nullptr) {
        if (HMENU menu = ::GetSystemMenu(owner, FALSE))
            for (const MenuItemFlag& item : kGreyedItems)
                if ((flags & item.flag) != 0)
                    ::EnableMenuItem(menu, item.command, MF_BYCOMMAND | MF_ENABLED);
        ::RemovePropA(owner, kDialogProperty);
        const LONG_PTR previous = reinterpret_cast<LONG_PTR>(::GetPropA(owner, kPreviousProcProperty));
        // If another procedure now sits on top, the property has to stay as well: ours is still
        // called from that chain and reads it to forward messages.
        if (previous != 0 && windowProcOf(owner) == reinterpret_cast<LONG_PTR>(&minimisedOwnerProc)) {
            setWindowProc(owner, previous);
            ::RemovePropA(owner, kPreviousProcProperty);
        }
    }
    flags &= ~(kProgressOwnerMinimised | kProgressMinimiseWasEnabled | kProgressMaximiseWasEnabled |
               kProgressCloseWasEnabled);
    setFlags(dialog, flags);
}

LRESULT CALLBACK minimisedOwnerProc(HWND owner, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto previous = reinterpret_cast<WNDPROC>(::GetPropA(owner, kPreviousProcProperty));
    HWND dialog = static_cast<HWND>(::GetPropA(owner, kDialogProperty));
    // The system uses the low four bits of the command itself, so they are masked off: 0xF122
    // counts as SC_RESTORE (0xF120) too. The owner is disabled again first, because minimiseOwner
    // had enabled it.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE && dialog != nullptr && ::IsWindow(dialog)) {
        ::EnableWindow(owner, FALSE);
        undoMinimise(dialog);
        ::ShowWindow(owner, SW_RESTORE);
        ::ShowWindow(dialog, SW_SHOW);
        ::SetForegroundWindow(dialog);
        // ShowWindow has already restored the owner, so the command is not passed on.
        return 0;
    }
    if (previous == nullptr)
        return defaultWindowProc(owner, message, wParam, lParam);
    return ::IsWindowUnicode(owner) ? ::CallWindowProcW(previous, owner, message, wParam, lParam)
                                    : ::CallWindowProcA(previous, owner, message, wParam, lParam);
}

// The dialog's minimise: grey the owner's minimise, maximise and close
// (noting which were enabled), minimise and re-enable the owner (a disabled
// window cannot be restored by the user), and watch it for the restore.
void minimiseOwner(HWND dialog) noexcept {
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    uint32_t flags = flagsOf(dialog);
    // With the flag already set, a second run would store minimisedOwnerProc as its own previous
    // procedure, and forwarding would recurse without end.
    if (owner == nullptr || (flags & kProgressOwnerMinimised) != 0)
        return;
    if (HMENU menu = ::GetSystemMenu(owner, FALSE)) {
        for (const MenuItemFlag& item : kGreyedItems) {
            const UINT state = ::GetMenuState(menu, item.command, MF_BYCOMMAND);
            // Only items found enabled are noted, so the undo never enables one the application
            // had greyed itself. GetMenuState answers -1 for an item the menu lacks.
            if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0) {
                flags |= item.flag;
                ::EnableMenuItem(menu, item.command, MF_BYCOMMAND | MF_GRAYED);
            }
        }
    }
    flags |= kProgressOwnerMinimised;
    setFlags(dialog, flags);
    ::SetPropA(owner, kDialogProperty, dialog);
    ::SetPropA(owner, kPreviousProcProperty, reinterpret_cast<HANDLE>(windowProcOf(owner)));
    // Both properties are set first, since the procedure looks them up on the first message it
    // receives.
    setWindowProc(owner, reinterpret_cast<LONG_PTR>(&minimisedOwnerProc));
    ::ShowWindow(owner, SW_MINIMIZE);
    ::EnableWindow(owner, TRUE);
}

INT_PTR CALLBACK progressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        centreWindow(dialog, nullptr);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == kProgressCancel) {
            // Escape reaches here too; a disabled Cancel means no cancelling.
            if (::IsWindowEnabled(::GetDlgItem(dialog, kProgressCancel))) {
                // The press is only recorded. The dialog stays up until the working code gets 1
                // from progressPump and closes it; waitProgressClosed relies on the same flag when
                // the button carries the finishing text.
                setFlags(dialog, flagsOf(dialog) | kProgressCancelled);
                ::SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 1);
            }
            return TRUE;
        }
        return FALSE;
    case WM_SYSCOMMAND:
        // Answering TRUE keeps the default handling from minimising the dialog itself.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            minimiseOwner(dialog);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

HWND createDialog(HWND owner, int32_t id) noexcept {
    return createToolkitDialog(toolkitModule(), id, owner, &progressDialogProc, 0);
}

void showFinished(HWND dialog) noexcept {
    setControlText(dialog, kProgressCancel, kProgressFinishedKey, kProgressFinishedDefault);
}

}  // namespace

uint8_t openProgress(HWND owner, const char* caption, int32_t total, uint8_t withOverall,
                     uint8_t noCancel) noexcept {
    if (progressSlot() == TLS_OUT_OF_INDEXES)
        return 0;
    // A dialog left open would keep its owner disabled for good.
    closeProgress();
    initCommonControls(ICC_PROGRESS_CLASS);
    HWND dialog = createDialog(owner, withOverall ? kProgressOverallDialogId : kProgressDialogId);
    if (dialog == nullptr)
        return 0;
    uint32_t flags = 0;
    if (withOverall) {
        HWND bar = ::GetDlgItem(dialog, kProgressOverallBar);
        // Small totals are scaled so that the bar can move within one item: a total of 10 gives a
        // range of 10240, and half an item of weight 1 is 512 steps. A negative total gives an
        // empty range.
        if (total > 1023) {
            setBarRange(bar, total);
        } else {
            setBarRange(bar, (total > 0 ? total : 0) * 1024);
            flags |= kProgressOverallIn1024ths;
        }
        ::SendMessageA(bar, PBM_SETPOS, 0, 0);
        ::SetWindowLongPtrA(bar, GWLP_USERDATA, 0);
    }
    // A starting range only; each progressStep sets the range of its own item.
    setBarRange(::GetDlgItem(dialog, kProgressItemBar), 1);
    // The flag is set only when this call did the disabling, so closeProgress leaves alone an
    // owner that was already disabled.
    if (owner != nullptr && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        flags |= kProgressOwnerDisabled;
    }
    setFlags(dialog, flags);
    setWindowTextUtf8(dialog, caption);
    setControlText(dialog, kProgressCancel, kProgressCancelKey, kProgressCancelDefault);
    if (noCancel)
        ::EnableWindow(::GetDlgItem(dialog, kProgressCancel), FALSE);
    setSlotDialog(dialog);
    ::ShowWindow(dialog, SW_SHOW);
    return 1;
}

uint8_t progressPump() noexcept {
    HWND dialog = slotDialog();
    if (dialog == nullptr)
        return 1;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Any dispatched message may destroy the dialog, so its handle is tested again on each
        // turn and once more after the loop.
        if (::IsWindow(dialog) && ::IsDialogMessageW(dialog, &msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (!::IsWindow(dialog))
        return 1;
    // Nothing clears the cancel flag while the dialog lives, so every later pump answers 1 as
    // well.
    return (flagsOf(dialog) & kProgressCancelled) != 0 ? 1 : 0;
}

int32_t progressTextV(const char* format, va_list arguments) noexcept {
    HWND dialog = slotDialog();
    if (dialog == nullptr)
        return -1;
    char text[1024];
    const int n = format != nullptr ? std::vsnprintf(text, sizeof text, format, arguments) : 0;
    if (n < 0)
        text[0] = '\0';
    setWindowTextUtf8(::GetDlgItem(dialog, kProgressStatusText), text);
    // Measured from the buffer because vsnprintf returns the untruncated length: a text of 2000
    // bytes answers 1023 here.
    return static_cast<int32_t>(::lstrlenA(text));
}

int32_t progressText(const char* format, ...) noexcept {
    va_list arguments;
    va_start(arguments, format);
    const int32_t n = progressTextV(format, arguments);
    va_end(arguments);
    return n;
}

uint8_t progressStep(int32_t itemTotal, int32_t itemDone, int32_t itemWeight) noexcept {
    HWND dialog = slotDialog();
    if (dialog == nullptr)
        return 0;
    // The total is fixed before done is clamped against it, so 0 <= itemDone <= itemTotal holds
    // from here on and a negative total becomes a finished item.
    if (itemTotal < 0)
        itemTotal = 0;
    if (itemDone < 0)
        itemDone = 0;
    if (itemDone > itemTotal)
        itemDone = itemTotal;
    const bool finished = itemDone == itemTotal;
    HWND item = ::GetDlgItem(dialog, kProgressItemBar);
    // Read before the range and position change, since the answer compares against what was shown
    // on entry.
    const int32_t itemBefore = barPosition(item);
    setBarRange(item, itemTotal);
    ::SendMessageA(item, PBM_SETPOS, itemDone, 0);
    HWND overall = ::GetDlgItem(dialog, kProgressOverallBar);
    if (overall == nullptr) {
        if (finished)
            showFinished(dialog);
        return barPosition(item) != itemBefore ? 1 : 0;
    }
    const double fraction = itemTotal > 0 ? static_cast<double>(itemDone) / itemTotal : 1.0;
    const double weight = (flagsOf(dialog) & kProgressOverallIn1024ths) != 0 ? itemWeight * 1024.0 : itemWeight;
    // The base moves only when an item finishes, so repeated steps of one item are measured from
    // the same start and do not add up.
    const int32_t base = static_cast<int32_t>(::GetWindowLongPtrA(overall, GWLP_USERDATA));
    const int32_t upper = barUpper(overall);
    // With total 4 (range 4096) and weight 1, a first item half done gives 512 and finished gives
    // 1024, which becomes the base; the second item half done then gives 1536. The sum stays a
    // double until it is clamped, because a large weight could exceed int32_t.
    double wanted = std::round(fraction * weight) + base;
    if (wanted > upper)
        wanted = upper;
    if (wanted < 0)
        wanted = 0;
    const auto position = static_cast<int32_t>(wanted);
    const int32_t before = barPosition(overall);
    ::SendMessageA(overall, PBM_SETPOS, position, 0);
    // Each call with done equal to total advances the base, so a finished item must be reported
    // once: a second report would count its weight again.
    if (finished)
        ::SetWindowLongPtrA(overall, GWLP_USERDATA, position);
    if (position >= upper)
        showFinished(dialog);
    return position != before ? 1 : 0;
}

HWND progressWindow() noexcept { return slotDialog(); }

void waitProgressClosed() noexcept {
    // The pump has emptied the queue before each wait, so the thread sleeps until a new message
    // comes instead of spinning.
    while (progressPump() == 0)
        ::WaitMessage();
    closeProgress();
}

void closeProgress() noexcept {
    const DWORD slot = progressSlot();
    if (slot == TLS_OUT_OF_INDEXES)
        return;
    HWND dialog = static_cast<HWND>(::TlsGetValue(slot));
    // Cleared before the teardown, so code run by the messages it sends finds no dialog in the
    // slot. This also drops a stale handle.
    setSlotDialog(nullptr);
    if (dialog == nullptr || !::IsWindow(dialog))
        return;
    // Needs the dialog's flags and its link to the owner, so it must run before the dialog is
    // destroyed.
    undoMinimise(dialog);
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    // The owner first, so that the system activates it rather than another
    // application's window when the dialog goes.
    if ((flagsOf(dialog) & kProgressOwnerDisabled) != 0 && owner != nullptr)
        ::EnableWindow(owner, TRUE);
    // Activation is handed over only if the dialog had it; otherwise the user's current window
    // keeps it.
    if (owner != nullptr && ::GetActiveWindow() == dialog)
        ::SetActiveWindow(owner);
    ::DestroyWindow(dialog);
}

uint32_t progressFlagsForTesting() noexcept {
    HWND dialog = slotDialog();
    return dialog != nullptr ? flagsOf(dialog) : 0;
}

}  // namespace sk
