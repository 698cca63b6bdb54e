#include "ui/screen_scale.h"

#include "ui/gdi_objects.h"

#include <windows.h>

namespace sk {

static_assert(scaledForDpi(16, 96) == 16 && scaledForDpi(16, 120) == 20 && scaledForDpi(16, 144) == 24,
              "sizes grow in proportion");
static_assert(scaledForDpi(21, 144) == 32 && scaledForDpi(-3, 144) == -5 && scaledForDpi(16, 72) == 16,
              "rounded to the nearest pixel, never shrunk");

int32_t screenDpi() noexcept {
    // Fixed for the program's life (the system reads it at start-up); one
    // value keeps every size the toolkit computes consistent.
    static const int32_t dpi = [] {
        const ScopedWindowDc screen(nullptr);
        const int read = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
        return read > 0 ? static_cast<int32_t>(read) : kBaseDpi;
    }();
    return dpi;
}

int32_t scaled(int32_t pixels) noexcept { return scaledForDpi(pixels, screenDpi()); }

}  // namespace sk
