/*
 * Turns a colour into a line of four decimal numbers and back, and carries that line through the
 * clipboard. Copying fills a global block before it opens the clipboard; pasting takes a bounded
 * local copy and hands it to the parser. One pattern serves both printing and scanning, so text
 * that was copied can be pasted.
 */
#include "ui/colour_clipboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sk {
namespace {

constexpr const char* kColourTextPattern = "%d, %d, %d, %d";

// GlobalAlloc / GlobalFree, until the clipboard takes the block.
class ScopedGlobal {
public:
    explicit ScopedGlobal(HGLOBAL block) noexcept : block_(block) {}
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;
    ~ScopedGlobal() {
        if (block_ != nullptr)
            ::GlobalFree(block_);
    }
    HGLOBAL get() const noexcept { return block_; }
    // Gives up ownership, so the destructor no longer frees the block.
    HGLOBAL release() noexcept {
        const HGLOBAL b = block_;
        block_ = nullptr;
        return b;
    }

private:
    HGLOBAL block_;
};

}  // namespace

int formatColourText(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, char (&text)[32]) noexcept {
    const int n = std::snprintf(text, sizeof text, kColourTextPattern, red, green, blue, alpha);
    return n < 0 ? 0 : n;
}

bool parseColourText(const char* text, uint8_t (&channels)[4]) noexcept {
    if (text == nullptr)
        return false;
    int values[4];
    // Numbers too long for an int are no channels either.
    for (const char* p = text; *p != '\0'; ++p) {
        int digits = 0;
        while (p[digits] >= '0' && p[digits] <= '9')
            ++digits;
        // Overflowing an int in sscanf is undefined, hence the cap. Four digits go on to the range
        // test: 0255 passes as 255, 1000 fails there.
        if (digits > 4)
            return false;
        // Stops on the run's last digit, because the loop's own step moves past it.
        if (digits > 0)
            p += digits - 1;
    }
    if (std::sscanf(text, kColourTextPattern, &values[0], &values[1], &values[2], &values[3]) != 4)
        return false;
    for (int v : values)
        if (v < 0 || v > 255)
            return false;
    // Written only after all four have passed, so a failed parse leaves the caller's channels as
    // they were.
    for (int i = 0; i < 4; ++i)
        channels[i] = static_cast<uint8_t>(values[i]);
    return true;
}

bool copyColourText(HWND owner, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) noexcept {
    char text[32];
    const int length = formatColourText(red, green, blue, alpha, text);
    // The extra byte holds the NUL that ends CF_TEXT. Until release() below, each early return
    // frees the block.
    ScopedGlobal block(::GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length) + 1));
    if (block.get() == nullptr)
        return false;
    void* p = ::GlobalLock(block.get());
    if (p == nullptr)
        return false;
    std::memcpy(p, text, static_cast<size_t>(length) + 1);
    ::GlobalUnlock(block.get());
    ScopedClipboard clipboard(owner);
    if (!clipboard || !::EmptyClipboard() || ::SetClipboardData(CF_TEXT, block.get()) == nullptr)
        return false;
    block.release();  // the clipboard's now
    return true;
}

bool pasteColourText(HWND owner, uint8_t (&channels)[4]) noexcept {
    ScopedClipboard clipboard(owner);
    if (!clipboard || !::IsClipboardFormatAvailable(CF_TEXT))
        return false;
    // The handle stays the clipboard's: it is unlocked here but not freed.
    HANDLE block = ::GetClipboardData(CF_TEXT);
    const char* text = block != nullptr ? static_cast<const char*>(::GlobalLock(block)) : nullptr;
    if (text == nullptr)
        return false;
    // The block need not end in a NUL within its size: copy what fits.
    char copy[64] = "";
    const SIZE_T size = ::GlobalSize(block);
    // At most 63 bytes go into the zeroed array, so its last byte stays NUL.
    std::memcpy(copy, text, std::min<SIZE_T>(size, sizeof copy - 1));
    ::GlobalUnlock(block);
    return parseColourText(copy, channels);
}

}  // namespace sk
