// Roll-out containers in a tall pannable panel: made from group boxes by
// their header buttons, collapsed and expanded at once and animated on the
// timer service, with the windows below them and the content following.
#include "ui/rollout.h"

#include "threading/timers.h"
#include "ui/panel.h"
#include "field_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

// Three groups of 120 pixels, 10 apart, then a standard group box below
// them (which ends the last group).
constexpr int kGroupTop[3] = {10, 140, 270};
constexpr int kGroupHeight = 120;
constexpr int kNoteTop = 400;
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
            ASSERT_EQ(::SendMessageA(headerWindows_[i], kButtonInitialise, 0, 0), 0);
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

    ASSERT_EQ(::SendMessageA(headerWindow, kButtonInitialise, 0, 0), 0);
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
    moveCursorTo(grip);
    pressLeft();
    ASSERT_EQ(panStateForTesting().panning, 1) << "a press in a group's empty part pans";
    moveCursorTo({grip.x, grip.y - 50});
    moveCursorTo({grip.x, grip.y - 100});
    releaseLeft();
    ASSERT_EQ(top(content_->get()), -100);
    const int change = kGroupHeight - kRolloutHeaderHeight;
    clickOn(headerWindows_[1]);
    ASSERT_TRUE(settled(containers_[1]));
    EXPECT_TRUE(::IsWindowEnabled(content_->get()));
    EXPECT_EQ(height(containers_[1]), kRolloutHeaderHeight);
    expectTops(kGroupTop[1], kGroupTop[2] - change, kNoteTop - change);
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
    ASSERT_EQ(::SendMessageA(header, kButtonInitialise, 0, 0), 0);
    EXPECT_EQ(height(::GetParent(header)), kRolloutHeaderHeight);
    EXPECT_EQ(::GetParent(group), ::GetParent(header));
    ::DestroyWindow(::GetParent(header));
}

TEST_F(RolloutTest, HidingAndShowingMovesTheWindowsBelow) {
    ::SendMessageA(containers_[0], kRolloutShow, 0, 0);
    EXPECT_FALSE(::IsWindowVisible(containers_[0]));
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
    ASSERT_TRUE(animating(containers_[0]));
    ::DestroyWindow(containers_[0]);
    EXPECT_TRUE(::IsWindowEnabled(content_->get()));
    EXPECT_TRUE(pumpUntil([] { return timerRecordCountForTesting() <= 0; }));
}

}  // namespace
}  // namespace sk
