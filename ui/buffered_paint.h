// Double-buffered painting: a control draws its whole client area into an
// off-screen bitmap, which goes to the screen in one copy, so a repaint
// never shows a half-drawn control.
//
// paintBuffered answers WM_PAINT for `window`: it begins and ends the paint
// and calls draw(dc, width, height) with a memory DC whose bitmap has the
// client's size. Nothing is drawn (the paint still validates the window)
// when the client area is empty or the bitmap cannot be made. On the
// window's thread.
#pragma once

#include "ui/gdi_objects.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// A memory DC compatible with `like` with a width x height bitmap selected
// into it, for one paint.
class BufferedCanvas {
public:
    BufferedCanvas(HDC like, int width, int height) noexcept;
    BufferedCanvas(const BufferedCanvas&) = delete;
    BufferedCanvas& operator=(const BufferedCanvas&) = delete;
    ~BufferedCanvas();

    explicit operator bool() const noexcept { return ready_; }
    HDC dc() const noexcept { return memory_.get(); }
    // Copies the whole canvas to (0, 0) of `target`.
    bool copyTo(HDC target) const noexcept;

private:
    int width_, height_;
    ScopedMemoryDc memory_;
    ScopedBitmap bitmap_;
    ScopedSelection selection_;
    bool ready_;
};

template <typename Draw>
void paintBuffered(HWND window, Draw&& draw) noexcept {
    const ScopedPaint paint(window);
    RECT client{};
    ::GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0 || paint.get() == nullptr)
        return;
    const BufferedCanvas canvas(paint.get(), width, height);
    if (!canvas)
        return;
    draw(canvas.dc(), width, height);
    canvas.copyTo(paint.get());
}

// The GDI objects buffered paints hold right now (0 between paints).
int32_t bufferedPaintObjectsForTesting() noexcept;

}  // namespace sk
