// The pannable panel on a real message loop: presses and drags through the
// system's mouse, the thread's mouse hook, the cursors it shows.
#include "ui/panel.h"

#include "ui/pointer_cover.h"
#include "ui/ui_hooks.h"
#include "field_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <memory>

namespace sk {
namespace {

using namespace sk::testing;

constexpr int kPanelSize = 200;

// The members are built in the order they are declared: toolkit, parent, host. SetUp then adds the
// panel inside the host. content_ comes last, so it is destroyed first, before the windows it sits
// in.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a toolkit
        // that did not start.
        ASSERT_EQ(run_.result, 0);
        // The system's cursor keeps its place between tests, so each one starts from the same
        // spot.
        moveCursorTo({5, 5});
        panel_ = createToolkitWindow(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 20, 20, kPanelSize,
                                     kPanelSize, host_.get(), nullptr, toolkitModule(), nullptr);
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override {
        // gtest calls TearDown before the fixture's members are destroyed, so this sees the state
        // the test itself left, not what closing the windows would reset.
        EXPECT_EQ(panStateForTesting().panning, 0);
        EXPECT_EQ(::GetCapture(), nullptr);
    }
    HostWindow& content(int width, int height) {
        // The new window is built before the assignment destroys the old one, so a reference from
        // an earlier call is dead after this.
        content_ = std::make_unique<HostWindow>(panel_, RECT{0, 0, width, height});
        settle(content_->get());
        return *content_;
    }
    static POINT position(HWND window) {
        // GetWindowRect answers in screen coordinates. The result is relative to the parent's
        // client area, so a content panned up by 50 reads y = -50.
        RECT r{};
        ::GetWindowRect(window, &r);
        POINT p{r.left, r.top};
        ::ScreenToClient(::GetParent(window), &p);
        return p;
    }
    // A point of the panel, on the screen.
    POINT at(int x, int y) const {
        POINT p{x, y};
        ::ClientToScreen(panel_, &p);
        return p;
    }
    // LoadCursor gives the same shared handle for a resource that is already loaded, which is why
    // the tests can compare it with GetCursor by value.
    static HCURSOR cursor(int id) { return ::LoadCursorA(toolkitModule(), MAKEINTRESOURCEA(id)); }

    ToolkitRun run_;
    ParentWindow parent_;
    HostWindow host_{parent_.get()};
    HWND panel_ = nullptr;
    std::unique_ptr<HostWindow> content_;
};

// Each drag starts with the content at (0, 0), or at (-100, -100) when
// `fromMiddle`; the content ends clamped within [client - size, 0].
struct PanCase {
    int width, height;
    int dx, dy;
    bool fromMiddle;
    POINT end;
};
// The panel is 200 square, so a 600x300 content may go down to (-400, -100). In the last row the
// drag leads from (-100, -100) to (-250, -250), and only y is held, at -100.
const PanCase kPans[] = {
    {kPanelSize, 600, 0, -50, false, {0, -50}},   // a tall content pans up
    {kPanelSize, 600, 30, -50, false, {0, -50}},  // not across: it is no wider than the panel
    {600, 600, 50, 0, false, {0, 0}},             // right beyond its left edge stays at 0
    {600, 600, -70, -40, false, {-70, -40}},
    {600, 600, 60, 60, true, {-40, -40}},
    {600, 300, -150, -150, true, {-250, -100}},   // held at client - size
};
TEST_F(PanelTest, DraggingTheContentPansItWithinItsBounds) {
    for (const PanCase& c : kPans) {
        // A fresh content for each row, so no row inherits the position the previous one ended at.
        HostWindow& moved = content(c.width, c.height);
        if (c.fromMiddle)
            ::SetWindowPos(moved.get(), nullptr, -100, -100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        const POINT start = at(100, 100);
        moveCursorTo(start);
        EXPECT_EQ(::GetCursor(), cursor(kOpenHandCursorId)) << "the open hand over content that pans";
        pressLeft();
        EXPECT_EQ(panStateForTesting().panning, 1);
        EXPECT_EQ(::GetCapture(), moved.get());
        // Two moves, so that the end shows the whole travel from the press and not just the last
        // step: for -70 the cursor goes -35 and then another -35.
        moveCursorTo({start.x + c.dx / 2, start.y + c.dy / 2});
        moveCursorTo({start.x + c.dx, start.y + c.dy});
        EXPECT_EQ(::GetCursor(), cursor(kGrabHandCursorId));
        releaseLeft();
        // Read after the release, so letting go must leave the content where the drag put it.
        const POINT end = position(moved.get());
        EXPECT_EQ(end.x, c.end.x) << c.width << "x" << c.height << " by " << c.dx << "," << c.dy;
        EXPECT_EQ(end.y, c.end.y) << c.width << "x" << c.height << " by " << c.dx << "," << c.dy;
        EXPECT_EQ(panStateForTesting().panning, 0);
    }
}

TEST_F(PanelTest, ARightClickPutsTheContentBack) {
    HostWindow& moved = content(600, 600);
    ::SetWindowPos(moved.get(), nullptr, -30, -20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The content was shifted to (-30, -20) before the press, so going back there differs from
    // going to the origin. The drag of -60 takes x from -30 to -90.
    const POINT start = at(100, 100);
    moveCursorTo(start);
    pressLeft();
    moveCursorTo({start.x - 60, start.y - 60});
    EXPECT_EQ(position(moved.get()).x, -90);
    // The left button is still down here: the right press alone has to end the pan and undo it.
    sendMouse(MOUSEEVENTF_RIGHTDOWN);
    pump();
    EXPECT_EQ(position(moved.get()).x, -30);
    EXPECT_EQ(position(moved.get()).y, -20);
    EXPECT_EQ(panStateForTesting().panning, 0);
    // Button state belongs to the system and would carry over into the next test, so both buttons
    // are let go.
    sendMouse(MOUSEEVENTF_RIGHTUP);
    releaseLeft();
}

TEST_F(PanelTest, AContentNoLargerThanThePanelNeverPans) {
    // Here client - size is 50, above zero, so there is no range to pan in.
    HostWindow& still = content(150, 150);
    const POINT start = at(50, 50);
    moveCursorTo(start);
    EXPECT_NE(::GetCursor(), cursor(kOpenHandCursorId));
    pressLeft();
    EXPECT_EQ(panStateForTesting().panning, 0);
    moveCursorTo({start.x - 40, start.y - 40});
    releaseLeft();
    EXPECT_EQ(position(still.get()).x, 0);
    EXPECT_EQ(position(still.get()).y, 0);
}

// A standard control answers kMayPan with 0: a press on it is its own, and
// so is a press anywhere when a window on the way refuses.
TEST_F(PanelTest, APressOnAStandardControlDoesNotPan) {
    // Larger than the panel in both directions, so it would pan if the edit were not under the
    // cursor.
    HostWindow& moved = content(600, 600);
    HWND edit = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 40, 40, 80, 20, moved.get(),
                                  nullptr, nullptr, nullptr);
    settle(edit);
    moveCursorTo(centreOf(edit));
    EXPECT_NE(::GetCursor(), cursor(kOpenHandCursorId));
    pressLeft();
    EXPECT_EQ(panStateForTesting().panning, 0);
    // This point is above the edit, over the content itself. The press has already decided the
    // matter, so leaving the control does not start a pan.
    moveCursorTo({centreOf(edit).x - 30, centreOf(edit).y - 30});
    releaseLeft();
    EXPECT_EQ(position(moved.get()).y, 0);

    // Now the content itself refuses. The point (150, 150) is clear of the edit, which spans 40 to
    // 120 across and 40 to 60 down.
    moved.mayPanAnswer = 0;
    moveCursorTo(at(150, 150));
    pressLeft();
    EXPECT_EQ(panStateForTesting().panning, 0);
    releaseLeft();
}

// The cursor wraps at the screen's top row, and the pan goes on from the
// bottom row without a jump of the content.
TEST_F(PanelTest, APanWrapsTheCursorAtTheScreensEdge) {
    // A height of 2000 leaves 1800 to pan, so the bounds do not cut the travel short.
    HostWindow& moved = content(kPanelSize, 2000);
    const POINT start = at(100, 100);
    moveCursorTo(start);
    pressLeft();
    moveCursorTo({start.x, 0});
    POINT cursorAt{};
    ::GetCursorPos(&cursorAt);
    const LONG height = ::GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(cursorAt.y, height - 1);
    EXPECT_EQ(position(moved.get()).y, -start.y);
    // Ten rows above the bottom row, where the wrap left the cursor. The content moves on by those
    // 10 only, not by nearly a screen height.
    moveCursorTo({start.x, height - 11});
    EXPECT_EQ(position(moved.get()).y, -start.y - 10);
    releaseLeft();
}

TEST_F(PanelTest, AnotherCaptureEndsThePan) {
    HostWindow& moved = content(600, 600);
    moveCursorTo(at(100, 100));
    pressLeft();
    ASSERT_EQ(panStateForTesting().panning, 1);
    ::SetCapture(host_.get());
    // The pan is looked at only after this move. The 20 pixels it travels must not reach the
    // content, which stays at 0.
    moveCursorTo(at(80, 80));
    EXPECT_EQ(panStateForTesting().panning, 0);
    EXPECT_EQ(position(moved.get()).y, 0);
    ::ReleaseCapture();
    releaseLeft();
}

struct ClampCase {
    POINT from;
    // Added to the content's y, this is where a row lies in the panel. At y = 0 a row at 350 is
    // below the 200 pixels in view, so the content goes up to 200 - 350 = -150. At y = -200 the
    // same row lies at 150 and nothing moves.
    int32_t rowOffset;
    POINT to;
    uint8_t moved;
};
// A 400x600 content may lie from -200 to 0 across and from -400 to 0 down. An offset of 0 leaves
// just these bounds at work: y = -100 stays, though row 0 is then out of view.
const ClampCase kClamps[] = {
    {{20, 30}, 0, {0, 0}, 1},        {{-50, -500}, 0, {-50, -400}, 1}, {{-50, -100}, 0, {-50, -100}, 0},
    {{0, 0}, 350, {0, -150}, 1},     {{0, -200}, 350, {0, -200}, 0},   {{-10, -100}, 250, {-10, -100}, 0},
};
TEST_F(PanelTest, ClampContentKeepsTheContentInView) {
    HostWindow& moved = content(400, 600);
    for (const ClampCase& c : kClamps) {
        ::SetWindowPos(moved.get(), nullptr, c.from.x, c.from.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(clampContent(moved.get(), c.rowOffset, 1), c.moved) << c.from.x << "," << c.from.y;
        EXPECT_EQ(position(moved.get()).x, c.to.x) << c.from.x << "," << c.from.y << " row " << c.rowOffset;
        EXPECT_EQ(position(moved.get()).y, c.to.y) << c.from.x << "," << c.from.y << " row " << c.rowOffset;
    }
}

TEST_F(PanelTest, GrowingThePanelReclampsItsContent) {
    // At y = -400 the content's bottom edge meets the panel's. Growing the panel to 260 would
    // uncover 60 pixels below it, so the lowest allowed y becomes 260 - 600 = -340. The test calls
    // no clamping itself.
    HostWindow& moved = content(kPanelSize, 600);
    ::SetWindowPos(moved.get(), nullptr, 0, -400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::SetWindowPos(panel_, nullptr, 0, 0, kPanelSize, 260, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(position(moved.get()).y, -340);
}


// A pan with the system's own pointer that wraps at the screen's edge: the
// hand goes on below the program's windows and lets go there; the release
// ends the pan, and later moves leave the content where it is.
TEST_F(PanelTest, ARealPanAcrossTheEdgeEndsAtItsRelease) {
    HostWindow& moved = content(kPanelSize, 3000);
    const POINT start = at(100, 100);
    const LONG height = ::GetSystemMetrics(SM_CYSCREEN);
    realMoveTo(start);
    realPress();
    ASSERT_TRUE(pumpUntil([] { return panStateForTesting().panning == 1; }));
    realMoveTo({start.x, start.y - 20});
    realMoveTo({start.x, 0});
    ASSERT_TRUE(pumpUntil([] {
        POINT at{};
        ::GetCursorPos(&at);
        return at.y == ::GetSystemMetrics(SM_CYSCREEN) - 1;
    })) << "the cursor wrapped";
    const LONG atEdge = position(moved.get()).y;
    realMoveTo({start.x, height - 11});
    EXPECT_TRUE(pumpUntil([&] { return position(moved.get()).y == atEdge - 10; })) << "moves after the wrap count";
    realRelease();
    EXPECT_TRUE(pumpUntil([] { return panStateForTesting().panning == 0; })) << "the release ended the pan";
    const LONG released = position(moved.get()).y;
    realMoveTo({start.x, start.y - 60});
    realMoveTo(start);
    EXPECT_EQ(position(moved.get()).y, released) << "moves after the release change nothing";
    EXPECT_FALSE(pointerCoverShownForTesting());
}


// The mark at the panel's right edge shows where the view is in a content
// taller than the panel; the wheel of the system's mouse pans the content,
// over the controls on it too, and the mark follows.
TEST_F(PanelTest, TheWheelPansATallContentAndTheMarkFollows) {
    HostWindow& moved = content(kPanelSize, 800);
    HWND edit = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 150, 80, 20, moved.get(),
                                  nullptr, nullptr, nullptr);
    settle(panel_);
    // The thumb: a quarter of the track (200 of 800 pixels), at its top.
    const auto thumbRows = [&] {
        settle(panel_);
        const Snapshot shot(panel_);
        std::vector<int> rows;
        for (int y = 0; y < shot.height(); ++y)
            if (shot.at(shot.width() - 3, y) == ::GetSysColor(COLOR_BTNSHADOW))
                rows.push_back(y);
        return rows;
    };
    std::vector<int> rows = thumbRows();
    ASSERT_FALSE(rows.empty()) << "the mark shows";
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(rows.size(), 50u);
    realMoveTo(at(100, 150));
    realWheel(5, 2);  // two notches towards the user
    EXPECT_TRUE(pumpUntil([&] { return position(moved.get()).y == -96; })) << position(moved.get()).y;
    rows = thumbRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 24) << "the thumb moved a quarter of 96 pixels";
    realMoveTo(centreOf(edit));  // over a standard control
    realWheel(4, 5);
    EXPECT_TRUE(pumpUntil([&] { return position(moved.get()).y == 0; })) << "held at the top: " << position(moved.get()).y;
    // A content no taller than the panel has no mark.
    HostWindow& small = content(kPanelSize, kPanelSize);
    settle(panel_);  // the panel looks at its new content once it is made
    settle(panel_);
    const Snapshot shot(panel_);
    EXPECT_NE(shot.at(shot.width() - 3, 5), ::GetSysColor(COLOR_BTNSHADOW));
    realMoveTo(at(100, 100));
    realWheel(5, 1);
    EXPECT_EQ(position(small.get()).y, 0);
}

}  // namespace
}  // namespace sk
