// The one wildcard walk behind wildcardMatch (text utilities) and
// wildcardMatches (character buffers).
//
// "*" matches any run of characters, including none; "?" matches any one
// character; every other pattern character matches a text character with
// the same key under the caller's `key` (the character itself, or a case
// fold). There is no escape character. The whole text must be matched.
//
// The pattern is taken as parts between its "*" characters. The part
// before the first "*" must match the text's start and the part after the
// last "*" its end; each part in between is matched at its first place
// after the part before it. Taking the first place is never wrong: a later
// place leaves less text for the parts after it. Parts without "?" are
// found by the two-way search, and parts with "?" by the part places of
// wildcard_places.h (place by place up to 8 characters, a bit-parallel
// scan of a step per 32 characters of the part up to 512, the same scan
// block by block over windows of places beyond), all in time linear in
// the text for a given pattern; so the walk never goes back over text it
// has passed, as a walk that retries the last "*" one character further on
// does (text times pattern steps on "aaa...a" against "*aa...ab"). Pure
// function; any thread.
#pragma once

#include "base/two_way_search.h"
#include "base/wildcard_places.h"

#include <cstddef>
#include <cstdint>

namespace sk {
namespace wildcard_detail {

// Whether pattern[0, length) matches text[0, length) character by character.
template <typename Key>
constexpr bool partMatchesAt(const char* text, const char* part, ptrdiff_t length, Key key) noexcept {
    for (ptrdiff_t i = 0; i < length; ++i) {
        if (part[i] != '?' && key(part[i]) != key(text[i]))
            return false;
    }
    return true;
}

constexpr bool hasAnyOne(const char* part, ptrdiff_t length) noexcept {
    for (ptrdiff_t i = 0; i < length; ++i) {
        if (part[i] == '?')
            return true;
    }
    return false;
}

// The walk's characters as the part places take them: "?" matches any
// character, and "#" is a character like any other (no text character is a
// digit to it, so it matches only a character with its key).
template <typename Key>
struct PartRules {
    Key walkKey;
    unsigned char key(char c) const noexcept { return static_cast<unsigned char>(walkKey(c)); }
    bool digit(char) const noexcept { return false; }
    bool digitsFollowKeys() const noexcept { return true; }
    static constexpr bool kHashMatchesItself = true;
};

// The first place where part[0, m) matches text[0, n), or -1. A part
// with "?" is found by the part places' search, which also counts places
// that run past the text's end: any of those means no whole match.
template <typename Key>
ptrdiff_t findPart(const char* text, ptrdiff_t n, const char* part, ptrdiff_t m, Key key) noexcept {
    if (m == 0)
        return 0;
    if (m > n)
        return -1;
    if (!hasAnyOne(part, m))
        return twoWayFind(text, n, part, m, key);
    const ptrdiff_t place = wildcard_places::firstPlace(text, n, 0, part, m, PartRules<Key>{key});
    return place <= n - m ? place : -1;
}

}  // namespace wildcard_detail

template <typename Key>
bool wildcardWalk(const char* text, int32_t textLength, const char* pattern, int32_t patternLength,
                            Key key) noexcept {
    using namespace wildcard_detail;
    const ptrdiff_t n = textLength;
    const ptrdiff_t m = patternLength;
    ptrdiff_t firstStar = 0;
    while (firstStar < m && pattern[firstStar] != '*')
        ++firstStar;
    if (firstStar == m)
        return n == m && partMatchesAt(text, pattern, m, key);
    ptrdiff_t lastStar = m - 1;
    while (pattern[lastStar] != '*')
        --lastStar;
    // The head matches the text's start and the tail its end, without
    // overlapping.
    const ptrdiff_t tailLength = m - lastStar - 1;
    if (firstStar + tailLength > n || !partMatchesAt(text, pattern, firstStar, key) ||
        !partMatchesAt(text + n - tailLength, pattern + lastStar + 1, tailLength, key))
        return false;
    // Each part between stars at its first place in what is left.
    ptrdiff_t from = firstStar;
    const ptrdiff_t end = n - tailLength;
    for (ptrdiff_t p = firstStar + 1; p < lastStar;) {
        ptrdiff_t partEnd = p;
        while (pattern[partEnd] != '*')
            ++partEnd;
        const ptrdiff_t found = findPart(text + from, end - from, pattern + p, partEnd - p, key);
        if (found < 0)
            return false;
        from += found + (partEnd - p);
        p = partEnd + 1;
    }
    return true;
}

}  // namespace sk
