#include "base/char_utils.h"

#include "base/wildcard_places.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sk {

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

bool isSpaceOrControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

int32_t difference(char t, char p) {
    return static_cast<int32_t>(static_cast<signed char>(t)) - static_cast<signed char>(p);
}

// How the comparisons match a character of a part between stars: the
// fold on both sides, "#" a digit or a "#" itself.
struct CompareRules {
    static constexpr bool kHashMatchesItself = true;
    unsigned char key(char c) const noexcept { return static_cast<unsigned char>(fold(c)); }
    bool digit(char c) const noexcept { return isDigit(c); }
    bool digitsFollowKeys() const noexcept { return true; }  // the fold leaves digits alone
};

// The wildcard walk shared by both comparisons; limit < 0 means none.
//
// Its answers are those of a walk that remembers only the last star and,
// on a mismatch after it, gives the star one more text character and
// retries from there: each part between stars is retried at one place
// after another until it matches whole (the walk moves on past it), the
// text ends under it with every character read matching (the answer is
// -(the part's character at the text's end)), or the limit is reached.
// firstPlace finds that place at once, so the walk never goes back over
// text it has passed (that retrying took text times pattern steps on
// "aaa...a" against "*aa...ab"). `count` is the number of pattern
// characters other than "*" matched before the place where the answer was
// decided: the ones before the part, plus those of the part matched there.
int32_t wildcardWalk(const char* text, const char* pattern, int32_t limit, int32_t* countOut) {
    const char* t = orEmpty(text);
    const char* p = orEmpty(pattern);
    int32_t count = 0;
    auto answer = [&](int32_t result) {
        if (countOut != nullptr)
            *countOut = count;
        return result;
    };
    if (limit == 0)
        return answer(0);
    // Up to the first star: no retry, a mismatch answers at once.
    ptrdiff_t i = 0;  // text position
    ptrdiff_t j = 0;  // pattern position
    while (p[j] != '*') {
        const char tc = fold(t[i++]);
        const char pc = fold(p[j++]);
        if (tc == '\0')
            return answer(difference(tc, pc));
        if (!(tc == pc || pc == '?' || (pc == '#' && isDigit(tc))))
            return answer(difference(tc, pc));
        ++count;
        if (limit > 0 && count >= limit)
            return answer(0);
    }
    const CompareRules rules;
    const ptrdiff_t n = i + static_cast<ptrdiff_t>(std::strlen(t + i));
    for (;;) {  // p[j] is a star
        while (p[j] == '*')
            ++j;
        if (p[j] == '\0')
            return answer(0);
        const char* part = p + j;
        ptrdiff_t m = 0;
        while (part[m] != '*' && part[m] != '\0')
            ++m;
        const bool last = part[m] == '\0';
        const int32_t before = count;
        // The text ran out under the part, k of its characters matched.
        auto ranOut = [&](ptrdiff_t k) {
            count = before + static_cast<int32_t>(k);
            return answer(difference('\0', fold(part[k])));
        };
        if (limit > 0 && limit - before <= m) {
            // The limit falls inside this part: only its first characters
            // up to the limit have to match.
            const ptrdiff_t length = limit - before;
            const ptrdiff_t at = wildcard_places::firstPlace(t, n, i, part, length, rules);
            if (at + length <= n) {
                count = limit;
                return answer(0);
            }
            return ranOut(n - at);
        }
        if (!last) {
            const ptrdiff_t at = wildcard_places::firstPlace(t, n, i, part, m, rules);
            if (at + m > n)
                return ranOut(n - at);
            i = at + m;
            j += m;
            count += static_cast<int32_t>(m);
            continue;
        }
        // The last part must end with the text; a whole match anywhere
        // else meets the text's next character with the pattern's end.
        if (n - m >= i && wildcard_places::matchesAt(t + n - m, part, m, rules)) {
            count += static_cast<int32_t>(m);
            return answer(0);
        }
        return ranOut(n - wildcard_places::firstPlace(t, n, i > n - m + 1 ? i : n - m + 1, part, m, rules));
    }
}

bool onlyNumberCharacters(const char* from, const char* to) {
    for (const char* c = from; c < to; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (u > 32 && *c != '+' && *c != '-' && *c != 'x' && *c != 'X' && !isDigit(*c))
            return false;
    }
    return true;
}

// The shared number parser; Convert is strtol or strtoul.
template <typename Result, typename Convert>
Result parseNumber(const char* text, const char** end, int32_t base, int32_t limit, Convert convert) {
    const char* source = orEmpty(text);
    auto finish = [&](Result value, const char* stop) {
        if (end != nullptr)
            *end = text != nullptr ? stop : nullptr;
        return value;
    };
    if (base == -1) {
        const char* c = source;
        while (isSpaceOrControl(*c))
            ++c;
        if (*c == '+' || *c == '-')
            ++c;
        if (!isDigit(*c)) {
            errno = EINVAL;
            return finish(0, source);
        }
        base = (c[0] == '0' && (c[1] == 'x' || c[1] == 'X')) ? 16 : 10;
    }

    errno = 0;
    Result value;
    const char* stop;
    if (limit < 0) {
        char* converted = nullptr;
        value = static_cast<Result>(convert(source, &converted, base));
        stop = converted;
    } else {
        // The conversion must not look past the limit: convert a bounded copy.
        char work[32];
        const int32_t n = boundedLength(source, limit < 31 ? limit : 31);
        std::memcpy(work, source, static_cast<size_t>(n));
        work[n] = '\0';
        char* converted = nullptr;
        value = static_cast<Result>(convert(work, &converted, base));
        stop = source + (converted - work);
    }

    if (value == 0) {
        if (stop == source || !onlyNumberCharacters(source, stop))
            errno = EINVAL;
        else
            errno = 0;
    }
    return finish(value, stop);
}

// Copies up to n characters, stopping after a terminator; answers whether a
// terminator was copied.
bool copyBounded(char*& to, const char*& from, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const char c = *from++;
        *to++ = c;
        if (c == '\0')
            return true;
    }
    return false;
}

}  // namespace

// ---- formatting ----------------------------------------------------------------

int32_t formatText(char* buffer, int32_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = formatTextV(buffer, size, format, args);
    va_end(args);
    return n;
}

int32_t formatTextV(char* buffer, int32_t size, const char* format, va_list args) {
    if (buffer == nullptr || size < 1)
        return -1;
    if (format == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    const int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
    if (n < 0 || n >= size) {
        // Cut (or a format error): the runtime may leave no terminator on
        // the error path, so the last byte always gets one.
        buffer[size - 1] = '\0';
        return -1;
    }
    return n;
}

// ---- wildcard comparison ---------------------------------------------------------

int32_t wildcardCompare(const char* text, const char* pattern, int32_t* count) {
    return wildcardWalk(text, pattern, -1, count);
}

int32_t wildcardCompareN(const char* text, const char* pattern, int32_t limit, int32_t* count) {
    return wildcardWalk(text, pattern, limit < 0 ? 0 : limit, count);
}

// ---- number parsing ----------------------------------------------------------------

int32_t parseLong(const char* text, const char** end, int32_t base, int32_t limit) {
    return parseNumber<int32_t>(text, end, base, limit,
                                [](const char* s, char** e, int b) { return std::strtol(s, e, b); });
}

uint32_t parseULong(const char* text, const char** end, int32_t base, int32_t limit) {
    return parseNumber<uint32_t>(text, end, base, limit,
                                 [](const char* s, char** e, int b) { return std::strtoul(s, e, b); });
}

// ---- cursor copies -------------------------------------------------------------------

void copyStep(char*& destination, const char*& source) {
    while ((*destination++ = *source++) != '\0') {
    }
}

void copyStepN(char*& destination, const char*& source, int32_t n) {
    if (!copyBounded(destination, source, n))
        *destination++ = '\0';
}

const char* copyFromCursor(char* buffer, const char*& source) {
    copyStep(buffer, source);
    return source;
}

const char* copyFromCursorN(char* buffer, const char*& source, int32_t n) {
    if (!copyBounded(buffer, source, n))
        *buffer = '\0';
    return source;
}

void appendAtCursor(char*& destination, const char* text) {
    const char* source = orEmpty(text);
    copyStep(destination, source);
}

void appendAtCursorN(char*& destination, const char* text, int32_t n) {
    const char* source = orEmpty(text);
    copyStepN(destination, source, n);
}

// ---- whitespace -------------------------------------------------------------------

const char* skipSpaces(const char* text) {
    if (text == nullptr)
        return nullptr;
    while (isSpaceOrControl(*text))
        ++text;
    return text;
}

char* skipSpaces(char* text) {
    return const_cast<char*>(skipSpaces(static_cast<const char*>(text)));
}

int32_t spacesToUnderscores(char* text) {
    if (text == nullptr)
        return 0;
    int32_t changed = 0;
    for (char* c = text; *c != '\0'; ++c) {
        if (isSpaceOrControl(*c)) {
            *c = '_';
            ++changed;
        }
    }
    return changed;
}

// ---- other -----------------------------------------------------------------------

int32_t replaceChars(char* buffer, int32_t capacity, int32_t start, int32_t count,
                     const char* insert) {
    if (buffer == nullptr || capacity < 1)
        return 0;
    const int32_t last = capacity - 1;  // index the terminator may occupy at most
    int32_t length = boundedLength(buffer, capacity);
    if (length > last) {
        length = last;
        buffer[last] = '\0';
    }
    if (start < 0)
        start = 0;
    if (start > length)
        start = length;
    if (count < 0)
        count = 0;
    if (count > length - start)
        count = length - start;
    int32_t n = static_cast<int32_t>(std::strlen(orEmpty(insert)));
    if (n > last - start)
        n = last - start;

    // The tail after the replaced range keeps what fits before the last byte.
    int32_t tail = length - start - count;
    if (tail > last - start - n)
        tail = last - start - n;
    if (count != n)
        std::memmove(buffer + start + n, buffer + start + count, static_cast<size_t>(tail));
    if (n > 0)
        std::memmove(buffer + start, insert, static_cast<size_t>(n));
    const int32_t newLength = start + n + tail;
    buffer[newLength] = '\0';
    return newLength;
}

int32_t systemErrorText(uint32_t error, char* buffer, int32_t size) {
    if (buffer == nullptr || size < 1)
        return 0;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     /*source=*/nullptr, error, /*language=*/0, buffer,
                                     static_cast<DWORD>(size), /*arguments=*/nullptr);
    if (n == 0 || n >= static_cast<DWORD>(size)) {
        buffer[0] = '\0';
        return 0;
    }
    int32_t length = static_cast<int32_t>(n);
    while (length > 0 && (buffer[length - 1] == '\r' || buffer[length - 1] == '\n'))
        --length;
    buffer[length] = '\0';
    return length;
}

int32_t boundedLength(const char* text, int32_t limit) {
    if (text == nullptr || limit < 1)
        return 0;
    // Byte by byte: the text may end well before the limit, and nothing past
    // its terminator may be read.
    int32_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

}  // namespace sk
