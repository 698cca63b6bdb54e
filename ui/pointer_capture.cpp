/*
 * Holds the mouse capture for one window and puts back whatever the hold changed. The window
 * handle doubles as the mark of a hold that confine and cover test, and the two flags record what
 * ended must undo. take, move assignment and the destructor run release and then ended themselves,
 * so none of them depends on WM_CAPTURECHANGED arriving.
 */
#include "ui/pointer_capture.h"

#include "ui/pointer_cover.h"

#include <utility>

namespace sk {

PointerCapture::PointerCapture(PointerCapture&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)),
      savedClip_(other.savedClip_),
      confined_(std::exchange(other.confined_, false)),
      covered_(std::exchange(other.covered_, false)) {}

PointerCapture& PointerCapture::operator=(PointerCapture&& other) noexcept {
    if (this != &other) {
        release();
        ended();
        window_ = std::exchange(other.window_, nullptr);
        savedClip_ = other.savedClip_;
        confined_ = std::exchange(other.confined_, false);
        covered_ = std::exchange(other.covered_, false);
    }
    return *this;
}

PointerCapture::~PointerCapture() {
    release();
    ended();
}

void PointerCapture::take(HWND window) noexcept {
    release();
    ended();
    window_ = window;
    ::SetCapture(window);
}

void PointerCapture::confine(const RECT& area) noexcept {
    // A second confine would save the already narrowed clip as the one to restore, and would
    // unbalance ShowCursor's counter.
    if (window_ == nullptr || confined_)
        return;
    ::GetClipCursor(&savedClip_);
    ::ClipCursor(&area);
    ::ShowCursor(FALSE);
    confined_ = true;
}

void PointerCapture::cover() noexcept {
    if (window_ != nullptr && !covered_)
        covered_ = coverScreenForDrag(window_);
}

void PointerCapture::uncover() noexcept {
    if (covered_) {
        uncoverScreen();
        covered_ = false;
    }
}

void PointerCapture::release() noexcept {
    // The capture may have passed to another window meanwhile; ReleaseCapture would take it from
    // that one.
    if (window_ != nullptr && ::GetCapture() == window_)
        ::ReleaseCapture();
}

void PointerCapture::ended() noexcept {
    if (confined_) {
        ::ClipCursor(&savedClip_);
        ::ShowCursor(TRUE);
        confined_ = false;
    }
    uncover();
    window_ = nullptr;
}

}  // namespace sk
