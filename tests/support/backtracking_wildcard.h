// The wildcard walk the character-buffer and text matchers used before they
// matched part by part: on a mismatch after a "*" it goes back to just after
// that "*" and one text character further than where the attempt began.
// Kept as the answer the newer walk must give on every input.
#pragma once

#include <cstdint>

namespace sk::testsupport {

template <typename Same>
bool backtrackingWildcardWalk(const char* text, int32_t textLength, const char* pattern, int32_t patternLength,
                              Same same) {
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

}  // namespace sk::testsupport
