// The toolkit's pixel sizes at the screen's resolution.
//
// The toolkit's own sizes (image cells, menu rows, roll-out headers, the
// notice's button and margins) are laid out for 96 pixels per inch. Above
// that they grow with the screen's resolution, as the system's fonts and
// the dialogs' layouts do, so that images and boxes keep their size against
// the text; at 96 every size stays what it is. Hosts that place the
// toolkit's controls themselves scale their own sizes the same way.
//
// The resolution is the screen's LOGPIXELSX (the system's LogPixels
// setting), which the system fixes when a program starts; it is read once.
// Any thread may call these.
#pragma once

#include <cstdint>

namespace sk {

// The resolution every unscaled size is meant for.
constexpr int32_t kBaseDpi = 96;

// The screen's pixels per inch; kBaseDpi when the screen cannot be asked.
int32_t screenDpi() noexcept;

// `pixels` at 96 pixels per inch at `dpi` (rounded to the nearest pixel):
// the same at 96 or below (the toolkit does not shrink), larger above.
constexpr int32_t scaledForDpi(int32_t pixels, int32_t dpi) noexcept {
    if (dpi <= kBaseDpi)
        return pixels;
    const int64_t product = static_cast<int64_t>(pixels) * dpi;
    return static_cast<int32_t>((product + (product < 0 ? -kBaseDpi / 2 : kBaseDpi / 2)) / kBaseDpi);
}

// `pixels` at 96 pixels per inch at the screen's resolution.
int32_t scaled(int32_t pixels) noexcept;

}  // namespace sk
