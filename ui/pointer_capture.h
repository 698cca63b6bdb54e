// One control's hold on the pointer for a press or a drag: the capture,
// and while it lasts optionally the cursor confined to an area and hidden,
// and the pointer cover (ui/pointer_cover.h) for drags that move the cursor
// themselves.
//
// The hold spans messages: `take` on the press; `release` gives the
// capture back (the window's WM_CAPTURECHANGED follows at once); `ended`,
// called from WM_CAPTURECHANGED (or when the window goes away), undoes the
// rest: the previous cursor clip and the cursor's visibility come back, the
// cover goes. Every step may be repeated. The destructor (and moving a new
// hold over an old one) releases and ends. On the window's thread.
#pragma once

#include <windows.h>

namespace sk {

class PointerCapture {
public:
    PointerCapture() noexcept = default;
    PointerCapture(PointerCapture&& other) noexcept;
    PointerCapture& operator=(PointerCapture&& other) noexcept;
    PointerCapture(const PointerCapture&) = delete;
    PointerCapture& operator=(const PointerCapture&) = delete;
    ~PointerCapture();

    // Ends any earlier hold, then captures the pointer for `window`.
    void take(HWND window) noexcept;
    // Confines the cursor to `area` (screen coordinates) and hides it until
    // the hold ends; nothing without a hold or when already confined.
    void confine(const RECT& area) noexcept;
    // Shows the pointer cover for the holding window; nothing without a hold.
    void cover() noexcept;
    // Takes the cover down before the hold ends (nothing without one).
    void uncover() noexcept;
    // Gives the capture back when the holding window still has it.
    void release() noexcept;
    // The hold is over: clip, cursor and cover as before it.
    void ended() noexcept;

    HWND window() const noexcept { return window_; }
    bool confined() const noexcept { return confined_; }

private:
    HWND window_ = nullptr;
    RECT savedClip_{};
    bool confined_ = false;
    bool covered_ = false;
};

}  // namespace sk
