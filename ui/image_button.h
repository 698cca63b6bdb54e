// The image button: a toolkit control that draws itself from the shared
// button strips, its window text or a colour swatch, and acts as a push
// button, a toggle, a member of a radio run, a colour button or the header
// of a roll-out container.
//
// Its state is an ImageButtonState (ui/control_binding.h) that the caller
// owns and attaches as the window's user data (GWLP_USERDATA) before
// sending kControlInitialise; a window of the class without one behaves as a
// plain window. Clicks go to the parent: WM_COMMAND (wParam the controlId,
// lParam the button), or kRolloutToggle (0, 1) from a roll-out header.
// Check changes of toggles and radio buttons go through the parent
// (CheckDlgButton), so a dialog's own check calls and the mouse take one
// path; checking a radio button unchecks the other radio buttons of its run
// of image-button siblings.
//
// One pointer state serves every image button of the process (the hot
// button, the pressed one, the press timer), so buttons must all live on
// one user-interface thread. The press timer runs on the timer service
// (threading/timers.h), which initUi starts.
#pragma once

#include "ui/control_binding.h"
#include "ui/toolkit_messages.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// ImageButtonState::flags.
constexpr uint16_t kButtonRadio = 0x0001;
constexpr uint16_t kButtonToggle = 0x0002;
constexpr uint16_t kButtonDisabled = 0x0004;
constexpr uint16_t kButtonPressed = 0x0008;
constexpr uint16_t kButtonHot = 0x0010;
constexpr uint16_t kButtonChecked = 0x0020;
constexpr uint16_t kButtonFlat = 0x0040;          // border only while hot
constexpr uint16_t kButtonActOnPress = 0x0080;    // the click completes on the press
constexpr uint16_t kButtonCentreText = 0x0100;
constexpr uint16_t kButtonSwatch = 0x0200;        // colour swatch, int32 packed colour
constexpr uint16_t kButtonFloatColour = 0x0400;   // the colour variable is four floats r, g, b, a
constexpr uint16_t kButtonRolloutHeader = 0x0800;
constexpr uint16_t kButtonAlphaSwatch = 0x2000;   // colour swatch with alpha

// The button's messages (kControlInitialise, kButtonSetColour) and those of
// the roll-out it heads are in ui/toolkit_messages.h.

// The press shows after this long, so a quick click does not flash.
constexpr uint32_t kPressShowMs = 30;

// The window procedure of the image-button class (registered by initUi).
LRESULT CALLBACK imageButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// For a colour button (kButtonSwatch or kButtonAlphaSwatch): lets the user
// choose its colour in the modal colour chooser (ui/colour_chooser.h),
// owned by `owner`, with alpha for kButtonAlphaSwatch. The choice goes to
// the button (kButtonSetColour, as four floats for kButtonFloatColour):
// with alpha when it differs from the button's colour, without alpha unless
// it is 0xFFFFFFFF. Answers the chooser's answer (the old colour when the
// user cancelled); 0xFFFFFFFF without state or for a button of no colour
// kind.
uint32_t chooseButtonColour(HWND owner, HWND button) noexcept;

// Forgets the process-wide pointer state (the toolkit's shut-down).
void resetImageButtonPointerState() noexcept;

// The pointer state, for tests.
struct ButtonPointerState {
    HWND hot;
    HWND captured;
    uint8_t captureActive;
    uint8_t pressShown;
    int32_t pressTimer;
};
ButtonPointerState buttonPointerStateForTesting() noexcept;

}  // namespace sk
