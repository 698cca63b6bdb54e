// The colour chooser's clipboard text: a colour as "r, g, b, a" (four
// decimal numbers, each 0..255) in the clipboard's 8-bit text format.
//
// ScopedClipboard holds the clipboard open for its life. The copy and paste
// calls open it for `owner`, answer false (clipboard unchanged) when it is
// held elsewhere or has no such text, and never block.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

// OpenClipboard / CloseClipboard.
class ScopedClipboard {
public:
    explicit ScopedClipboard(HWND owner) noexcept : open_(::OpenClipboard(owner) != FALSE) {}
    ScopedClipboard(const ScopedClipboard&) = delete;
    ScopedClipboard& operator=(const ScopedClipboard&) = delete;
    ~ScopedClipboard() {
        if (open_)
            ::CloseClipboard();
    }
    explicit operator bool() const noexcept { return open_; }

private:
    bool open_;
};

// The clipboard text of a colour, and reading one back: false unless all
// four numbers are there and each lies in 0..255.
int formatColourText(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, char (&text)[32]) noexcept;
bool parseColourText(const char* text, uint8_t (&channels)[4]) noexcept;

// Puts the colour's text on the clipboard.
[[nodiscard]] bool copyColourText(HWND owner, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) noexcept;
// Reads the clipboard's text as a colour (red, green, blue, alpha).
[[nodiscard]] bool pasteColourText(HWND owner, uint8_t (&channels)[4]) noexcept;

}  // namespace sk
