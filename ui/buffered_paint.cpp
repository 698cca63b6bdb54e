#include "ui/buffered_paint.h"

namespace sk {
namespace {

// Painting happens on user-interface threads only, one paint at a time on
// each; the count is for the tests' "nothing outlives a paint".
int32_t g_liveObjects = 0;

}  // namespace

BufferedCanvas::BufferedCanvas(HDC like, int width, int height) noexcept
    : width_(width),
      height_(height),
      memory_(like),
      bitmap_(::CreateCompatibleBitmap(like, width, height)),
      selection_(memory_.get(), bitmap_.get()),
      ready_(memory_ && bitmap_ && selection_) {
    g_liveObjects += (memory_ ? 1 : 0) + (bitmap_ ? 1 : 0);
}

BufferedCanvas::~BufferedCanvas() { g_liveObjects -= (memory_ ? 1 : 0) + (bitmap_ ? 1 : 0); }

bool BufferedCanvas::copyTo(HDC target) const noexcept {
    return ready_ && ::BitBlt(target, 0, 0, width_, height_, memory_.get(), 0, 0, SRCCOPY) != FALSE;
}

int32_t bufferedPaintObjectsForTesting() noexcept { return g_liveObjects; }

}  // namespace sk
