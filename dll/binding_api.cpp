// The dialog binding's exports: plain C functions (cdecl), listed in
// slotkeep.def under their undecorated names, each forwarding to the
// toolkit's C++ function of the same name.
#include "ui/dialog_binding.h"

#include <windows.h>

extern "C" {

uint8_t sk_bindControls(HWND dialog, sk::ControlBinding* table) { return sk::bindControls(dialog, table); }
void sk_loadControl(HWND control) { sk::loadControl(control); }
void sk_loadAllControls(HWND window) { sk::loadAllControls(window); }
void sk_storeControl(HWND control) { sk::storeControl(control); }
void sk_storeAllControls(HWND window) { sk::storeAllControls(window); }
uint8_t sk_controlModified(HWND control) { return sk::controlModified(control); }
uint8_t sk_anyControlModified(HWND window) { return sk::anyControlModified(window); }
void sk_enableAll(HWND window, uint8_t on, uint8_t recursive) { sk::enableAll(window, on, recursive); }
void sk_enableRange(HWND dialog, int32_t firstId, int32_t lastId, uint8_t on, uint8_t exclusive) {
    sk::enableRange(dialog, firstId, lastId, on, exclusive);
}
void sk_enableCount(HWND dialog, int32_t firstId, int32_t n, uint8_t on, uint8_t includeFirst) {
    sk::enableCount(dialog, firstId, n, on, includeFirst);
}
uint8_t sk_setBindingProperty(HWND control, int32_t property, uint32_t value) {
    return sk::setBindingProperty(control, property, value);
}

}  // extern "C"
