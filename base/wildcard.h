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
// found by the two-way search, parts of up to 8 characters with "?" place
// by place, and longer ones of up to 256 characters by a bit-parallel scan
// (a step per 32 characters of the part), all in time linear in the text
// for a given pattern; so the walk never goes back over text it has
// passed, as a walk that retries the last "*" one character further on does
// (text times pattern steps on "aaa...a" against "*aa...ab"). Only a part
// of more than 256 characters holding a "?" is tried place by place from
// each place its longest run without "?" occurs, which can again take text
// times part steps. Pure function; any thread.
#pragma once

#include "base/two_way_search.h"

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

// The longest part with "?" the bit-parallel scan takes: 8 words of
// states, and 8 KiB of masks on the stack.
constexpr ptrdiff_t kScanWords = 8;
constexpr ptrdiff_t kLongestScanned = 32 * kScanWords;
// Parts with "?" up to this long are compared place by place: at most this
// many steps a text character, and nothing to set up.
constexpr ptrdiff_t kLongestCompared = 8;

// The first place where the part (up to 32 * Words characters, "?" among
// them) matches text[0, n): bit i of the states is set while the part's
// first i + 1 characters match the text just read. Each text character
// costs one step per 32 characters of the part.
template <ptrdiff_t Words, typename Key>
constexpr ptrdiff_t shiftAndFind(const char* text, ptrdiff_t n, const char* part, ptrdiff_t m, Key key) noexcept {
    const ptrdiff_t words = (m + 31) / 32;
    uint32_t masks[256][Words] = {};  // by the key's byte: the part's places it matches
    uint32_t anyOne[Words] = {};      // the places of "?"
    for (ptrdiff_t i = 0; i < m; ++i) {
        if (part[i] == '?')
            anyOne[i / 32] |= 1u << (i % 32);
        else
            masks[static_cast<unsigned char>(key(part[i]))][i / 32] |= 1u << (i % 32);
    }
    const ptrdiff_t lastWord = (m - 1) / 32;
    const uint32_t lastBit = 1u << ((m - 1) % 32);
    uint32_t states[Words] = {};
    for (ptrdiff_t t = 0; t < n; ++t) {
        const uint32_t* mask = masks[static_cast<unsigned char>(key(text[t]))];
        uint32_t carry = 1;  // a match may start at every character
        for (ptrdiff_t w = 0; w < words; ++w) {
            const uint32_t next = states[w] >> 31;
            states[w] = ((states[w] << 1) | carry) & (mask[w] | anyOne[w]);
            carry = next;
        }
        if ((states[lastWord] & lastBit) != 0)
            return t - m + 1;
    }
    return -1;
}

// The first place where a short part matches text[0, n), place by place.
template <typename Key>
constexpr ptrdiff_t comparedFind(const char* text, ptrdiff_t n, const char* part, ptrdiff_t m, Key key) noexcept {
    for (ptrdiff_t at = 0; at + m <= n; ++at) {
        if (partMatchesAt(text + at, part, m, key))
            return at;
    }
    return -1;
}

// The first place where the part (longer than kLongestScanned characters,
// "?" among them) matches text[0, n): each place where its longest run
// without "?" occurs is checked whole.
template <typename Key>
constexpr ptrdiff_t anchoredFind(const char* text, ptrdiff_t n, const char* part, ptrdiff_t m, Key key) noexcept {
    ptrdiff_t runStart = 0, runLength = 0;
    for (ptrdiff_t i = 0; i < m;) {
        if (part[i] == '?') {
            ++i;
            continue;
        }
        ptrdiff_t j = i;
        while (j < m && part[j] != '?')
            ++j;
        if (j - i > runLength) {
            runStart = i;
            runLength = j - i;
        }
        i = j;
    }
    for (ptrdiff_t at = 0; at + m <= n;) {
        if (runLength > 0) {
            // The run's places that leave room for the whole part.
            const ptrdiff_t found =
                twoWayFind(text + at + runStart, n - m + runLength - at, part + runStart, runLength, key);
            if (found < 0)
                return -1;
            at += found;
        }
        if (partMatchesAt(text + at, part, m, key))
            return at;
        ++at;
    }
    return -1;
}

// The first place where part[0, m) matches text[0, n), or -1.
template <typename Key>
constexpr ptrdiff_t findPart(const char* text, ptrdiff_t n, const char* part, ptrdiff_t m, Key key) noexcept {
    if (m == 0)
        return 0;
    if (m > n)
        return -1;
    if (!hasAnyOne(part, m))
        return twoWayFind(text, n, part, m, key);
    if (m <= kLongestCompared)
        return comparedFind(text, n, part, m, key);
    if (m <= 32)
        return shiftAndFind<1>(text, n, part, m, key);
    if (m <= kLongestScanned)
        return shiftAndFind<kScanWords>(text, n, part, m, key);
    return anchoredFind(text, n, part, m, key);
}

}  // namespace wildcard_detail

template <typename Key>
constexpr bool wildcardWalk(const char* text, int32_t textLength, const char* pattern, int32_t patternLength,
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
