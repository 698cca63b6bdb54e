/*
 * Reaches two entry points of comctl32.dll by name instead of linking them. Both public calls go
 * through one table built on first use, which loads the library; the outcome, a failure included,
 * is kept, so a failed load is not tried again. A missing entry point fails just its own call, and
 * the other stays usable.
 */
#include "ui/common_controls.h"

namespace sk {
namespace {

using InitFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
using MappedBitmapFunction = HBITMAP(WINAPI*)(HINSTANCE, INT_PTR, UINT, LPCOLORMAP, int);

struct CommonControls {
    InitFunction init = nullptr;
    MappedBitmapFunction mappedBitmap = nullptr;
    DWORD loadError = 0;  // why the library or an entry point is missing
};

template <typename F>
F entryPoint(HMODULE library, const char* name) noexcept {
    // GetProcAddress answers null for an unknown name and the casts keep it null, which is what
    // the public calls test for.
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library, name)));
}

// Loaded once; never freed, so the entry points stay valid.
const CommonControls& commonControls() noexcept {
    static const CommonControls loaded = [] {
        CommonControls c;
        const HMODULE library = ::LoadLibraryW(L"comctl32.dll");
        if (library == nullptr) {
            c.loadError = ::GetLastError();
            return c;
        }
        c.init = entryPoint<InitFunction>(library, "InitCommonControlsEx");
        c.mappedBitmap = entryPoint<MappedBitmapFunction>(library, "CreateMappedBitmap");
        if (c.init == nullptr || c.mappedBitmap == nullptr)
            c.loadError = ERROR_PROC_NOT_FOUND;
        return c;
    }();
    return loaded;
}

}  // namespace

bool initCommonControls(DWORD classes) noexcept {
    const CommonControls& c = commonControls();
    // The load may have failed in an earlier call or on another thread, so its kept error is set
    // again for this caller.
    if (c.init == nullptr) {
        ::SetLastError(c.loadError);
        return false;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, classes};
    return c.init(&controls) != FALSE;
}

ScopedBitmap createMappedBitmap(HINSTANCE module, int32_t id, COLORMAP* map, int count) noexcept {
    const CommonControls& c = commonControls();
    if (c.mappedBitmap == nullptr) {
        ::SetLastError(c.loadError);
        return ScopedBitmap();
    }
    return ScopedBitmap(c.mappedBitmap(module, id, 0, map, count));
}

}  // namespace sk
