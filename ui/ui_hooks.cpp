#include "ui/ui_hooks.h"

#include "base/error_codes.h"
#include "ui/drag_field.h"
#include "ui/panel.h"

#include <atomic>

namespace sk {
namespace {

constexpr ErrorCode kHookFailed = kErrorOutOfMemory;

// The slots are process-wide indexes; each thread's values are its hooks.
DWORD g_callWindowSlot = TLS_OUT_OF_INDEXES;
DWORD g_keyboardSlot = TLS_OUT_OF_INDEXES;
DWORD g_mouseSlot = TLS_OUT_OF_INDEXES;

std::atomic<int32_t> g_installed{0};
std::atomic<int32_t> g_calls{0};

HHOOK systemSetHook(int kind, HOOKPROC procedure, DWORD threadId) {
    // The module is null because the hook is for one thread of this process and its procedure lies
    // in this process too.
    return ::SetWindowsHookExA(kind, procedure, nullptr, threadId);
}
std::atomic<SetHookFunction> g_setHook{&systemSetHook};

// Each procedure passes everything on until the control it serves handles
// something here.
LRESULT CALLBACK callWindowProcHook(int code, WPARAM wParam, LPARAM lParam) {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (code == HC_ACTION && handleEditNotification(*reinterpret_cast<const CWPSTRUCT*>(lParam)))
        return 0;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
LRESULT CALLBACK keyboardHook(int code, WPARAM wParam, LPARAM lParam) {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    // Enter still reaches its window: 0 does not swallow it. The step keys
    // are the field's alone (the edit box would move its caret).
    if (code == HC_ACTION && handleEditKey(wParam, lParam))
        return 0;
    if (code == HC_ACTION && handleEditStepKey(wParam, lParam))
        return 1;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
LRESULT CALLBACK mouseHook(int code, WPARAM wParam, LPARAM lParam) {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (code == HC_ACTION && handlePanelMouse(wParam, *reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam)))
        return 1;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// An index already held is kept: replacing it would lose the hook handles that threads have stored
// under it.
bool allocateSlot(DWORD& slot) noexcept {
    if (slot != TLS_OUT_OF_INDEXES)
        return true;
    slot = ::TlsAlloc();
    return slot != TLS_OUT_OF_INDEXES;
}
void freeSlot(DWORD& slot) noexcept {
    if (slot != TLS_OUT_OF_INDEXES)
        ::TlsFree(slot);
    slot = TLS_OUT_OF_INDEXES;
}
HHOOK hookIn(DWORD slot) noexcept {
    return slot != TLS_OUT_OF_INDEXES ? static_cast<HHOOK>(::TlsGetValue(slot)) : nullptr;
}

// A missing slot counts as success, so 0 does not prove that a hook is in place. A hook already
// stored is not installed twice, which keeps one handle per slot and the count right.
ErrorCode install(DWORD slot, int kind, HOOKPROC procedure) noexcept {
    if (slot == TLS_OUT_OF_INDEXES || hookIn(slot) != nullptr)
        return 0;
    HHOOK hook = g_setHook.load()(kind, procedure, ::GetCurrentThreadId());
    if (hook == nullptr)
        return kHookFailed;
    ::TlsSetValue(slot, hook);
    g_installed.fetch_add(1);
    return 0;
}
// Clearing the slot makes a second removal do nothing and lets the thread install again. After the
// slot is freed the handle can no longer be found here, hence removal comes first.
void remove(DWORD slot) noexcept {
    HHOOK hook = hookIn(slot);
    if (hook == nullptr)
        return;
    ::UnhookWindowsHookEx(hook);
    ::TlsSetValue(slot, nullptr);
    g_installed.fetch_sub(1);
}

}  // namespace

// If the second allocation fails, the first slot stays allocated; a repeated call reuses it and
// freeDragFieldSlots releases it.
bool allocateDragFieldSlots() noexcept { return allocateSlot(g_callWindowSlot) && allocateSlot(g_keyboardSlot); }
bool allocatePanelSlot() noexcept { return allocateSlot(g_mouseSlot); }
void freeDragFieldSlots() noexcept {
    freeSlot(g_callWindowSlot);
    freeSlot(g_keyboardSlot);
}
void freePanelSlot() noexcept { freeSlot(g_mouseSlot); }

int32_t installDragFieldHooks() noexcept {
    ErrorCode result = install(g_callWindowSlot, WH_CALLWNDPROC, &callWindowProcHook);
    if (result == 0)
        result = install(g_keyboardSlot, WH_KEYBOARD, &keyboardHook);
    if (result != 0)
        removeDragFieldHooks();
    return result;
}
int32_t installPanelHook() noexcept { return install(g_mouseSlot, WH_MOUSE, &mouseHook); }
void removeDragFieldHooks() noexcept {
    remove(g_callWindowSlot);
    remove(g_keyboardSlot);
}
void removePanelHook() noexcept { remove(g_mouseSlot); }

int32_t installThreadHooks() noexcept {
    ErrorCode result = installDragFieldHooks();
    if (result == 0)
        result = installPanelHook();
    // When the mouse hook fails, the two drag-field hooks are already in place, so all three are
    // removed; those not installed are passed over.
    if (result != 0)
        removeThreadHooks();
    return result;
}
void removeThreadHooks() noexcept {
    removeDragFieldHooks();
    removePanelHook();
}

// Null puts the system function back, so a null pointer is never stored for install to call.
SetHookFunction setHookFunctionForTesting(SetHookFunction function) noexcept {
    return g_setHook.exchange(function != nullptr ? function : &systemSetHook);
}
ThreadHooks threadHooksForTesting() noexcept {
    return {hookIn(g_callWindowSlot), hookIn(g_keyboardSlot), hookIn(g_mouseSlot)};
}
int32_t installedHookCountForTesting() noexcept { return g_installed.load(); }
int32_t hookCallsForTesting() noexcept { return g_calls.load(); }

}  // namespace sk
