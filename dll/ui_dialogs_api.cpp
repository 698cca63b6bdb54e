// The exports of the toolkit's progress dialog, notices, message boxes and
// image menus: plain C functions (cdecl) listed in slotkeep.def, each
// forwarding to the toolkit's C++ function of the same name.
#include "ui/image_menu.h"
#include "ui/message_boxes.h"
#include "ui/notice_window.h"
#include "ui/progress_dialog.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <new>

extern "C" {

uint8_t sk_openProgress(HWND owner, const char* caption, int32_t total, uint8_t withOverall, uint8_t noCancel) {
    return sk::openProgress(owner, caption, total, withOverall, noCancel);
}
uint8_t sk_progressPump() { return sk::progressPump(); }
// A C variadic function cannot pass its "..." on to another one, so the arguments are packed into
// a va_list for progressTextV. The result waits in n because va_end has to run before the return.
int32_t sk_progressText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int32_t n = sk::progressTextV(format, arguments);
    va_end(arguments);
    return n;
}
uint8_t sk_progressStep(int32_t itemTotal, int32_t itemDone, int32_t itemWeight) {
    return sk::progressStep(itemTotal, itemDone, itemWeight);
}
HWND sk_progressWindow() { return sk::progressWindow(); }
void sk_waitProgressClosed() { sk::waitProgressClosed(); }
void sk_closeProgress() { sk::closeProgress(); }

HWND sk_showNotice(HWND owner, const char* text, const char* caption, uint8_t withButton) {
    return sk::showNotice(owner, text, caption, withButton);
}
void sk_setNoticeText(HWND notice, const char* text) { sk::setNoticeText(notice, text); }
int32_t sk_messageBox(HWND owner, const char* text, const char* caption, uint32_t style) {
    return sk::messageBox(owner, text, caption, style);
}
HWND sk_minimiseTopmostWindow(WINDOWPLACEMENT* placement) { return sk::minimiseTopmostWindow(placement); }

sk::MenuBuilder* sk_createMenuBuilder() { return new (std::nothrow) sk::MenuBuilder; }
void sk_destroyMenuBuilder(sk::MenuBuilder* builder) { delete builder; }
uint8_t sk_makeOwnerDrawn(sk::MenuBuilder* builder, HMENU menu, int32_t commandId, const char* text, int32_t image,
                          int32_t itemFlags) {
    return builder != nullptr && sk::makeOwnerDrawn(*builder, menu, commandId, text, image, itemFlags);
}
uint8_t sk_appendImageItem(sk::MenuBuilder* builder, HMENU menu, const char* text, int32_t commandId,
                           int32_t image, int32_t itemFlags) {
    return builder != nullptr && sk::appendImageItem(*builder, menu, text, commandId, image, itemFlags);
}
HMENU sk_appendImageSubmenu(sk::MenuBuilder* builder, HMENU menu, const char* text, int32_t commandId) {
    return builder != nullptr ? sk::appendImageSubmenu(*builder, menu, text, commandId) : nullptr;
}
int32_t sk_menuItemText(HMENU menu, int32_t commandId, char* out, int32_t size) {
    const sk::RefString text = sk::menuItemText(menu, commandId);
    if (out != nullptr && size > 0) {
        const int32_t n = text.length() < size ? text.length() : size - 1;
        std::memcpy(out, text.c_str(), static_cast<size_t>(n));
        out[n] = '\0';
    }
    return text.length();
}
void sk_setMenuItemText(HMENU menu, int32_t commandId, const char* text) {
    (void)sk::setMenuItemText(menu, commandId, text);  // the C call answers nothing
}
void sk_clearMenuBuilder(sk::MenuBuilder* builder) {
    if (builder != nullptr)
        sk::clearMenuBuilder(*builder);
}
uint8_t sk_handleMenuMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return sk::handleMenuMessage(window, message, wParam, lParam);
}

}  // extern "C"
