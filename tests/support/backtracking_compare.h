// The comparisons wildcardCompare (with its limit, wildcardCompareN) and
// patternCompare as they were before they found each part's place at once:
// on a mismatch after a "*" they go back to just after that "*" and one
// text character further than where the attempt began. Kept as the
// answers, counts included, the newer walks must give on every input.
#pragma once

#include <cctype>
#include <cstdint>

namespace sk::testsupport {

namespace backtracking_detail {

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int32_t difference(char t, char p) {
    return static_cast<int32_t>(static_cast<signed char>(t)) - static_cast<signed char>(p);
}

inline int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

}  // namespace backtracking_detail

// limit < 0: none (wildcardCompare); 0 answers 0 at once.
inline int32_t backtrackingWildcardCompare(const char* text, const char* pattern, int32_t limit,
                                           int32_t* countOut) {
    using namespace backtracking_detail;
    const char* t = text != nullptr ? text : "";
    const char* p = pattern != nullptr ? pattern : "";
    const char* star = nullptr;
    const char* restart = nullptr;
    int32_t sinceStar = 0;
    int32_t count = 0;
    auto answer = [&](int32_t result) {
        if (countOut != nullptr)
            *countOut = count;
        return result;
    };
    if (limit == 0)
        return answer(0);
    for (;;) {
        if (*p == '*') {
            star = p;
            while (*p == '*')
                ++p;
            if (*p == '\0')
                return answer(0);
            restart = t;
            sinceStar = 0;
        }
        const char tc = fold(*t++);
        const char pc = fold(*p++);
        if (tc == '\0')
            return answer(difference(tc, pc));
        if (tc == pc || pc == '?' || (pc == '#' && isDigit(tc))) {
            ++count;
            ++sinceStar;
            if (limit > 0 && count >= limit)
                return answer(0);
            continue;
        }
        if (star == nullptr)
            return answer(difference(tc, pc));
        p = star;
        t = ++restart;
        count -= sinceStar;
    }
}

inline int32_t backtrackingPatternCompare(const char* text, const char* pattern) {
    using backtracking_detail::lower;
    const char* t = text != nullptr ? text : "";
    const char* p = pattern != nullptr ? pattern : "";
    const char* afterStar = nullptr;  // pattern just after the pending "*"
    const char* attempt = nullptr;    // text where that "*" began its current try
    for (;;) {
        if (*t == '\0') {
            while (*p == '*')
                ++p;
            if (*p == '.') {
                ++p;
                if (*p == '*' || *p == '?' || *p == '#')
                    ++p;
                while (*p == '*' || *p == '?')
                    ++p;
            }
            return *p == '\0' ? 0 : -lower(*p);
        }
        const char pc = *p;
        if (pc == '*') {
            afterStar = ++p;
            attempt = t;
            continue;
        }
        const bool matched = pc != '\0' && (pc == '?' || (pc == '#' ? std::isdigit(static_cast<unsigned char>(*t)) != 0
                                                                      : lower(pc) == lower(*t)));
        if (matched) {
            if (pc == '.')
                afterStar = nullptr;
            ++p;
            ++t;
            continue;
        }
        if (afterStar != nullptr) {
            p = afterStar;
            t = ++attempt;
            continue;
        }
        const int32_t difference = lower(*t) - lower(pc);
        return difference != 0 ? difference : lower(*t) - '0';
    }
}

}  // namespace sk::testsupport
