// A dialog from a resource template bound to a table of variables: loaded,
// edited by hand through the system's mouse and keyboard, stored back,
// compared, enabled and disabled, and closed without leaving anything.
#include "ui/dialog_binding.h"

#include "threading/timers.h"
#include "ui/ui_hooks.h"
#include "field_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

constexpr int kDialogId = 28100;
// The ids follow the order of the controls in the template, which the range and count test relies
// on.
enum : int32_t {
    kCheck = 401, kRadioOne, kRadioTwo, kRadioThree, kColour, kFloatColour,
    kIntEdit, kIntField, kFloatEdit, kFloatField, kByteEdit, kByteField, kWordEdit, kWordField,
    kNote, kApply,
};

std::vector<UINT> g_dialogNotices;
// Keeps only messages from 0x9100 to 0x91FF and leaves them unhandled. TRUE for WM_INITDIALOG lets
// the system give the focus to the first control.
INT_PTR CALLBACK dialogProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message >= 0x9100 && message <= 0x91FF)
        g_dialogNotices.push_back(message);
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The caller's variables and the table that binds them.
struct Variables {
    // The starting values differ from what an unloaded control would show, so a control that was
    // never loaded is noticed.
    uint8_t check = 1;
    uint8_t radio = 2;
    uint32_t colour = 0x00FF8040;
    // Packs to the same red, green and blue as colour above: 0.25 * 255 = 63.75 rounds to 0x40 and
    // 0.5 * 255 = 127.5 to 0x80. The alpha of 1.0 adds 0xFF on top.
    float rgba[4] = {0.25f, 0.5f, 1.0f, 1.0f};
    int32_t count = 42;
    float scale = 3.14159f;
    uint8_t level = 250;  // above its field's maximum
    uint16_t size = 7;
};

// Everything not set here stays zero. A record left entirely zero is what ends a table.
ControlBinding record(int32_t id, void* variable, uint8_t radioValue = 0) {
    ControlBinding r{};
    r.controlId = id;
    r.valuePointer = variable;
    r.radioValue = radioValue;
    return r;
}
// Limits and step are floats whatever the variable's type; type tells how the variable behind the
// pointer is read and written.
ControlBinding field(int32_t id, void* variable, uint8_t type, float minimum, float maximum, float step,
                     int32_t decimals = 0) {
    ControlBinding r = record(id, variable);
    r.dragField = {decimals, minimum, maximum, step, type, {}};
    return r;
}
ControlBinding colour(int32_t id, void* variable, uint16_t flags) {
    ControlBinding r = record(id, variable);
    r.button.imageIndex = -1;
    r.button.flags = flags;
    return r;
}

class DialogBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        moveCursorTo({5, 5});
        // The baseline is taken after the toolkit has started and before the dialog exists, so
        // closeDialog compares only what the dialog added.
        hooksBefore_ = installedHookCountForTesting();
        g_dialogNotices.clear();
        // The edit boxes are absent because each is served through its drag field. The empty
        // record at the end stops bindControls.
        table_ = {
            record(kCheck, &v_.check),
            record(kRadioOne, &v_.radio, 1),
            record(kRadioTwo, &v_.radio, 2),
            record(kRadioThree, &v_.radio, 3),
            colour(kColour, &v_.colour, kButtonSwatch),
            colour(kFloatColour, v_.rgba, kButtonFloatColour),
            field(kIntField, &v_.count, kValueInt32, -1000, 1000, 1),
            field(kFloatField, &v_.scale, kValueFloat, -10, 10, 0.01f, 2),
            field(kByteField, &v_.level, kValueUint8, 0, 100, 1),
            field(kWordField, &v_.size, kValueUint16, 0, 60000, 5),
            record(kNote, &unknown_),
            ControlBinding{},
        };
        dialog_ = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogId), parent_.get(),
                                       &dialogProc, 0);
        ASSERT_NE(dialog_, nullptr) << ::GetLastError();
        // Binding works on this table itself: the kinds and later property changes are read back
        // from it. The vector must therefore not grow or move while the dialog is open.
        bound_ = bindControls(dialog_, table_.data());
        settle(dialog_);
    }
    // The dialog is closed while the variables, the table and the parent still exist. A test that
    // closed it already is left alone.
    void TearDown() override {
        if (::IsWindow(dialog_))
            closeDialog();
    }
    // Closing leaves no hook, timer, capture or GDI object of the toolkit.
    void closeDialog() {
        ::DestroyWindow(dialog_);
        pump(30);
        EXPECT_EQ(::GetCapture(), nullptr);
        EXPECT_EQ(dragStateForTesting().dragActive, 0);
        EXPECT_EQ(dragStateForTesting().repeatTimer, 0);
        // Timer records may go a little after the window, so the count is waited for and not read
        // once.
        EXPECT_TRUE(pumpUntil([] { return timerRecordCountForTesting() <= 0; }));
        EXPECT_EQ(liveDrawingObjectsForTesting(), 0);
        EXPECT_EQ(installedHookCountForTesting(), hooksBefore_);
    }
    HWND item(int32_t id) const { return ::GetDlgItem(dialog_, id); }
    // Falls back to the empty end record for an unknown id, so a wrong id shows up as zero values.
    const ControlBinding& recordFor(int32_t id) const {
        for (const ControlBinding& r : table_)
            if (r.controlId == id)
                return r;
        return table_.back();
    }
    void typeInto(int32_t editId, const char* text) { clickAndType(item(editId), text); }

    ToolkitRun run_;
    ParentWindow parent_;
    Variables v_;
    uint8_t unknown_ = 5;
    std::vector<ControlBinding> table_;
    HWND dialog_ = nullptr;
    uint8_t bound_ = 0;
    int32_t hooksBefore_ = 0;
};

// A table binding more controls than any fixed list would hold: every
// control hears the initialise message, and the answer of the last one
// still counts.
LRESULT CALLBACK countInitialise(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Window properties carry the state for each box: the former procedure, whether the message
    // came, and the answer to give. A missing answer reads as 0, which is no refusal.
    const auto previous = reinterpret_cast<WNDPROC>(::GetPropA(window, "previous"));
    if (message == kControlInitialise) {
        ::SetPropA(window, "initialised", reinterpret_cast<HANDLE>(1));
        return reinterpret_cast<INT_PTR>(::GetPropA(window, "answer"));
    }
    // Everything else goes to the original button procedure, so loading and BM_GETCHECK work as on
    // an ordinary check box.
    return ::CallWindowProcA(previous, window, message, wParam, lParam);
}

TEST(DialogBindingCounts, EveryBoundControlIsInitialisedHoweverManyTheTableBinds) {
    ToolkitRun run;
    ASSERT_EQ(run.result, 0);
    ParentWindow parent;
    HostWindow dialog(parent.get(), RECT{0, 0, 300, 300});
    constexpr int kControls = 600;  // above the 512 a fixed list once held
    // Sized once and never grown, because the records keep pointers to its elements. The table may
    // still grow in the loop, as it is not handed over until it is complete.
    std::vector<uint8_t> variables(kControls, 1);
    std::vector<ControlBinding> table;
    std::vector<HWND> controls;
    for (int i = 0; i < kControls; ++i) {
        const int id = 2000 + i;
        HWND box = ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 10, 10, dialog.get(),
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        ASSERT_NE(box, nullptr) << i;
        ::SetPropA(box, "previous",
                   reinterpret_cast<HANDLE>(::SetWindowLongPtrA(box, GWLP_WNDPROC,
                                                                reinterpret_cast<LONG_PTR>(&countInitialise))));
        controls.push_back(box);
        table.push_back(record(id, &variables[static_cast<size_t>(i)]));
    }
    table.push_back(ControlBinding{});
    ::SetPropA(controls.back(), "answer", reinterpret_cast<HANDLE>(1));  // the last one refuses

    // One refusal makes the whole result 0, yet binding does not stop there: the counts below
    // still expect all 600 controls to be initialised and loaded.
    EXPECT_EQ(bindControls(dialog.get(), table.data()), 0) << "the last control's answer counts";
    int initialised = 0, checked = 0;
    for (HWND box : controls) {
        initialised += ::GetPropA(box, "initialised") != nullptr ? 1 : 0;
        checked += ::SendMessageA(box, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    }
    EXPECT_EQ(initialised, kControls);
    EXPECT_EQ(checked, kControls) << "every control is loaded from its variable";
    // The original procedure goes back before the properties are removed; otherwise a message in
    // between would find no former procedure to call.
    for (HWND box : controls) {
        ::SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(::GetPropA(box, "previous")));
        ::RemovePropA(box, "previous");
        ::RemovePropA(box, "initialised");
        ::RemovePropA(box, "answer");
    }
}

TEST_F(DialogBindingTest, BindingLoadsEveryKindFromItsVariable) {
    EXPECT_EQ(bound_, 1);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kCheck), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kRadioOne), BST_UNCHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kRadioTwo), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kRadioThree), BST_UNCHECKED);
    EXPECT_EQ(recordFor(kColour).button.colour, 0x00FF8040u);
    EXPECT_EQ(recordFor(kFloatColour).button.colour, 0xFFFF8040u);
    // The packed 0x00FF8040 has red in its low byte, the same order as a COLORREF.
    EXPECT_EQ(pixelOf(item(kColour), 5, 5), RGB(0x40, 0x80, 0xFF)) << "the swatch shows the variable's colour";
    EXPECT_EQ(windowText(item(kIntEdit)), "42");
    EXPECT_EQ(windowText(item(kFloatEdit)), "3.14");
    EXPECT_EQ(windowText(item(kByteEdit)), "100");
    EXPECT_EQ(v_.level, 100) << "the clamped value is written back";
    EXPECT_EQ(windowText(item(kWordEdit)), "7");
    EXPECT_FLOAT_EQ(v_.scale, 3.14f);
    // Kind 1 stands for the check box and radios, 2 for colour buttons and 3 for drag fields. The
    // note's class is not recognised and stays 0.
    const uint8_t kinds[] = {1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 0};
    for (size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(table_[i].kind, kinds[i]) << "record " << i;
    EXPECT_EQ(::GetWindowLongPtrA(item(kNote), GWLP_USERDATA), 0) << "a control of an unknown class is not bound";
    // Loading rounds or clamps some values and writes them back, as with 250 to 100, so nothing
    // counts as modified right after it.
    EXPECT_EQ(anyControlModified(dialog_), 0);
}

// The record behind the empty one names a real control and must not be touched. An empty table
// still counts as success. A second dialog is needed because the fixture's own is already bound.
TEST_F(DialogBindingTest, ATableThatEndsAtOnceBindsNothing) {
    HWND second = ::CreateDialogParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogId), parent_.get(),
                                       &dialogProc, 0);
    ControlBinding empty[] = {ControlBinding{}, record(kCheck, &v_.check)};
    EXPECT_EQ(bindControls(second, empty), 1);
    EXPECT_EQ(::GetWindowLongPtrA(::GetDlgItem(second, kCheck), GWLP_USERDATA), 0);
    EXPECT_EQ(empty[1].kind, 0);
    ::DestroyWindow(second);
}

// Typed values go to the variables when stored: committed on Enter and on
// focus loss, clamped, and text that holds no number never replaces the
// last good value.
TEST_F(DialogBindingTest, TypedValuesAreStoredBack) {
    typeInto(kIntEdit, "77");
    pressKey(VK_RETURN);
    typeInto(kFloatEdit, "-2.5");
    clickOn(item(kApply));  // the focus leaves the edit box
    EXPECT_EQ(windowText(item(kFloatEdit)), "-2.50");
    typeInto(kByteEdit, "-");  // no number: letters would not even be taken
    clickOn(item(kApply));
    EXPECT_EQ(windowText(item(kByteEdit)), "100") << "the last good value is back";
    // The limit has to be applied before the value is narrowed to 16 bits: 99999 cut to a uint16_t
    // would be 34463, which lies within the range and would pass unnoticed.
    typeInto(kWordEdit, "99999");
    pressKey(VK_RETURN);
    EXPECT_EQ(windowText(item(kWordEdit)), "60000");
    // Committing an edit changes only the control. The variables stay behind until
    // storeAllControls copies the values and clears the difference.
    EXPECT_EQ(anyControlModified(dialog_), 1);
    storeAllControls(dialog_);
    EXPECT_EQ(v_.count, 77);
    EXPECT_FLOAT_EQ(v_.scale, -2.5f);
    EXPECT_EQ(v_.level, 100);
    EXPECT_EQ(v_.size, 60000);
    EXPECT_EQ(anyControlModified(dialog_), 0);
    EXPECT_FALSE(g_dialogNotices.empty()) << "the dialog heard the edits";
}

TEST_F(DialogBindingTest, ChoosingAnotherRadioStoresItsValue) {
    clickOn(item(kRadioThree));
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kRadioThree), BST_CHECKED);
    // A radio counts as modified when its check mark disagrees with the variable, still 2 here.
    // Three is checked but 2 is not its value, Two is unchecked although 2 is, and One agrees.
    EXPECT_EQ(controlModified(item(kRadioThree)), 1);
    EXPECT_EQ(controlModified(item(kRadioTwo)), 1);
    EXPECT_EQ(controlModified(item(kRadioOne)), 0);
    // A value that belongs to no radio, so a write by the unchecked one would be seen.
    v_.radio = 9;
    storeControl(item(kRadioOne));
    EXPECT_EQ(v_.radio, 9) << "an unchecked radio leaves the byte alone";
    // The whole group shares one byte, and only the checked radio writes it, so the order of
    // storing does not matter.
    storeAllControls(dialog_);
    EXPECT_EQ(v_.radio, 3);
    clickOn(item(kCheck));
    EXPECT_EQ(controlModified(item(kCheck)), 1);
    storeControl(item(kCheck));
    EXPECT_EQ(v_.check, 0);
    EXPECT_EQ(anyControlModified(dialog_), 0);
}

TEST_F(DialogBindingTest, ColoursStoreAsIntegersAndFloats) {
    ::SendMessageA(item(kColour), kButtonSetColour, 0x00112233, 0);
    const float rgba[4] = {1.0f, 0.0f, 0.2f, 0.6f};
    ::SendMessageA(item(kFloatColour), kButtonSetColour, reinterpret_cast<WPARAM>(rgba), 0);
    EXPECT_EQ(controlModified(item(kColour)), 1);
    EXPECT_EQ(controlModified(item(kFloatColour)), 1);
    storeAllControls(dialog_);
    EXPECT_EQ(v_.colour, 0x00112233u);
    EXPECT_FLOAT_EQ(v_.rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(v_.rgba[1], 0.0f);
    // The floats pass through bytes: 0.2 * 255 = 51 and 0.6 * 255 = 153, so what is stored is a
    // whole number of 255ths.
    EXPECT_FLOAT_EQ(v_.rgba[2], 51.0f / 255.0f);
    EXPECT_FLOAT_EQ(v_.rgba[3], 153.0f / 255.0f);
    EXPECT_EQ(anyControlModified(dialog_), 0);
    // This time the variable moves away from the control. Loading settles the difference although
    // 0.5 is no whole number of 255ths (127.5).
    v_.rgba[1] = 0.5f;
    EXPECT_EQ(controlModified(item(kFloatColour)), 1);
    loadControl(item(kFloatColour));
    EXPECT_EQ(controlModified(item(kFloatColour)), 0);
}

// A press on a drag field steps it; the variable is behind until stored.
TEST_F(DialogBindingTest, SteppingAFieldMakesItDiffer) {
    RECT r{};
    ::GetWindowRect(item(kWordField), &r);
    // Near the top edge, in the part that steps upwards.
    moveCursorTo({(r.left + r.right) / 2, r.top + 2});
    pressLeft();
    releaseLeft();
    EXPECT_NE(windowText(item(kWordEdit)), "7");
    EXPECT_EQ(controlModified(item(kWordField)), 1);
    storeControl(item(kWordField));
    // One step from 7 gives 12. The lower bound allows for more steps if the press repeats, and
    // the remainder check accepts only 12, 17, 22 and so on.
    EXPECT_GE(v_.size, 12);
    EXPECT_EQ(v_.size % 5, 2) << "steps of 5 from 7";
    EXPECT_EQ(windowText(item(kWordEdit)), std::to_string(v_.size));
    EXPECT_EQ(controlModified(item(kWordField)), 0);
}

TEST_F(DialogBindingTest, LoadingAgainFollowsTheVariables) {
    v_.check = 0;
    v_.radio = 1;
    // Below the field's minimum, so loading clamps it and writes -1000 back into the variable.
    v_.count = -5000;
    loadAllControls(dialog_);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kCheck), BST_UNCHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kRadioOne), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog_, kRadioTwo), BST_UNCHECKED);
    EXPECT_EQ(windowText(item(kIntEdit)), "-1000");
    EXPECT_EQ(v_.count, -1000);
}

// Which controls a range or a count switches, in the template's order.
struct RangeCase {
    const char* what;
    bool count;
    int32_t first, lastOrN;
    // The meaning turns with the case: for a range 1 leaves out both ends, for a count 1 makes the
    // first control one of the N.
    uint8_t flag;  // exclusive, or includeFirst
    std::vector<int32_t> switched;
};
TEST_F(DialogBindingTest, RangesAndCountsSwitchTheirControls) {
    const std::vector<int32_t> all = {kCheck,   kRadioOne,  kRadioTwo, kRadioThree, kColour,   kFloatColour,
                                      kIntEdit, kIntField,  kFloatEdit, kFloatField, kByteEdit, kByteField,
                                      kWordEdit, kWordField, kNote,     kApply};
    // The id 999 matches no control, so that range runs on to the last one. The two counts both
    // switch 2 controls, starting at the edit box or just after it.
    const RangeCase cases[] = {
        {"inclusive", false, kRadioOne, kRadioThree, 0, {kRadioOne, kRadioTwo, kRadioThree}},
        {"exclusive", false, kRadioOne, kRadioThree, 1, {kRadioTwo}},
        {"to the end", false, kWordField, 999, 0, {kWordField, kNote, kApply}},
        {"count from", true, kIntEdit, 2, 1, {kIntEdit, kIntField}},
        {"count after", true, kIntEdit, 2, 0, {kIntField, kFloatEdit}},
    };
    for (const RangeCase& c : cases) {
        // Each case starts with everything enabled, so nothing switched off by the one before is
        // left over.
        enableAll(dialog_, 1, 0);
        if (c.count)
            enableCount(dialog_, c.first, c.lastOrN, 0, c.flag);
        else
            enableRange(dialog_, c.first, c.lastOrN, 0, c.flag);
        for (int32_t id : all) {
            // Each control is checked both ways, so a range that reaches too far fails as well as
            // one that stops short.
            const bool off = std::find(c.switched.begin(), c.switched.end(), id) != c.switched.end();
            EXPECT_EQ(::IsWindowEnabled(item(id)) == FALSE, off) << c.what << ": control " << id;
        }
    }
    enableAll(dialog_, 0, 1);
    for (int32_t id : all)
        EXPECT_FALSE(::IsWindowEnabled(item(id))) << id;
    enableAll(dialog_, 1, 1);
    EXPECT_TRUE(::IsWindowEnabled(item(kApply)));
}

struct PropertyCase {
    int32_t property;
    uint32_t value;
    uint8_t changed;
};
TEST_F(DialogBindingTest, PropertiesChangeTheRecord) {
    const HWND byteField = item(kByteField);
    // The rows build on each other and must keep their order. Maximum 50 answers 0 the second time
    // because it is already set, and the minimum of 10 is replaced by 20 from raw float bits.
    // Clearing a flag that is already 0, value type 7 and the unknown property 99 change nothing.
    const PropertyCase cases[] = {
        {kPropertyMaximum, 50, 1},      {kPropertyMaximum, 50, 0},          {kPropertyMinimum, 10, 1},
        {kPropertyStep, 2, 1},          {kPropertyMinimumBits, 0x41A00000u /* 20.0f */, 1},
        {kPropertyDecimals, 1, 1},      {kPropertyRadioValue, 4, 1},        {kPropertyCommitWhileTyping, 1, 1},
        {kPropertySkipOwnUpdates, 0, 0}, {kPropertyValueType, 7, 0},        {99, 1, 0},
    };
    for (const PropertyCase& c : cases)
        EXPECT_EQ(setBindingProperty(byteField, c.property, c.value), c.changed) << "property " << c.property;
    const ControlBinding& r = recordFor(kByteField);
    EXPECT_FLOAT_EQ(r.dragField.maximum, 50);
    EXPECT_FLOAT_EQ(r.dragField.minimum, 20);
    EXPECT_FLOAT_EQ(r.dragField.step, 2);
    EXPECT_EQ(r.dragField.decimals, 1);
    EXPECT_EQ(r.commitWhileTyping, 1);
    // For a float field the same property takes the bits of a float, while the byte field above
    // took 50 as a plain integer.
    EXPECT_EQ(setBindingProperty(item(kFloatField), kPropertyMaximum, 0x40A00000u /* 5.0f */), 1);
    EXPECT_FLOAT_EQ(recordFor(kFloatField).dragField.maximum, 5.0f);
    EXPECT_EQ(setBindingProperty(item(kNote), kPropertyControlId, 1), 0) << "not bound";
}

TEST_F(DialogBindingTest, ClosingMidDragLeavesNothingBehind) {
    RECT r{};
    ::GetWindowRect(item(kIntField), &r);
    moveCursorTo({(r.left + r.right) / 2, r.top + 2});
    pressLeft();
    // Confirms that the drag is really under way before the dialog is destroyed, so the checks in
    // closeDialog have something to release.
    ASSERT_EQ(::GetCapture(), item(kIntField));
    closeDialog();
    // The simulated button is still down after the window has gone and is let go here, so the next
    // test does not start with it pressed.
    releaseLeft();
}

}  // namespace
}  // namespace sk
