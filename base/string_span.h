// StringSpan: a non-owning view of a character range, for finding,
// comparing, hashing and tokenising.
//
// A span is a pointer and an int32 length; it is not terminated in general
// and must not outlive what it views. Positions passed to its operations are
// clamped, never rejected. Comparisons are exact byte comparisons when the
// case-sensitive flag is set, and ASCII-only case folding (charsEqualNoCase)
// when it is clear. A span is a value: any thread may read it while the
// viewed text does not change.
#pragma once

#include <cstdint>

namespace sk {

// True when a and b are equal once 'A'..'Z' are folded to lower case.
constexpr bool charsEqualNoCase(char a, char b) noexcept {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; };
    return fold(a) == fold(b);
}

// A backslash or a slash: both separate the parts of a path, alike for
// every path function of the framework.
constexpr bool isPathSeparator(char c) noexcept { return c == '\\' || c == '/'; }

struct StringSpan {
    const char* data;
    int32_t length;

    constexpr StringSpan() noexcept : data(emptyText()), length(0) {}
    constexpr StringSpan(const char* text, int32_t n) noexcept : data(text), length(n) {}
    // A zero-terminated text; null views the empty text.
    static StringSpan of(const char* text) noexcept;

    // [from, to) clamped to the span (from < 0 is 0; to < 0 or past the end
    // is the end); an empty or inverted range gives the empty span.
    StringSpan subSpan(int32_t from, int32_t to) const noexcept;

    // First position i >= start with i <= end - patternLength where the
    // pattern matches; end < 0 or past the length means the length. -1 when
    // there is none or the pattern is empty.
    int32_t find(const char* pattern, int32_t patternLength, int32_t start, int32_t end,
                 bool caseSensitive = true) const noexcept;
    int32_t find(StringSpan pattern, int32_t start = 0, bool caseSensitive = true) const noexcept {
        return find(pattern.data, pattern.length, start, -1, caseSensitive);
    }
    // Last match at or below start (start < 0 or too far: the last possible
    // position); -1 when none or the pattern is empty.
    int32_t findLast(const char* pattern, int32_t patternLength, int32_t start,
                     bool caseSensitive = true) const noexcept;
    // First position >= start holding c; -1 when none.
    int32_t findChar(char c, int32_t start = 0, bool caseSensitive = true) const noexcept;
    // Last position <= position holding c (position < 0 or past the end: the
    // last character); -1 when none.
    int32_t findLastChar(char c, int32_t position = -1, bool caseSensitive = true) const noexcept;
    bool containsChar(char c, bool caseSensitive = true) const noexcept {
        return findChar(c, 0, caseSensitive) != -1;
    }

    // < 0, 0 or > 0: the first differing character taken as signed 8-bit
    // values, else the difference of the lengths.
    int32_t compare(StringSpan other, bool caseSensitive = true) const noexcept;
    // True when n equals the length and every character matches.
    bool equals(const char* text, int32_t n, bool caseSensitive = true) const noexcept;
    bool equals(StringSpan other, bool caseSensitive = true) const noexcept {
        return equals(other.data, other.length, caseSensitive);
    }
    // h = h * 5 + c over the characters as signed 8-bit values, modulo 2^32.
    uint32_t hash(bool caseSensitive = true) const noexcept;

    char operator[](int32_t i) const noexcept { return data[i]; }
    bool isEmpty() const noexcept { return length <= 0; }

private:
    static constexpr const char* emptyText() noexcept { return ""; }
};
static_assert(sizeof(StringSpan) == 8, "StringSpan is a pointer and an int32 length");

}  // namespace sk
