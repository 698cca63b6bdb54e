#include "base/char_buffer.h"

#include "base/wildcard.h"
#include "memory/allocator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sk {

namespace {

constinit SiteTag g_bufferTag("CharBuffer");

// Largest block a buffer may ask for.
constexpr int64_t kMaxBlock = INT32_MAX - 64;

// Takes the size as 64 bits so that a length plus terminator near INT32_MAX meets the limit test
// instead of wrapping. Blocks come zero-filled, and the constructors rely on that for their
// terminators.
char* allocBlock(int64_t bytes) {
    if (bytes > kMaxBlock)
        fatalOutOfMemory(UINT32_MAX);
    return static_cast<char*>(allocate(static_cast<uint32_t>(bytes), nullptr, g_bufferTag.get(), true));
}

int32_t lengthOf(const char* text) noexcept {
    return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
}

// Characters before the first NUL among the first `limit`.
int32_t boundedLength(const char* text, int32_t limit) noexcept {
    int32_t n = 0;
    // The limit is tested before the character is read, so the text need not be terminated within
    // its first `limit` characters.
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

// The key under which charsEqualAscii compares.
char foldAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool sameChar(char a, char b, bool caseSensitive) noexcept {
    return caseSensitive ? a == b : charsEqualAscii(a, b);
}

bool sameChars(const char* a, const char* b, int32_t n, bool caseSensitive) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        if (!sameChar(a[i], b[i], caseSensitive))
            return false;
    }
    return true;
}

bool isAsciiAlphanumeric(char c) noexcept {
    // Plain ranges, so the answer does not depend on the C locale and a negative char is simply
    // not alphanumeric.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int32_t clampTo(int32_t value, int32_t low, int32_t high) noexcept {
    return value < low ? low : (value > high ? high : value);
}

}  // namespace

// ---- construction --------------------------------------------------------------

CharBuffer::CharBuffer() noexcept : data_(ownField()), length_(0), capacity_(0), growth_(0) {}

CharBuffer::CharBuffer(const char* text) : CharBuffer() {
    if (text != nullptr)
        assign(text, lengthOf(text));
}

CharBuffer::CharBuffer(const char* text, int32_t n) : CharBuffer() {
    // The length becomes n even when the text ends sooner: "ab" with n = 5 gives length 5, with
    // the zero fill supplying the last three characters and the terminator.
    if (text == nullptr || n < 0)
        return;
    data_ = allocBlock(int64_t{n} + 1);
    capacity_ = n + 1;
    std::memcpy(data_, text, static_cast<size_t>(boundedLength(text, n)));
    length_ = n;
}

CharBuffer::CharBuffer(const char* first, const char* second) : CharBuffer() {
    const int32_t a = lengthOf(first);
    const int32_t b = lengthOf(second);
    data_ = allocBlock(int64_t{a} + b + 1);
    capacity_ = a + b + 1;
    if (a > 0)
        std::memcpy(data_, first, static_cast<size_t>(a));
    if (b > 0)
        std::memcpy(data_ + a, second, static_cast<size_t>(b));
    length_ = a + b;
}

// The capacity includes the terminator, so 16 leaves room for 15 characters before the first
// growth.
CharBuffer CharBuffer::withCapacity(int32_t capacity, int32_t growth) {
    CharBuffer buffer;
    buffer.growth_ = growth;
    if (capacity > 0) {
        buffer.data_ = allocBlock(capacity);
        buffer.capacity_ = capacity;
    }
    return buffer;
}

// Copies the text and the growth setting but not the spare capacity: the new block is exactly
// length + 1, and an empty source needs none.
CharBuffer::CharBuffer(const CharBuffer& other) : CharBuffer() {
    growth_ = other.growth_;
    assign(other.data_, other.length_);
}

CharBuffer::CharBuffer(CharBuffer&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_), growth_(other.growth_) {
    // Without a block the copied data_ would still point into the other object, so it has to be
    // aimed at this one's own field.
    repointAfterMove();
    other.data_ = other.ownField();
    other.length_ = 0;
    other.capacity_ = 0;
}

// Unlike the copy constructor, this keeps the target's own growth setting, and it reuses the
// target's block when the text fits.
CharBuffer& CharBuffer::operator=(const CharBuffer& other) {
    if (this != &other)
        assign(other.data_, other.length_);
    return *this;
}

// Swaps instead of releasing, so the source leaves with this buffer's old contents and its
// destructor frees them. Both sides are then repointed, since either may have had no block.
CharBuffer& CharBuffer::operator=(CharBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
    std::swap(growth_, other.growth_);
    repointAfterMove();
    other.repointAfterMove();
    return *this;
}

CharBuffer::~CharBuffer() {
    // Without a block data_ is a field of the object itself and must not be released.
    if (capacity_ > 0)
        releaseBlock(data_);
}

bool CharBuffer::pointsInto(const char* p) const noexcept {
    if (capacity_ <= 0)
        return false;
    // Compared as integers because ordering pointers into unrelated memory is not defined. The
    // range is the whole block, not just the characters in use.
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(data_);
    return at >= begin && at < begin + static_cast<uint32_t>(capacity_);
}

// ---- growth and assignment -------------------------------------------------------

void CharBuffer::ensureCapacity(int32_t n) {
    if (capacity_ >= n)
        return;
    // The growth setting adds slack on top of the need: a negative one is a fixed number of
    // characters, a positive one a percentage of the current capacity, zero none. With capacity
    // 200 and n = 201, growth -16 gives 217 and growth 50 gives 201 + 300 - 200 = 301.
    int64_t size = n;
    if (growth_ < 0)
        size -= growth_;
    else if (growth_ > 0)
        size += (int64_t{growth_} + 100) * capacity_ / 100 - capacity_;
    char* fresh = allocBlock(size);
    std::memcpy(fresh, data_, static_cast<size_t>(length_) + 1);
    if (capacity_ > 0)
        releaseBlock(data_);
    data_ = fresh;
    capacity_ = static_cast<int32_t>(size);
}

void CharBuffer::assign(const char* text, int32_t n) {
    if (text == nullptr)
        n = 0;
    else if (n < 0)
        n = lengthOf(text);
    // Emptying keeps the block for later use.
    if (n == 0) {
        data_[0] = '\0';  // our own field when no block: it already reads 0
        length_ = 0;
        return;
    }
    if (capacity_ < n + 1) {
        // Taken before the old block goes, so text may point into it.
        char* fresh = allocBlock(int64_t{n} + 1);
        std::memcpy(fresh, text, static_cast<size_t>(n));
        if (capacity_ > 0)
            releaseBlock(data_);
        data_ = fresh;
        capacity_ = n + 1;
    } else {
        // memmove, because the text may be a part of this same buffer.
        std::memmove(data_, text, static_cast<size_t>(n));
    }
    data_[n] = '\0';
    length_ = n;
}

// ---- appending and inserting -------------------------------------------------------

void CharBuffer::splice(int32_t from, int32_t to, const char* source, int32_t n) {
    // Replaces the characters from `from` up to `to` with n characters of source. Callers must
    // pass 0 <= from <= to <= length_, as nothing here checks it. A source inside this block is
    // copied first; the copy has its own block, so the inner call does not take this branch again.
    if (n > 0 && pointsInto(source)) {
        // Growing may release the block the source lives in.
        const CharBuffer copy(source, n);
        splice(from, to, copy.data_, n);
        return;
    }
    // Swapping 3 characters for 4 in a text of 10 gives 10 - 3 + 4 = 11. The sum is 64-bit so that
    // the limit test below sees an oversized result unwrapped.
    const int64_t newLength = int64_t{length_} - (to - from) + n;
    if (newLength == length_ && n == 0)
        return;
    if (newLength + 1 > kMaxBlock)
        fatalOutOfMemory(UINT32_MAX);
    if (newLength > length_)
        ensureCapacity(static_cast<int32_t>(newLength) + 1);
    // The tail moves with its terminator.
    std::memmove(data_ + from + n, data_ + to, static_cast<size_t>(length_ - to) + 1);
    // Written after the tail has moved; the other way round a longer source would overwrite tail
    // characters not yet saved.
    if (n > 0)
        std::memcpy(data_ + from, source, static_cast<size_t>(n));
    length_ = static_cast<int32_t>(newLength);
}

void CharBuffer::append(const char* text) {
    if (text != nullptr)
        splice(length_, length_, text, lengthOf(text));
}

void CharBuffer::append(const char* text, int32_t n) {
    // -1 asks for the length to be measured; lower values and null text are ignored.
    if (text == nullptr || n < -1)
        return;
    if (n == -1)
        n = lengthOf(text);
    splice(length_, length_, text, n);
}

void CharBuffer::appendChar(char c) {
    splice(length_, length_, &c, 1);
}

void CharBuffer::appendRepeated(char c, int32_t count) {
    if (count <= 0)
        return;
    const int32_t at = length_;
    // Added in 64 bits, so the int32 sums below are reached only when they fit.
    if (int64_t{at} + count + 1 > kMaxBlock)
        fatalOutOfMemory(UINT32_MAX);
    ensureCapacity(at + count + 1);
    std::memset(data_ + at, c, static_cast<size_t>(count));
    length_ = at + count;
    data_[length_] = '\0';
}

void CharBuffer::appendReversed(const char* text) {
    appendReversed(StringSpan::of(text));
}

void CharBuffer::appendReversed(StringSpan span) {
    if (span.length <= 0)
        return;
    // Remembers where the new part starts so that only it is turned round: "ab" with "cde"
    // appended becomes "abedc".
    const int32_t at = length_;
    append(span);  // copies first, so a span of this buffer is safe
    std::reverse(data_ + at, data_ + length_);
}

void CharBuffer::appendNumber(int32_t value) {
    // The longest value, -2147483648, takes 11 characters and a terminator. snprintf's return
    // value serves as the length.
    char text[16];
    append(text, std::snprintf(text, sizeof text, "%d", value));
}

void CharBuffer::appendNumber(uint32_t value) {
    char text[16];
    append(text, std::snprintf(text, sizeof text, "%u", value));
}

void CharBuffer::appendNumber(int64_t value) {
    char text[24];
    append(text, std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value)));
}

void CharBuffer::appendNumber(double value) {
    char text[40];
    // Fifteen significant digits hide binary rounding noise (0.1 + 0.2 gives 0.3), but the text
    // may not read back as the identical double.
    append(text, std::snprintf(text, sizeof text, "%.15g", value));
}

void CharBuffer::appendBits(uint32_t value, int32_t width, bool suffix) {
    char bits[34];
    int32_t n = 0;
    // Width 0 drops leading zeros: 5 gives "101", and 0 gives no digits at all. Other widths are
    // held to 1..32 and show the low bits: 5 gives "00000101" at width 8 and "01" at width 2.
    if (width == 0) {
        bool started = false;
        for (int bit = 31; bit >= 0; --bit) {
            const bool set = ((value >> bit) & 1) != 0;
            started = started || set;
            if (started)
                bits[n++] = set ? '1' : '0';
        }
    } else {
        const int32_t w = clampTo(width, 1, 32);
        for (int bit = w - 1; bit >= 0; --bit)
            bits[n++] = ((value >> bit) & 1) != 0 ? '1' : '0';
    }
    if (suffix)
        bits[n++] = 'b';
    // At most 32 digits and the suffix are used; no terminator is needed because the length is
    // passed along.
    append(bits, n);
}

void CharBuffer::prepend(const char* text) {
    prepend(StringSpan::of(text));
}

void CharBuffer::prepend(StringSpan span) {
    if (span.length > 0)
        splice(0, 0, span.data, span.length);
}

// ---- editing ---------------------------------------------------------------------

void CharBuffer::truncate(int32_t n) noexcept {
    if (n < 0)
        return;
    // Truncation does not lengthen: a count past the end leaves the text as it is.
    if (n > length_)
        n = length_;
    length_ = n;
    data_[n] = '\0';
}

void CharBuffer::dropFront(int32_t n) noexcept {
    if (n <= 0)
        return;
    if (n >= length_) {
        truncate(0);
        return;
    }
    // The ranges overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(data_, data_ + n, static_cast<size_t>(length_ - n) + 1);
    length_ -= n;
}

int32_t CharBuffer::trimLeadingRun(char c) noexcept {
    int32_t run = 0;
    while (run < length_ && data_[run] == c)
        ++run;
    dropFront(run);
    return run;
}

int32_t CharBuffer::trimTrailingRun(char c) noexcept {
    int32_t n = length_;
    while (n > 0 && data_[n - 1] == c)
        --n;
    // The answer is the change in length, so zero or negative: trimming two trailing blanks
    // returns -2, while trimLeadingRun returns a positive count.
    const int32_t change = n - length_;
    truncate(n);
    return change;
}

bool CharBuffer::chompLineEnd() noexcept {
    const int32_t before = length_;
    // Takes off at most two characters, in whatever order: "a\r\n" and "a\n\n" both become "a",
    // but "a\n\n\n" keeps one line feed.
    for (int pass = 0; pass < 2; ++pass) {
        if (length_ > 0 && (data_[length_ - 1] == '\r' || data_[length_ - 1] == '\n'))
            truncate(length_ - 1);
    }
    return length_ != before;
}

int32_t CharBuffer::reverse() noexcept {
    std::reverse(data_, data_ + length_);
    // The number of pairs swapped; the middle character of an odd length stays put.
    return length_ / 2;
}

void CharBuffer::keepFrom(int32_t pos) noexcept {
    dropFront(clampTo(pos, 0, length_));
}

void CharBuffer::keepRange(int32_t pos, int32_t n) noexcept {
    pos = clampTo(pos, 0, length_);
    // A negative n means up to the end. Comparing n with what remains, rather than adding first,
    // keeps pos + n from overflowing.
    const int32_t end = n < 0 || n > length_ - pos ? length_ : pos + n;
    // The end is cut first because dropping the front would shift it: position 2 and count 3 of
    // "abcdefg" go through "abcde" to "cde".
    truncate(end);
    dropFront(pos);
}

void CharBuffer::keepBetween(int32_t from, int32_t to) noexcept {
    from = clampTo(from, 0, length_);
    // A negative `to` means the end of the text; one before `from` is raised to it and leaves the
    // buffer empty.
    to = to < 0 ? length_ : clampTo(to, from, length_);
    truncate(to);
    dropFront(from);
}

void CharBuffer::replaceRange(const char* text, int32_t n, int32_t from, int32_t to) {
    if (text == nullptr || n < -1)
        n = 0;
    else if (n == -1)
        n = lengthOf(text);
    from = clampTo(from, 0, length_);
    // With `to` at -1 the text overwrites as many characters as it has: "XY" at 1 in "abcdef"
    // gives "aXYdef". Near the end the clamp below shortens the overwritten range, and the text
    // grows.
    if (to == -1)
        to = from + n;
    to = clampTo(to, from, length_);
    splice(from, to, text, n);
}

void CharBuffer::removeRange(int32_t from, int32_t to) {
    from = clampTo(from, 0, length_);
    to = to == -1 ? length_ : clampTo(to, from, length_);
    splice(from, to, nullptr, 0);
}

bool CharBuffer::replaceFirst(const char* pattern, const char* replacement, int32_t start) {
    const int32_t at = find(pattern, start);
    if (at < 0)
        return false;
    // The end is worked out from the pattern before the edit starts. A null replacement simply
    // removes the match.
    replaceRange(replacement, -1, at, at + lengthOf(pattern));
    return true;
}

int32_t CharBuffer::replaceAll(const char* pattern, const char* replacement, int32_t start) {
    // Copies when they live in this buffer: the edits below would move them.
    const CharBuffer patternCopy(pointsInto(pattern) ? pattern : nullptr);
    const CharBuffer replacementCopy(pointsInto(replacement) ? replacement : nullptr);
    if (pointsInto(pattern))
        pattern = patternCopy.data_;
    if (pointsInto(replacement))
        replacement = replacementCopy.data_;
    const int32_t patternLength = lengthOf(pattern);
    const int32_t replacementLength = lengthOf(replacement);
    int32_t count = 0;
    // The search resumes behind the inserted text, so replacing "a" with "aa" ends, and matches do
    // not overlap: "aa" to "b" in "aaa" gives "ba" and a count of 1. An empty pattern is not found
    // and changes nothing.
    for (int32_t at = find(pattern, start); at >= 0; at = find(pattern, at + replacementLength)) {
        replaceRange(replacement, replacementLength, at, at + patternLength);
        ++count;
    }
    return count;
}

// ---- parts -----------------------------------------------------------------------

CharBuffer CharBuffer::left(int32_t n) const {
    // slice reads a negative count as "to the end", so it is turned into 0 here.
    return slice(0, n < 0 ? 0 : n);
}

CharBuffer CharBuffer::right(int32_t n) const {
    n = clampTo(n, 0, length_);
    return slice(length_ - n, n);
}

CharBuffer CharBuffer::mid(int32_t pos) const {
    return slice(pos, -1);
}

CharBuffer CharBuffer::slice(int32_t pos, int32_t n) const {
    pos = clampTo(pos, 0, length_);
    // Measured against what remains, which avoids the overflow pos + n could have.
    if (n < 0 || n > length_ - pos)
        n = length_ - pos;
    if (n == 0)
        return CharBuffer();
    return CharBuffer(data_ + pos, n);
}

CharBuffer CharBuffer::between(int32_t from, int32_t to) const {
    from = clampTo(from, 0, length_);
    to = clampTo(to, 0, length_);
    return to <= from ? CharBuffer() : slice(from, to - from);
}

// ---- searching -------------------------------------------------------------------

int32_t CharBuffer::find(const char* text, int32_t from) const noexcept {
    if (from < 0)
        from = 0;
    const int32_t m = lengthOf(text);
    // Empty or null text is never found, and this returns before text[0] is read. It also ensures
    // at least one start position fits.
    if (from >= length_ || m == 0 || length_ - from < m)
        return -1;
    for (int32_t i = from; i <= length_ - m; ++i) {
        if (data_[i] == text[0] && std::memcmp(data_ + i, text, static_cast<size_t>(m)) == 0)
            return i;
    }
    return -1;
}

int32_t CharBuffer::findChar(char c, int32_t from) const noexcept {
    if (from < 0)
        from = 0;
    for (int32_t i = from; i < length_; ++i) {
        if (data_[i] == c)
            return i;
    }
    return -1;
}

int32_t CharBuffer::findLast(const char* text, bool caseSensitive) const noexcept {
    const int32_t m = lengthOf(text);
    if (m == 0 || m > length_)
        return -1;
    // Starts at the last position where the text still fits and walks back, so the first hit is
    // the last occurrence.
    for (int32_t i = length_ - m; i >= 0; --i) {
        if (sameChars(data_ + i, text, m, caseSensitive))
            return i;
    }
    return -1;
}

int32_t CharBuffer::findLastChar(char c, int32_t from) const noexcept {
    // A start past the end means the last character; a negative one finds nothing.
    if (from >= length_)
        from = length_ - 1;
    for (int32_t i = from; i >= 0; --i) {
        if (data_[i] == c)
            return i;
    }
    return -1;
}

bool CharBuffer::endsWith(const char* text, bool caseSensitive) const noexcept {
    const int32_t m = lengthOf(text);
    // The length test comes first, or the start pointer could lie before the text. Empty or null
    // text matches.
    return m <= length_ && sameChars(data_ + length_ - m, text, m, caseSensitive);
}

int32_t CharBuffer::skipAlphanumeric(int32_t pos) const noexcept {
    // Answers the position of the first character that is not an ASCII letter or digit, or -1 when
    // the run reaches the end.
    for (int32_t i = pos < 0 ? 0 : pos; i < length_; ++i) {
        if (!isAsciiAlphanumeric(data_[i]))
            return i;
    }
    return -1;
}

int32_t CharBuffer::skipBlanks(int32_t pos) const noexcept {
    for (int32_t i = pos < 0 ? 0 : pos; i < length_; ++i) {
        const char c = data_[i];
        // Tabs are not blanks here and stop the scan.
        if (c != ' ' && c != '\r' && c != '\n')
            return i;
    }
    return -1;
}

int32_t CharBuffer::expectChar(char c, int32_t pos) const noexcept {
    // Blanks may come before the character but nothing else may: '=' in "  = 5" from 0 answers 2,
    // the position of the character itself.
    const int32_t at = skipBlanks(pos);
    return at >= 0 && data_[at] == c ? at : -1;
}

int32_t CharBuffer::expectText(const char* text, int32_t pos) const noexcept {
    const int32_t at = skipBlanks(pos);
    const int32_t m = lengthOf(text);
    // Checks the remaining length so that the comparison stays inside the text; only blanks up to
    // the end also answers -1.
    if (at < 0 || m > length_ - at)
        return -1;
    return std::memcmp(data_ + at, text, static_cast<size_t>(m)) == 0 ? at : -1;
}

int32_t CharBuffer::lineOf(int32_t pos) const noexcept {
    pos = clampTo(pos, 0, length_ - 1);
    int32_t line = 1;
    // Lines count from 1. A line feed at pos itself is not counted, so it belongs to the line it
    // ends.
    for (int32_t i = 0; i < pos; ++i) {
        if (data_[i] == '\n')
            ++line;
    }
    return line;
}

int32_t CharBuffer::columnOf(int32_t pos) const noexcept {
    if (length_ == 0)
        return 0;
    pos = clampTo(pos, 0, length_ - 1);
    // Walks back to the preceding line feed, or to -1 on the first line, which makes columns count
    // from 1: in "ab\ncd" position 4 gives 4 - 2 = 2. Empty text gives 0.
    int32_t previous = pos - 1;
    while (previous >= 0 && data_[previous] != '\n')
        --previous;
    return pos - previous;
}

bool CharBuffer::parseNumberAt(int32_t pos, int32_t& value) const noexcept {
    if (pos < 0 || pos >= length_)
        return false;
    int read = 0;
    // sscanf skips leading white space and ignores what follows the number, so "42px" gives 42.
    // The output is written only on success.
    if (std::sscanf(data_ + pos, "%d", &read) != 1)
        return false;
    value = read;
    return true;
}

bool CharBuffer::parseNumberAt(int32_t pos, int64_t& value) const noexcept {
    if (pos < 0 || pos >= length_)
        return false;
    long long read = 0;
    if (std::sscanf(data_ + pos, "%lld", &read) != 1)
        return false;
    value = read;
    return true;
}

// The unsigned overload reads hexadecimal, with or without 0x: both "1F" and "0x1F" give 31. The
// type of the argument alone selects it.
bool CharBuffer::parseNumberAt(int32_t pos, uint32_t& hexValue) const noexcept {
    if (pos < 0 || pos >= length_)
        return false;
    unsigned read = 0;
    if (std::sscanf(data_ + pos, "%x", &read) != 1)
        return false;
    hexValue = read;
    return true;
}

bool CharBuffer::parseNumberAt(int32_t pos, double& value) const noexcept {
    if (pos < 0 || pos >= length_)
        return false;
    double read = 0;
    if (std::sscanf(data_ + pos, "%lf", &read) != 1)
        return false;
    value = read;
    return true;
}

bool CharBuffer::pathTextEquals(const char* text) const noexcept {
    const char* a = data_;
    const char* b = text != nullptr ? text : "";
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        // Two separators match even when they are different characters; other characters match
        // without regard to ASCII case.
        if (!(isPathSeparator(*a) && isPathSeparator(*b)) && !charsEqualAscii(*a, *b))
            return false;
    }
    // Both must end together, or a mere prefix would count as equal.
    return *a == '\0' && *b == '\0';
}

// ---- argument substitution ------------------------------------------------------------

CharBuffer& CharBuffer::arg(const char* text) {
    // Finds the lowest digit used after a '%'; 0 can stand for "none" because the digit characters
    // are not zero. Chained calls thus fill placeholders in number order: "%2 of %1" with "5" and
    // then "9" gives "9 of 5". One digit counts, so "%12" is %1 followed by a 2.
    char lowest = 0;
    for (int32_t i = 0; i + 1 < length_; ++i) {
        const char d = data_[i + 1];
        if (data_[i] == '%' && d >= '0' && d <= '9' && (lowest == 0 || d < lowest))
            lowest = d;
    }
    if (lowest == 0)
        return *this;
    const char placeholder[] = {'%', lowest, '\0'};
    // Fills each occurrence of that placeholder. Inserted text that itself holds a '%' and a digit
    // is seen as a placeholder by the next call.
    replaceAll(placeholder, text != nullptr ? text : "");
    return *this;
}

CharBuffer& CharBuffer::arg(int32_t value, int32_t width, bool zeroPad) {
    char text[128];
    // The width is held to 0..99, so the result fits the array and a negative width cannot switch
    // printf to left alignment. Value 7 at width 3 with zeroPad gives "007".
    std::snprintf(text, sizeof text, zeroPad ? "%0*d" : "%*d", clampTo(width, 0, 99), value);
    return arg(text);
}

CharBuffer& CharBuffer::arg(uint32_t value, int32_t width, bool zeroPad) {
    char text[128];
    std::snprintf(text, sizeof text, zeroPad ? "%0*u" : "%*u", clampTo(width, 0, 99), value);
    return arg(text);
}

CharBuffer& CharBuffer::arg(int64_t value, int32_t width, bool zeroPad) {
    char text[128];
    std::snprintf(text, sizeof text, zeroPad ? "%0*lld" : "%*lld", clampTo(width, 0, 99),
                  static_cast<long long>(value));
    return arg(text);
}

CharBuffer& CharBuffer::arg(double value, int32_t precision, int32_t width, bool zeroPad) {
    // 309 integer digits, the point and 32 decimals fit, whatever the width.
    char text[400];
    width = clampTo(width, 0, 99);
    // A negative precision picks %g with its six significant digits, so 3.14159265 gives
    // "3.14159"; otherwise the number has that many decimals, at most 32.
    if (precision < 0)
        std::snprintf(text, sizeof text, zeroPad ? "%0*g" : "%*g", width, value);
    else
        std::snprintf(text, sizeof text, zeroPad ? "%0*.*f" : "%*.*f", width, std::min(precision, 32), value);
    return arg(text);
}

// ---- wildcards ---------------------------------------------------------------------------

bool wildcardMatches(StringSpan text, StringSpan pattern, bool caseSensitive) noexcept {
    return wildcardWalk(text.data, text.length, pattern.data, pattern.length,
                        [caseSensitive](char c) { return caseSensitive ? c : foldAscii(c); });
}

}  // namespace sk
