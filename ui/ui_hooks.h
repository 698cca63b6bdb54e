// The toolkit's per-thread hooks and their thread-local slots.
//
// Three thread hooks serve the toolkit's controls on every thread that owns
// them: the drag field's call-window-procedure and keyboard hooks, which
// watch the edit boxes paired with drag fields, and the pannable panel's
// mouse hook, which starts and runs pans. Each thread's hook handles live in
// thread-local slots that initUi allocates once for the process.
//
// The call-window-procedure and keyboard hooks hand the edit-box
// notifications and the Enter key to the drag field (ui/drag_field.h),
// which validates and commits typed values; what it handles goes to no
// further hook, and the keystroke still reaches its window. The mouse hook
// runs the pannable panel's pans (ui/panel.h) and swallows the mouse moves
// a pan consumes.
//
// Status style: installing answers 0 or 0x80048008 when a hook cannot be
// installed (everything this call installed is removed again). A thread
// installs and removes its own hooks.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

// Allocates the process's slots (once; later calls keep them). false when
// the system has no slot left (last error set).
bool allocateDragFieldSlots() noexcept;
bool allocatePanelSlot() noexcept;
// Frees them; the calling thread's hooks must be removed first.
void freeDragFieldSlots() noexcept;
void freePanelSlot() noexcept;

// Installs the calling thread's hooks (nothing when they are there already
// or the slots are not allocated).
[[nodiscard]] int32_t installDragFieldHooks() noexcept;
[[nodiscard]] int32_t installPanelHook() noexcept;
void removeDragFieldHooks() noexcept;
void removePanelHook() noexcept;

// All three for the calling thread; on failure none stays installed.
[[nodiscard]] int32_t installThreadHooks() noexcept;
void removeThreadHooks() noexcept;

// Installs a thread hook; tests replace it to make an installation fail.
using SetHookFunction = HHOOK (*)(int kind, HOOKPROC procedure, DWORD threadId);
SetHookFunction setHookFunctionForTesting(SetHookFunction function) noexcept;

// The calling thread's hooks (null when not installed): call-window-
// procedure, keyboard, mouse.
struct ThreadHooks {
    HHOOK callWindowProc;
    HHOOK keyboard;
    HHOOK mouse;
};
ThreadHooks threadHooksForTesting() noexcept;
// Hooks installed and not yet removed, all threads together.
int32_t installedHookCountForTesting() noexcept;
// Notifications the toolkit's hook procedures have seen.
int32_t hookCallsForTesting() noexcept;

}  // namespace sk
