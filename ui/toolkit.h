// The control toolkit's start-up and shut-down, its shared images and font,
// and small window utilities.
//
// initUi prepares everything the toolkit's controls share, process-wide:
// the timer service, the menu and button image strips, the toolkit font, the
// window classes (image button, drag field, pannable panel, roll-out
// container), the thread-local hook slots with the calling thread's hooks,
// the colour field with its hue table, and the progress slot. shutdownUi
// releases all of it and unregisters the classes, so that nothing outlives
// the toolkit when the module is unloaded. Windows of the toolkit's classes
// must be destroyed before shutdownUi.
//
// Error style: start-up functions answer 0 or a negative code. A failed
// system call gives its last error v as v when (v & 0x1FFF0000) is nonzero,
// else v | 0x80070000; a call that failed without a last error gives
// 0x80048001 (never 0, which would read as success). A hook that cannot be
// installed gives 0x80048008.
//
// Threads: initUi, shutdownUi and rebuildUiImages run on the host's
// user-interface thread while no other thread uses the toolkit. Hooks are
// per thread: every other thread owning toolkit controls calls
// installUiHooks and removeUiHooks itself. The window utilities may be
// called on any thread.
#pragma once

#include "ui/image_strips.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// The classes' names.
constexpr const char* kImageButtonClass = "skImageButton";
constexpr const char* kDragFieldClass = "skDragField";
constexpr const char* kPanelClass = "skPanel";
constexpr const char* kRolloutClass = "skRollout";

// The module's cursors: the panel's open and grabbing hands, the drag
// field's drag arrows (all 32 x 32, black and white).
constexpr int32_t kOpenHandCursorId = 28002;
constexpr int32_t kGrabHandCursorId = 28003;
constexpr int32_t kDragCursorId = 28004;

// Starts the toolkit, in order: the timer service; the menu strips (when
// menuImageCount > 0); the image-button class, font and button strips (when
// buttonImageCount > 0); the drag-field class, slots and hooks; the panel
// class, slot and hook; the roll-out class; the colour field and hue table;
// the progress slot. Bitmaps are resources of the toolkit's module; the
// menu bitmap needs a colour table of the 16 standard colours. The colour
// table (may be null) holds one colour (0x00BBGGRR, 0 none) per button image
// and stays the caller's: it must live until shutdownUi. The first step
// that fails stops the sequence, shutdownUi runs and its code is answered.
int32_t initUi(int32_t menuBitmapId, int32_t menuImageCount, int32_t menuCellWidth, int32_t menuImageHeight,
               int32_t buttonBitmapId, int32_t buttonImageCount, int32_t buttonCellWidth,
               int32_t buttonImageHeight, const uint32_t* colourTable) noexcept;

// Releases, in order: the menu strips; the button font and strips; this
// thread's drag-field hooks and their slots; the panel hook and slot; the
// colour field; the progress slot; the window classes; the timer service
// (when initUi started it). Harmless when the toolkit is not running.
void shutdownUi() noexcept;

// The calling thread's drag-field and panel hooks (see ui/ui_hooks.h).
int32_t installUiHooks() noexcept;
void removeUiHooks() noexcept;

// Rebuilds the menu strips, then the button strips, in the current system
// colours (after a change of them). On failure the previous strips stay.
int32_t rebuildUiImages() noexcept;

// Moves `window` (without resizing or changing the z-order) to the centre
// of `reference`'s window rectangle (null: the window's owner; no owner:
// the whole screen), kept on the primary screen.
void centreWindow(HWND window, HWND reference) noexcept;

// The first window, going up through parents from `window`, without the
// child style; null for null.
HWND topLevelOf(HWND window) noexcept;

// Sends WM_CLOSE to every descendant of `window` that lacks the child style
// (deepest first), then to `window`; however many children each window has.
void closeWindowTree(HWND window) noexcept;

// 1 when the cursor lies inside the window rectangle, edges included.
uint8_t cursorInWindow(HWND window) noexcept;

// Packs four values of 0..1 into bytes, w in the top byte down to z in the
// low one: each is value * 255 rounded to the nearest integer and clamped
// to 0..255 (NaN gives 0). A colour of four floats (red, green, blue,
// alpha) is packed as packColour(alpha, blue, green, red): 0xAABBGGRR.
uint32_t packColour(float w, float x, float y, float z) noexcept;
constexpr float kColourScale = 255.0f;
constexpr float kColourBias = 0.0f;

// ---- what the controls read ------------------------------------------------------

// The module whose resources and classes the toolkit uses.
HINSTANCE toolkitModule() noexcept;
// The button images as initUi built them (null bitmaps before); `params`
// are the strips' own, at the screen's resolution (drawnStrip).
struct ButtonImages {
    StripParams params;
    const uint32_t* colourTable;
    HBITMAP glyphs, normal, mask, etched, background;
};
ButtonImages buttonImages() noexcept;
// The toolkit font; null when no button images were asked for.
HFONT toolkitFont() noexcept;
// The menu strips (null before) and their sizes: what initUi was told, at
// the screen's resolution (drawnStrip).
StripParams menuImageParams() noexcept;
HBITMAP menuStrip() noexcept;
HBITMAP menuEtchedStrip() noexcept;
// The calling thread's progress dialog slot; TLS_OUT_OF_INDEXES when absent.
DWORD progressSlot() noexcept;

// ---- testing ----------------------------------------------------------------------

// Every GDI object the toolkit holds, to check them after a shut-down (the
// system's object counts read 0 under Wine).
struct ToolkitObjectsForTesting {
    HGDIOBJ objects[9];  // menu normal, etched; glyphs, normal, mask, etched, background; font; colour field
};
ToolkitObjectsForTesting toolkitObjectsForTesting() noexcept;

}  // namespace sk
