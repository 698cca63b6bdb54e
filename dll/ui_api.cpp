// The control toolkit's exports: plain C functions (cdecl), listed in
// slotkeep.def under their undecorated names, each forwarding to the
// toolkit's C++ function of the same name.
#include "ui/image_button.h"
#include "ui/toolkit.h"

#include <windows.h>

extern "C" {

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
uint8_t sk_cursorInWindow(HWND window) { return sk::cursorInWindow(window); }
uint32_t sk_packColour(float w, float x, float y, float z) { return sk::packColour(w, x, y, z); }
uint32_t sk_chooseButtonColour(HWND owner, HWND button) { return sk::chooseButtonColour(owner, button); }

}  // extern "C"
