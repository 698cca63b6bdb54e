// The two calls the toolkit makes into the system's common controls.
//
// The controls' library is loaded at the first of these calls, not with
// the DLL: most processes that hold the toolkit never open a progress
// dialog or draw a menu image, and loading the library with the DLL cost
// about 30 ms of every process start under Wine. Once loaded it stays for
// the life of the process, as a library the DLL linked would.
//
// Threads: any thread may call either; the first call loads the library
// once for all of them.
#pragma once

#include "ui/gdi_objects.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdint>

namespace sk {

// Registers the control classes `classes` (ICC_... flags) names; false,
// with the system's last error set, when the library or the call failed.
bool initCommonControls(DWORD classes) noexcept;

// The bitmap resource `id` of `module` with its colours mapped by `map`
// (CreateMappedBitmap, no flags), in the caller's owner. Empty, with the
// system's last error set, when the library could not be loaded or the
// bitmap could not be made.
ScopedBitmap createMappedBitmap(HINSTANCE module, int32_t id, COLORMAP* map, int count) noexcept;

}  // namespace sk
