// The progress dialog on a real message loop: its bars, steps and texts,
// its owner handling, minimising the application from it, and a work loop
// cancelled through its button by input from the system.
#include "ui/progress_dialog.h"

#include "ui/dialog_text.h"
#include "ui_harness.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace sk {
namespace {

using namespace sk::testing;

// FALSE asks the bar for its high limit; TRUE would answer the low one.
int32_t upperOf(HWND bar) { return static_cast<int32_t>(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0)); }
int32_t positionOf(HWND bar) { return static_cast<int32_t>(::SendMessageA(bar, PBM_GETPOS, 0, 0)); }
// Looks the control up in whatever dialog is open at the moment of the call, so a handle kept from
// an earlier dialog is never reused. A control the dialog was built without gives null.
HWND control(int id) { return ::GetDlgItem(progressWindow(), id); }
// The button's caption shows whether the dialog still counts the operation as running or as
// finished, which the tests read as a state.
RefString cancelText() { return windowTextUtf8(control(kProgressCancel)); }

// Gives each test a running toolkit and an owner window. Members are destroyed in reverse order,
// so the owner goes before the toolkit run ends, and run_ must stay declared first.
class ProgressTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, so closing must cope with
    // no dialog having been opened.
    void SetUp() override { ASSERT_EQ(run_.result, 0); }
    void TearDown() override {
        // Runs while the owner still exists, because closing may have to enable it again. For
        // tests that closed the dialog themselves this is a second close, which must do nothing.
        closeProgress();
        pump(10);
    }
    ToolkitRun run_;
    ParentWindow parent_;
};

// ---- ranges and steps ---------------------------------------------------------------

struct RangeCase {
    // The total handed to openProgress, the bar's expected high limit, and whether the flag for
    // 1024ths must be set.
    int32_t total;
    int32_t upper;
    bool in1024ths;
};

// A total below 1024 is scaled by 1024 so that a short operation still moves smoothly; from 1024
// on the bar counts the total as it stands.
class OverallRange : public ProgressTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(OverallRange, FollowsTheTotal) {
    const RangeCase c = GetParam();
    ASSERT_EQ(openProgress(parent_.get(), "Copying", c.total, 1, 0), 1);
    EXPECT_EQ(upperOf(control(kProgressOverallBar)), c.upper);
    EXPECT_EQ(positionOf(control(kProgressOverallBar)), 0);
    EXPECT_EQ((progressFlagsForTesting() & kProgressOverallIn1024ths) != 0, c.in1024ths);
}

// 1023 and 1024 lie on either side of the switch: 1023 gives 1023 * 1024 = 1047552, while 1024
// stays 1024. The scaled limits do not fit in 16 bits, so the bar needs its 32-bit range.
INSTANTIATE_TEST_SUITE_P(Totals, OverallRange,
                         ::testing::Values(RangeCase{100, 102400, true}, RangeCase{5000, 5000, false},
                                           RangeCase{1023, 1023 * 1024, true}, RangeCase{1024, 1024, false},
                                           RangeCase{1, 1024, true}));

// The fourth argument decides whether the overall bar is created at all; the other controls and
// the title do not depend on it.
TEST_F(ProgressTest, WithoutOverallBarTheDialogHasNone) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 100, 0, 0), 1);
    EXPECT_EQ(control(kProgressOverallBar), nullptr);
    EXPECT_NE(control(kProgressItemBar), nullptr);
    EXPECT_NE(control(kProgressStatusText), nullptr);
    EXPECT_EQ(windowTextUtf8(progressWindow()), RefString("Copying"));
}

// The total of 100 is scaled, so the bar runs to 102400 and a weight of 50 is worth 50 * 1024 =
// 51200 positions.
TEST_F(ProgressTest, AFinishedItemInThousandthsMovesTheBarByItsWeightAndBecomesTheBase) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 100, 1, 0), 1);
    HWND overall = control(kProgressOverallBar);
    EXPECT_EQ(progressStep(10, 10, 50), 1);
    EXPECT_EQ(positionOf(overall), 51200);
    // The bar's user data holds the base: the sum of the finished items, from which the share of
    // the current item is counted.
    EXPECT_EQ(::GetWindowLongPtrA(overall, GWLP_USERDATA), 51200);
    // Half of the next item counts from the new base.
    EXPECT_EQ(progressStep(10, 5, 50), 1);
    // 5 of 10 at weight 50 adds 51200 * 5 / 10 = 25600 to the base, which makes 76800.
    EXPECT_EQ(positionOf(overall), 51200 + 25600);
    EXPECT_EQ(::GetWindowLongPtrA(overall, GWLP_USERDATA), 51200) << "an unfinished item leaves the base";
    // The answer tells whether a bar moved. Repeating a step must neither report a change nor add
    // the item's share a second time.
    EXPECT_EQ(progressStep(10, 5, 50), 0) << "nothing moved";
    EXPECT_EQ(cancelText(), RefString(kProgressCancelDefault));
    EXPECT_EQ(progressStep(10, 10, 50), 1);
    // The same item now counts in full from the old base: 51200 + 51200 = 102400, the bar's end.
    // Had the half step moved the base, this would overshoot.
    EXPECT_EQ(positionOf(overall), 102400);
    EXPECT_EQ(cancelText(), RefString(kProgressFinishedDefault)) << "the whole operation is done";
}

// One step's arguments and the position the overall bar must reach from an empty start.
struct StepCase {
    int32_t total, done, weight;
    int32_t position;
};

class OverallSteps : public ProgressTest, public ::testing::WithParamInterface<StepCase> {};

// Overall total 5000 counts in items: the weight is not scaled.
TEST_P(OverallSteps, RoundToTheNearestPosition) {
    const StepCase c = GetParam();
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 5000, 1, 0), 1);
    // The answer is not checked, since a case such as -3 done need not move anything.
    progressStep(c.total, c.done, c.weight);
    EXPECT_EQ(positionOf(control(kProgressOverallBar)), c.position);
    // The item bar shows the done count clamped to 0..total, with no weight in it. The empty item
    // therefore leaves it at 0 although the overall bar advances by the full 40.
    EXPECT_EQ(positionOf(control(kProgressItemBar)), c.done < 0 ? 0 : (c.done > c.total ? c.total : c.done));
}

// The share is weight * done / total, rounded with halves going up: 10 * 1 / 3 = 3.33 gives 3, 10
// * 2 / 3 = 6.67 gives 7, and 9 * 2 / 4 = 4.5 gives 5.
INSTANTIATE_TEST_SUITE_P(Cases, OverallSteps,
                         ::testing::Values(StepCase{3, 1, 10, 3}, StepCase{3, 2, 10, 7}, StepCase{4, 2, 9, 5},
                                           StepCase{10, 12, 100, 100},   // done past total counts as finished
                                           StepCase{10, -3, 100, 0},     // and below zero as nothing
                                           StepCase{0, 0, 40, 40},       // an empty item is finished
                                           StepCase{1, 1, 9000, 5000})); // never past the bar's end

// With no overall bar, a full item bar is what turns the button's caption to finished; 3 of 10
// leaves it at cancel.
TEST_F(ProgressTest, WithoutOverallBarTheItemDecides) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 0, 0, 0), 1);
    EXPECT_EQ(progressStep(10, 3, 1), 1);
    EXPECT_EQ(upperOf(control(kProgressItemBar)), 10);
    EXPECT_EQ(positionOf(control(kProgressItemBar)), 3);
    EXPECT_EQ(progressStep(10, 3, 1), 0);
    EXPECT_EQ(cancelText(), RefString(kProgressCancelDefault));
    EXPECT_EQ(progressStep(10, 10, 1), 1);
    EXPECT_EQ(cancelText(), RefString(kProgressFinishedDefault));
}

TEST_F(ProgressTest, TheStatusTextIsFormattedAndKeepsEveryCharacter) {
    // Keeps the earlier setting so that it can be put back at the end; other tests in the same
    // process would otherwise run with this one.
    const int32_t previous = setWideCallsForTesting(1);
    // The last literal is split before the e because a hex escape takes every hex digit after it,
    // and \x9Fe would be read as one number.
    ASSERT_EQ(openProgress(parent_.get(), "Kopieren \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F" "e", 3, 1, 0), 1);
    // The answer counts UTF-8 bytes, not characters: 15 for the text up to the file name, 3 for
    // each of the two ideographs and 4 for the ending make 25, where the window shows 21
    // characters.
    EXPECT_EQ(progressText("Datei %d von %d: \xE8\xA8\x88\xE7\xAE\x97.txt", 2, 3), 25);
    wchar_t text[64] = {};
    ::GetWindowTextW(control(kProgressStatusText), text, 64);
    EXPECT_STREQ(text, L"Datei 2 von 3: \u8A08\u7B97.txt");
    ::GetWindowTextW(progressWindow(), text, 64);
    EXPECT_STREQ(text, L"Kopieren \u2013 Gr\u00F6\u00DFe");
    // Closes before the setting changes back, so the dialog lives its whole life under one
    // setting.
    closeProgress();
    setWideCallsForTesting(previous);
}

// ---- the slot and the owner ---------------------------------------------------------

TEST_F(ProgressTest, TheOwnerIsDisabledWhileOpenAndEnabledAfter) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 0), 1);
    EXPECT_FALSE(::IsWindowEnabled(parent_.get()));
    // The flag records that the dialog itself disabled the owner, which is what entitles closing
    // to enable it again.
    EXPECT_NE(progressFlagsForTesting() & kProgressOwnerDisabled, 0u);
    EXPECT_EQ(::GetWindow(progressWindow(), GW_OWNER), parent_.get());
    closeProgress();
    EXPECT_TRUE(::IsWindowEnabled(parent_.get()));
    EXPECT_EQ(progressWindow(), nullptr);
}

// An owner that was already disabled, by another modal window for instance, must not be enabled by
// this dialog; the clear flag is how closing knows.
TEST_F(ProgressTest, AnOwnerDisabledBeforeStaysDisabled) {
    ::EnableWindow(parent_.get(), FALSE);
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 0), 1);
    EXPECT_EQ(progressFlagsForTesting() & kProgressOwnerDisabled, 0u);
    closeProgress();
    EXPECT_FALSE(::IsWindowEnabled(parent_.get()));
    ::EnableWindow(parent_.get(), TRUE);
}

// Opening closes the dialog already in the slot. If the second one took the owner's disabled state
// for one that existed beforehand, its closing would leave the owner disabled for good, which the
// last check would show.
TEST_F(ProgressTest, ASecondDialogReplacesTheFirstAndTheOwnerComesBack) {
    ASSERT_EQ(openProgress(parent_.get(), "First", 10, 0, 0), 1);
    HWND first = progressWindow();
    ASSERT_EQ(openProgress(parent_.get(), "Second", 10, 1, 0), 1);
    EXPECT_NE(progressWindow(), first);
    EXPECT_FALSE(::IsWindow(first));
    EXPECT_EQ(windowTextUtf8(progressWindow()), RefString("Second"));
    closeProgress();
    EXPECT_TRUE(::IsWindowEnabled(parent_.get()));
}

// Runs on a second thread and writes what that thread sees into the caller's variable, which must
// outlive it.
DWORD WINAPI readSlotOnThread(void* out) {
    *static_cast<HWND*>(out) = progressWindow();
    return 0;
}

TEST_F(ProgressTest, EachThreadHasItsOwnSlot) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 0), 1);
    // Starts as a value that is not null, so a thread that never ran cannot pass the check. The
    // endless wait below keeps this local alive until the thread has written to it.
    HWND seen = reinterpret_cast<HWND>(1);
    HANDLE other = ::CreateThread(nullptr, 0, &readSlotOnThread, &seen, 0, nullptr);
    ::WaitForSingleObject(other, INFINITE);
    ::CloseHandle(other);
    EXPECT_EQ(seen, nullptr);
    EXPECT_NE(progressWindow(), nullptr);
}

// Uses no fixture, so the toolkit is not running. Each call must still answer: the pump says
// cancelled so that a work loop ends, a step reports no movement, and a text gives -1.
TEST(ProgressWithoutToolkit, OpensNothingAndPumpsAsCancelled) {
    EXPECT_EQ(openProgress(nullptr, "Copying", 10, 0, 0), 0);
    EXPECT_EQ(progressPump(), 1);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(progressStep(10, 5, 1), 0);
    EXPECT_EQ(progressText("%d", 1), -1);
    closeProgress();
}

// ---- cancelling ---------------------------------------------------------------------

// The work loop of a long operation: a step, then the pump. The click is
// the system's input, which only the loop's pumping delivers.
TEST_F(ProgressTest, AWorkLoopIsCancelledThroughTheButton) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 1000, 1, 0), 1);
    HWND cancel = control(kProgressCancel);
    // Gives the dialog time to appear, since a click on a window not yet on the screen would go
    // elsewhere.
    pump(50);
    int steps = 0;
    bool cancelled = false;
    // The limit ends the loop if no click ever arrives. The counter is raised once more after the
    // pass that sees the cancel, before the condition is tested.
    for (; steps < 1000 && !cancelled; ++steps) {
        progressStep(1, 1, 1);
        // Again every 100 steps: under load the X server may map the
        // dialog after the first click arrives.
        if (steps % 100 == 3) {
            ::SetCursorPos(centreOf(cancel).x, centreOf(cancel).y);
            // Sends a move as real input after the pointer is placed, ahead of the press and
            // release.
            sendMouse(MOUSEEVENTF_MOVE);
            sendMouse(MOUSEEVENTF_LEFTDOWN);
            sendMouse(MOUSEEVENTF_LEFTUP);
        }
        // The pump both delivers the click to the button and answers 1 once the dialog has been
        // cancelled.
        cancelled = progressPump() == 1;
        ::Sleep(5);
    }
    EXPECT_TRUE(cancelled);
    EXPECT_LT(steps, 1000);
    // The first click is sent in the pass where steps is 3, so the earliest proper end leaves
    // steps at 4. A cancel in an earlier pass would leave 3 or less.
    EXPECT_GT(steps, 3) << "nothing cancels before the click";
    EXPECT_NE(progressFlagsForTesting() & kProgressCancelled, 0u);
    EXPECT_TRUE(::IsWindow(progressWindow())) << "cancelling leaves closing to the work";
    EXPECT_EQ(progressPump(), 1) << "the cancel is kept for later pumps";
}

// The last argument of 1 forbids cancelling. The command is sent straight to the dialog, as Escape
// would do it, so the refusal must lie in the dialog and not only in the disabled button.
TEST_F(ProgressTest, WithoutCancelTheButtonIsDisabledAndEscapeDoesNothing) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 1), 1);
    EXPECT_FALSE(::IsWindowEnabled(control(kProgressCancel)));
    ::SendMessageA(progressWindow(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(progressPump(), 0);
}

// The cancel is posted, not sent, so it stays in the queue until the wait runs its own message
// loop; sending it would cancel the dialog before the wait began.
TEST_F(ProgressTest, WaitingEndsWithTheCancelAndCloses) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 0), 1);
    ::PostMessageA(progressWindow(), WM_COMMAND, IDCANCEL, 0);
    waitProgressClosed();
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(parent_.get()));
}

// The window goes without closeProgress being called. The pump must then answer as cancelled, or a
// work loop would run on with no dialog to stop it.
TEST_F(ProgressTest, ADestroyedDialogPumpsAsCancelled) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 0), 1);
    ::DestroyWindow(progressWindow());
    EXPECT_EQ(progressPump(), 1);
}

// ---- minimising the application -------------------------------------------------------

LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ProgressTest, MinimisingTheDialogMinimisesTheOwnerUntilItIsRestored) {
    WNDCLASSA c{};
    c.lpfnWndProc = &ownerProc;
    c.hInstance = ::GetModuleHandleA(nullptr);
    c.lpszClassName = "skProgressOwner";
    ::RegisterClassA(&c);
    // This style brings a system menu with the minimise and close items, whose states the test
    // follows.
    HWND owner = ::CreateWindowExA(0, c.lpszClassName, "Application", WS_OVERLAPPEDWINDOW, ParentWindow::kLeft,
                                   ParentWindow::kTop, 300, 200, nullptr, nullptr, c.hInstance, nullptr);
    ASSERT_NE(owner, nullptr);
    ::ShowWindow(owner, SW_SHOWNOACTIVATE);
    // Read before the dialog opens, as the value to compare with when the owner's window procedure
    // is replaced and later put back.
    const LONG_PTR ownProc = ::GetWindowLongPtrA(owner, GWLP_WNDPROC);
    // FALSE gives the window's own copy of the system menu, so the same handle shows later changes
    // to its items.
    HMENU system = ::GetSystemMenu(owner, FALSE);
    ASSERT_NE(system, nullptr);

    ASSERT_EQ(openProgress(owner, "Copying", 10, 0, 0), 1);
    HWND dialog = progressWindow();
    ::SendMessageA(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pump(20);
    EXPECT_TRUE(::IsIconic(owner));
    EXPECT_TRUE(::IsWindowEnabled(owner)) << "the user must be able to restore it";
    const uint32_t flags = progressFlagsForTesting();
    // Both items were enabled before, and the flags remember it, so that restoring enables only
    // what minimising had greyed.
    EXPECT_EQ(flags & (kProgressOwnerMinimised | kProgressMinimiseWasEnabled | kProgressCloseWasEnabled),
              uint32_t{kProgressOwnerMinimised | kProgressMinimiseWasEnabled | kProgressCloseWasEnabled});
    for (UINT item : {SC_MINIMIZE, SC_CLOSE})
        EXPECT_NE(::GetMenuState(system, item, MF_BYCOMMAND) & MF_GRAYED, 0u) << item;
    // The owner's procedure is exchanged only while it is minimised; after the restore below the
    // old one must be in place again.
    EXPECT_NE(::GetWindowLongPtrA(owner, GWLP_WNDPROC), ownProc);
    EXPECT_FALSE(::IsIconic(dialog)) << "the dialog itself is not minimised";

    ::SendMessageA(owner, WM_SYSCOMMAND, SC_RESTORE, 0);
    pump(20);
    EXPECT_FALSE(::IsIconic(owner));
    // Restoring undoes the minimising but not the modality: the owner stays disabled until
    // closeProgress.
    EXPECT_FALSE(::IsWindowEnabled(owner)) << "disabled again while the dialog is open";
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_EQ(::GetWindowLongPtrA(owner, GWLP_WNDPROC), ownProc);
    for (UINT item : {SC_MINIMIZE, SC_CLOSE})
        EXPECT_EQ(::GetMenuState(system, item, MF_BYCOMMAND) & MF_GRAYED, 0u) << item;
    EXPECT_EQ(progressFlagsForTesting() & kProgressOwnerMinimised, 0u);

    closeProgress();
    EXPECT_TRUE(::IsWindowEnabled(owner));
    ::DestroyWindow(owner);
    ::UnregisterClassA(c.lpszClassName, c.hInstance);
}

TEST_F(ProgressTest, ClosingWhileMinimisedPutsTheOwnerBack) {
    ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, 0, 0), 1);
    const LONG_PTR ownProc = ::GetWindowLongPtrA(parent_.get(), GWLP_WNDPROC);
    ::SendMessageA(progressWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // No pump comes between, so the exchange has to happen while the minimise command is being
    // handled.
    EXPECT_NE(::GetWindowLongPtrA(parent_.get(), GWLP_WNDPROC), ownProc);
    closeProgress();
    // A procedure left in place would go on handling the owner's messages after its dialog is
    // gone.
    EXPECT_EQ(::GetWindowLongPtrA(parent_.get(), GWLP_WNDPROC), ownProc);
    EXPECT_TRUE(::IsWindowEnabled(parent_.get()));
    ::ShowWindow(parent_.get(), SW_RESTORE);
    pump(20);
}

// ---- layout ---------------------------------------------------------------------------

// Every text the dialog shows fits its control: measured in the control's
// own font, with the room a push button keeps around its text.
TEST_F(ProgressTest, TheButtonTextsFitTheButtonInBothDialogs) {
    // Covers both layouts, without and with the overall bar.
    for (uint8_t overall : {0, 1}) {
        ASSERT_EQ(openProgress(parent_.get(), "Copying", 10, overall, 0), 1);
        HWND button = control(kProgressCancel);
        RECT client{};
        ::GetClientRect(button, &client);
        ScopedWindowDc dc(button);
        // Declared after the device context, so the old font is selected back before the context
        // is released.
        ScopedSelection font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(button, WM_GETFONT, 0, 0)));
        for (const char* text : {kProgressCancelDefault, kProgressFinishedDefault}) {
            const SIZE extent = textExtentUtf8(dc.get(), text, -1);
            // A client area starts at 0, so right and bottom are its size. The margins come to 4
            // pixels on each side and 2 above and below.
            EXPECT_LE(extent.cx + 8, client.right) << text;
            EXPECT_LE(extent.cy + 4, client.bottom) << text;
        }
        RECT dialog{};
        ::GetClientRect(progressWindow(), &dialog);
        for (int id : {kProgressStatusText, kProgressItemBar, kProgressOverallBar, kProgressCancel}) {
            HWND child = control(id);
            // The overall bar is missing in the first round, which is no layout fault.
            if (child == nullptr)
                continue;
            RECT r{};
            ::GetWindowRect(child, &r);
            ::MapWindowPoints(nullptr, progressWindow(), reinterpret_cast<POINT*>(&r), 2);
            // The rectangle is in the dialog's client coordinates by now, mapped from the screen
            // as two points.
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, dialog.right) << id;
            EXPECT_LE(r.bottom, dialog.bottom) << id;
        }
        // Two lines of status fit the status control.
        HWND status = control(kProgressStatusText);
        RECT statusArea{};
        ::GetClientRect(status, &statusArea);
        ScopedWindowDc statusDc(status);
        ScopedSelection statusFont(statusDc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(status, WM_GETFONT, 0, 0)));
        // The string holds a line break, so its height covers both lines.
        EXPECT_LE(textExtentUtf8(statusDc.get(), "Ag\nAg", -1, 0).cy, statusArea.bottom);
        closeProgress();
    }
}

}  // namespace
}  // namespace sk
