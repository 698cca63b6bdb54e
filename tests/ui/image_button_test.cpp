// The image button on a real message loop: the mouse through the system,
// check states through the parent, pixels read back from the screen.
#include "ui/image_button.h"

#include "threading/timers.h"
#include "ui/chooser_surface.h"
#include "ui_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <set>

namespace sk {
namespace {

using namespace sk::testing;

constexpr int kSize = 24;  // buttons are 24 x 24 around 16 x 16 images
constexpr int kArrow = 2;  // image 2: the arrow tool

// The member order matters: `run_` is built before `parent_` and destroyed after it, so the
// toolkit is running for as long as the parent window and its buttons exist.
class ImageButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // toolkit that did not start.
        ASSERT_EQ(run_.result, 0);
        // The cursor is moved before the records are dropped, so messages caused by the move are
        // not counted in a test.
        moveCursorTo({ParentWindow::kLeft + 300, ParentWindow::kTop + 250});  // away from every button
        parent_.forget();
    }
    // The tests go on reading and changing `state` after this call and expect the button to agree
    // with it, so it has to stay in place while the button is in use.
    HWND make(ImageButtonState& state, int x, int y = 10, int width = kSize, int height = kSize,
              const char* text = "") {
        return makeButton(parent_.get(), state, x, y, width, height, text);
    }
    // A window with no update region left: a later redraw shows as one.
    static void validate(HWND window) {
        ::UpdateWindow(window);
        ::ValidateRect(window, nullptr);
    }
    // Passing no rectangle and FALSE for erasing only asks the question; the update region stays
    // as it was for a second look.
    static bool hasUpdate(HWND window) { return ::GetUpdateRect(window, nullptr, FALSE) != FALSE; }
    static COLORREF sys(int index) { return ::GetSysColor(index); }

    // One entry per glyph, and entries not listed are 0. That is why a checked image 2 shows the
    // general pattern while image 3 shows its own colour.
    static const uint32_t kTable[kGlyphCount];
    ToolkitRun run_{kTable};
    ParentWindow parent_;
};
// Image 3 (the pencil) has a colour of its own for its checked look.
const uint32_t ImageButtonTest::kTable[kGlyphCount] = {0, 0, 0, 0x0040C0F0};

// ---- check states -----------------------------------------------------------------

TEST_F(ImageButtonTest, SettingTheSameCheckAgainDoesNotRedraw) {
    ImageButtonState s = buttonState(101, kArrow, kButtonToggle | kButtonChecked);
    HWND button = make(s, 10);
    // Asks through the parent by control id, as a dialog would, and confirms the starting state
    // before redraws are watched.
    ASSERT_EQ(::IsDlgButtonChecked(parent_.get(), 101), BST_CHECKED);
    // Clears the update region left from creating the button; otherwise the checks below could not
    // tell a new redraw request from the first one.
    validate(button);
    ::SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_FALSE(hasUpdate(button));
    ::SendMessageA(button, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_TRUE(hasUpdate(button));
    EXPECT_EQ(::IsDlgButtonChecked(parent_.get(), 101), BST_UNCHECKED);
}

TEST_F(ImageButtonTest, APlainButtonIgnoresCheckRequests) {
    ImageButtonState s = buttonState(101, kArrow, 0);
    HWND button = make(s, 10);
    validate(button);
    ::CheckDlgButton(parent_.get(), 101, BST_CHECKED);
    // A button without the toggle or radio flag stays unchecked, and nothing is invalidated for
    // the refused request.
    EXPECT_EQ(::IsDlgButtonChecked(parent_.get(), 101), BST_UNCHECKED);
    EXPECT_FALSE(hasUpdate(button));
}

// A push button, then a radio run of four: checking the third unchecks the
// one that was checked and redraws no other window; the run ends at the
// push button, so the radio button before it keeps its check.
class RadioRun : public ImageButtonTest {
protected:
    void SetUp() override {
        // The base SetUp comes first: it stops the test if the toolkit failed and parks the cursor
        // before any button is made.
        ImageButtonTest::SetUp();
        loner_ = buttonState(100, kArrow, kButtonRadio | kButtonChecked);
        make(loner_, 10);
        push_ = buttonState(110, kArrow, 0);
        make(push_, 40);
        for (int i = 0; i < 4; ++i) {
            // The four get ids 101 to 104 at x = 70, 100, 130 and 160, and only the first starts
            // checked.
            run_[i] = buttonState(101 + i, 4 + i, kButtonRadio | (i == 0 ? kButtonChecked : 0));
            buttons_[i] = make(run_[i], 70 + 30 * i);
        }
        // Drops what the parent received while the six buttons were made, so the command counts
        // start at zero.
        parent_.forget();
    }
    int checked(int id) { return ::IsDlgButtonChecked(parent_.get(), id); }

    ImageButtonState loner_{}, push_{}, run_[4]{};
    HWND buttons_[4]{};
};

TEST_F(RadioRun, CheckingTheThirdUnchecksOnlyTheCheckedOne) {
    for (HWND b : buttons_)
        validate(b);
    ::CheckDlgButton(parent_.get(), 103, BST_CHECKED);
    EXPECT_EQ(checked(101), BST_UNCHECKED);
    EXPECT_EQ(checked(103), BST_CHECKED);
    // Only the two buttons whose state changed may ask for a redraw: 101 lost its check and 103
    // gained it. 102 and 104 were unchecked before and after.
    EXPECT_TRUE(hasUpdate(buttons_[0]));
    EXPECT_FALSE(hasUpdate(buttons_[1]));
    EXPECT_TRUE(hasUpdate(buttons_[2]));
    EXPECT_FALSE(hasUpdate(buttons_[3]));
    EXPECT_EQ(checked(100), BST_CHECKED) << "another run";
}

TEST_F(RadioRun, AClickChecksThroughTheParentAndReportsIt) {
    clickOn(buttons_[2]);
    EXPECT_EQ(checked(103), BST_CHECKED);
    EXPECT_EQ(checked(101), BST_UNCHECKED);
    EXPECT_EQ(checked(102), BST_UNCHECKED);
    EXPECT_EQ(checked(104), BST_UNCHECKED);
    EXPECT_EQ(checked(100), BST_CHECKED);
    // The counts add up over the test, as the records are not dropped in between: 1 after this
    // click, 2 after the next.
    EXPECT_EQ(parent_.commandsFrom(103), 1);
    // Clicking the checked radio again keeps it checked and still reports.
    clickOn(buttons_[2]);
    EXPECT_EQ(checked(103), BST_CHECKED);
    EXPECT_EQ(parent_.commandsFrom(103), 2);
}

TEST_F(RadioRun, InitialisingACheckedMemberUnchecksTheOthers) {
    // Setting the flag directly leaves two members checked, 101 and 104. The initialise message
    // below has to settle that in favour of the button it is sent to.
    run_[3].flags |= kButtonChecked;
    ::SendMessageA(buttons_[3], kControlInitialise, 0, 0);
    EXPECT_EQ(checked(104), BST_CHECKED);
    EXPECT_EQ(checked(101), BST_UNCHECKED);
}

// ---- clicks ------------------------------------------------------------------------

TEST_F(ImageButtonTest, AClickSendsTheCommandWithTheButton) {
    ImageButtonState s = buttonState(120, kArrow, 0);
    HWND button = make(s, 10);
    clickOn(button);
    const auto commands = parent_.received(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    // WM_COMMAND carries the control id in the low word and the notification code in the high
    // word, so equality with 120 also says that the code is 0, BN_CLICKED.
    EXPECT_EQ(commands[0].wParam, 120u);
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), button);
    EXPECT_EQ(s.flags & kButtonPressed, 0);
}

TEST_F(ImageButtonTest, APressReleasedOutsideSendsNothing) {
    ImageButtonState s = buttonState(121, kArrow, 0);
    HWND button = make(s, 10);
    moveCursorTo(centreOf(button));
    pressLeft();
    // The capture is what brings the release to the button even when the cursor is elsewhere by
    // then.
    EXPECT_EQ(::GetCapture(), button);
    moveCursorTo({ParentWindow::kLeft + 200, ParentWindow::kTop + 200});
    EXPECT_EQ(s.flags & kButtonPressed, 0) << "leaving takes the pressed look away";
    releaseLeft();
    EXPECT_EQ(parent_.received(WM_COMMAND).size(), 0u);
    // The capture must be given up although no click came of it, or the button would go on
    // receiving the mouse.
    EXPECT_EQ(::GetCapture(), nullptr);
    // Nothing is left half-pressed: the next click is a whole one.
    clickOn(button);
    EXPECT_EQ(parent_.commandsFrom(121), 1);
}

TEST_F(ImageButtonTest, APressThatLeavesAndComesBackStillClicks) {
    ImageButtonState s = buttonState(122, kArrow, 0);
    HWND button = make(s, 10);
    moveCursorTo(centreOf(button));
    pressLeft();
    moveCursorTo({ParentWindow::kLeft + 200, ParentWindow::kTop + 200});
    moveCursorTo(centreOf(button));
    // The pressed look returns with the cursor because the press is still held; only the place of
    // the release decides whether it is a click.
    EXPECT_NE(s.flags & kButtonPressed, 0);
    releaseLeft();
    EXPECT_EQ(parent_.commandsFrom(122), 1);
}

TEST_F(ImageButtonTest, AToggleFlipsOnEachClick) {
    ImageButtonState s = buttonState(123, kArrow, kButtonToggle);
    HWND button = make(s, 10);
    clickOn(button);
    EXPECT_EQ(::IsDlgButtonChecked(parent_.get(), 123), BST_CHECKED);
    clickOn(button);
    EXPECT_EQ(::IsDlgButtonChecked(parent_.get(), 123), BST_UNCHECKED);
    // Both directions of the flip report: one command for checking and one for unchecking.
    EXPECT_EQ(parent_.commandsFrom(123), 2);
}

TEST_F(ImageButtonTest, ActingOnPressReportsBeforeTheRelease) {
    ImageButtonState s = buttonState(124, kArrow, kButtonActOnPress);
    HWND button = make(s, 10);
    moveCursorTo(centreOf(button));
    pressLeft();
    // The command is already there while the mouse button is still down, and the capture has been
    // let go. The later release must leave the count at 1, not raise it to 2.
    EXPECT_EQ(parent_.commandsFrom(124), 1);
    EXPECT_EQ(::GetCapture(), nullptr);
    releaseLeft();
    EXPECT_EQ(parent_.commandsFrom(124), 1);
}

TEST_F(ImageButtonTest, ADisabledButtonIgnoresTheMouse) {
    ImageButtonState s = buttonState(125, kArrow, kButtonDisabled);
    HWND button = make(s, 10);
    // The flag and the window's enabled state follow each other: the flag given at creation
    // disables the window, and enabling the window below clears the flag.
    EXPECT_FALSE(::IsWindowEnabled(button));
    clickOn(button);
    EXPECT_EQ(parent_.received(WM_COMMAND).size(), 0u);
    ::EnableWindow(button, TRUE);
    EXPECT_EQ(s.flags & kButtonDisabled, 0);
    clickOn(button);
    EXPECT_EQ(parent_.commandsFrom(125), 1);
}

TEST_F(ImageButtonTest, ARolloutHeaderTellsItsParentToToggle) {
    // An image index of -1 goes with the buttons that show text instead of an image.
    ImageButtonState s = buttonState(126, -1, kButtonRolloutHeader);
    HWND button = make(s, 10, 10, 150, 21, "Group");
    clickOn(button);
    const auto toggles = parent_.received(kRolloutToggle);
    ASSERT_EQ(toggles.size(), 1u);
    // The toggle message does not carry the button's id: wParam is 0 although the header is
    // control 126. It replaces WM_COMMAND, so none may arrive.
    EXPECT_EQ(toggles[0].wParam, 0u);
    EXPECT_EQ(toggles[0].lParam, 1);
    EXPECT_EQ(parent_.received(WM_COMMAND).size(), 0u);
}

// ---- hover and the press timer ----------------------------------------------------------

TEST_F(ImageButtonTest, HoverFollowsTheCursorInAndOut) {
    ImageButtonState s = buttonState(130, kArrow, 0);
    HWND button = make(s, 10);
    moveCursorTo(centreOf(button));
    EXPECT_NE(s.flags & kButtonHot, 0);
    EXPECT_EQ(buttonPointerStateForTesting().hot, button);
    moveCursorTo({ParentWindow::kLeft + 200, ParentWindow::kTop + 200});
    // The leave notification comes later than the move itself, so the test pumps messages until
    // the flag clears instead of reading it at once.
    EXPECT_TRUE(pumpUntil([&] { return (s.flags & kButtonHot) == 0; })) << "the leave notification arrives";
    EXPECT_EQ(buttonPointerStateForTesting().hot, nullptr);
}

TEST_F(ImageButtonTest, MovingBetweenNeighboursLeavesOnlyTheNewOneHot) {
    ImageButtonState a = buttonState(131, kArrow, kButtonFlat), b = buttonState(132, kArrow, kButtonFlat);
    // The second button starts at 10 + 24 = 34, directly at the first one's edge, so the cursor
    // changes buttons without crossing the parent.
    HWND first = make(a, 10), second = make(b, 10 + kSize);
    moveCursorTo(centreOf(first));
    moveCursorTo(centreOf(second));
    // Gives a late leave notification for the first button time to arrive. It must not clear the
    // hot state that the second one has taken over.
    pump(100);
    EXPECT_EQ(a.flags & kButtonHot, 0);
    EXPECT_NE(b.flags & kButtonHot, 0);
    EXPECT_EQ(buttonPointerStateForTesting().hot, second);
}

// With the system's own mouse: from one flat button straight onto its
// neighbour, then off both; neither keeps a hover frame.
TEST_F(ImageButtonTest, ARealPointerLeavingNeighboursLeavesNoHoverFrame) {
    ImageButtonState a = buttonState(134, kArrow, kButtonFlat), b = buttonState(135, kArrow, kButtonFlat);
    HWND first = make(a, 10), second = make(b, 10 + kSize);
    realMoveTo(centreOf(first));
    settle(first);
    // Flat buttons draw no border when idle, so the corner pixel alone tells whether the hover
    // frame is there.
    ASSERT_EQ(pixelOf(first, 0, 0), sys(COLOR_3DDKSHADOW)) << "the hover frame shows";
    realMoveTo(centreOf(second));
    settle(second);
    EXPECT_EQ(pixelOf(second, 0, 0), sys(COLOR_3DDKSHADOW));
    EXPECT_EQ(pixelOf(first, 0, 0), sys(COLOR_BTNFACE));
    realMoveTo({ParentWindow::kLeft + 200, ParentWindow::kTop + 200});
    EXPECT_TRUE(pumpUntil([&] { return (b.flags & kButtonHot) == 0; })) << "the leave notification arrives";
    settle(first);
    settle(second);
    // Looks at one pixel of the outer ring and one of the inner ring, since a hover frame left
    // behind could survive in either.
    for (HWND button : {first, second}) {
        EXPECT_EQ(pixelOf(button, 0, 0), sys(COLOR_BTNFACE)) << "no frame is left";
        EXPECT_EQ(pixelOf(button, 1, 1), sys(COLOR_BTNFACE));
    }
    EXPECT_EQ(b.flags & kButtonHot, 0);
    EXPECT_EQ(buttonPointerStateForTesting().hot, nullptr);
}

// With the system's keyboard: a clicked button keeps the focus and shows
// its mark; Space clicks any button as the mouse does, Enter a push button.
TEST_F(ImageButtonTest, SpaceAndEnterClickTheFocusedButton) {
    ImageButtonState push = buttonState(136, kArrow, 0), toggle = buttonState(137, kArrow, kButtonToggle);
    HWND pushButton = make(push, 10), toggleButton = make(toggle, 10 + kSize + 10);
    // Counts the pixels in row 3 that are not the face colour. The row lies inside the two border
    // rings and just above the image, which starts at row 4. On a 24-pixel button that is x = 4 to
    // 19, 16 pixels; asking for more than 4 leaves room for gaps in the mark.
    const auto focusMarked = [](HWND button) {
        settle(button);
        const Snapshot shot(button);
        int marked = 0;
        for (int x = 4; x < shot.width() - 4; ++x)
            marked += shot.at(x, 3) != sys(COLOR_BTNFACE) ? 1 : 0;
        return marked;
    };
    EXPECT_EQ(focusMarked(pushButton), 0) << "no focus, no mark";
    realClickOn(pushButton);
    // The focus may arrive after the click returns. The keys below go to whichever window has it,
    // so the test stops here if it never comes.
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pushButton; }));
    EXPECT_EQ(parent_.commandsFrom(136), 1);
    EXPECT_GT(focusMarked(pushButton), 4) << "the focus mark shows";
    realKey("space");
    EXPECT_EQ(parent_.commandsFrom(136), 2) << "Space clicks";
    realKey("Return");
    EXPECT_EQ(parent_.commandsFrom(136), 3) << "Enter clicks a push button";

    realClickOn(toggleButton);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == toggleButton; }));
    // Only one button may carry the mark, so the first has to repaint when it loses the focus.
    EXPECT_EQ(focusMarked(pushButton), 0) << "the mark went with the focus";
    EXPECT_NE(toggle.flags & kButtonChecked, 0);
    realKey("space");
    EXPECT_EQ(toggle.flags & kButtonChecked, 0) << "Space flips a toggle";
    // Two commands: the mouse click and Space. The toggle is unchecked again before Enter, so a
    // flip by Enter would show as a check.
    EXPECT_EQ(parent_.commandsFrom(137), 2);
    realKey("Return");
    EXPECT_EQ(toggle.flags & kButtonChecked, 0) << "Enter is no click of a toggle";
}

TEST_F(ImageButtonTest, AHeldPressShowsThroughThePressTimer) {
    ImageButtonState s = buttonState(133, kArrow, 0);
    HWND button = make(s, 10);
    moveCursorTo(centreOf(button));
    settle(button);
    // The cursor already rests on the button, so the starting look is the hot one. Pressing turns
    // the inner edge from highlight to shadow while the outer frame stays dark.
    EXPECT_EQ(pixelOf(button, 1, 1), sys(COLOR_BTNHIGHLIGHT)) << "hot, not pressed";
    pressLeft();
    // Only the press timer's tick marks the press as shown.
    ASSERT_TRUE(pumpUntil([] { return buttonPointerStateForTesting().pressShown != 0; }));
    // Paints what the timer's tick has asked for before the pixels are read.
    settle(button);
    EXPECT_EQ(pixelOf(button, 0, 0), sys(COLOR_3DDKSHADOW)) << "the pressed frame";
    EXPECT_EQ(pixelOf(button, 1, 1), sys(COLOR_BTNSHADOW));
    // By the time the press is marked as shown the timer's id is back to 0, so holding the button
    // longer starts no further ticks.
    EXPECT_EQ(buttonPointerStateForTesting().pressTimer, 0) << "the timer cancels itself";
    releaseLeft();
    settle(button);
    EXPECT_EQ(pixelOf(button, 1, 1), sys(COLOR_BTNHIGHLIGHT)) << "hot again";
    EXPECT_EQ(parent_.commandsFrom(133), 1);
}

// ---- painting ----------------------------------------------------------------------

struct BorderCase {
    // The four colours are read at (0, 0), (23, 23), (1, 1) and (22, 22) of a 24 x 24 button,
    // which covers both border rings at opposite corners.
    const char* name;
    uint16_t flags;
    int outerTopLeft, outerBottomRight, innerTopLeft, innerBottomRight;  // colour indexes; -1 the face
};
// Joins the button fixture with a test parameter, so each row of the table runs as its own test
// with a new toolkit run and parent.
class Borders : public ImageButtonTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(Borders, FollowTheStateTable) {
    const BorderCase& c = GetParam();
    ImageButtonState s = buttonState(140, kArrow, c.flags);
    HWND button = make(s, 10);
    auto colour = [](int index) { return index < 0 ? sys(COLOR_BTNFACE) : sys(index); };
    EXPECT_EQ(pixelOf(button, 0, 0), colour(c.outerTopLeft));
    EXPECT_EQ(pixelOf(button, kSize - 1, kSize - 1), colour(c.outerBottomRight));
    EXPECT_EQ(pixelOf(button, 1, 1), colour(c.innerTopLeft));
    EXPECT_EQ(pixelOf(button, kSize - 2, kSize - 2), colour(c.innerBottomRight));
}
// The names in the rows become part of the test names, so they have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    States, Borders,
    ::testing::Values(
        BorderCase{"normal", 0, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_BTNSHADOW},
        BorderCase{"checked", kButtonToggle | kButtonChecked, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW, COLOR_BTNSHADOW,
                   COLOR_BTNHIGHLIGHT},
        BorderCase{"actOnPress", kButtonActOnPress, -1, -1, COLOR_BTNSHADOW, COLOR_3DLIGHT},
        BorderCase{"flat", kButtonFlat, -1, -1, -1, -1},
        BorderCase{"checkedFlat", kButtonFlat | kButtonToggle | kButtonChecked, COLOR_3DDKSHADOW, COLOR_3DDKSHADOW,
                   COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}),
    [](const ::testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

TEST_F(ImageButtonTest, AFlatButtonHasNoBorderUntilTheCursorEnters) {
    ImageButtonState s = buttonState(141, kArrow, kButtonFlat);
    HWND button = make(s, 10);
    EXPECT_EQ(pixelOf(button, 0, 0), sys(COLOR_BTNFACE));
    EXPECT_EQ(pixelOf(button, 1, 1), sys(COLOR_BTNFACE));
    moveCursorTo(centreOf(button));
    settle(button);
    // Under the cursor the flat button gains a full border: a dark outer frame, a highlight at the
    // inner top left and a shadow at the inner bottom right.
    EXPECT_EQ(pixelOf(button, 0, 0), sys(COLOR_3DDKSHADOW));
    EXPECT_EQ(pixelOf(button, 1, 1), sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixelOf(button, kSize - 2, kSize - 2), sys(COLOR_BTNSHADOW));
    moveCursorTo({ParentWindow::kLeft + 200, ParentWindow::kTop + 200});
    ASSERT_TRUE(pumpUntil([&] { return (s.flags & kButtonHot) == 0; }));
    settle(button);
    EXPECT_EQ(pixelOf(button, 0, 0), sys(COLOR_BTNFACE));
}

// With the system's own mouse: a raised button under the pointer shows the
// hot frame (dark frame, raised inner edge), distinct from its normal,
// pressed and checked looks; a disabled one never does.
TEST_F(ImageButtonTest, ARealPointerOverARaisedButtonShowsTheHotFrame) {
    // All four pixels are needed to tell the looks apart. Normal and hot agree at both bottom
    // right points and differ only at the top left; hot and sunken agree on the outer frame and
    // differ only in which inner corner is light.
    struct Look {
        COLORREF outerTopLeft, innerTopLeft, innerBottomRight, outerBottomRight;
        bool operator==(const Look& o) const {
            return outerTopLeft == o.outerTopLeft && innerTopLeft == o.innerTopLeft &&
                   innerBottomRight == o.innerBottomRight && outerBottomRight == o.outerBottomRight;
        }
    };
    const Look normal{sys(COLOR_BTNHIGHLIGHT), sys(COLOR_3DLIGHT), sys(COLOR_BTNSHADOW), sys(COLOR_3DDKSHADOW)};
    const Look hot{sys(COLOR_3DDKSHADOW), sys(COLOR_BTNHIGHLIGHT), sys(COLOR_BTNSHADOW), sys(COLOR_3DDKSHADOW)};
    const Look sunken{sys(COLOR_3DDKSHADOW), sys(COLOR_BTNSHADOW), sys(COLOR_BTNHIGHLIGHT), sys(COLOR_3DDKSHADOW)};
    struct Case {
        const char* name;
        int32_t image;
        uint16_t flags;
        int width;
        bool checkedAfterClick;
    };
    // The cases differ in kind and width but share one set of looks; only the toggle keeps the
    // sunken look after its click, because it is then checked.
    const Case kCases[] = {
        {"image push button", kArrow, 0, kSize, false},
        {"text push button", -1, kButtonCentreText, 70, false},
        {"toggle", kArrow, kButtonToggle, kSize, true},
        {"roll-out header", -1, kButtonRolloutHeader, 90, false},
    };
    const POINT away{ParentWindow::kLeft + 300, ParentWindow::kTop + 250};
    int id = 190;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Counting up before use gives the four cases ids 191 to 194 and the disabled button below
        // 195. Each case's window is destroyed at the end of its round, since the next one is
        // placed at the same spot.
        ImageButtonState s = buttonState(++id, c.image, c.flags);
        HWND button = make(s, 10, 10, c.width, kSize, "Apply");
        // Takes the four pixels from a single snapshot after the button has settled, so they all
        // belong to the same painting.
        const auto look = [&] {
            settle(button);
            const Snapshot shot(button);
            const int w = shot.width(), h = shot.height();
            return Look{shot.at(0, 0), shot.at(1, 1), shot.at(w - 2, h - 2), shot.at(w - 1, h - 1)};
        };
        realMoveTo(away);
        EXPECT_TRUE(look() == normal) << "away from the pointer";
        realMoveTo(centreOf(button));
        EXPECT_TRUE(look() == hot) << "under the pointer";
        realPress();
        // The pressed look waits for the press timer, so reading the pixels straight after the
        // press could still find the hot look.
        ASSERT_TRUE(pumpUntil([] { return buttonPointerStateForTesting().pressShown != 0; }));
        EXPECT_TRUE(look() == sunken) << "pressed";
        realRelease();
        // For a toggle the checked look wins over the hot one, so it reads as sunken with the
        // pointer still on it.
        EXPECT_TRUE(look() == (c.checkedAfterClick ? sunken : hot)) << "released under the pointer";
        realMoveTo(away);
        EXPECT_TRUE(pumpUntil([&] { return buttonPointerStateForTesting().hot == nullptr; }));
        EXPECT_TRUE(look() == (c.checkedAfterClick ? sunken : normal)) << "the pointer gone";
        ::DestroyWindow(button);
    }
    ImageButtonState off = buttonState(++id, kArrow, kButtonDisabled);
    HWND disabled = make(off, 10);
    realMoveTo(centreOf(disabled));
    settle(disabled);
    EXPECT_EQ(pixelOf(disabled, 0, 0), sys(COLOR_BTNHIGHLIGHT)) << "a disabled button is never hot";
    EXPECT_EQ(pixelOf(disabled, 1, 1), sys(COLOR_3DLIGHT));
    realMoveTo(away);
}

// The image's pixels, 16 x 16 at the centre of a 24 x 24 button.
std::vector<COLORREF> imagePixels(HWND button) {
    // The image begins at (24 - 16) / 2 = 4, so rows and columns 4 to 19 are read. The 256 pixels
    // come out row by row, which lets two buttons be compared pixel for pixel.
    const Snapshot shot(button);
    std::vector<COLORREF> out;
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 20; ++x)
            out.push_back(shot.at(x, y));
    return out;
}

TEST_F(ImageButtonTest, TheDisabledImageIsEtched) {
    ImageButtonState normal = buttonState(150, kArrow, 0), disabled = buttonState(151, kArrow, kButtonDisabled);
    HWND shown = make(normal, 10), etched = make(disabled, 40);
    const auto plain = imagePixels(shown), grey = imagePixels(etched);
    EXPECT_NE(plain, grey);
    EXPECT_TRUE(std::count(plain.begin(), plain.end(), RGB(0, 0, 0)) > 10) << "the arrow's black outline";
    const COLORREF face = sys(COLOR_BTNFACE), greyText = sys(COLOR_GRAYTEXT), light = sys(COLOR_BTNHIGHLIGHT);
    // The etched image may contain only the face, the highlight and the grey text colour masked
    // bit by bit with each of them. With grey text 808080 and highlight FFFFFF the mask gives
    // 808080.
    const std::set<COLORREF> etchedColours{face, light, greyText & face, greyText & light};
    for (COLORREF c : grey)
        EXPECT_TRUE(etchedColours.count(c) == 1) << std::hex << c;
    // The set above would also accept an image of plain face colour, so this asks for more than 10
    // pixels that were really drawn in grey.
    EXPECT_TRUE(std::count(grey.begin(), grey.end(), greyText & light) > 10);
}

TEST_F(ImageButtonTest, ACheckedButtonShowsTheCheckedPatternOrItsOwnColour) {
    ImageButtonState patterned = buttonState(152, kArrow, kButtonToggle | kButtonChecked);
    ImageButtonState coloured = buttonState(153, 3, kButtonToggle | kButtonChecked);
    HWND first = make(patterned, 10), second = make(coloured, 40);
    // Around the image: the pattern's white and silver alternate.
    EXPECT_EQ(pixelOf(first, 2, 2), RGB(255, 255, 255));
    // The pattern is white where x + y is even and silver where it is odd: (2, 2) and (3, 3) are
    // white, (3, 2) is silver. These points lie inside the two border rings but outside the image.
    EXPECT_EQ(pixelOf(first, 3, 2), RGB(192, 192, 192));
    EXPECT_EQ(pixelOf(first, 3, 3), RGB(255, 255, 255));
    // The table entry compares directly with a pixel because both hold red in the lowest byte:
    // 0x0040C0F0 is red F0, green C0, blue 40.
    const COLORREF own = kTable[3];
    EXPECT_EQ(pixelOf(second, 2, 2), own);
    EXPECT_EQ(pixelOf(second, 3, 2), own);
    // The pencil's keys take its colour inside the image too.
    EXPECT_EQ(pixelOf(second, 4 + 1 + 1, 4 + 1 + 1), own) << "the image moves one pixel when checked";
}

TEST_F(ImageButtonTest, TheImageMovesOnePixelWhenChecked) {
    ImageButtonState up = buttonState(154, kArrow, kButtonToggle);
    ImageButtonState down = buttonState(155, kArrow, kButtonToggle | kButtonChecked);
    HWND first = make(up, 10), second = make(down, 40);
    // The arrow's tip is the black pixel at (4, 1) of its cell.
    EXPECT_EQ(pixelOf(first, 4 + 4, 4 + 1), RGB(0, 0, 0));
    // The cell starts at 4, so the tip is at (8, 5) when up and at (9, 6) when checked. The check
    // below that (8, 5) is no longer black shows that the image moved and was not drawn twice.
    EXPECT_EQ(pixelOf(second, 4 + 4 + 1, 4 + 1 + 1), RGB(0, 0, 0));
    EXPECT_NE(pixelOf(second, 4 + 4, 4 + 1), RGB(0, 0, 0));
}

TEST_F(ImageButtonTest, ASmallButtonCropsItsImageWithAMargin) {
    // A flat button is used because a raised border would colour the very margin that the test
    // expects to be face.
    ImageButtonState s = buttonState(156, kArrow, kButtonFlat);
    HWND button = make(s, 10, 10, 12, 12);
    const Snapshot shot(button);
    // Face in the two-pixel margin; the arrow's middle (cell 4..15 cropped
    // to its centre 12 - 4 = 8 pixels) inside.
    for (int i = 0; i < 12; ++i) {
        // Row 0 and column 1 stand for the margin. The image may use only pixels 2 to 9 in each
        // direction, which the count below looks through.
        EXPECT_EQ(shot.at(i, 0), sys(COLOR_BTNFACE));
        EXPECT_EQ(shot.at(1, i), sys(COLOR_BTNFACE));
    }
    int black = 0;
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x)
            black += shot.at(x, y) == RGB(0, 0, 0);
    EXPECT_GT(black, 4);
}

// A checked text toggle does not look like a pressed text button: the
// checked pattern shows behind its text.
TEST_F(ImageButtonTest, ACheckedTextToggleShowsTheCheckedPattern) {
    ImageButtonState checked = buttonState(163, -1, kButtonToggle | kButtonChecked | kButtonCentreText);
    ImageButtonState pressed = buttonState(164, -1, kButtonCentreText);
    HWND on = make(checked, 10, 10, 60, kSize, "On"), push = make(pressed, 80, 10, 60, kSize, "On");
    // The flag is set directly, without a mouse press, so the button has to be invalidated by hand
    // to paint the pressed look.
    pressed.flags |= kButtonPressed;
    ::InvalidateRect(push, nullptr, FALSE);
    settle(on);
    settle(push);
    const Snapshot a(on), b(push);
    int differing = 0;
    // These 9 x 4 pixels at the top left lie inside the border and away from the centred text, so
    // any difference comes from the face behind it.
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 12; ++x)
            differing += a.at(x, y) != b.at(x, y) ? 1 : 0;
    EXPECT_GT(differing, 4) << "the checked toggle's face is patterned";
}

TEST_F(ImageButtonTest, ASwatchShowsItsColourAndFollowsSetColour) {
    // The colour has red in the lowest byte: 0x000080FF is red FF, green 80, blue 0, the same
    // order as the RGB value read back.
    ImageButtonState s = buttonState(160, 0, kButtonSwatch, 0x000080FF);
    HWND button = make(s, 10);
    EXPECT_EQ(pixelOf(button, kSize / 2, kSize / 2), RGB(0xFF, 0x80, 0x00));
    validate(button);
    ::SendMessageA(button, kButtonSetColour, 0x000080FF, 0);
    // Setting the colour it already has must not invalidate; the next message brings a new colour
    // and does.
    EXPECT_FALSE(hasUpdate(button)) << "the same colour draws nothing";
    ::SendMessageA(button, kButtonSetColour, 0x00FF0000, 0);
    settle(button);
    EXPECT_EQ(pixelOf(button, kSize / 2, kSize / 2), RGB(0, 0, 0xFF));
    ::EnableWindow(button, FALSE);
    settle(button);
    // Disabled, the centre shows the face instead of the colour, and only the grey outline at x =
    // 4 still marks the swatch.
    EXPECT_EQ(pixelOf(button, kSize / 2, kSize / 2), sys(COLOR_BTNFACE));
    EXPECT_EQ(pixelOf(button, 4, kSize / 2), sys(COLOR_GRAYTEXT)) << "a disabled swatch keeps its outline";
}

TEST_F(ImageButtonTest, AFloatSwatchPacksTheRecordItIsSent) {
    // With the float flag the message's wParam is the address of four floats instead of a packed
    // colour. SendMessage returns only after the button has handled it, so a local array lives
    // long enough.
    ImageButtonState s = buttonState(161, 0, kButtonSwatch | kButtonFloatColour, 0);
    HWND button = make(s, 10);
    const float rgba[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    ::SendMessageA(button, kButtonSetColour, reinterpret_cast<WPARAM>(rgba), 0);
    // The record runs red, green, blue, alpha, while packColour takes the 0.0 before the 0.5, that
    // is blue before green. The pixel confirms it: 255, 128, 0, with 0.5 * 255 = 127.5 rounded up
    // to 128.
    EXPECT_EQ(s.colour, packColour(1.0f, 0.0f, 0.5f, 1.0f));
    settle(button);
    EXPECT_EQ(pixelOf(button, kSize / 2, kSize / 2), RGB(255, 128, 0));
    ::SendMessageA(button, kButtonSetColour, 0, 0);  // no record: nothing changes
    EXPECT_EQ(s.colour, packColour(1.0f, 0.0f, 0.5f, 1.0f));
}

TEST_F(ImageButtonTest, AnAlphaSwatchShowsTheCheckerBlend) {
    ImageButtonState s = buttonState(162, 0, kButtonAlphaSwatch, 0x400000FF);  // red, alpha 64
    HWND button = make(s, 10, 10, 40, 24);
    // Alpha 64 leaves 255 - 64 = 191 for the checker, and the integer division drops the fraction.
    // Red over 192 is (16320 + 36672) / 255 = 207, and a channel of 0 over 192 is 143.
    auto blend = [](uint32_t c, uint32_t grey) { return (c * 64 + grey * 191) / 255; };
    // Inside the border: cell (0, 0) over 192, cell (1, 0) over 128.
    EXPECT_EQ(pixelOf(button, 4, 4), RGB(blend(255, 192), blend(0, 192), blend(0, 192)));
    // Eight pixels to the right the darker grey lies underneath: red becomes 159 and the other
    // channels 95. Eight further down the lighter cell returns, so the greys alternate in both
    // directions.
    EXPECT_EQ(pixelOf(button, 12, 4), RGB(blend(255, 128), blend(0, 128), blend(0, 128)));
    EXPECT_EQ(pixelOf(button, 12, 12), pixelOf(button, 4, 4));
}

TEST_F(ImageButtonTest, ChooseButtonColourHasNothingToChooseWithoutAColourKind) {
    ImageButtonState plain = buttonState(164, kArrow, 0);
    HWND push = make(plain, 40);
    // A button that is no swatch and a null window give the same answer, 0xFFFFFFFF. Both calls
    // have to return by themselves, since the test sends no input.
    EXPECT_EQ(chooseButtonColour(parent_.get(), push), 0xFFFFFFFFu);
    EXPECT_EQ(chooseButtonColour(parent_.get(), nullptr), 0xFFFFFFFFu);
}

// Text: where the first and last pixels that are not the face lie.
struct TextSpan {
    // -1 means that no text pixel was found; a column number can't be negative, so the two can't
    // be confused.
    int first = -1, last = -1;
};
TextSpan textSpan(const Snapshot& shot) {
    TextSpan span;
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // Goes column by column and skips the two border pixels on each side. The first pixel that
    // differs settles a column; `first` is set once, while `last` moves on to the rightmost such
    // column.
    for (int x = 2; x < shot.width() - 2; ++x)
        for (int y = 2; y < shot.height() - 2; ++y)
            if (shot.at(x, y) != face) {
                if (span.first < 0)
                    span.first = x;
                span.last = x;
                break;
            }
    return span;
}

TEST_F(ImageButtonTest, TextStartsAtFivePixelsOrIsCentred) {
    ImageButtonState left = buttonState(170, -1, 0), centred = buttonState(171, -1, kButtonCentreText);
    HWND first = make(left, 10, 10, 120, 22, "Apply"), second = make(centred, 10, 40, 120, 22, "Apply");
    const Snapshot leftShot(first), centredShot(second);
    const TextSpan a = textSpan(leftShot), b = textSpan(centredShot);
    // Without any text both ends would be -1 and the width below would be a meaningless 0, so the
    // test stops here.
    ASSERT_GE(a.first, 0);
    // The text is placed at 5, but a letter may begin a little to the right of its origin, so up
    // to 7 is accepted.
    EXPECT_GE(a.first, 5);
    EXPECT_LE(a.first, 7);
    const int width = a.last - a.first;
    // Equal widths show that centring only shifts the text. The middle is then compared with half
    // of the 120-pixel button, 60.
    EXPECT_EQ(b.last - b.first, width);
    EXPECT_NEAR((b.first + b.last) / 2, 60, 3);
    // Vertically centred: the text's rows around the middle.
    int top = -1, bottom = -1;
    for (int y = 2; y < 20; ++y)
        for (int x = a.first; x <= a.last; ++x)
            if (leftShot.at(x, y) == sys(COLOR_WINDOWTEXT)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    // Half of the 22-pixel height is 11. Dividing by 2.0 keeps a half row, and the tolerance
    // allows for letters that reach below the baseline.
    EXPECT_NEAR((top + bottom) / 2.0, 11, 2.5);
}

TEST_F(ImageButtonTest, ARolloutHeaderDrawsMinusWhenExpandedAndPlusWhenCollapsed) {
    ImageButtonState s = buttonState(172, -1, kButtonRolloutHeader);
    const int h = 21;
    // The header learns from its parent whether it is expanded, so the answer has to be set before
    // the header is made and painted.
    parent_.answerExpanded(1);
    HWND header = make(s, 10, 10, 150, h, "Group");
    // With h = 21, h / 2 is 10, so the minus lies in row 9 and covers x = 4 to 10. Its middle is x
    // = 7, and (7, 6) above it must not be black while expanded.
    EXPECT_EQ(pixelOf(header, 4, h / 2 - 1), RGB(0, 0, 0));
    EXPECT_EQ(pixelOf(header, 10, h / 2 - 1), RGB(0, 0, 0));
    EXPECT_NE(pixelOf(header, 7, h / 2 - 4), RGB(0, 0, 0));
    // Changing the answer does not reach the header by itself; it asks again when it paints, hence
    // the invalidation that follows.
    parent_.answerExpanded(0);
    ::InvalidateRect(header, nullptr, FALSE);
    settle(header);
    // The plus adds a vertical stroke at x = 7 that is black at y = 6 and y = 12 and gone at y =
    // 13.
    EXPECT_EQ(pixelOf(header, 7, h / 2 - 4), RGB(0, 0, 0));
    EXPECT_EQ(pixelOf(header, 7, h / 2 + 2), RGB(0, 0, 0));
    EXPECT_NE(pixelOf(header, 7, h / 2 + 3), RGB(0, 0, 0)) << "the stroke ends before y = h/2 + 3";
}

TEST_F(ImageButtonTest, AWindowWithoutStateIsAPlainWindow) {
    // Created directly and not through `make`, so no state is attached. The window procedure has
    // to cope with that when it is queried, painted and clicked.
    HWND window = createToolkitWindow(0, kImageButtonClass, "", WS_CHILD | WS_VISIBLE, 10, 10, kSize, kSize,
                                      parent_.get(), nullptr, toolkitModule(), nullptr);
    ASSERT_NE(window, nullptr);
    settle(window);
    EXPECT_EQ(::SendMessageA(window, BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(pixelOf(window, 0, 0), sys(COLOR_BTNFACE)) << "the class background, no border";
    clickOn(window);
    EXPECT_EQ(parent_.received(WM_COMMAND).size(), 0u);
}

}  // namespace
}  // namespace sk
