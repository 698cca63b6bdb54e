// The colour chooser: a dialog (resource 28005 of the toolkit's module) that
// edits one colour in red, green and blue, in hue, saturation and value,
// and optionally in alpha.
//
// Every channel is a byte; hue is a byte too, one turn of the colour circle
// in 256 steps (the hue table of ui/chooser_surface.h). The user edits the
// colour on a two-dimensional field (hue across, value downwards), on a
// whiteness bar (saturation and value together), on one gradient bar per
// channel and in one edit box and drag field (ui/drag_field.h) per channel;
// Copy and Paste carry the colour as the text "r, g, b, a" (four decimal
// numbers, each 0..255). A live preview callback, switched by a check box,
// hears of every change.
//
// Packed colours are red | green << 8 | blue << 16, plus alpha << 24 when
// alpha is edited (0xAABBGGRR, the image buttons' form); without alpha the
// top byte of every colour the chooser answers is 0.
//
// The modal form answers the chosen colour. The modeless form answers its
// window: the caller polls and sets the colour through the functions below
// (which ignore windows that are not choosers), and destroys the window
// when done; OK and Cancel only hide a modeless chooser, OK first storing
// the colour as its result. Destroying it releases its state.
//
// Neither form runs without the toolkit's colour field (initUi). Threads:
// a chooser belongs to the thread that opened it, which must be the thread
// that started the toolkit or one with the toolkit's hooks
// (installUiHooks), since its edit boxes are validated by them.
#pragma once

#include "ui/colour_clipboard.h"
#include "ui/colour_conversions.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

constexpr int32_t kColourChooserDialogId = 28005;

// The dialog's controls.
enum ChooserControl : int32_t {
    kChooserField = 1001,       // hue across, value downwards
    kChooserWhiteness = 1002,   // saturation and value together
    kChooserRedBar = 1003, kChooserRedEdit = 1004, kChooserRedDrag = 1005,
    kChooserGreenBar = 1006, kChooserGreenEdit = 1007, kChooserGreenDrag = 1008,
    kChooserSwatch = 1009,      // initial colour left, current right
    kChooserBlueBar = 1010, kChooserBlueEdit = 1011, kChooserBlueDrag = 1012,
    kChooserHueBar = 1013, kChooserHueEdit = 1014, kChooserHueDrag = 1015,
    kChooserSaturationBar = 1016, kChooserSaturationEdit = 1017, kChooserSaturationDrag = 1018,
    kChooserValueBar = 1019, kChooserValueEdit = 1020, kChooserValueDrag = 1021,
    // Three controls of the template that stay hidden for the dialog's
    // life: they draw nothing and never take a press or confine the
    // cursor. The field's cross and the bars' columns mark the colour
    // inside those elements instead, so a press on a marker is a press on
    // the element beneath it.
    kChooserMarker1 = 1022, kChooserMarker2 = 1023, kChooserMarker3 = 1024,
    kChooserLive = 1025,        // live-preview check box
    kChooserAlphaBar = 1026, kChooserAlphaEdit = 1027, kChooserAlphaDrag = 1028,
    kChooserCopy = 1029,
    kChooserPaste = 1030,
    // The channels' labels, in the order red, green, blue, hue,
    // saturation, value, alpha.
    kChooserFirstLabel = 1040,
};

// The dialog's texts: control (0: the caption), catalogue key, built-in
// default; the DLL's tables carry a row for each (ui/toolkit_texts.h).
struct ChooserText {
    int32_t id;
    const char* key;
    const char* text;
};
inline constexpr ChooserText kChooserTexts[] = {
    {0, "ColourChooser.Title", "Colour"},
    {kChooserFirstLabel + 0, "ColourChooser.Red", "Red"},
    {kChooserFirstLabel + 1, "ColourChooser.Green", "Green"},
    {kChooserFirstLabel + 2, "ColourChooser.Blue", "Blue"},
    {kChooserFirstLabel + 3, "ColourChooser.Hue", "Hue"},
    {kChooserFirstLabel + 4, "ColourChooser.Saturation", "Saturation"},
    {kChooserFirstLabel + 5, "ColourChooser.Value", "Value"},
    {kChooserFirstLabel + 6, "ColourChooser.Alpha", "Alpha"},
    {kChooserLive, "ColourChooser.Live", "Live preview"},
    {kChooserCopy, "ColourChooser.Copy", "Copy"},
    {kChooserPaste, "ColourChooser.Paste", "Paste"},
    {IDOK, "ColourChooser.Ok", "OK"},
    {IDCANCEL, "ColourChooser.Cancel", "Cancel"},
};

struct ChooserState;

// The live preview callback: (state, packed colour, context1, context2,
// context3, 0), called after every change while live preview is on.
using ColourCallback = void (*)(ChooserState* state, uint32_t colour, uintptr_t context1, uintptr_t context2,
                                uintptr_t context3, int32_t reserved);

// The chooser's state, attached as the dialog's user data. Its layout is
// fixed: 76 bytes in this order.
struct ChooserState {
    uint8_t modal;        // 1 for the modal form
    uint8_t closing;      // the dialog is ending: no more updates
    uint8_t padding0[2];
    uint32_t result;      // what the modal form answers; starts as the initial colour
    uint32_t initial;     // shown in the comparison swatch
    ColourCallback callback;
    uintptr_t context1, context2, context3;
    uint8_t* liveSource;  // the caller's live-preview switch, or null
    uint32_t live;        // live preview on (0 or 1)
    const char* title;    // the caption (UTF-8), or null for the template's
    uint8_t red, green, blue;
    uint8_t hue, saturation, value;
    uint8_t shade;        // value * saturation / 255; held during a whiteness drag
    uint8_t alpha;
    // The drag on a field or bar.
    uint8_t dragging;
    uint8_t cursorClipped;  // the cursor is confined and hidden
    uint8_t padding1[2];
    int32_t activeElement;  // control id of the element dragged on
    RECT savedClip;         // the cursor clip before the drag
    uint32_t withAlpha;     // alpha is edited and answered
};
static_assert(sizeof(ChooserState) == 76, "the chooser's state is 76 bytes");
static_assert(offsetof(ChooserState, result) == 4 && offsetof(ChooserState, callback) == 12 &&
                  offsetof(ChooserState, liveSource) == 28 && offsetof(ChooserState, title) == 36 &&
                  offsetof(ChooserState, red) == 40 && offsetof(ChooserState, alpha) == 47 &&
                  offsetof(ChooserState, dragging) == 48 && offsetof(ChooserState, activeElement) == 52 &&
                  offsetof(ChooserState, savedClip) == 56 && offsetof(ChooserState, withAlpha) == 72,
              "the chooser's state has the fixed field order");

// ---- conversions --------------------------------------------------------------------

// Rgb, Hsv and their conversions: ui/colour_conversions.h.

// ---- the dialog ---------------------------------------------------------------------

// The modal chooser over `owner` (may be null), starting at `colour`.
// liveSwitch (may be null) holds the live-preview switch: it sets the check
// box and follows it. The callback may be null (the check box is then
// disabled). title (UTF-8) replaces the caption when given. With withAlpha
// the alpha channel is edited and answered. Answers the chosen colour, or
// `colour` itself when the user cancels, when the colour field is missing
// (last error 0x80048008) or when the dialog cannot be made.
uint32_t chooseColour(HWND owner, uint32_t colour, uint8_t* liveSwitch, ColourCallback callback,
                      uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                      uint8_t withAlpha) noexcept;
// The same modeless: answers the shown dialog, or null when the colour
// field is missing (last error 0x80048008) or the dialog cannot be made.
HWND openColourChooser(HWND owner, uint32_t colour, uint8_t* liveSwitch, ColourCallback callback,
                       uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                       uint8_t withAlpha) noexcept;

// The result: the initial colour until OK stores the current one. 0 for a
// window that is not a chooser.
uint32_t chooserColour(HWND dialog) noexcept;
// Sets the result and redraws.
void setChooserColour(HWND dialog, uint32_t colour) noexcept;
// The colour being edited now.
uint32_t chooserPackedColour(HWND dialog) noexcept;
// Sets red, green and blue as if typed, recomputing hue, saturation and
// value (the live callback hears of it).
void setChooserChannels(HWND dialog, uint8_t red, uint8_t green, uint8_t blue) noexcept;

// The clipboard text of a colour (formatColourText, parseColourText):
// ui/colour_clipboard.h.

// Testing: the dialog's state, or null for a window that is not a chooser.
ChooserState* chooserStateForTesting(HWND dialog) noexcept;
// Testing: replaces the warning sound a paste that changes nothing makes
// (null: the system's again); answers the previous one.
using ChooserBeep = void (*)();
ChooserBeep setChooserBeepForTesting(ChooserBeep beep) noexcept;

}  // namespace sk
