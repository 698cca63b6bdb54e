// The one wildcard walk behind wildcardMatch (text utilities) and
// wildcardMatches (character buffers).
//
// "*" matches any run of characters, including none; "?" matches any one
// character; every other pattern character must match the text character
// under the caller's `same` rule. There is no escape character. The text is
// walked once, backtracking to the last "*" seen: on a mismatch after a "*",
// the pattern goes back to just after that "*" and the text to one character
// after where that attempt started. The match succeeds when the text is used
// up and the rest of the pattern is only "*" characters. Remembering only
// the last "*" is enough: an earlier "*" could only absorb characters that
// the last one can absorb as well. Pure function; any thread.
#pragma once

#include <cstdint>

namespace sk {

template <typename Same>
constexpr bool wildcardWalk(const char* text, int32_t textLength, const char* pattern,
                            int32_t patternLength, Same same) noexcept {
    int32_t t = 0;
    int32_t p = 0;
    int32_t afterStar = -1;  // pattern position just after the last "*"
    int32_t attempt = 0;     // text position where the current attempt began
    while (t < textLength) {
        if (p < patternLength && pattern[p] == '*') {
            afterStar = ++p;
            attempt = t;
        } else if (p < patternLength && (pattern[p] == '?' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (afterStar >= 0) {
            p = afterStar;
            t = ++attempt;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == '*')
        ++p;
    return p == patternLength;
}

}  // namespace sk
