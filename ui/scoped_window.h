// Owners of a window and of a menu on the paths that make them: a window or
// menu made early and not yet handed on is destroyed when a later step
// fails, and `release` hands it on once everything succeeded. Movable, not
// copyable. Destroying keeps GetLastError intact, so the failure that
// caused the clean-up is the one the caller sees.
#pragma once

#include <windows.h>

#include <utility>

namespace sk {

template <typename Handle, BOOL(WINAPI* destroy)(Handle)>
class ScopedUserObject {
public:
    ScopedUserObject() noexcept = default;
    explicit ScopedUserObject(Handle handle) noexcept : handle_(handle) {}
    ScopedUserObject(ScopedUserObject&& other) noexcept : handle_(other.release()) {}
    ScopedUserObject& operator=(ScopedUserObject&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ScopedUserObject(const ScopedUserObject&) = delete;
    ScopedUserObject& operator=(const ScopedUserObject&) = delete;
    ~ScopedUserObject() { reset(); }

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }

    Handle release() noexcept { return std::exchange(handle_, nullptr); }
    void reset(Handle handle = nullptr) noexcept {
        if (handle_ != nullptr && handle_ != handle) {
            const DWORD saved = ::GetLastError();
            destroy(handle_);
            ::SetLastError(saved);
        }
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

using ScopedWindow = ScopedUserObject<HWND, &::DestroyWindow>;
using ScopedMenu = ScopedUserObject<HMENU, &::DestroyMenu>;

}  // namespace sk
