/*
 * Searches, compares and hashes a counted range of characters in place, without allocating. The
 * searches clamp the caller's positions first, then walk the candidates and answer an index or -1.
 * Small helpers carry the case rule, so equality, ordering and hashing fold the same letters.
 */
#include "base/string_span.h"

#include <cstring>

namespace sk {

namespace {

bool same(char a, char b, bool caseSensitive) {
    return caseSensitive ? a == b : charsEqualNoCase(a, b);
}

bool matchesAt(const char* text, const char* pattern, int32_t n, bool caseSensitive) {
    if (caseSensitive)
        return std::memcmp(text, pattern, static_cast<size_t>(n)) == 0;
    for (int32_t k = 0; k < n; ++k) {
        if (!charsEqualNoCase(text[k], pattern[k]))
            return false;
    }
    return true;
}

// Folds before the signed conversion. The cast fixes the result whatever the signedness of plain
// char: byte 0xE9 gives -23 and so sorts before all ASCII characters.
int32_t foldedSigned(char c, bool caseSensitive) {
    if (!caseSensitive && c >= 'A' && c <= 'Z')
        c = static_cast<char>(c + 0x20);
    return static_cast<signed char>(c);
}

}  // namespace

StringSpan StringSpan::of(const char* text) noexcept {
    if (text == nullptr)
        return StringSpan();
    return StringSpan(text, static_cast<int32_t>(std::strlen(text)));
}

StringSpan StringSpan::subSpan(int32_t from, int32_t to) const noexcept {
    if (from < 0)
        from = 0;
    if (to < 0 || to > length)
        to = length;
    // An empty result views the static empty text, not a place inside this span, so its data
    // pointer can't be used to compute an offset.
    if (from >= to)
        return StringSpan();
    return StringSpan(data + from, to - from);
}

int32_t StringSpan::find(const char* pattern, int32_t patternLength, int32_t start, int32_t end,
                         bool caseSensitive) const noexcept {
    if (patternLength <= 0 || pattern == nullptr)
        return -1;
    if (end < 0 || end > length)
        end = length;
    if (start < 0)
        start = 0;
    // Negative when the pattern is longer than the range, and then neither loop runs. For "abc" in
    // "ababc" last is 2: the hit at 0 fails, the search resumes at 1 and the hit at 2 matches.
    const int32_t last = end - patternLength;
    if (caseSensitive) {
        // memchr on the first character skips most positions cheaply.
        const char first = pattern[0];
        for (int32_t i = start; i <= last;) {
            const void* hit = std::memchr(data + i, first, static_cast<size_t>(last - i + 1));
            if (hit == nullptr)
                return -1;
            i = static_cast<int32_t>(static_cast<const char*>(hit) - data);
            if (std::memcmp(data + i, pattern, static_cast<size_t>(patternLength)) == 0)
                return i;
            ++i;
        }
        return -1;
    }
    for (int32_t i = start; i <= last; ++i) {
        if (matchesAt(data + i, pattern, patternLength, false))
            return i;
    }
    return -1;
}

int32_t StringSpan::findLast(const char* pattern, int32_t patternLength, int32_t start,
                             bool caseSensitive) const noexcept {
    if (patternLength <= 0 || pattern == nullptr)
        return -1;
    // A pattern longer than the span makes start negative here, which skips the loop.
    if (start < 0 || start > length - patternLength)
        start = length - patternLength;
    for (int32_t i = start; i >= 0; --i) {
        if (matchesAt(data + i, pattern, patternLength, caseSensitive))
            return i;
    }
    return -1;
}

int32_t StringSpan::findChar(char c, int32_t start, bool caseSensitive) const noexcept {
    if (start < 0)
        start = 0;
    if (caseSensitive) {
        // Without this test a start past the end would give a negative count, which converts to a
        // huge size_t.
        if (start >= length)
            return -1;
        const void* hit = std::memchr(data + start, c, static_cast<size_t>(length - start));
        return hit != nullptr ? static_cast<int32_t>(static_cast<const char*>(hit) - data) : -1;
    }
    for (int32_t i = start; i < length; ++i) {
        if (charsEqualNoCase(data[i], c))
            return i;
    }
    return -1;
}

int32_t StringSpan::findLastChar(char c, int32_t position, bool caseSensitive) const noexcept {
    if (position < 0 || position >= length)
        position = length - 1;
    for (int32_t i = position; i >= 0; --i) {
        if (same(data[i], c, caseSensitive))
            return i;
    }
    return -1;
}

int32_t StringSpan::compare(StringSpan other, bool caseSensitive) const noexcept {
    if (data == other.data && length == other.length)
        return 0;
    const int32_t n = length < other.length ? length : other.length;
    for (int32_t i = 0; i < n; ++i) {
        // Both values lie in -128..127, so the subtraction can't overflow. "a" against "B" gives
        // 31 with case and -1 without.
        const int32_t d = foldedSigned(data[i], caseSensitive) - foldedSigned(other.data[i], caseSensitive);
        if (d != 0)
            return d;
    }
    return length - other.length;
}

bool StringSpan::equals(const char* text, int32_t n, bool caseSensitive) const noexcept {
    if (n != length)
        return false;
    // Tested before the null check, so an empty span equals a null text of length 0.
    if (n == 0)
        return true;
    return text != nullptr && matchesAt(data, text, n, caseSensitive);
}

uint32_t StringSpan::hash(bool caseSensitive) const noexcept {
    uint32_t h = 0;
    // Negative characters wrap modulo 2^32. "ab" gives 97 * 5 + 98 = 583, and so does "AB" when
    // case is ignored.
    for (int32_t i = 0; i < length; ++i)
        h = h * 5 + static_cast<uint32_t>(foldedSigned(data[i], caseSensitive));
    return h;
}

}  // namespace sk
