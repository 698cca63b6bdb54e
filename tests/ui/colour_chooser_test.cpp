/*
 * Checks a colour chooser from its byte conversions and text format up to the dialog itself,
 * driven with simulated mouse and keyboard input. Modal cases first queue a script with a thread
 * timer and then call the blocking chooser, so the script runs inside the dialog's own message
 * loop. Modeless cases open the window through the fixture and drive it directly, while a callback
 * gathers the reported colours in a global list that the fixture clears before each test. Packed
 * colours hold red in the lowest byte, then green, blue and alpha. Pixel checks recompute the
 * expected drawing from the element's own size.
 */
#include "ui/colour_chooser.h"

#include "catalogue/message_catalogue.h"
#include "ui/chooser_surface.h"
#include "ui/dialog_text.h"
#include "field_harness.h"
#include "real_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sk {
namespace {

using namespace sk::testing;

// ---- conversions ----------------------------------------------------------------------

class ColourConversionTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no conversion runs unless
    // the toolkit started with result 0.
    void SetUp() override { ASSERT_EQ(run_.result, 0); }
    ToolkitRun run_;
};

// Serves both directions: kToHsv expects the hsv member and kToRgb feeds it in. The two tables are
// not mirror images, because integer division loses steps on the way.
struct ConversionCase {
    Rgb rgb;
    Hsv hsv;
};
// Worked by hand from the byte formulas (see each line).
const ConversionCase kToHsv[] = {
    {{255, 0, 0}, {255, 255, 255}},    // green is the minimum: one step below 0
    {{255, 10, 0}, {2, 255, 255}},     // 42 - (245 * 42 + 127) / 255
    {{0, 255, 0}, {85, 255, 255}},
    {{0, 0, 255}, {170, 255, 255}},
    {{128, 128, 128}, {255, 0, 128}},  // grey
    {{0, 0, 0}, {255, 0, 0}},
    {{255, 255, 0}, {42, 255, 255}},   // 42 - (127 / 255)
    {{100, 50, 25}, {14, 192, 100}},   // 3187 / 75 - 2137 / 75; 255 - 6375 / 100
};
TEST_F(ColourConversionTest, RgbToHsvFollowsTheByteFormulas) {
    for (const ConversionCase& c : kToHsv) {
        const Hsv hsv = hsvFromRgb(c.rgb);
        // The int casts make a failure print channel numbers; a byte type would be streamed as a
        // character.
        EXPECT_EQ(hsv.hue, c.hsv.hue) << int(c.rgb.red) << "," << int(c.rgb.green) << "," << int(c.rgb.blue);
        EXPECT_EQ(hsv.saturation, c.hsv.saturation) << int(c.rgb.red) << "," << int(c.rgb.green);
        EXPECT_EQ(hsv.value, c.hsv.value) << int(c.rgb.red) << "," << int(c.rgb.green);
    }
}

// The table entry is first mixed towards white by 255 - saturation, then scaled by value, with
// each division rounding down. For the blue of (14, 192, 100): 0 + 255 * 63 / 255 = 63, then 63 *
// 100 / 255 = 24. So (100, 50, 25), which converts to that same hsv, comes back as (100, 49, 24).
const ConversionCase kToRgb[] = {
    {{255, 0, 0}, {0, 255, 255}},      // hue 0 and hue 255 are both pure red
    {{255, 0, 0}, {255, 255, 255}},
    {{0, 255, 0}, {85, 255, 255}},
    {{0, 0, 255}, {170, 255, 255}},
    {{77, 77, 77}, {40, 0, 77}},       // saturation 0 is grey whatever the hue
    {{255, 252, 0}, {42, 255, 255}},   // the table entry itself
    {{100, 49, 24}, {14, 192, 100}},   // table (255, 84, 0): (84 + 171 * 63 / 255) * 100 / 255
    {{99, 198, 200}, {128, 128, 200}}, // table (0, 252, 255)
};
TEST_F(ColourConversionTest, HsvToRgbGoesThroughTheHueTable) {
    for (const ConversionCase& c : kToRgb) {
        const Rgb rgb = rgbFromHsv(c.hsv);
        EXPECT_EQ(rgb.red, c.rgb.red) << "hsv " << int(c.hsv.hue) << "," << int(c.hsv.saturation) << ","
                                      << int(c.hsv.value);
        EXPECT_EQ(rgb.green, c.rgb.green) << "hsv " << int(c.hsv.hue);
        EXPECT_EQ(rgb.blue, c.rgb.blue) << "hsv " << int(c.hsv.hue);
    }
}

// The channels are compared only for a text that reads, so the failing rows leave them empty.
struct TextCase {
    const char* text;
    bool reads;
    uint8_t channels[4];
};
const TextCase kTexts[] = {
    {"12, 34, 56, 78", true, {12, 34, 56, 78}},
    {"0,255,1,2", true, {0, 255, 1, 2}},
    {"12, 34, 256, 0", false, {}},      // a number above a byte changes nothing
    {"12, 34, -1, 0", false, {}},
    {"12, 34, 56", false, {}},          // all four or nothing
    {"red", false, {}},
    {"1, 2, 3, 99999999999", false, {}},
};
TEST(ColourTextTest, TextsReadOnlyWithFourBytes) {
    for (const TextCase& c : kTexts) {
        // No expected row contains a 9, so a parse that reports success without writing a channel
        // fails the comparison.
        uint8_t channels[4] = {9, 9, 9, 9};
        EXPECT_EQ(parseColourText(c.text, channels), c.reads) << c.text;
        if (c.reads) {
            EXPECT_EQ(std::memcmp(channels, c.channels, 4), 0) << c.text;
        }
    }
    // Round trip instead of a fixed string: the numbers have one, two and three digits and include
    // the largest byte, and only the bytes read back are pinned, not the separators.
    char text[32];
    formatColourText(1, 22, 133, 255, text);
    uint8_t back[4] = {};
    ASSERT_TRUE(parseColourText(text, back)) << text;
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 22);
    EXPECT_EQ(back[2], 133);
    EXPECT_EQ(back[3], 255);
}

// A plain TEST with no ToolkitRun in scope. The blocking call then answers with the colour it was
// given and sets an error, while the modeless call answers null. The last error is cleared first
// so that a code left by earlier work cannot pass for this one.
TEST(ColourChooserStartTest, WithoutTheToolkitTheColourComesBack) {
    ::SetLastError(0);
    EXPECT_EQ(chooseColour(nullptr, 0x123456, nullptr, nullptr, 0, 0, 0, nullptr, 0), 0x123456u);
    EXPECT_EQ(::GetLastError(), 0x80048008u);
    EXPECT_EQ(openColourChooser(nullptr, 0x123456, nullptr, nullptr, 0, 0, 0, nullptr, 0), nullptr);
}

// ---- the dialog, driven by hand -------------------------------------------------------

// What the live callback heard.
std::vector<uint32_t> g_heard;
// openModeless passes 77 as the first context value, so each call also proves that the caller's
// context arrives unchanged. Colours are kept in the order they were reported.
void recordColour(ChooserState*, uint32_t colour, uintptr_t context1, uintptr_t, uintptr_t, int32_t reserved) {
    EXPECT_EQ(context1, 77u);
    EXPECT_EQ(reserved, 0);
    g_heard.push_back(colour);
}

// Callback for EnumThreadWindows: returning FALSE ends the search at the first match, TRUE goes
// on. The visibility test matters because OK only hides a modeless chooser, and a hidden one must
// not be taken for the dialog on show.
BOOL CALLBACK findChooserIn(HWND window, LPARAM found) {
    if (chooserStateForTesting(window) != nullptr && ::IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}
// Looks only at windows of the calling thread and answers null when no chooser is visible, which
// lets runScript poll it.
HWND shownChooser() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &findChooserIn, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The script a test runs inside the modal dialog's own loop (from a
// thread timer that loop dispatches). A script that stops early leaves the
// dialog open: it is cancelled then, so the test goes on.
std::function<void(HWND)> g_script;
// A timer set without a window repeats until it is killed by the id the system passes here. It is
// killed before anything pumps messages, otherwise the pumping below could start the same script a
// second time.
void CALLBACK runScript(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    HWND dialog = nullptr;
    // The condition also stores the window it finds, so dialog is valid exactly when shown is
    // true.
    const bool shown = pumpUntil([&] { return (dialog = shownChooser()) != nullptr; });
    EXPECT_TRUE(shown) << "the chooser did not appear";
    if (!shown)
        return;
    ::SetForegroundWindow(dialog);
    // Gives activation and focus messages time to arrive, as a script may look at the focused
    // control at once.
    pump(30);
    g_script(dialog);
    // The order of the tests matters: a script that ended the dialog may have destroyed it, and
    // its state can only be looked up while the window exists. The closing flag covers a dialog
    // that has accepted OK or Cancel but has not gone yet.
    if (::IsWindow(dialog) && ::IsWindowVisible(dialog) && !chooserStateForTesting(dialog)->closing) {
        ADD_FAILURE() << "the script left the chooser open";
        ::SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}
// Call this just before the blocking chooser call. It returns at once, and the timer fires when
// that call's loop dispatches messages. Scripts may capture the test's locals by reference,
// because the test body is still waiting in the call while they run.
void whileModal(std::function<void(HWND)> script) {
    g_script = std::move(script);
    ::SetTimer(nullptr, 0, 10, &runScript);
}

// The receiving buffer is a single byte, so this may be used only on fields whose value is a byte.
uint8_t fieldByte(HWND dialog, int32_t dragId) {
    uint8_t v = 0;
    ::SendMessageA(::GetDlgItem(dialog, dragId), kFieldGetValue, 0, reinterpret_cast<LPARAM>(&v));
    return v;
}
// Rebuilds the packed colour from what the fields hold, independently of the chooser's own
// packing. Alpha is widened before its shift because a byte promotes to int, and 0x80 << 24 would
// reach the sign bit.
uint32_t packedFromFields(HWND dialog, bool alpha) {
    uint32_t packed = fieldByte(dialog, kChooserRedDrag) | (fieldByte(dialog, kChooserGreenDrag) << 8) |
                      (fieldByte(dialog, kChooserBlueDrag) << 16);
    return alpha ? packed | (uint32_t(fieldByte(dialog, kChooserAlphaDrag)) << 24) : packed;
}

// An ASSERT in a helper returns from the helper only: the test is marked failed but its script
// goes on.
void putOnClipboard(const char* text) {
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    // The extra byte holds the terminating null that CF_TEXT requires. Once SetClipboardData
    // accepts the block it belongs to the system, so it is not freed here.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(::GlobalLock(block), text, std::strlen(text) + 1);
    ::GlobalUnlock(block);
    ::SetClipboardData(CF_TEXT, block);
    ::CloseClipboard();
}
// Answers an empty string when the clipboard cannot be opened or holds no text. The text is copied
// before the unlock, since the block remains the clipboard's property.
std::string clipboardText() {
    std::string out;
    if (!::OpenClipboard(nullptr))
        return out;
    if (HANDLE block = ::GetClipboardData(CF_TEXT)) {
        out = static_cast<const char*>(::GlobalLock(block));
        ::GlobalUnlock(block);
    }
    ::CloseClipboard();
    return out;
}

// Takes off the one-pixel border on each side, in screen coordinates. A window from 100 to 150
// gives 101 to 149, which is 48 inner pixels with the right edge exclusive.
RECT innerOnScreen(HWND element) {
    RECT r{};
    ::GetWindowRect(element, &r);
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

class ColourChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.result, 0);
        g_heard.clear();
    }
    // OK leaves a modeless chooser hidden but alive, so it is destroyed here whether it is visible
    // or not, while the parent and the toolkit still exist.
    void TearDown() override {
        if (modeless_ != nullptr && ::IsWindow(modeless_))
            ::DestroyWindow(modeless_);
        pump(10);
    }
    // The button works on the caller's state object, which is why tests can read the chosen colour
    // from state.colour afterwards.
    HWND colourButton(ImageButtonState& state) { return makeButton(parent_.get(), state, 10, 10, 40, 20); }
    // The live byte is shared with the dialog: it sets the check box at the start and is written
    // when the user toggles it. It must therefore outlive the use of the window.
    HWND openModeless(uint32_t colour, uint8_t* live, uint8_t alpha = 0) {
        modeless_ = openColourChooser(parent_.get(), colour, live, &recordColour, 77, 0, 0, nullptr, alpha);
        EXPECT_NE(modeless_, nullptr);
        ::SetForegroundWindow(modeless_);
        settle(modeless_);
        return modeless_;
    }

    // Members are destroyed in reverse order, so the parent window goes before the toolkit run it
    // depends on.
    ToolkitRun run_;
    ParentWindow parent_;
    HWND modeless_ = nullptr;
};

TEST_F(ColourChooserTest, AChannelTypedAndOkReachTheButton) {
    ImageButtonState state = buttonState(301, 0, kButtonSwatch, 0x1E140A);  // (10, 20, 30)
    HWND button = colourButton(state);
    whileModal([](HWND dialog) {
        EXPECT_EQ(windowText(::GetDlgItem(dialog, kChooserRedEdit)), "10");
        EXPECT_EQ(::GetFocus(), ::GetDlgItem(dialog, kChooserRedEdit)) << "the red edit box starts focused";
        // Typed without selecting anything first. The field can reach 200 only if the keys replace
        // the 10 already shown.
        typeText("200");
        pressKey(VK_RETURN);
        EXPECT_TRUE(::IsWindowVisible(dialog)) << "Enter in an edit box does not end the chooser";
        EXPECT_EQ(fieldByte(dialog, kChooserRedDrag), 200);
        // The other three fields must follow the typed channel. For (200, 20, 30) the saturation
        // is 255 - 20 * 255 / 200 = 255 - 25 = 230, and the value is the largest channel, 200.
        const Hsv hsv = hsvFromRgb({200, 20, 30});
        EXPECT_EQ(fieldByte(dialog, kChooserHueDrag), hsv.hue);
        EXPECT_EQ(fieldByte(dialog, kChooserSaturationDrag), hsv.saturation);
        EXPECT_EQ(fieldByte(dialog, kChooserValueDrag), hsv.value);
        clickOn(::GetDlgItem(dialog, IDOK));
    });
    // Only the red byte differs from the start: 200 is 0xC8, so 0x1E140A becomes 0x1E14C8.
    EXPECT_EQ(chooseButtonColour(parent_.get(), button), 0x1E14C8u);
    EXPECT_EQ(state.colour, 0x1E14C8u) << "the choice reached the button";
}

TEST_F(ColourChooserTest, ADragOnTheFieldSetsHueAndValue) {
    ImageButtonState state = buttonState(302, 0, kButtonSwatch, 0x2040C0);
    HWND button = colourButton(state);
    uint32_t seen = 0;
    whileModal([&](HWND dialog) {
        // Read before the drag, as the field's two axes stand for hue and value only and this
        // number must come through untouched.
        const uint8_t saturation = fieldByte(dialog, kChooserSaturationDrag);
        const RECT inner = innerOnScreen(::GetDlgItem(dialog, kChooserField));
        const int w = inner.right - inner.left, h = inner.bottom - inner.top;
        moveCursorTo({inner.left + 10, inner.top + 10});
        pressLeft();
        const int x = w * 3 / 4, y = h / 3;
        moveCursorTo({inner.left + x, inner.top + y});
        releaseLeft();
        // Dividing by w - 1 lets the last inner column reach 255. With a width of 257, x is 192
        // and the hue 192 * 255 / 256 = 191.
        EXPECT_EQ(fieldByte(dialog, kChooserHueDrag), x * 255 / (w - 1));
        // Value runs downwards from 255 in the top row to 0 in the last one, y = h - 1.
        EXPECT_EQ(fieldByte(dialog, kChooserValueDrag), 255 - y * 255 / (h - 1));
        EXPECT_EQ(fieldByte(dialog, kChooserSaturationDrag), saturation) << "the field keeps the saturation";
        // Here the RGB fields follow from hue, saturation and value, so the expected colour is
        // computed in that direction. Going back from RGB could differ by a rounding step.
        const Rgb rgb = rgbFromHsv({fieldByte(dialog, kChooserHueDrag), saturation,
                                    fieldByte(dialog, kChooserValueDrag)});
        seen = rgb.red | (rgb.green << 8) | (rgb.blue << 16);
        EXPECT_EQ(packedFromFields(dialog, false), seen);
        RECT clip{};
        ::GetClipCursor(&clip);
        EXPECT_GT(clip.right - clip.left, w) << "the cursor is free again after the drag";
        clickOn(::GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(chooseButtonColour(parent_.get(), button), seen);
    EXPECT_EQ(state.colour, seen);
}

TEST_F(ColourChooserTest, PastedTextSetsTheChannelsWithAlpha) {
    ImageButtonState state = buttonState(303, 0, kButtonAlphaSwatch, 0x80102030);
    HWND button = colourButton(state);
    whileModal([](HWND dialog) {
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, kChooserAlphaDrag)));
        EXPECT_EQ(fieldByte(dialog, kChooserAlphaDrag), 0x80);
        // Static because the lambda captures nothing and could not reach an ordinary local. The
        // separate assignment resets the count when the test is repeated in one process.
        static int beeps = 0;
        beeps = 0;
        const ChooserBeep previous = setChooserBeepForTesting([] { ++beeps; });
        putOnClipboard("12, 34, 256, 0");
        clickOn(::GetDlgItem(dialog, kChooserPaste));
        EXPECT_EQ(packedFromFields(dialog, true), 0x80102030u) << "a number above 255 changes nothing";
        EXPECT_EQ(beeps, 1) << "and says so with the warning sound";
        putOnClipboard("12, 34, 56, 78");
        clickOn(::GetDlgItem(dialog, kChooserPaste));
        // The bytes are 12 = 0x0C, 34 = 0x22, 56 = 0x38 and 78 = 0x4E, with the alpha on top.
        EXPECT_EQ(packedFromFields(dialog, true), 0x4E38220Cu);
        EXPECT_EQ(beeps, 1) << "a paste that takes makes no sound";
        // The previous sound function is put back before the script ends, so later tests do not
        // call into this counter.
        setChooserBeepForTesting(previous);
        const Hsv hsv = hsvFromRgb({12, 34, 56});
        EXPECT_EQ(fieldByte(dialog, kChooserHueDrag), hsv.hue) << "hue, saturation and value follow";
        // Copy writes what paste reads.
        putOnClipboard("");
        clickOn(::GetDlgItem(dialog, kChooserCopy));
        uint8_t channels[4] = {};
        EXPECT_TRUE(parseColourText(clipboardText().c_str(), channels)) << clipboardText();
        EXPECT_EQ(channels[0] | (channels[1] << 8) | (channels[2] << 16) | (uint32_t(channels[3]) << 24),
                  0x4E38220Cu);
        clickOn(::GetDlgItem(dialog, IDOK));
    });
    EXPECT_EQ(chooseButtonColour(parent_.get(), button), 0x4E38220Cu);
    EXPECT_EQ(state.colour, 0x4E38220Cu);
}

TEST_F(ColourChooserTest, AFloatColourButtonGetsItsChoiceAsFloats) {
    // Its set-colour message carries a pointer to four floats, never the
    // packed colour itself.
    ImageButtonState state =
        buttonState(305, 0, kButtonAlphaSwatch | kButtonFloatColour, 0x80102030);
    HWND button = colourButton(state);
    whileModal([](HWND dialog) {
        putOnClipboard("12, 34, 56, 78");
        clickOn(::GetDlgItem(dialog, kChooserPaste));
        clickOn(::GetDlgItem(dialog, IDOK));
    });
    // The function still answers a packed colour; only the message to the button uses floats. Each
    // byte has to survive the trip, for example 12 to 12 / 255 and back to 12.
    EXPECT_EQ(chooseButtonColour(parent_.get(), button), 0x4E38220Cu);
    EXPECT_EQ(state.colour, 0x4E38220Cu) << "the floats pack back into the same bytes";
}

TEST_F(ColourChooserTest, CancelAnswersTheInitialColour) {
    ImageButtonState state = buttonState(304, 0, kButtonSwatch, 0x00336699);
    HWND button = colourButton(state);
    whileModal([](HWND dialog) {
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, kChooserAlphaDrag))) << "no alpha for this button";
        typeText("5");
        pressKey(VK_RETURN);
        // Proves that the edit really took effect, so the unchanged colour after Cancel is not
        // just the result of an ignored key.
        EXPECT_EQ(fieldByte(dialog, kChooserRedDrag), 5);
        clickOn(::GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(chooseButtonColour(parent_.get(), button), 0x00336699u);
    EXPECT_EQ(state.colour, 0x00336699u);
}

// The last argument, 0, asks for no alpha. The 0xFF in the initial colour is dropped even though
// the user changes nothing before OK.
TEST_F(ColourChooserTest, WithoutAlphaTheTopByteIsZero) {
    whileModal([](HWND dialog) { clickOn(::GetDlgItem(dialog, IDOK)); });
    EXPECT_EQ(chooseColour(parent_.get(), 0xFF112233, nullptr, nullptr, 0, 0, 0, "Pick", 0), 0x00112233u);
}

// The chooser keeps two colours: chooserPackedColour follows the fields, while chooserColour is
// the result, which OK overwrites with the current fields. Both start at the initial colour.
TEST_F(ColourChooserTest, TheModelessFormIsPolledAndSet) {
    uint8_t live = 1;
    HWND dialog = openModeless(0x00405060, &live);
    EXPECT_EQ(chooserColour(dialog), 0x00405060u);
    EXPECT_EQ(chooserPackedColour(dialog), 0x00405060u);
    setChooserChannels(dialog, 1, 2, 3);
    EXPECT_EQ(chooserPackedColour(dialog), 0x00030201u);
    EXPECT_EQ(fieldByte(dialog, kChooserBlueDrag), 3);
    EXPECT_EQ(fieldByte(dialog, kChooserHueDrag), hsvFromRgb({1, 2, 3}).hue);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard.back(), 0x00030201u);
    EXPECT_EQ(chooserColour(dialog), 0x00405060u) << "the result waits for OK";
    // Sets the result alone. The fields stay at (1, 2, 3), which is why OK below brings back
    // 0x00030201 and not this colour.
    setChooserColour(dialog, 0x00ABCDEF);
    EXPECT_EQ(chooserColour(dialog), 0x00ABCDEFu);
    EXPECT_EQ(chooserColour(parent_.get()), 0u) << "a window that is no chooser";
    clickOn(::GetDlgItem(dialog, IDOK));
    // The result can still be polled after OK because the window is hidden and not destroyed.
    EXPECT_EQ(chooserColour(dialog), 0x00030201u);
    EXPECT_FALSE(::IsWindowVisible(dialog)) << "OK hides the modeless chooser";
}

TEST_F(ColourChooserTest, ThePreviewHearsEveryChangeWhileLive) {
    uint8_t live = 1;
    HWND dialog = openModeless(0x00000000, &live);
    EXPECT_EQ(::IsDlgButtonChecked(dialog, kChooserLive), static_cast<UINT>(BST_CHECKED));
    // Typing: one change per keystroke.
    ::SetFocus(::GetDlgItem(dialog, kChooserGreenEdit));
    ::SendMessageA(::GetDlgItem(dialog, kChooserGreenEdit), EM_SETSEL, 0, -1);
    // With the whole text selected, the first key replaces it: 6 gives green 0x06, then 64 gives
    // 0x40.
    typeText("64");
    // Fatal on a mismatch, because the next lines index the list.
    ASSERT_EQ(g_heard.size(), 2u);
    EXPECT_EQ(g_heard[0], 0x00000600u);
    EXPECT_EQ(g_heard[1], 0x00004000u);
    // A drag along the blue bar: each move is heard with the colour shown.
    const RECT bar = innerOnScreen(::GetDlgItem(dialog, kChooserBlueBar));
    const int w = bar.right - bar.left;
    moveCursorTo({bar.left + 2, (bar.top + bar.bottom) / 2});
    pressLeft();
    // Counted after the press, which may report a change of its own, so the two moves below must
    // account for exactly two entries.
    const size_t before = g_heard.size();
    moveCursorTo({bar.left + w / 2, (bar.top + bar.bottom) / 2});
    moveCursorTo({bar.right + 20, (bar.top + bar.bottom) / 2});
    releaseLeft();
    ASSERT_EQ(g_heard.size(), before + 2);
    // The marker is four pixels wide, which leaves w - 4 steps of travel. With w = 104 the middle
    // gives 255 * 52 / 100 = 132. Blue is the top byte in use, so the shift isolates it.
    EXPECT_EQ(g_heard[before] >> 16, 255u * (w / 2) / (w - 4));
    EXPECT_EQ(g_heard.back(), 0x00FF4000u) << "past the bar's end is its maximum";
    EXPECT_EQ(g_heard.back(), chooserPackedColour(dialog));
    // Live off: the check box and the caller's switch follow, nothing is heard.
    clickOn(::GetDlgItem(dialog, kChooserLive));
    // The click writes through the pointer passed at opening, so the caller's byte and the check
    // box agree.
    EXPECT_EQ(live, 0);
    const size_t heard = g_heard.size();
    setChooserChannels(dialog, 9, 9, 9);
    EXPECT_EQ(g_heard.size(), heard);
}

TEST_F(ColourChooserTest, TheWhitenessBarHoldsTheShadeWhileDragged) {
    uint8_t live = 0;
    HWND dialog = openModeless(0x00204080, &live);  // (128, 64, 32)
    const Hsv start = hsvFromRgb({128, 64, 32});
    // Taken from the colour before the press and held for the whole drag, so rounding does not
    // pile up from move to move. For (128, 64, 32) the saturation is 192 and the shade 128 * 192 /
    // 255 = 96.
    const int shade = start.value * start.saturation / 255;
    const RECT bar = innerOnScreen(::GetDlgItem(dialog, kChooserWhiteness));
    const int h = bar.bottom - bar.top, x = (bar.left + bar.right) / 2;
    moveCursorTo({x, bar.top + 2});
    pressLeft();
    for (int y : {h / 4, h / 2, h * 3 / 4}) {
        moveCursorTo({x, bar.top + y});
        // The top of the bar is full saturation. With h = 200 and y = 150 the saturation is 255 -
        // 191 = 64, and the value 255 - 64 + 96 * 64 / 255 = 191 + 24 = 215.
        const int saturation = 255 - y * 255 / h;
        EXPECT_EQ(fieldByte(dialog, kChooserSaturationDrag), saturation) << y;
        EXPECT_EQ(fieldByte(dialog, kChooserValueDrag), 255 - saturation + shade * saturation / 255) << y;
        EXPECT_EQ(fieldByte(dialog, kChooserHueDrag), start.hue) << "the hue stays";
    }
    releaseLeft();
    EXPECT_EQ(chooserStateForTesting(dialog)->cursorClipped, 0);
}

TEST_F(ColourChooserTest, TheElementsShowTheColour) {
    uint8_t live = 0;
    HWND dialog = openModeless(0x00204080, &live);  // (128, 64, 32)
    setChooserChannels(dialog, 255, 0, 0);
    settle(dialog);
    // The swatch: the initial colour left, the current right.
    HWND swatch = ::GetDlgItem(dialog, kChooserSwatch);
    RECT r{};
    ::GetClientRect(swatch, &r);
    const Snapshot shot(swatch);
    EXPECT_EQ(shot.at(3, r.bottom / 2), RGB(128, 64, 32));
    EXPECT_EQ(shot.at(r.right - 3, r.bottom / 2), RGB(255, 0, 0));
    // The red bar: its marker at the right end, green and blue at 0 to its left.
    HWND redBar = ::GetDlgItem(dialog, kChooserRedBar);
    ::GetClientRect(redBar, &r);
    const Snapshot bar(redBar);
    // The width without the border, and the marker's left edge at red 255. That is w - 3, so the
    // four marker pixels end exactly at the last inner pixel, w.
    const int w = r.right - 2, at = 1 + 255 * (w - 4) / 255;
    EXPECT_EQ(bar.at(at, 3), RGB(0, 0, 0));
    EXPECT_EQ(bar.at(at + 1, 3), RGB(255, 255, 255));
    EXPECT_EQ(bar.at(1, 3), RGB(0, 0, 0)) << "the bar starts at red 0";
    // The bar's shading divides by the full width w, unlike the marker, which travels w - 4. With
    // w = 100 the middle pixel is 255 * 50 / 100 = 127.
    EXPECT_EQ(bar.at(1 + w / 2, 3), RGB(255 * (w / 2) / w, 0, 0));
    // The field: the top row is the hue table, one step below full value.
    HWND field = ::GetDlgItem(dialog, kChooserField);
    const Snapshot top(field);
    ::GetClientRect(field, &r);
    const int fw = r.right - 2, fh = r.bottom - 2, x = fw / 2;
    // The 256 hues are spread over the field's width, so column x takes entry x * 256 / fw. An
    // entry keeps red in bits 16 to 23, the reverse of a COLORREF, hence the shifts below.
    const uint32_t t = hueTable()[x * 256 / fw];
    // Row y is scaled by (fh - 1 - y) / fh. With fh = 256 a full channel in the top row shows as
    // 255 * 255 / 256 = 254, and the last row comes out as 0.
    auto dim = [&](uint32_t c) { return static_cast<BYTE>(c * (fh - 1) / fh); };
    EXPECT_EQ(top.at(1 + x, 1), RGB(dim((t >> 16) & 255), dim((t >> 8) & 255), dim(t & 255)));
    EXPECT_EQ(top.at(1 + x, fh), RGB(0, 0, 0)) << "the bottom row is black";
}

// Without alpha the alpha row is not shown at all; the whiteness bar marks
// its saturation; a click with the system's mouse on the field's top row
// (full value) leaves the whole cross in view.
TEST_F(ColourChooserTest, WithoutAlphaTheRowIsGoneAndEveryMarkShowsWhole) {
    uint8_t live = 0;
    HWND dialog = openModeless(0x00204080, &live);
    // Each element is converted to int32_t because a braced list in a range-for needs one common
    // type.
    for (const int32_t id : {int32_t{kChooserFirstLabel + 6}, int32_t{kChooserAlphaBar}, int32_t{kChooserAlphaEdit}, int32_t{kChooserAlphaDrag}})
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog, id))) << "control " << id;
    RECT bar{};
    ::GetWindowRect(::GetDlgItem(dialog, kChooserAlphaBar), &bar);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&bar), 2);
    settle(dialog);
    // A hidden control still has a rectangle, so its place can be looked up and the dialog's own
    // pixel read there.
    EXPECT_EQ(Snapshot(dialog).at((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2), ::GetSysColor(COLOR_BTNFACE))
        << "no black bar where the alpha bar was";

    const HWND field = ::GetDlgItem(dialog, kChooserField);
    const RECT inner = innerOnScreen(field);
    const int w = inner.right - inner.left, h = inner.bottom - inner.top;
    realClickAt({inner.left + w / 2, inner.top});
    // The click travels through the system's input, so its effect has to be waited for.
    ASSERT_TRUE(pumpUntil([&] { return fieldByte(dialog, kChooserValueDrag) == 255; }));
    settle(field);
    const Snapshot shot(field);
    const uint8_t hue = fieldByte(dialog, kChooserHueDrag);
    // The hue is turned back into a column, the inverse of x * 255 / (w - 1), to find where the
    // cross was drawn.
    const int cx = hue * (w - 1) / 255;
    int crossed = 0;
    // An 11 by 11 box holds the cross: an arm of 4, a centre of 3 and another arm of 4. Starting
    // at row 0 shows that the mark is moved down into view, not cut off, when the value is at its
    // maximum.
    for (int y = 0; y <= 10; ++y)
        for (int x = cx - 5; x <= cx + 5; ++x) {
            const uint32_t t = hueTable()[x * 256 / w];
            const auto dim = [&](uint32_t c) { return static_cast<BYTE>((c & 255) * (h - 1 - y) / h); };
            const COLORREF plain = RGB(dim(t >> 16), dim(t >> 8), dim(t));
            // A cross pixel is the inverse of the plain gradient, so each pixel is compared with
            // the colour the field would have there without the mark. The 3 by 3 centre is not
            // inverted and does not count.
            crossed += shot.at(1 + x, 1 + y) == (plain ^ 0xFFFFFF) ? 1 : 0;
        }
    EXPECT_EQ(crossed, 48) << "four arms of 3 x 4 pixels";

    const HWND whiteness = ::GetDlgItem(dialog, kChooserWhiteness);
    const RECT white = innerOnScreen(whiteness);
    const int wh = white.bottom - white.top;
    // Full saturation puts the marker at the top. The travel is wh - 4 for a four-pixel marker:
    // black, two white, black. The extra 1 in the lookups skips the border.
    const int at = (255 - fieldByte(dialog, kChooserSaturationDrag)) * (wh - 4) / 255;
    const Snapshot marks(whiteness);
    EXPECT_EQ(marks.at(3, 1 + at), RGB(0, 0, 0)) << "the whiteness bar's marker";
    EXPECT_EQ(marks.at(3, 2 + at), RGB(255, 255, 255));
    EXPECT_EQ(marks.at(3, 4 + at), RGB(0, 0, 0));
}

// The layout in English (the built-in texts) and in the catalogue's other
// language.
class ChooserLayoutTest : public ColourChooserTest, public ::testing::WithParamInterface<LanguageId> {
protected:
    void SetUp() override {
        ColourChooserTest::SetUp();
        if (GetParam() != kFallbackLanguage)
            installCatalogueResource(::GetModuleHandleA(nullptr), kModuleCatalogueResource,
                                     RefString(kDefaultCatalogueKey), GetParam(), /*withFallback=*/true);
    }
    // The dialog is destroyed before the catalogue its texts came from. The uninstall also runs
    // for the fallback language, where this fixture installed nothing.
    void TearDown() override {
        ColourChooserTest::TearDown();
        uninstallCatalogue();
    }
};
INSTANTIATE_TEST_SUITE_P(Languages, ChooserLayoutTest,
                         ::testing::Values(kFallbackLanguage, LanguageId(1031)));

TEST_P(ChooserLayoutTest, TheLayoutFitsItsTexts) {
    uint8_t live = 0;
    // Alpha is on, so the alpha label and edit box are part of the layout being measured.
    HWND dialog = openModeless(0, &live, 1);
    const RefString saturation = windowTextUtf8(::GetDlgItem(dialog, kChooserFirstLabel + 4));
    EXPECT_STREQ(saturation.c_str(), GetParam() == 1031 ? "S\xC3\xA4ttigung" : "Saturation")
        << "the texts come from the catalogue";
    // The texts are measured in the dialog's own font; the device context's default font would
    // give other widths.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageA(dialog, WM_GETFONT, 0, 0));
    HDC dc = ::GetDC(dialog);
    HGDIOBJ old = ::SelectObject(dc, font);
    struct Fit {
        int32_t id;
        int margin;  // what the control itself takes from its width
    };
    const int box = ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
    const Fit fits[] = {{kChooserFirstLabel, 0},     {kChooserFirstLabel + 1, 0}, {kChooserFirstLabel + 2, 0},
                        {kChooserFirstLabel + 3, 0}, {kChooserFirstLabel + 4, 0}, {kChooserFirstLabel + 5, 0},
                        {kChooserFirstLabel + 6, 0}, {kChooserLive, box},         {kChooserCopy, 6},
                        {kChooserPaste, 6},          {IDOK, 6},                   {IDCANCEL, 6}};
    for (const Fit& f : fits) {
        HWND control = ::GetDlgItem(dialog, f.id);
        const RefString text = windowTextUtf8(control);
        const SIZE extent = textExtentUtf8(dc, text.c_str(), text.length());
        RECT client{};
        ::GetClientRect(control, &client);
        // An empty text would pass the two size checks below without proving anything.
        EXPECT_GT(text.length(), 0) << f.id;
        EXPECT_LE(extent.cx + f.margin, client.right) << text.c_str();
        EXPECT_LE(extent.cy, client.bottom) << text.c_str();
    }
    // Three digits fit each edit box; the elements stay inside the colour field.
    const SIZE digits = textExtentUtf8(dc, "255", 3);
    for (int32_t edit : {kChooserRedEdit, kChooserHueEdit, kChooserAlphaEdit}) {
        RECT client{};
        ::GetClientRect(::GetDlgItem(dialog, edit), &client);
        EXPECT_LE(digits.cx + 4, client.right) << edit;
    }
    RECT field{};
    ::GetClientRect(::GetDlgItem(dialog, kChooserField), &field);
    // The 2 removes the border, so only the drawn area is held to the limit.
    EXPECT_LE(field.right - 2, kColourFieldSize);
    EXPECT_LE(field.bottom - 2, kColourFieldSize);
    ::SelectObject(dc, old);
    ::ReleaseDC(dialog, dc);
}

}  // namespace
}  // namespace sk
