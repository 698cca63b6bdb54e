// Notice windows, message boxes with UTF-8 texts, and minimising the
// process's topmost windows, for real under Xvfb.
#include "ui/message_boxes.h"
#include "ui/notice_window.h"

#include "diagnostics/crash_handler.h"
#include "ui/dialog_text.h"
#include "ui_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

// ---- notice sizes -----------------------------------------------------------------

struct SizeCase {
    // The inputs: the text's measured extent in pixels, and one resolution that serves both axes.
    int32_t textWidth, textHeight, dpi;
    bool withButton;
    // The expected results: the notice's client area, then the size of the text control within it.
    LONG clientWidth, clientHeight, width, height;
};

class NoticeSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(NoticeSizes, FollowTheRules) {
    const SizeCase c = GetParam();
    // The size drawn in the control's font is left out here, so only the measured extent, the
    // resolution and the button decide the result.
    const NoticeLayout layout = noticeLayout(c.textWidth, c.textHeight, c.dpi, c.dpi, c.withButton);
    EXPECT_EQ(layout.client.cx, c.clientWidth);
    EXPECT_EQ(layout.client.cy, c.clientHeight);
    EXPECT_EQ(layout.text.cx, c.width);
    EXPECT_EQ(layout.text.cy, c.height);
}

// The heights with a button at 96 fit the taller of text and button plus 59: 25 + 59 = 84 for one
// line, 48 + 59 = 107 for four. Without a button it is the text plus 24, so 12 + 24 = 36.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeSizes,
    ::testing::Values(SizeCase{200, 16, 96, false, 190, 36, 158, 12},  // MulDiv(210, 72, 96) = 158, plus 32
                      SizeCase{200, 16, 96, true, 190, 84, 158, 12},   // the button's 25 rows decide
                      SizeCase{50, 16, 96, true, 122, 84, 45, 12},     // the button's 90 columns decide
                      SizeCase{200, 64, 96, true, 190, 107, 158, 48},  // four lines are taller than the button
                      SizeCase{200, 16, 120, false, 166, 40, 126, 10},  // margins of 40 and 30 at 120
                      SizeCase{50, 16, 144, true, 183, 127, 30, 8},     // a 135 x 38 button, its margins grown
                      SizeCase{0, 16, 96, false, 40, 36, 8, 12}));  // 7.5 rounds up

TEST(NoticeSize, ATextWiderInTheControlsFontWidensTheControl) {
    // The last argument is the text's size in the control's font. Each axis takes the larger
    // value: 220 over 218 across, 13 over MulDiv(16, 72, 96) = 12 down. The client width follows
    // the widened control, 220 + 32 = 252.
    const NoticeLayout wide = noticeLayout(280, 16, 96, 96, false, {220, 13});
    EXPECT_EQ(wide.text.cx, 220) << "MulDiv(290, 72, 96) = 218 would cut it";
    EXPECT_EQ(wide.client.cx, 252);
    EXPECT_EQ(wide.text.cy, 13);
    // Here both drawn sizes are below the computed ones, 150 under 158 and 11 under 12, so the
    // result equals the first case of the table.
    const NoticeLayout narrow = noticeLayout(200, 16, 96, 96, false, {150, 11});
    EXPECT_EQ(narrow.client.cx, 190) << "a text that fits changes nothing";
    EXPECT_EQ(narrow.text.cy, 12);
}

// ---- notices ----------------------------------------------------------------------

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(run_.result, 0); }
    void TearDown() override {
        // Some tests close their notice themselves, so a remembered handle may be dead by now;
        // IsWindow skips those, and a null handle from a failed creation too.
        for (HWND notice : made_)
            if (::IsWindow(notice))
                ::DestroyWindow(notice);
        pump(10);
    }
    HWND show(const char* text, bool withButton) {
        HWND notice = showNotice(parent_.get(), text, "Notice", withButton);
        // Remembered before the caller checks it, so that a test leaving early at an ASSERT still
        // has its notice destroyed in TearDown.
        made_.push_back(notice);
        return notice;
    }
    // What the notice measured, measured again the same way.
    static SIZE measured(HWND notice, const char* text) {
        // No font is selected into this context, unlike in drawn(): the two helpers supply the two
        // different extents that noticeLayout takes.
        ScopedWindowDc dc(notice);
        TEXTMETRICA m{};
        ::GetTextMetricsA(dc.get(), &m);
        LONG widest = 0, lines = 0;
        std::string all(text);
        size_t start = 0;
        // Runs at least once, so an empty text counts as one line, and a text ending in a line
        // break has an empty last line. "Two lines\nof notice" gives two lines and the width of
        // the wider one.
        for (;;) {
            const size_t end = all.find('\n', start);
            const std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            SIZE s{};
            ::GetTextExtentPoint32A(dc.get(), line.c_str(), static_cast<int>(line.size()), &s);
            widest = std::max(widest, s.cx);
            ++lines;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // In these metrics tmAscent already holds the internal leading, so a row here is higher
        // than tmHeight by that amount. The sum has to stay the same as the notice's own, or the
        // expected client heights no longer match.
        return {widest, lines * (m.tmAscent + m.tmDescent + m.tmInternalLeading + m.tmExternalLeading)};
    }
    // The text in the text control's font.
    static SIZE drawn(const char* text) {
        ScopedWindowDc dc(nullptr);
        // Declared after the context and therefore destroyed before it, while the context still
        // exists.
        ScopedSelection font(dc.get(), ::GetStockObject(DEFAULT_GUI_FONT));
        return textExtentUtf8(dc.get(), text, -1, DT_NOPREFIX);
    }
    static RECT childRect(HWND notice, int id) {
        // Read in screen coordinates, then mapped to the notice's client area; the rectangle is
        // passed as its two corner points, hence the count of 2.
        RECT r{};
        ::GetWindowRect(::GetDlgItem(notice, id), &r);
        ::MapWindowPoints(nullptr, notice, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // Declared first, so the toolkit is up before the parent window is made and outlives it at the
    // end.
    ToolkitRun run_;
    ParentWindow parent_;
    std::vector<HWND> made_;
};

TEST_F(NoticeTest, ScreenIsAt96PixelsPerInch) {
    ScopedWindowDc screen(nullptr);
    // The tests below pass a fixed 96 to noticeLayout and compare the result with real windows. On
    // a screen of another resolution this test names the cause of their failures.
    EXPECT_EQ(::GetDeviceCaps(screen.get(), LOGPIXELSX), 96) << "the size cases above assume the test screen's";
}

TEST_F(NoticeTest, WithoutButtonItIsSizedToItsTextAndTopmost) {
    const char* text = "Saving the entries of group 3";
    HWND notice = show(text, false);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(::IsWindowVisible(notice));
    // Both this check and the next compare under a mask: each bit of the mask must be set, and
    // other bits are ignored.
    EXPECT_EQ(::GetWindowLongA(notice, GWL_EXSTYLE) & 0x109, 0x109);
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongA(notice, GWL_STYLE)) & 0x80C00000u, 0x80C00000u);
    EXPECT_EQ(::GetWindow(notice, GW_OWNER), parent_.get());
    EXPECT_EQ(windowTextUtf8(notice), RefString("Notice"));
    const SIZE m = measured(notice, text);
    // The expected layout is computed from the same two extents, so the test checks that the
    // window was built to noticeLayout's answer, not the rules themselves.
    const NoticeLayout layout = noticeLayout(m.cx, m.cy, 96, 96, false, drawn(text));
    RECT client{};
    ::GetClientRect(notice, &client);
    EXPECT_EQ(client.right, layout.client.cx);
    EXPECT_EQ(client.bottom, layout.client.cy);
    const RECT label = childRect(notice, kNoticeText);
    // Centred across; as the client is 32 wider than the text when there is no button, this comes
    // to 16.
    EXPECT_EQ(label.left, (layout.client.cx - layout.text.cx) / 2);
    EXPECT_EQ(label.top, 16);
    EXPECT_EQ(label.right - label.left, layout.text.cx);
    EXPECT_EQ(label.bottom - label.top, layout.text.cy);
    EXPECT_EQ(::GetDlgItem(notice, kNoticeButton), nullptr);
    EXPECT_EQ(windowTextUtf8(::GetDlgItem(notice, kNoticeText)), RefString(text));
}

TEST_F(NoticeTest, TheButtonSitsBelowTheTextAndClosesTheNotice) {
    HWND notice = show("Two lines\nof notice", true);
    ASSERT_NE(notice, nullptr);
    const SIZE m = measured(notice, "Two lines\nof notice");
    const NoticeLayout layout = noticeLayout(m.cx, m.cy, 96, 96, true, drawn("Two lines\nof notice"));
    HWND button = ::GetDlgItem(notice, kNoticeButton);
    ASSERT_NE(button, nullptr);
    const RECT r = childRect(notice, kNoticeButton);
    EXPECT_EQ(r.left, (layout.client.cx - 90) / 2);
    EXPECT_EQ(r.top, layout.text.cy + 24);
    EXPECT_EQ(r.right - r.left, 90);
    EXPECT_EQ(r.bottom - r.top, 25);
    EXPECT_NE(::GetWindowLongA(button, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
    settle(notice);
    // Under load the X server may map the new window after the first
    // click arrives: a click that found nothing is made again.
    bool closed = false;
    // The loop ends as soon as the notice is gone, because its button goes with it and there would
    // be nothing left to click.
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        clickOn(button);
        closed = pumpUntil([&] { return !::IsWindow(notice); }, 1000);
    }
    EXPECT_TRUE(closed);
}

// With the system's keyboard: a notice with its OK button closes on Enter
// and on Escape, as the button would; one without stays.
TEST_F(NoticeTest, EnterAndEscapeCloseANoticeWithItsButton) {
    for (const char* key : {"Return", "Escape"}) {
        HWND notice = show("Saved", true);
        ASSERT_NE(notice, nullptr);
        // A key goes to whichever window has the keyboard, so it is sent only once this notice is
        // active.
        ASSERT_TRUE(pumpUntil([&] { return ::GetActiveWindow() == notice; })) << "the notice is active";
        settle(notice);
        realKey(key);
        EXPECT_TRUE(pumpUntil([&] { return !::IsWindow(notice); })) << key << " closes the notice";
    }
    HWND plain = show("Working", false);
    ASSERT_NE(plain, nullptr);
    settle(plain);
    realKey("Escape");
    // That nothing happens cannot be waited for as a condition, so the key gets a fixed time to
    // arrive and take effect.
    pump(100);
    EXPECT_TRUE(::IsWindow(plain)) << "a notice without a button is the program's to close";
}

TEST_F(NoticeTest, SettingTheTextReplacesIt) {
    HWND notice = show("Loading", false);
    setNoticeText(notice, "Loaded");
    EXPECT_EQ(windowTextUtf8(::GetDlgItem(notice, kNoticeText)), RefString("Loaded"));
}

// No text is cut off: every line, in the font the text control draws with,
// fits the control's width, and all lines its height.
TEST_F(NoticeTest, EveryLineFitsTheTextControl) {
    const char* const texts[] = {"Saving", "Saving the entries of group 3 of 8, please wait",
                                 "WWWWWWWWWWWWWWWWWWWW", "First line\nA second, longer line\nthird",
                                 "OK"};
    for (const char* text : texts) {
        for (bool withButton : {false, true}) {
            HWND notice = show(text, withButton);
            ASSERT_NE(notice, nullptr);
            HWND label = ::GetDlgItem(notice, kNoticeText);
            RECT area{};
            ::GetClientRect(label, &area);
            ScopedWindowDc dc(label);
            // A fresh context does not carry the control's font; without this selection the extent
            // would be measured in another font than the one drawn.
            ScopedSelection font(dc.get(), reinterpret_cast<HGDIOBJ>(::SendMessageA(label, WM_GETFONT, 0, 0)));
            const SIZE extent = textExtentUtf8(dc.get(), text, -1, DT_NOPREFIX);
            EXPECT_LE(extent.cx, area.right) << text;
            EXPECT_LE(extent.cy, area.bottom) << text;
            ::DestroyWindow(notice);
        }
    }
}

// ---- message boxes ------------------------------------------------------------------

struct BoxSeen {
    std::wstring caption, text;
    // Set by the test before the box is shown: the id of the button to answer with. The other
    // members are filled in by findBox.
    UINT answer = IDOK;
    bool found = false;
};
// A timer without a window has no parameter for user data, so the callbacks reach the current
// test's record through this pointer. It is set only while showAndAnswer runs.
BoxSeen* g_box = nullptr;

BOOL CALLBACK findStatic(HWND child, LPARAM out) {
    char className[32] = {};
    ::GetClassNameA(child, className, sizeof className);
    wchar_t text[256] = {};
    // Statics without text, such as one that holds an icon, are passed over; the first one with
    // text wins and ends the search.
    if (_stricmp(className, "Static") == 0 && ::GetWindowTextW(child, text, 256) > 0) {
        *reinterpret_cast<std::wstring*>(out) = text;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK findBox(HWND window, LPARAM) {
    char className[32] = {};
    ::GetClassNameA(window, className, sizeof className);
    // "#32770" is the system's dialog class. A box that is not yet visible is left for a later
    // tick of the timer.
    if (std::strcmp(className, "#32770") != 0 || !::IsWindowVisible(window))
        return TRUE;
    wchar_t caption[256] = {};
    ::GetWindowTextW(window, caption, 256);
    g_box->caption = caption;
    ::EnumChildWindows(window, &findStatic, reinterpret_cast<LPARAM>(&g_box->text));
    // The answer is posted, not sent, so the box handles it in its own loop after this callback
    // has returned. A WM_COMMAND with a plain button id counts as a click on that button.
    g_box->found = true;
    ::PostMessageA(window, WM_COMMAND, g_box->answer, 0);
    return FALSE;
}

void CALLBACK answerBox(HWND, UINT, UINT_PTR timer, DWORD) {
    // Ticks repeat until the box is found; after that no second answer is posted.
    if (!g_box->found)
        ::EnumThreadWindows(::GetCurrentThreadId(), &findBox, 0);
    if (g_box->found)
        ::KillTimer(nullptr, timer);
}

// Shows the box; a timer of the box's own loop reads it and answers.
int32_t showAndAnswer(BoxSeen& seen, const char* text, const char* caption, uint32_t style) {
    g_box = &seen;
    // Must be running before the next call, which returns only when the box closes. With no window
    // given, the system picks the timer's id and returns it.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, &answerBox);
    const int32_t answer = messageBox(nullptr, text, caption, style);
    ::KillTimer(nullptr, timer);
    // Cleared only after the timer is killed, since answerBox dereferences the pointer without a
    // check.
    g_box = nullptr;
    return answer;
}

TEST(UnicodeMessageBox, WideCallsShowEveryCharacterOfTheUtf8Texts) {
    const int32_t previous = setWideCallsForTesting(1);
    BoxSeen seen;
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "\x9Fe" would be read as one escape.
    const int32_t answer = showAndAnswer(seen, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x93 \xE8\xA8\x88\xE7\xAE\x97",
                                         "Fehler \xE2\x82\xAC", MB_OK);
    // Restored before the first ASSERT, which leaves the test on failure and would otherwise pass
    // the setting on to later tests.
    setWideCallsForTesting(previous);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(answer, IDOK);
    // C3 B6 has become the single character U+00F6, and E2 80 93 has become U+2013.
    EXPECT_EQ(seen.text, L"Gr\u00F6\u00DFe \u2013 \u8A08\u7B97");
    EXPECT_EQ(seen.caption, L"Fehler \u20AC");
}

TEST(UnicodeMessageBox, NarrowCallsPassTheTextsAsTheyAre) {
    const int32_t previous = setWideCallsForTesting(0);
    BoxSeen seen;
    // Differs from the default IDOK, so the test shows that the pressed button's id comes back. It
    // needs the Cancel button of MB_OKCANCEL.
    seen.answer = IDCANCEL;
    const int32_t answer = showAndAnswer(seen, "Remove entry 12?", "Entries", MB_OKCANCEL);
    setWideCallsForTesting(previous);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(seen.text, L"Remove entry 12?");
    EXPECT_EQ(seen.caption, L"Entries");
}

// ---- minimising topmost windows -------------------------------------------------------

HWND topLevel(DWORD exStyle, DWORD style, bool show) {
    HWND w = ::CreateWindowExA(exStyle, "STATIC", "", WS_POPUP | style, 40, 40, 120, 80, nullptr, nullptr, nullptr,
                               nullptr);
    // Shown without activation, so that making several windows in a row does not move the active
    // window.
    if (show)
        ::ShowWindow(w, SW_SHOWNOACTIVATE);
    return w;
}

int cursorCount() {
    // ShowCursor returns the count after its change: at a count of 0 the call gives 1, less 1 is
    // 0, and the second call takes the increase back.
    const int count = ::ShowCursor(TRUE) - 1;
    ::ShowCursor(FALSE);
    return count;
}

BOOL CALLBACK collectWindow(HWND w, LPARAM out) {
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
    return TRUE;
}

std::vector<HWND> threadWindows() {
    // Lists the thread's top-level windows, hidden ones included, but no child windows.
    std::vector<HWND> all;
    ::EnumThreadWindows(::GetCurrentThreadId(), &collectWindow, reinterpret_cast<LPARAM>(&all));
    return all;
}

// Puts back what a minimising did to the thread's windows (the shared test
// parent among them): the windows, and the cursor count. Answers how many
// it found minimised.
int undoMinimising(const std::vector<HWND>& windows) {
    int minimised = 0;
    for (HWND w : windows) {
        if (!::IsIconic(w))
            continue;
        // The cursor was shown once for each minimised window, so it is hidden once for each
        // restored one. Windows minimised for another reason would be counted too and upset the
        // balance.
        ++minimised;
        ::ShowWindow(w, SW_SHOWNOACTIVATE);
        ::ShowCursor(FALSE);
    }
    pump(10);
    return minimised;
}

TEST(MinimiseTopmostWindow, MinimisesOnlyVisibleEnabledTopmostWindowsThatAreNotToolWindows) {
    // The first two qualify; each of the other four misses exactly one condition, so a wrongly
    // minimised window points to the check that failed.
    HWND full = topLevel(WS_EX_TOPMOST, 0, true);
    HWND second = topLevel(WS_EX_TOPMOST, 0, true);
    HWND tool = topLevel(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, 0, true);
    HWND plain = topLevel(0, 0, true);
    HWND disabled = topLevel(WS_EX_TOPMOST, WS_DISABLED, true);
    HWND hidden = topLevel(WS_EX_TOPMOST, 0, false);
    pump(20);

    const int before = cursorCount();
    WINDOWPLACEMENT placement{};
    HWND last = minimiseTopmostWindow(&placement);
    const int after = cursorCount();

    EXPECT_TRUE(::IsIconic(full));
    EXPECT_TRUE(::IsIconic(second));
    EXPECT_FALSE(::IsIconic(tool));
    EXPECT_FALSE(::IsIconic(plain));
    EXPECT_FALSE(::IsIconic(disabled));
    EXPECT_FALSE(::IsIconic(hidden));
    EXPECT_FALSE(::IsWindowVisible(hidden)) << "a hidden window stays hidden";
    ASSERT_NE(last, nullptr);
    // Which of the qualifying windows comes last is left open, as that depends on the order in
    // which they are visited.
    EXPECT_TRUE(::IsIconic(last));
    // The size of WINDOWPLACEMENT: three 4-byte values, two points of 8 and a rectangle of 16
    // bytes.
    EXPECT_EQ(placement.length, 44u);
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    WINDOWPLACEMENT own{};
    // GetWindowPlacement requires the length to be filled in beforehand.
    own.length = sizeof own;
    ::GetWindowPlacement(last, &own);
    EXPECT_EQ(std::memcmp(&own, &placement, sizeof own), 0) << "the placement is the last window's";

    // Looks at the whole thread, not just the windows made here, since the shared test parent may
    // have been minimised as well; hence "at least 2" below. It must come before the windows are
    // destroyed, or their share of the cursor count could not be undone.
    const int minimised = undoMinimising(threadWindows());
    EXPECT_GE(minimised, 2);
    EXPECT_EQ(after - before, minimised) << "the cursor is shown once per window";
    for (HWND w : {full, second, tool, plain, disabled, hidden})
        ::DestroyWindow(w);
    pump(10);
}

TEST(MinimiseTopmostWindow, WithoutSuchWindowsAnswersNullAndWritesNothing) {
    // Other tests' topmost windows step back for the call.
    std::vector<HWND> topmost;
    for (HWND w : threadWindows())
        if ((::GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0)
            topmost.push_back(w);
    // Leaving the topmost band clears WS_EX_TOPMOST, so none of these windows qualifies during the
    // call. The checks below are all EXPECTs, so the loop that puts them back is reached even
    // after a failure.
    for (HWND w : topmost)
        ::SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    HWND plain = topLevel(0, 0, true);
    WINDOWPLACEMENT placement{};
    HWND last = minimiseTopmostWindow(&placement);
    EXPECT_EQ(last, nullptr);
    // The structure started zeroed, so a length of 0 shows that it was not filled in.
    EXPECT_EQ(placement.length, 0u);
    EXPECT_FALSE(::IsIconic(plain));
    ::DestroyWindow(plain);
    for (HWND w : topmost)
        ::SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TEST(MinimiseTopmostWindow, InitUiPreparesTheCrashReportBoxWithIt) {
    EXPECT_EQ(reportBoxPreparation(), nullptr);
    {
        // The block bounds the toolkit's lifetime: the preparation is set while the run exists and
        // is null again once it has been destroyed.
        ToolkitRun run;
        ASSERT_EQ(run.result, 0);
        ASSERT_NE(reportBoxPreparation(), nullptr);
        HWND window = topLevel(WS_EX_TOPMOST, 0, true);
        // The first pair of parentheses fetches the function, the second calls it.
        reportBoxPreparation()();
        EXPECT_TRUE(::IsIconic(window));
        // Before the window is destroyed, because a destroyed window is no longer listed and the
        // cursor would stay one count too high.
        undoMinimising(threadWindows());
        ::DestroyWindow(window);
    }
    EXPECT_EQ(reportBoxPreparation(), nullptr);
}

}  // namespace
}  // namespace sk
