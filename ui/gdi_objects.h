// Owners for the GDI objects and device contexts the toolkit draws with.
//
// ScopedGdiObject owns one bitmap, font, brush or pen and deletes it;
// ScopedSelection selects an object into a DC and selects the previous one
// back; ScopedMemoryDc and ScopedWindowDc own a memory DC or a window's DC;
// ScopedPaint pairs BeginPaint with EndPaint. None is copyable; all are
// movable (a moved-from owner owns nothing and its destructor does
// nothing). Deleting keeps GetLastError intact, so clean-up on a failure
// path does not hide the failure.
//
// The object owners are the general handle owner (win/scoped_resource.h)
// typed for their kind; the DC, selection and paint owners pair their own
// calls.
#pragma once

#include "win/scoped_resource.h"

#include <windows.h>

#include <utility>

namespace sk {

template <typename Handle>
using ScopedGdiObject = ScopedResource<TypedGdiObjectTraits<Handle>>;

using ScopedBitmap = ScopedGdiObject<HBITMAP>;
using ScopedFont = ScopedGdiObject<HFONT>;
using ScopedBrush = ScopedGdiObject<HBRUSH>;
using ScopedPen = ScopedGdiObject<HPEN>;

// Selects `object` into `dc` for the guard's life.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) noexcept : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ScopedSelection(ScopedSelection&& other) noexcept
        : dc_(std::exchange(other.dc_, nullptr)), previous_(std::exchange(other.previous_, nullptr)) {}
    ScopedSelection& operator=(ScopedSelection&& other) noexcept {
        if (this != &other) {
            restore();
            dc_ = std::exchange(other.dc_, nullptr);
            previous_ = std::exchange(other.previous_, nullptr);
        }
        return *this;
    }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;
    ~ScopedSelection() { restore(); }

    // Whether the selection happened (SelectObject gave a previous object).
    explicit operator bool() const noexcept { return previous_ != nullptr && previous_ != HGDI_ERROR; }

private:
    void restore() noexcept {
        if (*this)
            ::SelectObject(dc_, previous_);
        previous_ = nullptr;
    }

    HDC dc_;
    HGDIOBJ previous_;
};

// A memory DC compatible with `like` (null: the screen).
class ScopedMemoryDc {
public:
    explicit ScopedMemoryDc(HDC like = nullptr) noexcept : dc_(::CreateCompatibleDC(like)) {}
    ScopedMemoryDc(ScopedMemoryDc&& other) noexcept : dc_(std::exchange(other.dc_, nullptr)) {}
    ScopedMemoryDc& operator=(ScopedMemoryDc&& other) noexcept {
        if (this != &other) {
            close();
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }
    ScopedMemoryDc(const ScopedMemoryDc&) = delete;
    ScopedMemoryDc& operator=(const ScopedMemoryDc&) = delete;
    ~ScopedMemoryDc() { close(); }
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    void close() noexcept {
        if (dc_ != nullptr) {
            const DWORD saved = ::GetLastError();
            ::DeleteDC(dc_);
            ::SetLastError(saved);
        }
        dc_ = nullptr;
    }

    HDC dc_;
};

// A window's DC (null window: the screen), released on destruction.
class ScopedWindowDc {
public:
    explicit ScopedWindowDc(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    ScopedWindowDc(ScopedWindowDc&& other) noexcept
        : window_(std::exchange(other.window_, nullptr)), dc_(std::exchange(other.dc_, nullptr)) {}
    ScopedWindowDc& operator=(ScopedWindowDc&& other) noexcept {
        if (this != &other) {
            release();
            window_ = std::exchange(other.window_, nullptr);
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }
    ScopedWindowDc(const ScopedWindowDc&) = delete;
    ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;
    ~ScopedWindowDc() { release(); }
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    void release() noexcept {
        if (dc_ != nullptr)
            ::ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }

    HWND window_;
    HDC dc_;
};

// BeginPaint / EndPaint.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND window) noexcept : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
    ScopedPaint(ScopedPaint&& other) noexcept
        : window_(std::exchange(other.window_, nullptr)), paint_(other.paint_), dc_(std::exchange(other.dc_, nullptr)) {}
    ScopedPaint& operator=(ScopedPaint&& other) noexcept {
        if (this != &other) {
            end();
            window_ = std::exchange(other.window_, nullptr);
            paint_ = other.paint_;
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    ~ScopedPaint() { end(); }
    HDC get() const noexcept { return dc_; }
    // The area BeginPaint asked to be drawn.
    const RECT& area() const noexcept { return paint_.rcPaint; }

private:
    void end() noexcept {
        if (window_ != nullptr)
            ::EndPaint(window_, &paint_);
        window_ = nullptr;
        dc_ = nullptr;
    }

    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace sk
