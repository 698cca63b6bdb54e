// The assertion dialog and the boxes, answered through the window system:
// what each shows, what each answer does, one dialog at a time.
#include "diagnostics/assertion.h"

#include "diagnostics/diagnostic_log.h"
#include "diagnostics/fault_witness.h"
#include "diagnostics/log_folder.h"
#include "support/dialog_answerer.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace sk {
namespace {

// As a signed int the code is negative, which is the form in which ExitedWithCode compares a
// process's exit code.
constexpr int kAccessViolation = static_cast<int>(0xC0000005);

TEST(Assertion, IgnoreReturnsFalseAfterShowingTheFileLineMessageAndThreeButtons) {
    testing::LogFolder folder;
    // Starts as true so that the final check can pass only if the call itself returned false.
    bool result = true;
    {
        // The answerer has to exist before the assertion, because assertionFailed does not return
        // until its dialog is answered.
        testing::DialogAnswerer answerer(IDIGNORE);
        result = assertionFailed(false, "widget.cpp", 42, "unused", "count %d", 7);
        ASSERT_TRUE(answerer.finished());
        EXPECT_TRUE(answerer.answered);
        // Each digit is the Windows id of one button: 3 is IDABORT, 4 is IDRETRY and 5 is
        // IDIGNORE.
        EXPECT_EQ(answerer.buttons, "345");
        EXPECT_NE(answerer.text.find("widget.cpp"), std::string::npos) << answerer.text;
        EXPECT_NE(answerer.text.find("42"), std::string::npos);
        EXPECT_NE(answerer.text.find("count 7"), std::string::npos);
        EXPECT_NE(answerer.text.find("Ignore:"), std::string::npos);
    }
    EXPECT_FALSE(result);
    // The open flag must be clear again once the dialog closes, otherwise later assertions would
    // be answered without a dialog.
    EXPECT_EQ(folder.record().flags & kLogAssertionOpen, 0);
    const std::string log = folder.text();
    EXPECT_NE(log.find("Assertion failed: widget.cpp(42): count 7"), std::string::npos) << log;
    EXPECT_NE(log.find("---- stack trace ----"), std::string::npos);
    // The test's own name can reach the log only through the stack trace, so this shows that the
    // trace covers the caller and has symbols.
    EXPECT_NE(log.find("IgnoreReturnsFalseAfterShowingTheFileLineMessageAndThreeButtons"), std::string::npos) << log;
}

// A null file must be accepted, and with a null format the fourth argument is shown as the
// message. In the first test, where a format was given, that argument was "unused".
TEST(Assertion, AFatalAssertionOffersOnlyOkAndTheTextWhenNoFormat) {
    testing::LogFolder folder;
    testing::DialogAnswerer answerer(IDOK);
    EXPECT_FALSE(assertionFailed(true, nullptr, 3, "plain text", nullptr));
    ASSERT_TRUE(answerer.finished());
    // The single button is IDOK, whose id is 1; a fatal assertion has no choice to ignore it.
    EXPECT_EQ(answerer.buttons, "1");
    EXPECT_NE(answerer.text.find("plain text"), std::string::npos) << answerer.text;
    EXPECT_EQ(answerer.text.find("Ignore:"), std::string::npos);
}

TEST(Assertion, ASecondAssertionWhileADialogIsOpenAnswersAtOnce) {
    testing::LogFolder folder;
    bool second = true;
    bool secondReturned = false;
    // The callback runs while the first dialog is still up, so the assertion raised on the other
    // thread is certain to overlap it. A second dialog would have nobody to answer it and would
    // show as a timeout here.
    testing::DialogAnswerer answerer(IDIGNORE, [&](HWND) {
        testing::TestThread other([&] {
            second = assertionFailed(false, "other.cpp", 1, "second", nullptr);
            secondReturned = true;
        });
        EXPECT_TRUE(other.finishedWithin(testing::kHangLimitMs));
    });
    EXPECT_FALSE(assertionFailed(false, "first.cpp", 1, "first", nullptr));
    ASSERT_TRUE(answerer.finished());
    EXPECT_TRUE(secondReturned);
    EXPECT_FALSE(second);
    // The overlapping assertion leaves no line in the log either.
    EXPECT_EQ(folder.text().find("other.cpp"), std::string::npos);
}

TEST(Assertion, IgnoreRestoresThePlacementOfTheOwnerWindow) {
    testing::LogFolder folder;
    const HWND window = ::CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 120, 300, 200,
                                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The window is moved to (400, 420) while the dialog is open. Ignore must put it back at (100,
    // 120), where it stood when the assertion began.
    testing::DialogAnswerer answerer(IDIGNORE, [&](HWND) {
        ::SetWindowPos(window, nullptr, 400, 420, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    assertionFailed(false, "placed.cpp", 5, "moved", nullptr);
    ASSERT_TRUE(answerer.finished());
    // The dialog has to be owned by this window, since the owner is the one whose placement is
    // restored.
    EXPECT_EQ(answerer.owner, window);
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    ::DestroyWindow(window);
}

// The parameter is the id of the button that answers the dialog.
class AssertionAnswerDeathTest : public ::testing::TestWithParam<int> {};

TEST_P(AssertionAnswerDeathTest, AbortAndRetryFault) {
    // The statement runs in a child process, which the fault ends. The log folder, the fault
    // witness and the answerer are therefore created inside it, and the witness's line on stderr
    // is what the pattern matches.
    EXPECT_EXIT(
        {
            testing::LogFolder folder;
            testing::witnessFaults();
            testing::DialogAnswerer answerer(GetParam());
            assertionFailed(false, "stop.cpp", 9, "stop", nullptr);
        },
        ::testing::ExitedWithCode(kAccessViolation), "fault C0000005");
}
INSTANTIATE_TEST_SUITE_P(Answers, AssertionAnswerDeathTest, ::testing::Values(IDABORT, IDRETRY));

TEST(Boxes, AWarningShowsTheThreeTextsLogsThemAndGoesOn) {
    testing::LogFolder folder;
    testing::DialogAnswerer answerer(IDOK);
    // On a thread of its own: the trace and dump are written once per thread.
    testing::TestThread([] { warningBox("disk nearly full", "saving", "3 MB left"); });
    ASSERT_TRUE(answerer.finished());
    EXPECT_EQ(answerer.caption, kWarningCaption);
    EXPECT_EQ(answerer.buttons, "1");
    // The dialog separates the three texts with line breaks, whereas the log line below joins them
    // with spaces.
    EXPECT_EQ(answerer.text, "disk nearly full\nsaving\n3 MB left");
    const std::string log = folder.text();
    EXPECT_NE(log.find("Warning: disk nearly full saving 3 MB left"), std::string::npos) << log;
    EXPECT_NE(log.find("Fault 0xC0000005"), std::string::npos) << "the box writes a trace and dump";
    deliverAttachments();
}

TEST(Boxes, YesToAFatalErrorGoesOn) {
    testing::LogFolder folder;
    testing::DialogAnswerer answerer(IDYES);
    // The second text is null, which the box must accept.
    fatalErrorBox("broken", nullptr, "go on?");
    ASSERT_TRUE(answerer.finished());
    EXPECT_EQ(answerer.caption, kFatalErrorCaption);
    // 6 is IDYES and 7 is IDNO.
    EXPECT_EQ(answerer.buttons, "67");
    deliverAttachments();
}

TEST(BoxesDeathTest, NoToAFatalErrorEndsTheProcessWithMinusOne) {
    // The No answer ends the process, so the box is shown in a child process and its exit code is
    // checked from here.
    EXPECT_EXIT(
        {
            testing::LogFolder folder;
            testing::DialogAnswerer answerer(IDNO);
            fatalErrorBox("broken", "here", "stop?");
        },
        ::testing::ExitedWithCode(-1), "");
}

}  // namespace
}  // namespace sk
