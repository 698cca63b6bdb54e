// The control toolkit's exports: plain C functions (cdecl), listed in
// slotkeep.def under their undecorated names, each forwarding to the
// toolkit's C++ function of the same name.
#include "ui/colour_chooser.h"
#include "ui/image_button.h"
#include "ui/toolkit.h"

#include <windows.h>

extern "C" {

// The first four values describe the menu images and the next four the button images, each group
// in the order bitmap id, image count, cell width, image height. All are plain int32_t, so the
// compiler would not notice two that were swapped. The colourTable pointer is handed on as it
// came, neither checked nor copied here.
int32_t sk_initUi(int32_t menuBitmapId, int32_t menuImageCount, int32_t menuCellWidth, int32_t menuImageHeight,
                  int32_t buttonBitmapId, int32_t buttonImageCount, int32_t buttonCellWidth,
                  int32_t buttonImageHeight, const uint32_t* colourTable) {
    return sk::initUi(menuBitmapId, menuImageCount, menuCellWidth, menuImageHeight, buttonBitmapId,
                      buttonImageCount, buttonCellWidth, buttonImageHeight, colourTable);
}
void sk_shutdownUi() { sk::shutdownUi(); }
int32_t sk_installUiHooks() { return sk::installUiHooks(); }
void sk_removeUiHooks() { sk::removeUiHooks(); }
int32_t sk_rebuildUiImages() { return sk::rebuildUiImages(); }
void sk_centreWindow(HWND window, HWND reference) { sk::centreWindow(window, reference); }
HWND sk_topLevelOf(HWND window) { return sk::topLevelOf(window); }
void sk_closeWindowTree(HWND window) { sk::closeWindowTree(window); }
// A uint8_t result gives callers in other languages a fixed one-byte value to declare.
uint8_t sk_cursorInWindow(HWND window) { return sk::cursorInWindow(window); }
uint32_t sk_packColour(float w, float x, float y, float z) { return sk::packColour(w, x, y, z); }
uint32_t sk_chooseButtonColour(HWND owner, HWND button) { return sk::chooseButtonColour(owner, button); }

// The callback and liveSwitch pass straight through. The three context values are uintptr_t, so
// each is wide enough for a pointer or a plain integer, whatever the pointer size of the build.
uint32_t sk_chooseColour(HWND owner, uint32_t colour, uint8_t* liveSwitch, sk::ColourCallback callback,
                         uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                         uint8_t withAlpha) {
    return sk::chooseColour(owner, colour, liveSwitch, callback, context1, context2, context3, title, withAlpha);
}
// Takes the same arguments as sk_chooseColour but answers a window handle instead of a colour. The
// four functions below take such a handle as their dialog argument.
HWND sk_openColourChooser(HWND owner, uint32_t colour, uint8_t* liveSwitch, sk::ColourCallback callback,
                          uintptr_t context1, uintptr_t context2, uintptr_t context3, const char* title,
                          uint8_t withAlpha) {
    return sk::openColourChooser(owner, colour, liveSwitch, callback, context1, context2, context3, title,
                                 withAlpha);
}
uint32_t sk_chooserColour(HWND dialog) { return sk::chooserColour(dialog); }
void sk_setChooserColour(HWND dialog, uint32_t colour) { sk::setChooserColour(dialog, colour); }
uint32_t sk_chooserPackedColour(HWND dialog) { return sk::chooserPackedColour(dialog); }
void sk_setChooserChannels(HWND dialog, uint8_t red, uint8_t green, uint8_t blue) {
    sk::setChooserChannels(dialog, red, green, blue);
}

}  // extern "C"
