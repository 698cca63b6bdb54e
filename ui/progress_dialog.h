// The thread's modeless progress dialog.
//
// A long operation on a user-interface thread shows this dialog and calls
// progressPump between its steps: the pump handles every pending message of
// the thread, so the application stays responsive while the work runs on
// the same thread, and answers whether the user cancelled. The dialog has a
// status line, a bar for the current item and, when asked, a bar for the
// whole operation. While it is open its owner is disabled; minimising the
// dialog minimises the owner instead (the whole application), and restoring
// the owner brings the dialog back.
//
// What it does not do: run the work on another thread, or open a second
// dialog beside the first (a thread has at most one; opening another closes
// the first).
//
// Threads: each thread has its own dialog in the toolkit's progress slot
// (initUi allocates it); a dialog is opened, pumped and closed on one
// thread. Every function is harmless without a dialog.
//
// Status style: byte answers (1 yes, 0 no) as each function says; nothing
// throws.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>

namespace sk {

// Dialog resources of the toolkit's module, and their controls.
constexpr int32_t kProgressDialogId = 28006;         // status text, item bar, Cancel
constexpr int32_t kProgressOverallDialogId = 28007;  // the same and the overall bar
constexpr int32_t kProgressStatusText = 1026;
constexpr int32_t kProgressItemBar = 1027;
constexpr int32_t kProgressOverallBar = 1028;
constexpr int32_t kProgressCancel = IDCANCEL;

// The dialog flags word, kept as the dialog's user data.
enum ProgressFlags : uint32_t {
    kProgressOwnerDisabled = 0x01,      // the owner was enabled and the dialog disabled it
    kProgressOverallIn1024ths = 0x02,   // the overall bar counts in 1/1024 units
    kProgressOwnerMinimised = 0x04,     // the owner was minimised from the dialog
    kProgressMinimiseWasEnabled = 0x08, // the owner's system-menu items the dialog greyed
    kProgressMaximiseWasEnabled = 0x10,
    kProgressCloseWasEnabled = 0x20,
    kProgressCancelled = 0x40,          // Cancel was pressed
};

// Texts of the dialog, looked up by these keys with these defaults.
constexpr const char* kProgressCancelKey = "Progress.Cancel";
constexpr const char* kProgressCancelDefault = "Cancel";
constexpr const char* kProgressFinishedKey = "Progress.Close";
constexpr const char* kProgressFinishedDefault = "Close";

// Opens the dialog (28007 with the overall bar, else 28006) owned by
// `owner` (may be null) with `caption` (UTF-8) and stores it in the
// thread's slot, closing a dialog the thread had open. With the overall
// bar its range is 0..total when total > 1023, else 0..total * 1024 (the
// bar then counts in 1/1024 units). An enabled owner is disabled until the
// dialog closes. With noCancel the Cancel button is disabled. 0 when the
// toolkit is not started or the dialog cannot be created.
uint8_t openProgress(HWND owner, const char* caption, int32_t total, uint8_t withOverall,
                     uint8_t noCancel) noexcept;

// Handles every pending message of the thread (the dialog's through the
// dialog manager). 1 when the user cancelled, the dialog is gone or there
// is none; else 0.
uint8_t progressPump() noexcept;

// Formats (printf, at most 1023 characters, UTF-8) into the status text.
// Answers the length set, or -1 without a dialog.
int32_t progressText(const char* format, ...) noexcept;
int32_t progressTextV(const char* format, va_list arguments) noexcept;

// One item's progress: the item bar shows itemDone of itemTotal; with the
// overall bar, the item adds round(itemDone / itemTotal * weight) to the
// overall base (weight in items: scaled to 1/1024 units when the bar counts
// so), and a finished item (done = total) makes its end the new base. An
// item of total 0 counts as finished; done is clamped to 0..total and the
// overall position to the bar's range. When the operation is complete (the
// overall bar at its end, or without it the item finished) the Cancel
// button reads the finishing text. 1 when the displayed position (the
// overall one, without it the item's) changed.
uint8_t progressStep(int32_t itemTotal, int32_t itemDone, int32_t itemWeight) noexcept;

// The thread's dialog, or null.
HWND progressWindow() noexcept;

// Pumps and waits for messages until progressPump answers 1, then closes.
void waitProgressClosed() noexcept;

// Undoes the minimise handling, re-enables the owner the dialog disabled,
// destroys the dialog and clears the slot.
void closeProgress() noexcept;

// Testing: the dialog's flags word (0 without a dialog).
uint32_t progressFlagsForTesting() noexcept;

}  // namespace sk
