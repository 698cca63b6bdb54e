// Substring search in time linear in the text and the part, on any input.
//
// twoWayFind finds the first place where `part` occurs in `text`, both
// given with their lengths (no terminator is read), comparing characters
// through `key`: two characters are the same when their keys are equal
// (the identity for an exact search, a case fold for one that ignores
// case). It is the two-way search: the part is cut at its critical
// factorisation, the right half is matched forwards and the left half
// backwards, and every shift is either the part's period or the length
// matched, so no text character is compared more than twice or so, whatever
// the input (a naive search takes text times part steps on "aaa...a"
// against "aa...ab"). It uses no memory beyond a few counters. Pure
// function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sk {
namespace two_way_detail {

// The start and period of the maximal suffix of `part` under the order of
// the keys, or under the reversed order when `reversed`. The start is one
// before the suffix's first character (-1 for the whole part).
template <typename CharT, typename Key>
constexpr void maximalSuffix(const CharT* part, ptrdiff_t m, bool reversed, Key key, ptrdiff_t* start,
                             ptrdiff_t* period) noexcept {
    ptrdiff_t suffix = -1;  // one before the best suffix so far
    ptrdiff_t j = 0;        // one before the candidate suffix
    ptrdiff_t k = 1;        // characters of the candidate compared
    ptrdiff_t p = 1;        // period of the best suffix so far
    while (j + k < m) {
        const auto a = key(part[j + k]);
        const auto b = key(part[suffix + k]);
        if (reversed ? b < a : a < b) {
            j += k;
            k = 1;
            p = j - suffix;
        } else if (a == b) {
            if (k != p) {
                ++k;
            } else {
                j += p;
                k = 1;
            }
        } else {
            suffix = j;
            j = suffix + 1;
            k = p = 1;
        }
    }
    *start = suffix;
    *period = p;
}

}  // namespace two_way_detail

// The first occurrence of part[0, m) in text[0, n): its index, or -1. An
// empty part occurs at 0.
template <typename CharT, typename Key>
constexpr ptrdiff_t twoWayFind(const CharT* text, ptrdiff_t n, const CharT* part, ptrdiff_t m, Key key) noexcept {
    if (m == 0)
        return 0;
    if (m > n)
        return -1;
    ptrdiff_t startLess = 0, periodLess = 0, startMore = 0, periodMore = 0;
    two_way_detail::maximalSuffix(part, m, /*reversed=*/false, key, &startLess, &periodLess);
    two_way_detail::maximalSuffix(part, m, /*reversed=*/true, key, &startMore, &periodMore);
    // The critical factorisation: part[0, cut] and part(cut, m).
    const ptrdiff_t cut = startLess > startMore ? startLess : startMore;
    ptrdiff_t period = startLess > startMore ? periodLess : periodMore;

    bool periodic = cut + 1 + period <= m;
    for (ptrdiff_t i = 0; periodic && i <= cut; ++i)
        periodic = key(part[i]) == key(part[i + period]);

    if (periodic) {
        // The part repeats with `period`: after a match, the prefix that
        // the next alignment shares with this one is not compared again.
        ptrdiff_t at = 0;
        ptrdiff_t known = -1;  // part[0, known] already matched at `at`
        while (at <= n - m) {
            ptrdiff_t i = (cut > known ? cut : known) + 1;
            while (i < m && key(part[i]) == key(text[at + i]))
                ++i;
            if (i < m) {
                at += i - cut;
                known = -1;
                continue;
            }
            i = cut;
            while (i > known && key(part[i]) == key(text[at + i]))
                --i;
            if (i <= known)
                return at;
            at += period;
            known = m - period - 1;
        }
        return -1;
    }

    // No long period: a shift past the longer half is always safe.
    period = (cut + 1 > m - cut - 1 ? cut + 1 : m - cut - 1) + 1;
    ptrdiff_t at = 0;
    while (at <= n - m) {
        ptrdiff_t i = cut + 1;
        while (i < m && key(part[i]) == key(text[at + i]))
            ++i;
        if (i < m) {
            at += i - cut;
            continue;
        }
        i = cut;
        while (i >= 0 && key(part[i]) == key(text[at + i]))
            --i;
        if (i < 0)
            return at;
        at += period;
    }
    return -1;
}

// The exact comparison's key.
template <typename CharT>
constexpr CharT sameKey(CharT c) noexcept {
    return c;
}

}  // namespace sk
