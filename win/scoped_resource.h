// One owner for every kind of Win32 resource: ScopedResource<Traits> holds
// one handle and closes it once, with the close its traits name.
//
// Traits give `using Handle`, `static Handle invalid() noexcept` (the empty
// value), `static bool isValid(Handle) noexcept` (a kind with two empty
// values, such as CloseHandle's null and INVALID_HANDLE_VALUE, says so
// here) and `static bool close(Handle) noexcept` (the close's own answer).
// An owner is movable (the target closes what it held and takes over; the
// source is empty) and not copyable. The destructor and `reset` keep the
// thread's last error around the close, so an owner going out of scope
// between a failing call and the GetLastError that reports it changes
// nothing; `close` is for callers that report a failed close and leaves
// the last error to the close. Nothing here throws. One thread uses an
// owner at a time.
#pragma once

#include <windows.h>

namespace sk {

template <class Traits>
class ScopedResource {
public:
    using Handle = typename Traits::Handle;

    ScopedResource() noexcept = default;
    constexpr explicit ScopedResource(Handle handle) noexcept : handle_(handle) {}
    ~ScopedResource() { reset(); }
    ScopedResource(ScopedResource&& other) noexcept : handle_(other.release()) {}
    ScopedResource& operator=(ScopedResource&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ScopedResource(const ScopedResource&) = delete;
    ScopedResource& operator=(const ScopedResource&) = delete;

    bool valid() const noexcept { return Traits::isValid(handle_); }
    explicit operator bool() const noexcept { return valid(); }
    Handle get() const noexcept { return handle_; }

    // Gives up ownership without closing; the owner is empty afterwards.
    Handle release() noexcept {
        const Handle handle = handle_;
        handle_ = Traits::invalid();
        return handle;
    }
    // Closes what is held (keeping the last error) and takes `handle`.
    void reset(Handle handle = Traits::invalid()) noexcept {
        if (handle == handle_)
            return;
        const Handle old = handle_;
        handle_ = handle;
        if (Traits::isValid(old)) {
            const DWORD error = ::GetLastError();
            Traits::close(old);
            ::SetLastError(error);
        }
    }
    // The close's own answer (true when empty), for callers that report a
    // failed close; the owner is empty afterwards either way.
    bool close() noexcept {
        if (!valid()) {
            handle_ = Traits::invalid();
            return true;
        }
        return Traits::close(release());
    }

private:
    Handle handle_ = Traits::invalid();
};

// Traits for the kinds the framework holds.
struct KernelHandleTraits {  // CloseHandle: files, events, threads, processes
    using Handle = HANDLE;
    static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool close(Handle h) noexcept { return ::CloseHandle(h) != FALSE; }
};
struct FindHandleTraits {  // FindClose: a FindFirstFileA listing
    using Handle = HANDLE;
    static Handle invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool isValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool close(Handle h) noexcept { return ::FindClose(h) != FALSE; }
};
struct GdiObjectTraits {  // DeleteObject: a pen, brush, font, bitmap or region
    using Handle = HGDIOBJ;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static bool close(Handle h) noexcept { return ::DeleteObject(h) != FALSE; }
};
// The same, typed for one kind of object (an HBITMAP, HFONT, ...).
template <class Object>
struct TypedGdiObjectTraits {
    using Handle = Object;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static bool close(Handle h) noexcept { return ::DeleteObject(h) != FALSE; }
};
struct MemoryDcTraits {  // DeleteDC: a device context from CreateCompatibleDC
    using Handle = HDC;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static bool close(Handle h) noexcept { return ::DeleteDC(h) != FALSE; }
};
struct WindowTraits {  // DestroyWindow
    using Handle = HWND;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static bool close(Handle h) noexcept { return ::DestroyWindow(h) != FALSE; }
};
struct MenuTraits {  // DestroyMenu
    using Handle = HMENU;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static bool close(Handle h) noexcept { return ::DestroyMenu(h) != FALSE; }
};
struct GlobalMemoryTraits {  // GlobalFree: a block from GlobalAlloc
    using Handle = HGLOBAL;
    static Handle invalid() noexcept { return nullptr; }
    static bool isValid(Handle h) noexcept { return h != nullptr; }
    static bool close(Handle h) noexcept { return ::GlobalFree(h) == nullptr; }
};

using ScopedKernelHandle = ScopedResource<KernelHandleTraits>;
using ScopedFindHandle = ScopedResource<FindHandleTraits>;
// The toolkit names its own typed owners of GDI objects, DCs, windows and
// menus (ui/gdi_objects.h, ui/scoped_window.h), so the names stay free
// here: ScopedResource<GdiObjectTraits> and its kin spell them out.
using ScopedGlobal = ScopedResource<GlobalMemoryTraits>;

}  // namespace sk
