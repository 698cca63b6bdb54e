// The drag field on a real message loop: typing and keys through the
// system's keyboard, presses and drags through the system's mouse, the
// edit-box hooks of the thread, pixels read back from the screen.
#include "ui/drag_field.h"

#include "threading/timers.h"
#include "ui/pointer_cover.h"
#include "ui/ui_hooks.h"
#include "field_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sk {
namespace {

using namespace sk::testing;

// ---- value texts -----------------------------------------------------------------

struct FormatCase {
    float value;
    int32_t decimals;
    const char* text;
};
const FormatCase kFormats[] = {
    {12.0f, 0, "12"},      {-3.25f, 2, "-3.25"},          {0.5f, 1, "0.5"},
    {7.0f, 3, "7.000"},    {-0.0001f, 2, "0.00"},         {-0.2f, 0, "0"},
    {123456.0f, 12, "123456.00000000"},  // fewer decimals so it fits 15 characters
    {1.0e20f, 2, "100000002004087734272"},  // whole digits are never cut
};
TEST(FieldTextTest, ValuesAreWrittenWithTheirDecimals) {
    for (const FormatCase& c : kFormats) {
        char text[48];
        const int length = formatFieldValue(c.value, c.decimals, text);
        EXPECT_STREQ(text, c.text) << c.value << " with " << c.decimals;
        EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
    }
}

struct ParseCase {
    const char* text;
    int32_t decimals;
    bool parses;
    float value;
};
const ParseCase kParses[] = {
    {"12a.5", 0, true, 125.0f},  // the point is no character of an integer text
    {"12a.5", 1, true, 12.5f},   {" -7 ", 0, true, -7.0f},  {"3.", 2, true, 3.0f},
    {".25", 2, true, 0.25f},     {"1e3", 0, true, 13.0f},   {"", 0, false, 0},
    {"abc", 0, false, 0},        {"-", 0, false, 0},        {"1-2", 0, false, 0},
    {"1.2.3", 2, false, 0},      {"--4", 0, false, 0},      {"1e99", 0, true, 199.0f},
    {"0,5", 2, true, 0.5f},      {"0,5", 0, true, 5.0f},    {"1,2.3", 2, false, 0},
};
TEST(FieldTextTest, TextsReadAsTheFieldReadsThem) {
    for (const ParseCase& c : kParses) {
        float value = -1;
        EXPECT_EQ(parseFieldText(c.text, c.decimals, value), c.parses) << '"' << c.text << '"';
        if (c.parses) {
            EXPECT_FLOAT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

// ---- the field in a window -----------------------------------------------------------

class DragFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        moveCursorTo({5, 5});
        hooksBefore_ = installedHookCountForTesting();
    }
    void TearDown() override {
        // Nothing of a press or drag outlives the test's windows.
        EXPECT_EQ(::GetCapture(), nullptr);
        EXPECT_EQ(dragStateForTesting().dragActive, 0);
        EXPECT_EQ(dragStateForTesting().repeatTimer, 0);
        EXPECT_EQ(liveDrawingObjectsForTesting(), 0);
        EXPECT_EQ(installedHookCountForTesting(), hooksBefore_);
    }
    FieldPair make(DragFieldState& s, int x = 20, int y = 20) {
        FieldPair pair = makeFieldPair(host_.get(), s, x, y);
        host_.forget();
        return pair;
    }
    static float valueOf(HWND field) {
        float value = 0;
        const DragFieldState* s = reinterpret_cast<const DragFieldState*>(::GetWindowLongPtrA(field, GWLP_USERDATA));
        uint8_t bytes[4]{};
        ::SendMessageA(field, kFieldGetValue, 0, reinterpret_cast<LPARAM>(bytes));
        switch (s->valueType) {
        case kValueUint8: value = bytes[0]; break;
        case kValueUint16: { uint16_t v; std::memcpy(&v, bytes, 2); value = v; break; }
        case kValueInt32: { int32_t v; std::memcpy(&v, bytes, 4); value = static_cast<float>(v); break; }
        default: std::memcpy(&value, bytes, 4); break;
        }
        return value;
    }
    std::vector<EditChange> changesOfKind(int32_t kind) const {
        std::vector<EditChange> out;
        for (const HostWindow::Notice& n : host_.received(kFieldEditChange))
            if (n.change.kind == kind)
                out.push_back(n.change);
        return out;
    }
    static void setFloat(HWND field, float value, WPARAM flags = kSetValueFloat) {
        ::SendMessageA(field, kFieldSetValue, flags, reinterpret_cast<LPARAM>(&value));
    }
    static POINT upperHalf(HWND field) {
        RECT r{};
        ::GetWindowRect(field, &r);
        return {(r.left + r.right) / 2, r.top + 3};
    }
    static POINT lowerHalf(HWND field) {
        RECT r{};
        ::GetWindowRect(field, &r);
        return {(r.left + r.right) / 2, r.bottom - 4};
    }
    // Focus the edit box the way a hand does: click into it.
    static void clickInto(HWND edit) { clickOn(edit); }
    static void selectAllAndType(HWND edit, const char* text) { clickAndType(edit, text); }

    ToolkitRun run_;
    ParentWindow parent_;
    HostWindow host_{parent_.get()};
    int32_t hooksBefore_ = 0;
};

// Set value and get value clamp in every value type; get value answers 1
// when the text had to be clamped.
struct ClampCase {
    uint8_t type;
    float minimum, maximum;
    const char* typed;
    float read;
    LRESULT clamped;
};
const ClampCase kClamps[] = {
    {kValueUint8, 0, 100, "250", 100, 1},    {kValueUint8, 0, 1000, "400", 255, 1},  // the type's own range
    {kValueUint16, 10, 60000, "5", 10, 1},   {kValueUint16, 10, 60000, "59999", 59999, 0},
    {kValueInt32, -50, 50, "-80", -50, 1},   {kValueInt32, -50, 50, "-49", -49, 0},
    {kValueFloat, -1, 1, "1.5", 1, 1},       {kValueFloat, -1, 1, "-0.25", -0.25f, 0},
};
TEST_F(DragFieldTest, ReadingClampsToTheBoundsInEachValueType) {
    for (const ClampCase& c : kClamps) {
        DragFieldState s = fieldState(200, c.type, c.minimum, c.maximum, 1, c.type == kValueFloat ? 2 : 0);
        FieldPair pair = make(s);
        ::SetWindowTextA(pair.edit, c.typed);
        uint8_t out[4]{};
        EXPECT_EQ(::SendMessageA(pair.field, kFieldGetValue, 1, reinterpret_cast<LPARAM>(out)), c.clamped) << c.typed;
        EXPECT_FLOAT_EQ(valueOf(pair.field), c.read) << c.typed;
        char canonical[48];
        formatFieldValue(c.read, s.decimals, canonical);
        EXPECT_EQ(windowText(pair.edit), canonical) << "reformatted";
        ::DestroyWindow(pair.field);
        ::DestroyWindow(pair.edit);
    }
}

TEST_F(DragFieldTest, SetValueWritesClampedTextAndNotifiesOnRequest) {
    DragFieldState s = fieldState(201, kValueInt32, -10, 10, 1);
    FieldPair pair = make(s);
    int32_t typed = 42;
    ::SendMessageA(pair.field, kFieldSetValue, 0, reinterpret_cast<LPARAM>(&typed));
    EXPECT_EQ(windowText(pair.edit), "10");
    EXPECT_TRUE(host_.received(kFieldChanged).empty());
    EXPECT_FLOAT_EQ(referenceValueForTesting(pair.field), 10);
    setFloat(pair.field, -3.0f, kSetValueFloat | kSetValueNotify);
    EXPECT_EQ(windowText(pair.edit), "-3");
    const auto changed = host_.received(kFieldChanged);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].wParam, 201u);
    EXPECT_EQ(static_cast<int32_t>(changed[0].value), -3);
    ::SendMessageA(pair.field, kFieldSetValue, 0, 0);
    EXPECT_EQ(windowText(pair.edit), "0") << "a null pointer sets the default";
    EXPECT_EQ(s.settingText, 0);
}

// Typed with the system's keyboard: the edit box refuses, as they are
// typed, the characters the field's reading would drop (what the user sees
// is what is read); with decimals a comma is the decimal point too. Enter
// commits the value and writes it in the field's own form.
struct TypingCase {
    int32_t decimals;
    const char* typed;
    const char* shown;
    float value;
    const char* committed;
};
const TypingCase kTypings[] = {
    {0, "12a.5", "125", 125, "125"},     // letters and the point are no part of an integer
    {0, "1.5", "15", 15, "15"},
    {0, "0,5", "05", 5, "5"},
    {2, "0,5", "0,5", 0.5f, "0.50"},     // the German decimal comma
    {2, "-1,25", "-1,25", -1.25f, "-1.25"},
    {1, "2.5x", "2.5", 2.5f, "2.5"},
};
TEST_F(DragFieldTest, TypedCharactersTheFieldWouldDropAreRefused) {
    for (const TypingCase& c : kTypings) {
        DragFieldState s = fieldState(202, kValueFloat, -1000, 1000, 1, c.decimals);
        FieldPair pair = make(s);
        realClickOn(pair.edit);
        ASSERT_TRUE(pumpUntil([&] { return ::GetFocus() == pair.edit; }));
        realKey("End shift+Home BackSpace");
        realType(c.typed);
        EXPECT_EQ(windowText(pair.edit), c.shown) << c.typed;
        EXPECT_FLOAT_EQ(valueOf(pair.field), c.value) << c.typed;
        realKey("Return");
        EXPECT_EQ(windowText(pair.edit), c.committed) << c.typed;
        ::DestroyWindow(pair.edit);
        ::DestroyWindow(pair.field);
    }
}

TEST_F(DragFieldTest, EnterCommitsTheTypedValue) {
    DragFieldState s = fieldState(203, kValueInt32, -1000, 1000, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 5);
    selectAllAndType(pair.edit, "77");
    host_.forget();
    pressKey(VK_RETURN);
    const auto changes = host_.received(kFieldEditChange);
    ASSERT_EQ(changes.size(), 1u);
    int32_t typed, reference;
    std::memcpy(&typed, changes[0].change.newValue, 4);
    std::memcpy(&reference, changes[0].change.referenceValue, 4);
    EXPECT_EQ(typed, 77);
    EXPECT_EQ(reference, 5);
    EXPECT_EQ(changes[0].change.field, pair.field);
    EXPECT_EQ(changes[0].change.kind, kEditEnter);
    EXPECT_FLOAT_EQ(referenceValueForTesting(pair.field), 77);
    pressKey(VK_RETURN);
    EXPECT_EQ(host_.received(kFieldEditChange).size(), 1u) << "unchanged since the commit";
}

TEST_F(DragFieldTest, LosingTheFocusCommitsAndReformats) {
    DragFieldState s = fieldState(204, kValueFloat, -10, 10, 0.5f, 2);
    FieldPair pair = make(s);
    DragFieldState o = fieldState(205, kValueFloat, -10, 10, 0.5f, 2);
    FieldPair other = make(o, 20, 60);
    setFloat(pair.field, 1);
    selectAllAndType(pair.edit, "2.5");
    host_.forget();
    clickInto(other.edit);
    const auto changes = host_.received(kFieldEditChange);
    ASSERT_GE(changes.size(), 1u);
    EXPECT_EQ(changes.back().change.kind, kEditFocusLost);
    EXPECT_EQ(changes.back().wParam, 204u);
    EXPECT_EQ(windowText(pair.edit), "2.50");
    EXPECT_FLOAT_EQ(referenceValueForTesting(pair.field), 2.5f);
}

TEST_F(DragFieldTest, ARejectedValueGetsTheOldTextBack) {
    DragFieldState s = fieldState(206, kValueInt32, -1000, 1000, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 9);
    selectAllAndType(pair.edit, "31");
    host_.editChangeAnswer = 1;
    pressKey(VK_RETURN);
    EXPECT_EQ(changesOfKind(kEditEnter).size(), 1u);
    EXPECT_EQ(windowText(pair.edit), "9");
    EXPECT_FLOAT_EQ(referenceValueForTesting(pair.field), 9);
}

// Text that holds no number is never taken: Enter puts the last good value
// back and tells the parent nothing.
TEST_F(DragFieldTest, MalformedTextIsRefusedOnEnter) {
    DragFieldState s = fieldState(207, kValueInt32, -1000, 1000, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 14);
    selectAllAndType(pair.edit, "1-2");
    host_.forget();
    pressKey(VK_RETURN);
    EXPECT_TRUE(host_.received(kFieldEditChange).empty());
    EXPECT_EQ(windowText(pair.edit), "14");
    EXPECT_FLOAT_EQ(valueOf(pair.field), 14);
}

TEST_F(DragFieldTest, AnOutOfRangeValueIsClampedOnEnter) {
    DragFieldState s = fieldState(208, kValueUint8, 0, 100, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 50);
    selectAllAndType(pair.edit, "500");
    host_.forget();
    pressKey(VK_RETURN);
    const auto changes = changesOfKind(kEditEnter);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].newValue[0], 100);
    EXPECT_EQ(windowText(pair.edit), "100");
}

TEST_F(DragFieldTest, CommitWhileTypingTakesEachUpdate) {
    DragFieldState s = fieldState(209, kValueInt32, -1000, 1000, 1);
    s.commitWhileTyping = 1;
    FieldPair pair = make(s);
    setFloat(pair.field, 0);
    selectAllAndType(pair.edit, "42");
    const auto changes = host_.received(kFieldEditChange);
    ASSERT_GE(changes.size(), 2u);
    EXPECT_EQ(changes.back().change.kind, kEditTyped);
    EXPECT_FLOAT_EQ(referenceValueForTesting(pair.field), 42);
}

// ---- pressing and dragging ------------------------------------------------------------

TEST_F(DragFieldTest, APressStepsOnceAndTheReleaseReportsTheChange) {
    struct Case {
        bool upper;
        float after;
    };
    for (const Case c : {Case{true, 11}, Case{false, 9}}) {
        DragFieldState s = fieldState(210, kValueInt32, -100, 100, 1);
        FieldPair pair = make(s);
        setFloat(pair.field, 10);
        moveCursorTo(c.upper ? upperHalf(pair.field) : lowerHalf(pair.field));
        pressLeft();
        EXPECT_EQ(::GetCapture(), pair.field);
        EXPECT_EQ(::GetFocus(), pair.field);
        EXPECT_EQ(host_.received(kFieldDragStarting).size(), 1u);
        const auto changed = host_.received(kFieldChanged);
        ASSERT_GE(changed.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(changed[0].value), c.after) << "one step at the press";
        releaseLeft();
        EXPECT_EQ(host_.received(kFieldDragChanged).size(), 1u);
        EXPECT_TRUE(host_.received(kFieldDragUnchanged).empty());
        ::DestroyWindow(pair.field);
        ::DestroyWindow(pair.edit);
    }
}

TEST_F(DragFieldTest, HoldingRepeatsAfterTheDelay) {
    DragFieldState s = fieldState(211, kValueInt32, -100, 100, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 0);
    moveCursorTo(upperHalf(pair.field));
    pressLeft();
    EXPECT_NE(dragStateForTesting().repeatTimer, 0);
    EXPECT_TRUE(pumpUntil([&] { return valueOf(pair.field) >= 5; })) << "the repeat steps on";
    releaseLeft();
    const auto steps = host_.received(kFieldChanged);
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(static_cast<int32_t>(steps[0].value), 1) << "one step at once";
    // Lower bounds only: a busy machine can make the steps later, never
    // earlier (the tick count moves in steps of up to 16 ms).
    EXPECT_GE(steps[1].tick - steps[0].tick, kRepeatDelayMs - 16) << "the repeat waits before it starts";
    for (size_t i = 2; i < steps.size(); ++i)
        EXPECT_GE(steps[i].tick - steps[i - 1].tick, kRepeatMs - 16) << "step " << i;
    const float released = valueOf(pair.field);
    pump(150);
    EXPECT_FLOAT_EQ(valueOf(pair.field), released) << "no step after the release";
}

TEST_F(DragFieldTest, AVetoedPressDoesNothing) {
    DragFieldState s = fieldState(212, kValueInt32, -100, 100, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 3);
    host_.dragStartAnswer = 1;
    moveCursorTo(upperHalf(pair.field));
    pressLeft();
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_FLOAT_EQ(valueOf(pair.field), 3);
    releaseLeft();
    EXPECT_TRUE(host_.received(kFieldDragChanged).empty());
}

TEST_F(DragFieldTest, DraggingTenPixelsUpAddsTenSteps) {
    DragFieldState s = fieldState(213, kValueFloat, -100, 100, 0.5f, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 0);
    const POINT start = upperHalf(pair.field);
    moveCursorTo(start);
    pressLeft();
    moveCursorTo({start.x, start.y - 1});  // the first move ends the press's repeat
    const float moved = valueOf(pair.field);
    moveCursorTo({start.x, start.y - 5});
    moveCursorTo({start.x, start.y - 11});
    EXPECT_FLOAT_EQ(valueOf(pair.field), moved + 5);
    EXPECT_EQ(::GetCursor(), ::LoadCursorA(toolkitModule(), MAKEINTRESOURCEA(kDragCursorId)));
    releaseLeft();
    EXPECT_EQ(host_.received(kFieldDragChanged).size(), 1u);
}

// The screen is a cylinder for a drag: reaching the bottom row puts the
// cursor on row 0, and the value keeps counting one step per row.
TEST_F(DragFieldTest, ADragAcrossTheBottomEdgeKeepsCounting) {
    DragFieldState s = fieldState(214, kValueInt32, -100000, 100000, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 0);
    const POINT start = lowerHalf(pair.field);
    const LONG height = ::GetSystemMetrics(SM_CYSCREEN);
    moveCursorTo(start);
    pressLeft();
    moveCursorTo({start.x, start.y + 1});  // the first move ends the press's repeat
    const float moved = valueOf(pair.field);
    moveCursorTo({start.x, height - 1});
    POINT at{};
    ::GetCursorPos(&at);
    EXPECT_EQ(at.y, 0) << "wrapped to the top";
    EXPECT_FLOAT_EQ(valueOf(pair.field), moved - (height - (start.y + 1)));
    moveCursorTo({start.x, 10});
    EXPECT_FLOAT_EQ(valueOf(pair.field), moved - (height - (start.y + 1)) - 10);
    releaseLeft();
    EXPECT_EQ(host_.received(kFieldDragChanged).size(), 1u);
}

// The same with the system's own pointer, which moves through the display
// server: the cursor jumps across the edge, the hand goes on outside the
// program's windows and lets go there. The release ends the drag with the
// value the hand made; later moves change nothing, and the field is drawn
// as it was before the press.
TEST_F(DragFieldTest, ARealDragAcrossTheEdgeEndsAtItsRelease) {
    DragFieldState s = fieldState(217, kValueInt32, -100000, 100000, 1);
    FieldPair pair = make(s);
    DragFieldState idleState = fieldState(218, kValueInt32, -100000, 100000, 1);
    FieldPair idle = make(idleState, 120, 20);
    setFloat(pair.field, 0);
    settle(pair.field);
    const LONG height = ::GetSystemMetrics(SM_CYSCREEN);
    const POINT start = upperHalf(pair.field);
    realMoveTo(start);
    realPress();
    realMoveTo({start.x, start.y - 20});
    realMoveTo({start.x, 0});  // wraps to the bottom row, below the program's windows
    ASSERT_TRUE(pumpUntil([] {
        POINT at{};
        ::GetCursorPos(&at);
        return at.y == ::GetSystemMetrics(SM_CYSCREEN) - 1;
    })) << "the cursor wrapped";
    const std::string atEdge = windowText(pair.edit);
    realMoveTo({start.x, height - 11});  // ten rows up, outside the program's windows
    ASSERT_TRUE(pumpUntil([&] { return windowText(pair.edit) != atEdge; })) << "moves after the wrap count";
    realRelease();
    EXPECT_TRUE(pumpUntil([] { return dragStateForTesting().dragActive == 0; })) << "the release ended the drag";
    const std::string released = windowText(pair.edit);
    EXPECT_EQ(std::stoi(released), std::stoi(atEdge) + 10);
    realMoveTo({start.x, start.y - 40});
    realMoveTo(centreOf(pair.field));
    EXPECT_EQ(windowText(pair.edit), released) << "moves after the release change nothing";
    EXPECT_EQ(host_.received(kFieldDragChanged).size(), 1u);
    EXPECT_FALSE(pointerCoverShownForTesting());
    realClickAt({start.x + 200, start.y});  // a click elsewhere keeps the value
    EXPECT_EQ(windowText(pair.edit), released);
    settle(pair.field);
    settle(idle.field);
    const Snapshot dragged(pair.field), untouched(idle.field);
    int differing = 0;
    for (int y = 0; y < dragged.height(); ++y)
        for (int x = 0; x < dragged.width(); ++x)
            differing += dragged.at(x, y) != untouched.at(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "no half of the field is left drawn pressed";
}

TEST_F(DragFieldTest, ARightClickCancelsTheDrag) {
    DragFieldState s = fieldState(215, kValueInt32, -100, 100, 1);
    FieldPair pair = make(s);
    setFloat(pair.field, 20);
    const POINT start = upperHalf(pair.field);
    moveCursorTo(start);
    pressLeft();
    moveCursorTo({start.x, start.y - 30});
    EXPECT_GE(valueOf(pair.field), 51);
    sendMouse(MOUSEEVENTF_RIGHTDOWN);
    pump();
    EXPECT_FLOAT_EQ(valueOf(pair.field), 20) << "the start value is back";
    EXPECT_EQ(host_.received(kFieldDragUnchanged).size(), 1u);
    EXPECT_TRUE(host_.received(kFieldDragChanged).empty());
    sendMouse(MOUSEEVENTF_RIGHTUP);
    releaseLeft();
}

TEST_F(DragFieldTest, StopEndsAPressAndItsTimer) {
    DragFieldState s = fieldState(216, kValueInt32, -100, 100, 1);
    FieldPair pair = make(s);
    moveCursorTo(upperHalf(pair.field));
    pressLeft();
    ASSERT_EQ(dragStateForTesting().dragActive, 1);
    ::SendMessageA(pair.field, kControlInitialise, 0, 0);
    EXPECT_EQ(dragStateForTesting().dragActive, 0);
    EXPECT_EQ(dragStateForTesting().repeatTimer, 0);
    EXPECT_EQ(::GetCapture(), nullptr);
    releaseLeft();
}

TEST_F(DragFieldTest, ClosingTheFieldMidPressLeavesNothingBehind) {
    DragFieldState s = fieldState(217, kValueInt32, -100, 100, 1);
    FieldPair pair = make(s);
    moveCursorTo(upperHalf(pair.field));
    pressLeft();
    ASSERT_EQ(::GetCapture(), pair.field);
    ::DestroyWindow(pair.field);
    EXPECT_EQ(dragStateForTesting().repeating, nullptr);
    releaseLeft();
    EXPECT_TRUE(pumpUntil([] { return timerRecordCountForTesting() <= 0; })) << "the repeat timer is released";
}

// ---- painting ------------------------------------------------------------------------

// Each half is raised until pressed, then sunken with its mark moved one
// pixel right and down.
TEST_F(DragFieldTest, BothHalvesDrawRaisedAndPressed) {
    DragFieldState s = fieldState(218, kValueInt32, -100, 100, 1);
    FieldPair pair = make(s);
    RECT client{};
    ::GetClientRect(pair.field, &client);
    const int w = client.right, h = client.bottom, middle = (h - 1) / 2, quarter = (h - 1) / 4;
    const int upMarkY = quarter, downMarkY = h - quarter - 1;
    auto sys = [](int index) { return ::GetSysColor(index); };
    struct Look {
        COLORREF upperCorner, lowerCorner;
        COLORREF upMark, upMarkShifted, downMark, downMarkShifted;
    };
    auto look = [&] {
        settle(pair.field);
        return Look{pixelOf(pair.field, 0, 0),
                    pixelOf(pair.field, 0, middle + 1),
                    pixelOf(pair.field, w / 2 - 1, upMarkY),
                    pixelOf(pair.field, w / 2 + 3, upMarkY + 2),
                    pixelOf(pair.field, w / 2 - 2, downMarkY - 1),
                    pixelOf(pair.field, w / 2 + 2, downMarkY + 1)};
    };
    const COLORREF black = RGB(0, 0, 0);
    Look idle = look();
    EXPECT_EQ(idle.upperCorner, sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(idle.lowerCorner, sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(idle.upMark, black);
    EXPECT_EQ(idle.upMarkShifted, sys(COLOR_BTNFACE));
    EXPECT_EQ(idle.downMark, black);
    EXPECT_EQ(pixelOf(pair.field, 1, middle), sys(COLOR_BTNHIGHLIGHT)) << "the dotted middle line";
    EXPECT_EQ(pixelOf(pair.field, 2, middle), sys(COLOR_BTNFACE));

    moveCursorTo(upperHalf(pair.field));
    pressLeft();
    Look up = look();
    EXPECT_EQ(up.upperCorner, sys(COLOR_BTNSHADOW));
    EXPECT_EQ(up.lowerCorner, sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(up.upMarkShifted, black);
    EXPECT_EQ(up.upMark, sys(COLOR_BTNFACE));
    releaseLeft();

    moveCursorTo(lowerHalf(pair.field));
    pressLeft();
    Look down = look();
    EXPECT_EQ(down.upperCorner, sys(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(down.lowerCorner, sys(COLOR_BTNSHADOW));
    EXPECT_EQ(down.downMarkShifted, black);
    EXPECT_EQ(down.downMark, sys(COLOR_BTNFACE));
    releaseLeft();

    ::EnableWindow(pair.field, FALSE);
    EXPECT_EQ(look().upMark, sys(COLOR_BTNSHADOW)) << "a disabled field's marks";
}

// The edit box of a field shows its line halfway down the box: as much
// room above the letters as below them, whatever the box's height; the
// room is the box's for the mouse and has the box's colour. A box that
// draws its own border (a thin-bordered one under Wine: it has no
// non-client frame) keeps its look. The border stays at the box's edges.
TEST_F(DragFieldTest, TheEditLineSitsHalfwayDownItsBox) {
    struct Case {
        const char* name;
        DWORD style, extendedStyle;
        int height;
    };
    const Case kCases[] = {
        {"client edge, 20 pixels", 0, WS_EX_CLIENTEDGE, 20},
        {"client edge, 26 pixels", 0, WS_EX_CLIENTEDGE, 26},
        {"thin border, 20 pixels", WS_BORDER, 0, 20},
    };
    const COLORREF window = ::GetSysColor(COLOR_WINDOW);
    int id = 240;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DragFieldState s = fieldState(++id, kValueInt32, 0, 1000, 1);
        const HWND host = host_.get();
        const HWND edit = ::CreateWindowExA(c.extendedStyle, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | c.style,
                                            20, 20, 60, c.height, host, nullptr, nullptr, nullptr);
        const HWND field = createToolkitWindow(0, kDragFieldClass, "", WS_CHILD | WS_VISIBLE, 80, 20, 12, c.height,
                                               host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                               toolkitModule(), nullptr);
        RECT client{};
        ::GetClientRect(edit, &client);
        const int frame = (c.height - client.bottom) / 2;  // 0: the box draws its own border
        ::SetWindowLongPtrA(field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&s));
        ::SendMessageA(field, kControlInitialise, 0, 0);
        // A font set after the field took the box over counts as well.
        ::SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(toolkitFont()), TRUE);
        int32_t value = 200;
        ::SendMessageA(field, kFieldSetValue, 0, reinterpret_cast<LPARAM>(&value));
        settle(host);

        // Host coordinates: the box is 20..79 across, 20.. down.
        const int insideTop = 20 + std::max(frame, 1), insideBottom = 20 + c.height - std::max(frame, 1);
        const Snapshot shot(host);
        EXPECT_NE(shot.at(50, 20), window) << "the border's top at the box's top";
        // (A client edge's outer bottom line is the highlight, which may be
        // the box's colour: its inner line is not.)
        const int bottom = 20 + c.height - 1;
        EXPECT_TRUE(shot.at(50, bottom) != window || shot.at(50, bottom - 1) != window)
            << "its bottom at the box's bottom";
        // The letters' rows: some pixels not the box's colour, but not all
        // (a line of a border).
        int first = insideBottom, last = insideTop - 1;
        for (int y = insideTop; y < insideBottom; ++y) {
            int inked = 0, span = 0;
            for (int x = 24; x < 76; ++x, ++span)
                inked += shot.at(x, y) != window ? 1 : 0;
            if (inked > 0 && inked < span) {
                first = std::min(first, y);
                last = std::max(last, y);
            }
        }
        ASSERT_LT(first, last) << "the text shows";
        const int above = first - insideTop, below = insideBottom - 1 - last;
        if (frame > 0) {
            EXPECT_LE(std::abs(above - below), 1) << above << " rows above the letters, " << below << " below";
        }

        POINT top{40, insideTop};
        ::ClientToScreen(host, &top);
        realMoveTo(centreOf(field));  // a move, wherever the pointer was last seen
        realClickAt(top);
        EXPECT_TRUE(pumpUntil([&] { return ::GetFocus() == edit; })) << "a click above the line reaches the box";

        ::SetFocus(field);
        ::EnableWindow(edit, FALSE);
        settle(host);
        const Snapshot off(host);
        EXPECT_EQ(off.at(75, insideTop), off.at(75, (first + last) / 2)) << "a disabled box: the room above";
        EXPECT_EQ(off.at(75, insideBottom - 1), off.at(75, (first + last) / 2)) << "and below";
        ::DestroyWindow(field);
        ::DestroyWindow(edit);
    }
}

// Where the black of a mark lies in one half of the field.
struct Ink {
    int left = 0, top = 0, width = 0, height = 0, count = 0;
    int tipRow = 0;  // pixels in the row nearest the middle line's far side (the tip's)
};
Ink inkIn(const Snapshot& shot, int top, int bottom, bool up) {
    Ink ink;
    int right = -1, last = -1;
    ink.left = shot.width();
    ink.top = bottom;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.at(x, y) == RGB(0, 0, 0)) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                right = std::max(right, x);
                ink.top = std::min(ink.top, y);
                last = std::max(last, y);
            }
    ink.width = right - ink.left + 1;
    ink.height = last - ink.top + 1;
    const int tip = up ? ink.top : last;
    for (int x = 0; x < shot.width(); ++x)
        ink.tipRow += shot.at(x, tip) == RGB(0, 0, 0) ? 1 : 0;
    return ink;
}

// The marks are triangles of 1, 3 and 5 pixels, centred on the quarter
// lines, moved one pixel right and down while their half is held; a field
// too small for the triangle inside its bevels keeps the four-pixel mark.
TEST_F(DragFieldTest, TheArrowMarksAreTrianglesThatFollowThePress) {
    struct Case {
        int height;
        int rows;  // of the mark: 3 the triangle, 2 the small mark
    };
    const Case kCases[] = {{20, 3}, {19, 3}, {24, 3}, {16, 2}};
    int id = 230;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.height);
        DragFieldState s = fieldState(++id, kValueInt32, -100, 100, 1);
        FieldPair pair = makeFieldPair(host_.get(), s, 20, 20, 60, c.height);
        const int w = 12, h = c.height, middle = (h - 1) / 2, quarter = (h - 1) / 4;
        const int count = c.rows * c.rows, width = 2 * c.rows - 1;
        const auto check = [&](const Ink& ink, int centreX, int centreY, bool up, const char* what) {
            EXPECT_EQ(ink.count, count) << what;
            EXPECT_EQ(ink.width, width) << what;
            EXPECT_EQ(ink.height, c.rows) << what;
            EXPECT_EQ(ink.tipRow, 1) << what << ": one pixel at the tip";
            EXPECT_EQ(ink.left, centreX - (c.rows - 1)) << what;
            EXPECT_EQ(ink.top, up ? centreY - 1 : centreY - (c.rows - 2)) << what;
        };
        const auto halves = [&](int upShift, int downShift, const char* what) {
            settle(pair.field);
            const Snapshot shot(pair.field);
            check(inkIn(shot, 0, middle, true), w / 2 + upShift, quarter + upShift, true, what);
            check(inkIn(shot, middle + 1, h, false), w / 2 + downShift, h - quarter - 1 + downShift, false, what);
        };
        halves(0, 0, "idle");
        realMoveTo(centreOf(pair.edit));  // a move, wherever the pointer was last seen
        realMoveTo(upperHalf(pair.field));
        realPress();
        halves(1, 0, "upper half held");
        realRelease();
        realMoveTo(lowerHalf(pair.field));
        realPress();
        halves(0, 1, "lower half held");
        realRelease();
        realMoveTo({5, 5});
        ::DestroyWindow(pair.field);
        ::DestroyWindow(pair.edit);
    }
}

}  // namespace
}  // namespace sk
