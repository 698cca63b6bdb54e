// Roll-out containers in a tall pannable panel: made from group boxes by
// their header buttons, collapsed and expanded at once and animated on the
// timer service, with the windows below them and the content following.
#include "ui/rollout.h"

#include "threading/timers.h"
#include "ui/panel.h"
#include "field_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

// Three groups of 120 pixels, 10 apart, then a standard group box below
// them (which ends the last group).
constexpr int kGroupTop[3] = {10, 140, 270};
constexpr int kGroupHeight = 120;
// The third group ends at 270 + 120 = 390, so the note also stands 10 pixels below its neighbour
// and the last group's stored gap equals that of the others.
constexpr int kNoteTop = 400;
// The note ends at 420. The panel shows 260 pixels, so the content can pan up by at most 430 - 260
// = 170.
constexpr int kContentHeight = 430;

// The window's top in its parent's client area.
int topInParent(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    POINT p{r.left, r.top};
    ::ScreenToClient(::GetParent(window), &p);
    return p.y;
}

class RolloutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        moveCursorTo({5, 5});
        panel_ = createToolkitWindow(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 220, 260,
                                     host_.get(), nullptr, toolkitModule(), nullptr);
        content_ = std::make_unique<HostWindow>(panel_, RECT{0, 0, 220, kContentHeight});
        const HWND c = content_->get();
        for (int i = 0; i < 3; ++i) {
            groups_[i] = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, kGroupTop[i], 200,
                                           kGroupHeight, c, nullptr, nullptr, nullptr);
            headers_[i] = buttonState(300 + i, -1, kButtonRolloutHeader);
            headers_[i].expandedFlag = &expanded_[i];
            headerWindows_[i] = createToolkitWindow(0, kImageButtonClass, "Group", WS_CHILD | WS_VISIBLE, 7,
                                                    kGroupTop[i] + 2, 190, 18, c,
                                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(300 + i)),
                                                    toolkitModule(), nullptr);
            ::SetWindowLongPtrA(headerWindows_[i], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&headers_[i]));
            edits_[i] = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, kGroupTop[i] + 40, 80,
                                          20, c, nullptr, nullptr, nullptr);
        }
        note_ = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, kNoteTop, 200, 20, c,
                                  nullptr, nullptr, nullptr);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(::SendMessageA(headerWindows_[i], kControlInitialise, 0, 0), 0);
            containers_[i] = ::GetParent(headerWindows_[i]);
        }
        settle(c);
        content_->forget();
    }
    void TearDown() override {
        EXPECT_TRUE(::IsWindowEnabled(content_->get()));
    }
    static int top(HWND window) {
        RECT r{};
        ::GetWindowRect(window, &r);
        POINT p{r.left, r.top};
        ::ScreenToClient(::GetParent(window), &p);
        return p.y;
    }
    static int height(HWND window) {
        RECT r{};
        ::GetWindowRect(window, &r);
        return r.bottom - r.top;
    }
    static bool animating(HWND container) {
        const auto* s = reinterpret_cast<const RolloutState*>(::GetWindowLongPtrA(container, GWLP_USERDATA));
        return (s->extent & kRolloutAnimating) != 0;
    }
    bool settled(HWND container) {
        return pumpUntil([&] { return !animating(container); });
    }
    // Tops of the containers and the note, in the content.
    void expectTops(int second, int third, int note) {
        EXPECT_EQ(top(containers_[1]), second);
        EXPECT_EQ(top(containers_[2]), third);
        EXPECT_EQ(top(note_), note);
    }

    // Members are destroyed in reverse order, so the content goes before its host and the toolkit
    // run ends after the windows.
    ToolkitRun run_;
    ParentWindow parent_;
    HostWindow host_{parent_.get()};
    HWND panel_ = nullptr;
    std::unique_ptr<HostWindow> content_;
    HWND groups_[3]{}, headerWindows_[3]{}, edits_[3]{}, containers_[3]{}, note_ = nullptr;
    ImageButtonState headers_[3]{};
    uint8_t expanded_[3] = {1, 1, 1};
};

TEST_F(RolloutTest, AHeaderMakesItsGroupAContainer) {
    for (int i = 0; i < 3; ++i) {
        const HWND c = containers_[i];
        ASSERT_NE(c, content_->get());
        char name[32] = "";
        ::GetClassNameA(c, name, sizeof name);
        EXPECT_STREQ(name, kRolloutClass);
        // The container takes over its header's id, which later identifies it in the change
        // notification.
        EXPECT_EQ(::GetDlgCtrlID(c), 300 + i);
        EXPECT_EQ(top(c), kGroupTop[i]);
        EXPECT_EQ(height(c), kGroupHeight);
        // The frame, the header and the group's control, in order, where
        // they were on the screen.
        EXPECT_EQ(::GetWindow(c, GW_CHILD), groups_[i]);
        EXPECT_EQ(::GetWindow(groups_[i], GW_HWNDNEXT), headerWindows_[i]);
        EXPECT_EQ(::GetWindow(headerWindows_[i], GW_HWNDNEXT), edits_[i]);
        EXPECT_EQ(::GetWindow(edits_[i], GW_HWNDNEXT), nullptr);
        EXPECT_EQ(top(edits_[i]), 40);
        EXPECT_EQ(::SendMessageA(c, kRolloutIsExpanded, 0, 0), 1);
        EXPECT_EQ(::SendMessageA(c, kMayPan, 0, 0), 1);
        const auto* s = reinterpret_cast<const RolloutState*>(::GetWindowLongPtrA(c, GWLP_USERDATA));
        // The low 16 bits hold the full height and the 15 bits above them the gap: 120 and 10 give
        // 0x000A0078 when no flag is set.
        EXPECT_EQ(s->extent & 0xFFFF, static_cast<uint32_t>(kGroupHeight));
        EXPECT_EQ((s->extent >> 16) & 0x7FFF, 10u) << "the gap to the next group";
    }
    EXPECT_EQ(::GetParent(note_), content_->get()) << "a standard group box ends the last group";
}

// A group of more controls, and more windows below it, than any fixed list
// would hold: the container takes every control, and a collapse moves every
// window below.
TEST(RolloutCounts, TheContainerTakesEveryControlAndMovesEveryWindowBelow) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    ParentWindow parent;
    HostWindow content(parent.get(), RECT{0, 0, 220, 400});
    const HWND c = content.get();
    constexpr int kGroupTopY = 10, kHeight = 120, kBelowTop = 200;
    constexpr int kMembers = 300, kBelow = 600;  // above the 256 and 512 fixed lists once held
    const HWND group = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | BS_GROUPBOX, 5, kGroupTopY, 200, kHeight, c,
                                         nullptr, nullptr, nullptr);
    ImageButtonState header = buttonState(300, -1, kButtonRolloutHeader);
    uint8_t expanded = 1;
    header.expandedFlag = &expanded;
    const HWND headerWindow = createToolkitWindow(0, kImageButtonClass, "Group", WS_CHILD, 7, kGroupTopY + 2, 190, 18,
                                                  c, reinterpret_cast<HMENU>(static_cast<INT_PTR>(300)),
                                                  toolkitModule(), nullptr);
    ::SetWindowLongPtrA(headerWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&header));
    auto make = [c](int y) {
        return ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 20, y, 4, 4, c, nullptr, nullptr, nullptr);
    };
    std::vector<HWND> members, below;
    for (int i = 0; i < kMembers; ++i)
        members.push_back(make(kGroupTopY + 40));
    // A standard group box ends the group; it and the windows after it lie below.
    below.push_back(::CreateWindowExA(0, "BUTTON", "", WS_CHILD | BS_GROUPBOX, 5, kBelowTop, 200, 20, c, nullptr,
                                      nullptr, nullptr));
    for (int i = 1; i < kBelow; ++i)
        below.push_back(make(kBelowTop));

    ASSERT_EQ(::SendMessageA(headerWindow, kControlInitialise, 0, 0), 0);
    const HWND container = ::GetParent(headerWindow);
    ASSERT_NE(container, c);
    int taken = 0;
    for (HWND member : members)
        taken += ::GetParent(member) == container ? 1 : 0;
    EXPECT_EQ(taken, kMembers);

    ::SendMessageA(container, kRolloutToggle, kRolloutCollapse, 0);
    const int change = kHeight - kRolloutHeaderHeight;
    int moved = 0;
    for (HWND window : below)
        moved += topInParent(window) == kBelowTop - change ? 1 : 0;
    EXPECT_EQ(moved, kBelow);
}

TEST_F(RolloutTest, CollapsingAtOnceMovesEverythingBelowUp) {
    ::SendMessageA(containers_[0], kRolloutToggle, kRolloutCollapse, 0);
    // Only the header strip remains of a collapsed group, so everything below rises by this
    // difference and the content shrinks by it too.
    const int change = kGroupHeight - kRolloutHeaderHeight;
    EXPECT_EQ(height(containers_[0]), kRolloutHeaderHeight);
    expectTops(kGroupTop[1] - change, kGroupTop[2] - change, kNoteTop - change);
    EXPECT_EQ(height(content_->get()), kContentHeight - change);
    EXPECT_EQ(expanded_[0], 0);
    EXPECT_EQ(::SendMessageA(containers_[0], kRolloutIsExpanded, 0, 0), 0);
    const auto changed = content_->received(kRolloutChanged);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].wParam, 300u);
    EXPECT_EQ(changed[0].lParam, 1);
    ::SendMessageA(containers_[0], kRolloutToggle, kRolloutCollapse, 0);
    // Collapse names a target state, unlike flip, so repeating it must neither change the layout
    // nor notify again.
    EXPECT_EQ(content_->received(kRolloutChanged).size(), 1u) << "already collapsed";

    ::SendMessageA(containers_[0], kRolloutToggle, kRolloutExpand, 0);
    expectTops(kGroupTop[1], kGroupTop[2], kNoteTop);
    EXPECT_EQ(top(edits_[0]), 40);
    EXPECT_EQ(expanded_[0], 1);
}

// A hand clicks the header of the middle group of a panned panel: the
// animation runs to its end, then the groups below sit where they should.
TEST_F(RolloutTest, ClickingTheHeaderAnimatesBothWays) {
    // Pan first, by dragging an empty part of the first group.
    POINT grip{150, 100};
    ::ClientToScreen(panel_, &grip);
    // With nothing panned yet, (150, 100) lies inside the first group, which spans 10 to 130,
    // below its header and to the right of its edit.
    moveCursorTo(grip);
    pressLeft();
    ASSERT_EQ(panStateForTesting().panning, 1) << "a press in a group's empty part pans";
    moveCursorTo({grip.x, grip.y - 50});
    moveCursorTo({grip.x, grip.y - 100});
    releaseLeft();
    // The limit is 260 - 430 = -170, so a drag of 100 pixels is followed in full.
    ASSERT_EQ(top(content_->get()), -100);
    const int change = kGroupHeight - kRolloutHeaderHeight;
    clickOn(headerWindows_[1]);
    ASSERT_TRUE(settled(containers_[1]));
    EXPECT_TRUE(::IsWindowEnabled(content_->get()));
    EXPECT_EQ(height(containers_[1]), kRolloutHeaderHeight);
    expectTops(kGroupTop[1], kGroupTop[2] - change, kNoteTop - change);
    // Left at -100, the shortened content would end at 330 - change, above the panel's bottom edge
    // once change exceeds 70. It is moved so that its bottom meets the panel's at 260.
    EXPECT_EQ(top(content_->get()), 260 - (kContentHeight - change)) << "the panel keeps its content in view";

    clickOn(headerWindows_[1]);
    ASSERT_TRUE(settled(containers_[1]));
    EXPECT_EQ(height(containers_[1]), kGroupHeight);
    expectTops(kGroupTop[1], kGroupTop[2], kNoteTop);
    EXPECT_EQ(top(edits_[1]), 40) << "the group's control is back in its place";
    EXPECT_EQ(height(content_->get()), kContentHeight);
    EXPECT_TRUE(pumpUntil([] { return timerRecordCountForTesting() <= 0; })) << "no animation timer stays";
}

TEST_F(RolloutTest, ASecondToggleDuringTheAnimationChangesNothing) {
    ::SendMessageA(containers_[2], kRolloutToggle, kRolloutFlip, 1);
    EXPECT_FALSE(::IsWindowEnabled(content_->get())) << "the content waits for the animation";
    ::SendMessageA(containers_[2], kRolloutToggle, kRolloutFlip, 1);
    // Had the second flip counted, the group would have ended expanded again.
    ASSERT_TRUE(settled(containers_[2]));
    EXPECT_EQ(height(containers_[2]), kRolloutHeaderHeight);
    EXPECT_EQ(content_->received(kRolloutChanged).size(), 1u);
}

// The header draws a minus sign, and a plus sign once its group is
// collapsed.
TEST_F(RolloutTest, ACollapsedHeaderDrawsAPlus) {
    const HWND header = headerWindows_[0];
    const int h = height(header);
    settle(header);
    // Column 7 below the middle belongs to the plus sign's upright, while column 5 lies on the bar
    // that both signs share. For a header 18 pixels high the two points are (7, 11) and (5, 8).
    EXPECT_NE(pixelOf(header, 7, h / 2 + 2), RGB(0, 0, 0));
    EXPECT_EQ(pixelOf(header, 5, h / 2 - 1), RGB(0, 0, 0));
    ::SendMessageA(containers_[0], kRolloutToggle, kRolloutCollapse, 0);
    settle(header);
    EXPECT_EQ(pixelOf(header, 7, h / 2 + 2), RGB(0, 0, 0));
}

TEST_F(RolloutTest, AHeaderWhoseFlagIsClearStartsCollapsed) {
    HWND group = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 500, 200, 80,
                                   content_->get(), nullptr, nullptr, nullptr);
    uint8_t flag = 0;
    ImageButtonState s = buttonState(310, -1, kButtonRolloutHeader);
    s.expandedFlag = &flag;
    HWND header = createToolkitWindow(0, kImageButtonClass, "Late", WS_CHILD | WS_VISIBLE, 7, 502, 190, 18,
                                      content_->get(), reinterpret_cast<HMENU>(INT_PTR{310}), toolkitModule(),
                                      nullptr);
    ::SetWindowLongPtrA(header, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    ASSERT_EQ(::SendMessageA(header, kControlInitialise, 0, 0), 0);
    EXPECT_EQ(height(::GetParent(header)), kRolloutHeaderHeight);
    EXPECT_EQ(::GetParent(group), ::GetParent(header));
    ::DestroyWindow(::GetParent(header));
}

// A group made and collapsed while its window is not on the screen yet (a
// panel being built) hides its rows all the same.
TEST_F(RolloutTest, AGroupCollapsedBeforeItsWindowShowsHidesItsRows) {
    ::ShowWindow(panel_, SW_HIDE);
    const HWND group = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 10, 200, 60,
                                         content_->get(), nullptr, nullptr, nullptr);
    uint8_t flag = 0;
    ImageButtonState s = buttonState(311, -1, kButtonRolloutHeader);
    s.expandedFlag = &flag;
    HWND header = createToolkitWindow(0, kImageButtonClass, "Late", WS_CHILD | WS_VISIBLE, 7, 12, 190, 18,
                                      content_->get(), reinterpret_cast<HMENU>(INT_PTR{311}), toolkitModule(),
                                      nullptr);
    ::SetWindowLongPtrA(header, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
    HWND lastRow = ::CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 45, 80, 20,
                                     content_->get(), nullptr, nullptr, nullptr);
    ASSERT_EQ(::SendMessageA(header, kControlInitialise, 0, 0), 0);
    EXPECT_EQ(::GetParent(lastRow), ::GetParent(header));
    EXPECT_EQ(::GetParent(group), ::GetParent(header));
    ::ShowWindow(panel_, SW_SHOWNA);
    settle(panel_);
    EXPECT_FALSE(::IsWindowVisible(lastRow)) << "the last row would show over the header";
    ::DestroyWindow(::GetParent(header));
}

TEST_F(RolloutTest, HidingAndShowingMovesTheWindowsBelow) {
    ::SendMessageA(containers_[0], kRolloutShow, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(containers_[0]));
    // A hidden group gives up its gap as well as its height. The second container therefore lands
    // at 140 - 130 = 10, exactly where the first one was.
    const int room = kGroupHeight + 10;
    expectTops(kGroupTop[1] - room, kGroupTop[2] - room, kNoteTop - room);
    ::SendMessageA(containers_[0], kRolloutShow, 1, 0);
    EXPECT_TRUE(::IsWindowVisible(containers_[0]));
    expectTops(kGroupTop[1], kGroupTop[2], kNoteTop);
}

TEST_F(RolloutTest, NotificationsOfTheGroupsControlsReachTheContent) {
    uint32_t value = 5;
    ::SendMessageA(containers_[0], kFieldChanged, 7, reinterpret_cast<LPARAM>(&value));
    ::SendMessageA(containers_[0], WM_COMMAND, 8, 0);
    EXPECT_EQ(content_->received(kFieldChanged).size(), 1u);
    EXPECT_EQ(content_->received(WM_COMMAND).size(), 1u);
}

TEST_F(RolloutTest, ClosingMidAnimationLeavesNothingBehind) {
    ::SendMessageA(containers_[0], kRolloutToggle, kRolloutCollapse, 1);
    // Confirms that the animation is still running, since otherwise the destruction below would
    // test nothing.
    ASSERT_TRUE(animating(containers_[0]));
    ::DestroyWindow(containers_[0]);
    // The container disabled its parent, so its destruction has to enable the parent again; no
    // later timer step can do so.
    EXPECT_TRUE(::IsWindowEnabled(content_->get()));
    EXPECT_TRUE(pumpUntil([] { return timerRecordCountForTesting() <= 0; }));
}


// A property panel as a host builds one: groups of rows (a label, an edit
// box and its drag field) made in the content, each group turned into a
// roll-out by its header, in a panel shorter than the content; used with
// the system's own mouse and keyboard.
constexpr int kRowHeight = 26, kRowsTop = 26, kGroupGap = 6;
constexpr int kRows[3] = {3, 4, 2};
constexpr int kPanelWidth = 220, kPanelHeight = 200;

class PropertyPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        realMoveTo({5, 5});
        panel_ = createToolkitWindow(0, kPanelClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10,
                                     kPanelWidth, kPanelHeight, host_.get(), nullptr, toolkitModule(), nullptr);
        int height = kGroupGap;
        for (int rows : kRows)
            height += groupHeight(rows) + kGroupGap;
        content_ = std::make_unique<HostWindow>(panel_, RECT{0, 0, kPanelWidth, height});
        const HWND c = content_->get();
        int top = kGroupGap, field = 0;
        for (int g = 0; g < 3; ++g) {
            groupTop_[g] = top;
            ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 4, top, kPanelWidth - 8,
                              groupHeight(kRows[g]), c, nullptr, nullptr, nullptr);
            headerStates_[g] = buttonState(400 + g, -1, kButtonRolloutHeader);
            headerStates_[g].expandedFlag = &expanded_[g];
            headers_[g] = createToolkitWindow(0, kImageButtonClass, "Group", WS_CHILD | WS_VISIBLE, 6, top + 2,
                                              kPanelWidth - 12, 20, c,
                                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(400 + g)),
                                              toolkitModule(), nullptr);
            ::SetWindowLongPtrA(headers_[g], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&headerStates_[g]));
            for (int r = 0; r < kRows[g]; ++r, ++field) {
                const int y = top + kRowsTop + r * kRowHeight;
                fields_[field] = fieldState(500 + field, kValueInt32, 0, 1000, 1);
                pairs_[field] = makeFieldPair(c, fields_[field], 70, y, 54, 20);
                int32_t value = 100 + field;
                ::SendMessageA(pairs_[field].field, kFieldSetValue, 0, reinterpret_cast<LPARAM>(&value));
                groupOf_[field] = g;
            }
            top += groupHeight(kRows[g]) + kGroupGap;
        }
        for (int g = 0; g < 3; ++g) {
            ASSERT_EQ(::SendMessageA(headers_[g], kControlInitialise, 0, 0), 0);
            containers_[g] = ::GetParent(headers_[g]);
        }
        settle(c);
        content_->forget();
    }
    void TearDown() override { realMoveTo({5, 5}); }
    static int groupHeight(int rows) { return kRowsTop + rows * kRowHeight + 4; }
    static RECT rectIn(HWND window, HWND in) {
        RECT r{};
        ::GetWindowRect(window, &r);
        ::MapWindowPoints(nullptr, in, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // The header's inside, as the screen shows it: the face, its text and
    // its sign, and nothing painted over them.
    static bool headerInsideIsClear(HWND header) {
        const Snapshot shot(header);
        for (int y = 2; y < shot.height() - 2; ++y)
            for (int x = 2; x < shot.width() - 2; ++x)
                if (shot.at(x, y) == ::GetSysColor(COLOR_WINDOW))
                    return false;
        return true;
    }
    std::vector<HostWindow::Notice> typedChanges(int field) const {
        std::vector<HostWindow::Notice> out;
        for (const auto& n : content_->received(kFieldEditChange))
            if (static_cast<int>(n.wParam) == 500 + field)
                out.push_back(n);
        return out;
    }
    void collapseAtOnce(int g) { ::SendMessageA(containers_[g], kRolloutToggle, kRolloutCollapse, 0); }
    bool collapsedAndStill(int g) const {
        const auto* s = reinterpret_cast<const RolloutState*>(::GetWindowLongPtrA(containers_[g], GWLP_USERDATA));
        return ::SendMessageA(containers_[g], kRolloutIsExpanded, 0, 0) == 0 && (s->extent & kRolloutAnimating) == 0;
    }

    ToolkitRun run_;
    ParentWindow parent_;
    HostWindow host_{parent_.get()};
    HWND panel_ = nullptr;
    std::unique_ptr<HostWindow> content_;
    HWND headers_[3]{}, containers_[3]{};
    int groupTop_[3]{};
    ImageButtonState headerStates_[3]{};
    uint8_t expanded_[3] = {1, 1, 1};
    DragFieldState fields_[9]{};
    FieldPair pairs_[9]{};
    int groupOf_[9]{};
};

// What a collapsed group hides is not painted: its last row would fall
// over its own header otherwise; the header still takes clicks.
TEST_F(PropertyPanelTest, ACollapsedGroupPaintsNothingOverItsHeader) {
    for (int g = 0; g < 2; ++g) {
        realClickOn(headers_[g]);
        ASSERT_TRUE(pumpUntil([&] { return collapsedAndStill(g); }));
        settle(content_->get());
        EXPECT_TRUE(headerInsideIsClear(headers_[g])) << "group " << g << ": a row shows over its header";
        for (int f = 0; f < 9; ++f) {
            if (groupOf_[f] == g) {
                EXPECT_FALSE(::IsWindowVisible(pairs_[f].edit)) << "field " << f;
            }
        }
    }
    realClickOn(headers_[0]);
    ASSERT_TRUE(pumpUntil([&] { return ::SendMessageA(containers_[0], kRolloutIsExpanded, 0, 0) == 1; }));
    settle(content_->get());
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(::IsWindowVisible(pairs_[f].edit)) << "field " << f << " shows again";
        EXPECT_EQ(rectIn(pairs_[f].edit, containers_[0]).top, kRowsTop + f * kRowHeight);
    }
    EXPECT_TRUE(headerInsideIsClear(headers_[0]));
}

// A header placed inside its group box covers the frame's top edge: no
// part of the frame shows beside it (the top line's ends, the sides above
// the header's bottom), expanded or collapsed; below the header the
// frame's sides run on from the header's.
TEST_F(PropertyPanelTest, NoPartOfTheFrameShowsBesideAHeader) {
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // The panel's view mark covers the content's right edge.
    const HWND mark = ::FindWindowExA(panel_, nullptr, "skPanelMark", nullptr);
    ASSERT_NE(mark, nullptr);
    const auto besideHeader = [&](int g) {
        const Snapshot shot(containers_[g]);
        const RECT header = rectIn(headers_[g], containers_[g]), covered = rectIn(mark, containers_[g]);
        int painted = 0;
        for (int y = 0; y < std::min<int>(header.bottom, shot.height()); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((x < header.left || x >= header.right) && x < covered.left && shot.at(x, y) != face)
                    ++painted;
        return painted;
    };
    settle(content_->get());
    for (int g = 0; g < 2; ++g) {
        EXPECT_EQ(besideHeader(g), 0) << "group " << g << ": the frame pokes out beside its header";
        const Snapshot shot(containers_[g]);
        const RECT header = rectIn(headers_[g], containers_[g]);
        EXPECT_NE(shot.at(header.left, header.bottom + 4), face) << "group " << g << ": the frame's left side";
        EXPECT_NE(shot.at(header.right - 1, header.bottom + 4), face) << "group " << g << ": its right side";
        EXPECT_EQ(shot.at(header.left - 1, header.bottom + 4), face) << "group " << g << ": the sides run on";
    }
    // Over the panel first: the pointer's last place in the program's
    // windows may be the header's centre (a test before), and a move back
    // to where the pointer last was is no move.
    realMoveTo(centreOf(panel_));
    realClickOn(headers_[0]);
    ASSERT_TRUE(pumpUntil([&] { return collapsedAndStill(0); }));
    settle(content_->get());
    EXPECT_EQ(besideHeader(0), 0) << "collapsed";
}

// Leaving an edit box by a click elsewhere checks and commits what was
// typed, as Enter does, also for edit boxes that a roll-out took over.
TEST_F(PropertyPanelTest, LeavingAnEditBoxCommitsOrRefusesWhatWasTyped) {
    realClickOn(pairs_[0].edit);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[0].edit; }));
    realKey("End shift+Home");
    realType("77");
    ASSERT_EQ(windowText(pairs_[0].edit), "77");
    realClickOn(pairs_[1].edit);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[1].edit; }));
    const auto committed = typedChanges(0);
    ASSERT_FALSE(committed.empty()) << "the focus loss reported the typed value";
    EXPECT_EQ(committed.back().change.kind, kEditFocusLost);
    int32_t newValue = 0;
    std::memcpy(&newValue, committed.back().change.newValue, sizeof newValue);
    EXPECT_EQ(newValue, 77);
    EXPECT_EQ(referenceValueForTesting(pairs_[0].field), 77.0f) << "the typed value is the new reference";

    realKey("End shift+Home");
    realType("abc");
    realClickOn(pairs_[2].edit);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[2].edit; }));
    EXPECT_EQ(windowText(pairs_[1].edit), "101") << "text that is no number gives way to the last value";
    EXPECT_EQ(windowText(pairs_[0].edit), "77");
}


// The animation moves the windows without erasing what stays: at no moment
// between two messages is a header or a row of another group missing from
// the screen (a blank panel, empty group frames, a header alone).
TEST_F(PropertyPanelTest, TheAnimationNeverShowsAHalfDrawnFrame) {
    const int h = 20;
    // Each check holds for a window wholly inside the panel's view (the
    // panel scrolls an expanded group into view).
    const auto inView = [&](HWND window) {
        const RECT r = rectIn(window, panel_);
        return r.top >= 0 && r.bottom <= kPanelHeight;
    };
    const auto signShows = [&](int g) {
        return !inView(headers_[g]) || pixelOf(headers_[g], 5, h / 2 - 1) == RGB(0, 0, 0);
    };
    const auto editShows = [&](int f) {
        return !inView(pairs_[f].edit) || pixelOf(pairs_[f].edit, 30, 10) == ::GetSysColor(COLOR_WINDOW);
    };
    for (const int g : {0, 0, 1, 1}) {
        const int other = 1 - g, still = g == 0 ? 3 : 0;
        int frames = 0, torn = 0;
        afterEachMessage() = [&](const MSG&) {
            ++frames;
            if (!signShows(g) || !signShows(other) || !editShows(still))
                ++torn;
        };
        realClickOn(headers_[g]);
        pump(400);
        afterEachMessage() = nullptr;
        EXPECT_GT(frames, 3);
        EXPECT_EQ(torn, 0) << "group " << g << ": " << torn << " of " << frames << " moments showed a half-drawn panel";
    }
    for (int g = 0; g < 2; ++g)
        EXPECT_EQ(::SendMessageA(containers_[g], kRolloutIsExpanded, 0, 0), 1) << "collapsed and expanded again";
}

// Expanding the last group of a panned panel scrolls its rows into view,
// as far as they fit.
TEST_F(PropertyPanelTest, ExpandingTheLastGroupBringsItIntoView) {
    collapseAtOnce(2);
    RECT content{};
    ::GetWindowRect(content_->get(), &content);
    const int height = content.bottom - content.top;
    ::SetWindowPos(content_->get(), nullptr, 0, kPanelHeight - height, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    settle(content_->get());
    realClickOn(headers_[2]);
    ASSERT_TRUE(pumpUntil([&] { return ::SendMessageA(containers_[2], kRolloutIsExpanded, 0, 0) == 1; }));
    pump(100);
    settle(content_->get());
    const RECT group = rectIn(containers_[2], panel_);
    EXPECT_LE(group.bottom, kPanelHeight) << "the expanded group ends inside the panel";
    EXPECT_GE(group.top, 0);
    for (const int f : {7, 8})
        EXPECT_EQ(pixelOf(pairs_[f].edit, 30, 10), ::GetSysColor(COLOR_WINDOW)) << "row " << f << " shows";
}


// Tab moves through the panel's edit boxes in order, into the groups and
// on past them, and the panel brings each one into view (the host's loop
// gives the dialog keys to the window, as a dialog's does).
TEST_F(PropertyPanelTest, TabMovesThroughTheEditBoxesInOrder) {
    dialogKeysWindow() = parent_.get();
    realClickOn(pairs_[0].edit);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[0].edit; }));
    for (int f = 1; f < 9; ++f) {
        realKey("Tab");
        EXPECT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[f].edit; })) << "Tab reaches field " << f;
        settle(content_->get());
        const RECT r = rectIn(pairs_[f].edit, panel_);
        EXPECT_TRUE(r.top >= 0 && r.bottom <= kPanelHeight) << "field " << f << " is in view";
        EXPECT_EQ(pixelOf(pairs_[f].edit, 48, 10), ::GetSysColor(COLOR_WINDOW)) << "field " << f << " shows";
    }
    realKey("shift+Tab");
    EXPECT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[7].edit; })) << "Shift+Tab goes back";
    dialogKeysWindow() = nullptr;
}

// A header that is a tab stop and is reached with the keyboard is brought
// into the panel's view as an edit box is: Shift+Tab from the first field,
// its header scrolled out above, shows the header with its focus mark.
TEST_F(PropertyPanelTest, AHeaderReachedWithTheKeyboardIsBroughtIntoView) {
    for (const HWND header : headers_)
        ::SetWindowLongPtrA(header, GWL_STYLE, ::GetWindowLongPtrA(header, GWL_STYLE) | WS_TABSTOP);
    dialogKeysWindow() = parent_.get();
    RECT content{};
    ::GetWindowRect(content_->get(), &content);
    ::SetWindowPos(content_->get(), nullptr, 0, kPanelHeight - (content.bottom - content.top), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
    settle(content_->get());
    ::SetFocus(pairs_[0].edit);  // brought into view at the top, its header above the view
    settle(content_->get());
    ASSERT_LT(rectIn(headers_[0], panel_).top, 0) << "the header starts out of view";
    realKey("shift+Tab");
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == headers_[0]; })) << "Shift+Tab reaches the header";
    settle(content_->get());
    const RECT r = rectIn(headers_[0], panel_);
    EXPECT_TRUE(r.top >= 0 && r.bottom <= kPanelHeight) << "the header is in view: " << r.top << ".." << r.bottom;
    EXPECT_TRUE(headerInsideIsClear(headers_[0]));
    // The focus mark: a dotted line along the inside (no face there).
    const Snapshot shot(headers_[0]);
    int dots = 0;
    for (int x = 4; x < shot.width() - 4; ++x)
        dots += shot.at(x, 3) != ::GetSysColor(COLOR_BTNFACE) ? 1 : 0;
    EXPECT_GT(dots, 20) << "the header shows its focus mark";
    dialogKeysWindow() = nullptr;
}

// Up and Down in a field's edit box step its value as the halves do, Page
// Up and Page Down ten steps; the edit box shows each new value.
TEST_F(PropertyPanelTest, TheArrowKeysStepAFieldFromItsEditBox) {
    realClickOn(pairs_[0].edit);
    ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pairs_[0].edit; }));
    struct Step {
        const char* key;
        const char* shown;
    };
    for (const Step& step : {Step{"Up", "101"}, Step{"Up", "102"}, Step{"Prior", "112"}, Step{"Down", "111"},
                             Step{"Next", "101"}}) {
        realKey(step.key);
        EXPECT_EQ(windowText(pairs_[0].edit), step.shown) << step.key;
    }
    int32_t changed = 0;
    const auto heard = content_->received(kFieldChanged);
    ASSERT_FALSE(heard.empty());
    std::memcpy(&changed, &heard.back().value, sizeof changed);
    EXPECT_EQ(changed, 101) << "the parent hears each step";
    EXPECT_EQ(referenceValueForTesting(pairs_[0].field), 101.0f);
}

}  // namespace
}  // namespace sk
