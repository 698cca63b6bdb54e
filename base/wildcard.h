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
// (a step per 32 characters of the part), and longer ones by the same scan
// block by block over windows of places, all in time linear in the text
// for a given pattern; so the walk never goes back over text it has
// passed, as a walk that retries the last "*" one character further on does
// (text times pattern steps on "aaa...a" against "*aa...ab"). Pure
// function; any thread.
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

// Candidate places a round of blockedFind decides (1 KiB of flags on the
// stack), and the block its scan takes of a longer part: 16 words of
// states, and 16 KiB of masks. Most parts past kLongestScanned are then
// one block, read once: a 300-character part at 1 MB took 10.9 ms in
// blocks of 256 characters (two reads of the text), 8.7 ms in one.
constexpr ptrdiff_t kBlockedWindow = 8192;
constexpr ptrdiff_t kBlockWords = 16;
constexpr ptrdiff_t kBlockLength = 32 * kBlockWords;

// The first place where the part (longer than kLongestScanned characters,
// "?" among them) matches text[0, n). The part is taken as blocks of
// kBlockLength characters; for a window of candidate places at a time,
// each block's bit-parallel scan clears the places where that block does
// not match at its offset, and the window's first place left standing is
// the answer. A block is scanned only while some place of the window still
// stands, so each text character costs at most one step per 32 characters
// of the part (plus a window's overlap of one block), as the shorter
// parts' scan does, whatever the text holds.
template <typename Key>
constexpr ptrdiff_t blockedFind(const char* text, ptrdiff_t n, const char* part, ptrdiff_t m, Key key) noexcept {
    constexpr ptrdiff_t kFlagWords = kBlockedWindow / 32;
    uint32_t masks[256][kBlockWords] = {};
    uint32_t anyOne[kBlockWords] = {};
    uint32_t standing[kFlagWords] = {};
    const ptrdiff_t places = n - m + 1;
    for (ptrdiff_t first = 0; first < places; first += kBlockedWindow) {
        const ptrdiff_t count = places - first < kBlockedWindow ? places - first : kBlockedWindow;
        for (ptrdiff_t w = 0; w < kFlagWords; ++w) {
            const ptrdiff_t from = 32 * w;
            standing[w] = from + 32 <= count ? ~0u : from >= count ? 0u : (1u << (count - from)) - 1;
        }
        bool anyStanding = true;
        for (ptrdiff_t offset = 0; offset < m && anyStanding; offset += kBlockLength) {
            const char* block = part + offset;
            const ptrdiff_t length = m - offset < kBlockLength ? m - offset : kBlockLength;
            const ptrdiff_t words = (length + 31) / 32;
            for (ptrdiff_t c = 0; c < 256; ++c)
                for (ptrdiff_t w = 0; w < words; ++w)
                    masks[c][w] = 0;
            for (ptrdiff_t w = 0; w < words; ++w)
                anyOne[w] = 0;
            for (ptrdiff_t i = 0; i < length; ++i) {
                if (block[i] == '?')
                    anyOne[i / 32] |= 1u << (i % 32);
                else
                    masks[static_cast<unsigned char>(key(block[i]))][i / 32] |= 1u << (i % 32);
            }
            const ptrdiff_t lastWord = (length - 1) / 32;
            const uint32_t lastBit = 1u << ((length - 1) % 32);
            uint32_t states[kBlockWords] = {};
            // The block read from the window's first place plus its offset:
            // a match ending at t starts at place t - length + 1.
            const char* from = text + first + offset;
            const ptrdiff_t last = count + length - 1;  // characters to read
            for (ptrdiff_t t = 0; t < last; ++t) {
                const uint32_t* mask = masks[static_cast<unsigned char>(key(from[t]))];
                uint32_t carry = 1;
                for (ptrdiff_t w = 0; w < words; ++w) {
                    const uint32_t next = states[w] >> 31;
                    states[w] = ((states[w] << 1) | carry) & (mask[w] | anyOne[w]);
                    carry = next;
                }
                const ptrdiff_t place = t - length + 1;
                if (place >= 0 && (states[lastWord] & lastBit) == 0)
                    standing[place / 32] &= ~(1u << (place % 32));
            }
            anyStanding = false;
            for (ptrdiff_t w = 0; w < kFlagWords; ++w)
                anyStanding = anyStanding || standing[w] != 0;
        }
        for (ptrdiff_t w = 0; w < kFlagWords; ++w) {
            if (standing[w] != 0) {
                ptrdiff_t bit = 0;
                while ((standing[w] & (1u << bit)) == 0)
                    ++bit;
                return first + 32 * w + bit;
            }
        }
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
    return blockedFind(text, n, part, m, key);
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
