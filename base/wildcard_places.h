// Where a part of a wildcard pattern first matches a text, for the
// comparisons whose answers say more than "matched" (wildcardCompare and
// patternCompare), and for the parts with "?" of the walk behind the
// matchers (wildcard.h), which take only a place up to n - m.
//
// Those comparisons retry the part after a "*" at one text place after
// another, and stop at the first place where either the whole part matches
// or the text ends while every character read so far matched; what they
// answer depends on which of the two it was and, for the second, on the
// part's character at the text's end. firstPlace finds that place without
// retrying: it is the first place where the part matches the text when
// every character past the text's end is taken as matching. A place up to
// n - m is a whole match; a later one leaves the text's last n - place
// characters matching the part's first ones (the text's end itself always
// qualifies, so there is always an answer).
//
// In a part, "?" matches any character and "#" a digit as the rules define
// it (and also a "#" when the rules say so); any other character matches a
// text character with the same key. A part without "?" and "#" is found by
// the two-way search, and when it does not occur, the longest end of the
// text that begins the part is found by rolling hashes over the two, the
// longest candidate confirmed character by character (a collision only
// costs another pass, under other bases, never a wrong place): time linear
// in the text and the part. A part with "?" or "#" of up to 8 characters is
// compared place by place, one of up to 512 by a bit-parallel scan, and a
// longer one by the same scan block by block over windows of places: a
// step per 128 characters of the part (one SSE2 vector; a word up to 32)
// for each text character, whatever the text holds. Nothing is allocated;
// the scans keep up to about 18 KiB of masks and flags on the stack. Pure
// functions; any thread, whatever the alignment of its stack.
//
// Rules supply, as const members:
//   unsigned char key(char c)  the key literal characters are compared by;
//   bool digit(char c)         whether a "#" of the part matches c;
//   bool digitsFollowKeys()    true only if any two characters with the
//                              same key are both digits or both not (the
//                              scans then look up "#" with the key);
//   static constexpr bool kHashMatchesItself  whether "#" also matches a
//                              text character whose key is the key of "#".
#pragma once

#include "base/two_way_search.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

#ifndef __SSE2__
#error "the wildcard scans keep their states in SSE2 vectors: build with -msse2"
#endif

namespace sk {
namespace wildcard_places {

// Whether the part's character p matches the text's character t.
template <typename Rules>
inline bool matchesOne(char p, char t, const Rules& rules) noexcept {
    if (p == '?')
        return true;
    if (p == '#')
        return rules.digit(t) || (Rules::kHashMatchesItself && rules.key(t) == rules.key('#'));
    return rules.key(p) == rules.key(t);
}

// Whether part[0, length) matches text[0, length) character by character.
template <typename Rules>
inline bool matchesAt(const char* text, const char* part, ptrdiff_t length, const Rules& rules) noexcept {
    for (ptrdiff_t i = 0; i < length; ++i) {
        if (!matchesOne(part[i], text[i], rules))
            return false;
    }
    return true;
}

namespace detail {

// Parts with "?" or "#" up to this long are compared place by place.
constexpr ptrdiff_t kLongestCompared = 8;
// Parts take the one-piece bit-parallel scan in one word of states up to
// 32 characters, in one vector of four words up to kShortScanned (4 KiB
// of masks on the stack), two up to kLongestScanned (8 KiB), and up to
// kBlockLength in four (16 KiB): at 1 MB a 300-character part took
// 6.4-8.2 ms so, against 7.7-10.1 ms scanned as one block over windows
// (both before the vectors).
constexpr ptrdiff_t kShortScanWords = 4;
constexpr ptrdiff_t kShortScanned = 32 * kShortScanWords;
constexpr ptrdiff_t kScanWords = 8;
constexpr ptrdiff_t kLongestScanned = 32 * kScanWords;
// Longer parts: candidate places decided a window at a time (1 KiB of
// flags), the part scanned in blocks of 16 words (16 KiB of masks).
constexpr ptrdiff_t kBlockedWindow = 8192;
constexpr ptrdiff_t kBlockWords = 16;
constexpr ptrdiff_t kBlockLength = 32 * kBlockWords;

// ---- arithmetic of the rolling hashes ----------------------------------------------
// Two polynomial hashes, one modulo the prime 2^31 - 1 and one modulo 2^32:
// a false candidate needs both to collide.

constexpr uint32_t kPrime = 0x7FFFFFFFu;

// The product's two halves folded in 32-bit arithmetic (a 64-bit fold
// took 1.6 times as long on this target).
constexpr uint32_t mulMod(uint32_t a, uint32_t b) noexcept {
    const uint64_t x = static_cast<uint64_t>(a) * b;
    const uint32_t low = static_cast<uint32_t>(x);
    const uint32_t high = static_cast<uint32_t>(x >> 32);
    uint32_t y = (low & kPrime) + ((high << 1) | (low >> 31));  // below 2^32
    y = (y & kPrime) + (y >> 31);
    return y >= kPrime ? y - kPrime : y;
}

constexpr uint32_t addMod(uint32_t a, uint32_t b) noexcept {
    const uint32_t sum = a + b;  // both below 2^31: no overflow
    return sum >= kPrime ? sum - kPrime : sum;
}

// The bases of the first pass; each further pass takes the next even
// step from them, so that strings made to collide under one pair of bases
// do not collide again in the pass after.
constexpr uint32_t kPrimeBase = 1000003u;
constexpr uint32_t kWordBase = 0x01000193u;  // odd, and so every base after it

// The longest l <= l0 such that tail[l0 - l, l0) matches part[0, l) under
// the key (the part has no "?" or "#"), or 0. Both hashes of the part's
// prefix and of the tail's suffix of each length l grow by one character a
// step; the longest length where both agree is confirmed, and a collision
// sends the search back over the shorter lengths. The first pass's bases
// can be given (the tests give ones that collide).
template <typename Rules>
ptrdiff_t longestOverlap(const char* tail, const char* part, ptrdiff_t l0, const Rules& rules,
                         uint32_t firstPrimeBase = kPrimeBase, uint32_t firstWordBase = kWordBase) noexcept {
    ptrdiff_t below = l0;  // lengths above this were ruled out
    for (uint32_t pass = 0;; ++pass) {
        const uint32_t primeBase = firstPrimeBase + 2 * (pass % 0x10000000u);
        const uint32_t wordBase = firstWordBase + 2 * pass;
        uint32_t partPrime = 0, tailPrime = 0, powerPrime = 1;
        uint32_t partWord = 0, tailWord = 0, powerWord = 1;
        ptrdiff_t candidate = 0;
        for (ptrdiff_t l = 1; l <= below; ++l) {
            const uint32_t p = rules.key(part[l - 1]);
            const uint32_t t = rules.key(tail[l0 - l]);
            partPrime = addMod(mulMod(partPrime, primeBase), p);
            tailPrime = addMod(tailPrime, mulMod(t, powerPrime));
            powerPrime = mulMod(powerPrime, primeBase);
            partWord = partWord * wordBase + p;
            tailWord = tailWord + t * powerWord;
            powerWord *= wordBase;
            if (partPrime == tailPrime && partWord == tailWord)
                candidate = l;
        }
        bool same = true;
        for (ptrdiff_t i = 0; i < candidate && same; ++i)
            same = rules.key(part[i]) == rules.key(tail[l0 - candidate + i]);
        if (same)
            return candidate;
        below = candidate - 1;
    }
}

// ---- bit-parallel scans --------------------------------------------------------------

// The masks of up to 32 * Words characters of a part: bit i of word i / 32
// is set where the part's character i matches. "?" is in every key's
// mask. "#" is in the mask of every key of a digit when the rules' digits
// follow their keys; otherwise in the digits' mask, which a text character
// adds when it is a digit.
template <ptrdiff_t Words>
struct PartMasks {
    static_assert(Words == 1 || Words % 4 == 0, "one word, or rows of whole 128-bit vectors");
    uint32_t byKey[256][Words];
    uint32_t digit[Words];
    uint32_t none[Words];  // what a character that is no digit adds
    bool digitsApart;      // the part holds "#", not folded into byKey
};

template <ptrdiff_t Words, typename Rules>
void buildMasks(PartMasks<Words>& masks, const char* part, ptrdiff_t length, const Rules& rules) noexcept {
    // Whole vectors of the vector scans are read.
    const ptrdiff_t words = Words == 1 ? 1 : ((length + 127) / 128) * 4;
    uint32_t anyOne[Words] = {};
    for (ptrdiff_t c = 0; c < 256; ++c)
        for (ptrdiff_t w = 0; w < words; ++w)
            masks.byKey[c][w] = 0;
    for (ptrdiff_t w = 0; w < words; ++w)
        masks.digit[w] = masks.none[w] = 0;
    bool anyDigit = false;
    for (ptrdiff_t i = 0; i < length; ++i) {
        const uint32_t bit = 1u << (i % 32);
        if (part[i] == '?') {
            anyOne[i / 32] |= bit;
        } else if (part[i] == '#') {
            masks.digit[i / 32] |= bit;
            anyDigit = true;
            if (Rules::kHashMatchesItself)
                masks.byKey[rules.key('#')][i / 32] |= bit;
        } else {
            masks.byKey[rules.key(part[i])][i / 32] |= bit;
        }
    }
    for (ptrdiff_t c = 0; c < 256; ++c)
        for (ptrdiff_t w = 0; w < words; ++w)
            masks.byKey[c][w] |= anyOne[w];
    masks.digitsApart = anyDigit && !rules.digitsFollowKeys();
    if (anyDigit && !masks.digitsApart) {
        for (int c = 0; c < 256; ++c) {
            if (rules.digit(static_cast<char>(c)))
                for (ptrdiff_t w = 0; w < words; ++w)
                    masks.byKey[rules.key(static_cast<char>(c))][w] |= masks.digit[w];
        }
    }
}

// The scans keep their states in SSE2 registers, 128 characters of the
// part to a vector (Vectors = 1..4); bit i of a vector is bit i % 32 of
// its word i / 32, as the masks' rows are laid out. The functions holding
// vectors realign their frames: a thread's stack may be only 4-byte
// aligned, and spilled vectors assume 16 (kept out of line, so that the
// realigned frame is theirs). The masks are read unaligned.
#define SK_WILDCARD_SCAN_FRAME __attribute__((noinline, force_align_arg_pointer))
#define SK_WILDCARD_SCAN_STEP __attribute__((always_inline)) inline

// The states shifted up by one place, carry (bit 0 of a vector) entering
// at bit 0: a match may start at every character.
template <int Vectors>
SK_WILDCARD_SCAN_STEP void shiftStates(__m128i (&states)[Vectors]) noexcept {
    __m128i carry = _mm_cvtsi32_si128(1);
    _Pragma("GCC unroll 4")
    for (int v = 0; v < Vectors; ++v) {
        // The bits crossing into the upper half go last: the longest chain.
        const __m128i top = _mm_srli_epi64(states[v], 63);
        const __m128i up = _mm_or_si128(_mm_slli_epi64(states[v], 1), carry);
        carry = _mm_srli_si128(top, 8);
        states[v] = _mm_or_si128(up, _mm_slli_si128(top, 8));
    }
}

// One step of the scan over the text's character c, and one past the
// text's end (where every place of the part matches).
template <bool Digits, int Vectors, ptrdiff_t Words, typename Rules>
SK_WILDCARD_SCAN_STEP void stepOver(char c, __m128i (&states)[Vectors], const PartMasks<Words>& masks,
                                    const Rules& rules) noexcept {
    static_assert(4 * Vectors <= Words, "the masks cover the vectors");
    const uint32_t* byKey = masks.byKey[rules.key(c)];
    const uint32_t* extra = Digits && rules.digit(c) ? masks.digit : masks.none;
    shiftStates(states);
    _Pragma("GCC unroll 4")
    for (int v = 0; v < Vectors; ++v) {
        __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(byKey + 4 * v));
        if (Digits)
            mask = _mm_or_si128(mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(extra + 4 * v)));
        states[v] = _mm_and_si128(states[v], mask);
    }
}

template <int Vectors>
SK_WILDCARD_SCAN_STEP void stepPast(__m128i (&states)[Vectors]) noexcept {
    shiftStates(states);
}

// Whether the bit of `last` (one bit, in the last vector) is set.
template <int Vectors>
SK_WILDCARD_SCAN_STEP bool lastSet(const __m128i (&states)[Vectors], __m128i last) noexcept {
    const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(states[Vectors - 1], last), _mm_setzero_si128());
    return _mm_movemask_epi8(clear) != 0xFFFF;
}

// The vector with only bit (length - 1) % 128 set.
inline __m128i lastBitOf(ptrdiff_t length) noexcept {
    alignas(16) uint32_t words[4] = {};
    words[((length - 1) % 128) / 32] = 1u << ((length - 1) % 32);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
}

// The first index in [from, n + m) at which bit m - 1 of the states sets;
// m is in (128 * (Vectors - 1), 128 * Vectors].
template <bool Digits, int Vectors, ptrdiff_t Words, typename Rules>
SK_WILDCARD_SCAN_FRAME ptrdiff_t scanVectors(const char* text, ptrdiff_t n, ptrdiff_t from, ptrdiff_t m,
                                             const PartMasks<Words>& masks, const Rules& rules) noexcept {
    const __m128i last = lastBitOf(m);
    __m128i states[Vectors];
    _Pragma("GCC unroll 4")
    for (int v = 0; v < Vectors; ++v)
        states[v] = _mm_setzero_si128();
    ptrdiff_t index = from;
    for (; index < n; ++index) {
        stepOver<Digits>(text[index], states, masks, rules);
        if (lastSet(states, last))
            return index;
    }
    // Place n matches at index n + m - 1 at the latest.
    for (;; ++index) {
        stepPast(states);
        if (lastSet(states, last))
            return index;
    }
}

// The scan of a part of up to 32 characters in one word: shorter than
// the vectors' chain of shifts (2.0 against 3.2 ms over 1 MB).
template <bool Digits, typename Rules>
ptrdiff_t scanWord(const char* text, ptrdiff_t n, ptrdiff_t from, ptrdiff_t m, const PartMasks<1>& masks,
                   const Rules& rules) noexcept {
    const uint32_t lastBit = 1u << (m - 1);
    uint32_t states = 0;
    ptrdiff_t index = from;
    for (; index < n; ++index) {
        const char c = text[index];
        const uint32_t mask = masks.byKey[rules.key(c)][0] | (Digits && rules.digit(c) ? masks.digit[0] : 0);
        states = ((states << 1) | 1) & mask;
        if ((states & lastBit) != 0)
            return index;
    }
    for (;; ++index) {
        states = (states << 1) | 1;
        if ((states & lastBit) != 0)
            return index;
    }
}

template <bool Digits, ptrdiff_t Words, typename Rules>
ptrdiff_t scanToMatch(const char* text, ptrdiff_t n, ptrdiff_t from, ptrdiff_t m, const PartMasks<Words>& masks,
                      const Rules& rules) noexcept {
    if constexpr (Words == 1) {
        return scanWord<Digits>(text, n, from, m, masks, rules);
    } else {
        // The callers take 4 words up to 128 characters, 8 up to 256 and 16
        // up to 512: only the last two vector counts of a size are needed.
        constexpr int kMost = static_cast<int>(Words / 4);
        static_assert(kMost >= 1 && kMost <= 4, "one to four vectors");
        constexpr int kFewer = kMost > 1 ? kMost - 1 : 1;
        if ((m + 127) / 128 < kMost)
            return scanVectors<Digits, kFewer>(text, n, from, m, masks, rules);
        return scanVectors<Digits, kMost>(text, n, from, m, masks, rules);
    }
}

// firstPlace for a part of up to 32 * Words characters: bit i of the
// states is set while the part's first i + 1 characters match the text
// just read, so the first place is found where bit m - 1 first sets.
template <ptrdiff_t Words, typename Rules>
ptrdiff_t scannedPlace(const char* text, ptrdiff_t n, ptrdiff_t from, const char* part, ptrdiff_t m,
                       const Rules& rules) noexcept {
    PartMasks<Words> masks;
    buildMasks(masks, part, m, rules);
    const ptrdiff_t found = masks.digitsApart ? scanToMatch<true>(text, n, from, m, masks, rules)
                                              : scanToMatch<false>(text, n, from, m, masks, rules);
    return found - m + 1;
}

// Clears in `standing` the places of a window where a block of the part
// does not match: the block is read from the window's first place plus
// its offset (`start`), and a match ending at read t starts at place
// t - length + 1, so the first length - 1 reads decide no place.
template <bool Digits, int Vectors, typename Rules>
SK_WILDCARD_SCAN_FRAME void clearMismatches(const char* text, ptrdiff_t n, ptrdiff_t start, ptrdiff_t count,
                                            ptrdiff_t length, const PartMasks<kBlockWords>& masks,
                                            uint32_t* standing, const Rules& rules) noexcept {
    const __m128i last = lastBitOf(length);
    __m128i states[Vectors];
    _Pragma("GCC unroll 4")
    for (int v = 0; v < Vectors; ++v)
        states[v] = _mm_setzero_si128();
    const ptrdiff_t reads = count + length - 1;
    const ptrdiff_t inText = n - start < 0 ? 0 : n - start < reads ? n - start : reads;
    for (ptrdiff_t t = 0; t < reads; ++t) {
        if (t < inText)
            stepOver<Digits>(text[start + t], states, masks, rules);
        else
            stepPast(states);
        const ptrdiff_t place = t - length + 1;
        if (place >= 0 && !lastSet(states, last))
            standing[place / 32] &= ~(1u << (place % 32));
    }
}

template <bool Digits, typename Rules>
void clearMismatches(const char* text, ptrdiff_t n, ptrdiff_t start, ptrdiff_t count, ptrdiff_t length,
                     const PartMasks<kBlockWords>& masks, uint32_t* standing, const Rules& rules) noexcept {
    static_assert(kBlockWords == 16, "a block is four vectors");
    switch ((length + 127) / 128) {
    case 1:
        return clearMismatches<Digits, 1>(text, n, start, count, length, masks, standing, rules);
    case 2:
        return clearMismatches<Digits, 2>(text, n, start, count, length, masks, standing, rules);
    case 3:
        return clearMismatches<Digits, 3>(text, n, start, count, length, masks, standing, rules);
    default:
        return clearMismatches<Digits, 4>(text, n, start, count, length, masks, standing, rules);
    }
}

// firstPlace for a part longer than one block: for a window of candidate
// places at a time, each block's scan clears the places where that block
// does not match at its offset, and the window's first place left standing
// is the answer. A block is scanned only while a place of the window
// stands, so a text character costs at most one step per 32 characters of
// the part (plus a window's overlap of one block).
template <typename Rules>
ptrdiff_t blockedPlace(const char* text, ptrdiff_t n, ptrdiff_t from, const char* part, ptrdiff_t m,
                       const Rules& rules) noexcept {
    constexpr ptrdiff_t kFlagWords = kBlockedWindow / 32;
    PartMasks<kBlockWords> masks;
    uint32_t standing[kFlagWords];
    const ptrdiff_t places = n - from + 1;
    for (ptrdiff_t first = 0; first < places; first += kBlockedWindow) {
        const ptrdiff_t count = places - first < kBlockedWindow ? places - first : kBlockedWindow;
        for (ptrdiff_t w = 0; w < kFlagWords; ++w) {
            const ptrdiff_t bit = 32 * w;
            standing[w] = bit + 32 <= count ? ~0u : bit >= count ? 0u : (1u << (count - bit)) - 1;
        }
        bool anyStanding = true;
        for (ptrdiff_t offset = 0; offset < m && anyStanding; offset += kBlockLength) {
            const ptrdiff_t length = m - offset < kBlockLength ? m - offset : kBlockLength;
            buildMasks(masks, part + offset, length, rules);
            const ptrdiff_t start = from + first + offset;
            if (masks.digitsApart)
                clearMismatches<true>(text, n, start, count, length, masks, standing, rules);
            else
                clearMismatches<false>(text, n, start, count, length, masks, standing, rules);
            anyStanding = false;
            for (ptrdiff_t w = 0; w < kFlagWords; ++w)
                anyStanding = anyStanding || standing[w] != 0;
        }
        for (ptrdiff_t w = 0; w < kFlagWords; ++w) {
            if (standing[w] != 0) {
                ptrdiff_t bit = 0;
                while ((standing[w] & (1u << bit)) == 0)
                    ++bit;
                return from + first + 32 * w + bit;
            }
        }
    }
    return n;  // not reached: place n always stands
}

}  // namespace detail

// The first place in [from, n] where part[0, m) matches text[0, n), every
// character past n matching (see the top of this file); from <= n.
template <typename Rules>
ptrdiff_t firstPlace(const char* text, ptrdiff_t n, ptrdiff_t from, const char* part, ptrdiff_t m,
                     const Rules& rules) noexcept {
    using namespace detail;
    if (m <= kLongestCompared) {
        for (ptrdiff_t at = from; at < n; ++at) {
            if (matchesAt(text + at, part, n - at < m ? n - at : m, rules))
                return at;
        }
        return n;
    }
    bool anyClass = false;
    for (ptrdiff_t i = 0; i < m && !anyClass; ++i)
        anyClass = part[i] == '?' || part[i] == '#';
    if (!anyClass) {
        const auto key = [&rules](char c) { return rules.key(c); };
        const ptrdiff_t found = twoWayFind(text + from, n - from, part, m, key);
        if (found >= 0)
            return from + found;
        const ptrdiff_t l0 = m - 1 < n - from ? m - 1 : n - from;
        return n - longestOverlap(text + n - l0, part, l0, rules);
    }
    if (m <= 32)
        return scannedPlace<1>(text, n, from, part, m, rules);
    if (m <= kShortScanned)
        return scannedPlace<kShortScanWords>(text, n, from, part, m, rules);
    if (m <= kLongestScanned)
        return scannedPlace<kScanWords>(text, n, from, part, m, rules);
    if (m <= kBlockLength)
        return scannedPlace<kBlockWords>(text, n, from, part, m, rules);
    return blockedPlace(text, n, from, part, m, rules);
}

}  // namespace wildcard_places
}  // namespace sk

#undef SK_WILDCARD_SCAN_FRAME
#undef SK_WILDCARD_SCAN_STEP
