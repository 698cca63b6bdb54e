// CharBuffer: an unshared 8-bit string builder with a growth policy of its
// own; CharBufferList: a growable list of them for splitting text.
//
// A CharBuffer owns its block outright (no sharing, no count). Fields, in
// order: `data` (always NUL-terminated), `length`, `capacity` (bytes of the
// owned block, 0 when none) and `growth` (0 exact; -g: every enlargement adds
// g spare bytes; p > 0: every enlargement adds p percent of the current
// capacity). A buffer that owns no block points `data` at its own
// `capacity` field, whose value 0 reads as an empty text, so it holds
// nothing and needs no shared object. Blocks come from the Allocator.
//
// Positions are zero-based and clamped as each operation states; -1 means
// "not found". Texts passed in may point into the buffer itself. Nothing
// here throws; exhaustion ends in the Allocator's out-of-memory stop.
// Case-insensitive comparisons fold A-Z only (charsEqualAscii).
//
// Threads: one thread at a time per buffer or list.
#pragma once

#include "base/string_span.h"

#include <cstddef>
#include <cstdint>

namespace sk {

// True when equal, or equal once 'A'..'Z' are mapped to 'a'..'z': the
// string span's folding under the name the buffer operations use.
constexpr bool charsEqualAscii(char a, char b) noexcept { return charsEqualNoCase(a, b); }

class CharBuffer {
public:
    // ---- construction ------------------------------------------------------
    // Empty: owns nothing, growth 0.
    CharBuffer() noexcept;
    // A copy of a NUL-terminated text in a block of length + 1 bytes (null:
    // empty, no block).
    explicit CharBuffer(const char* text);
    // A block of n + 1 bytes holding at most n characters of text, stopping
    // early at a NUL in it; the rest is zero and the length is n, so the text
    // may read shorter than the length. n < 0 or a null text: empty.
    CharBuffer(const char* text, int32_t n);
    // first followed by second (null counts as empty) in one exact block.
    CharBuffer(const char* first, const char* second);
    // An owned block of `capacity` bytes holding an empty text (capacity <= 0:
    // no block) with the given growth policy.
    static CharBuffer withCapacity(int32_t capacity, int32_t growth);
    // Takes the other's growth policy and a copy of its text.
    CharBuffer(const CharBuffer& other);
    // Takes the other's block; the other is left empty.
    CharBuffer(CharBuffer&& other) noexcept;
    // Copies the text; the growth policy stays this buffer's own.
    CharBuffer& operator=(const CharBuffer& other);
    CharBuffer& operator=(CharBuffer&& other) noexcept;
    ~CharBuffer();

    // ---- queries -----------------------------------------------------------
    const char* data() const noexcept { return data_; }
    const char* c_str() const noexcept { return data_; }
    int32_t length() const noexcept { return length_; }
    int32_t capacity() const noexcept { return capacity_; }
    int32_t growth() const noexcept { return growth_; }
    bool isEmpty() const noexcept { return length_ == 0; }
    bool ownsBlock() const noexcept { return capacity_ > 0; }
    StringSpan span() const noexcept { return StringSpan(data_, length_); }
    // Not checked: 0 <= i <= length.
    char operator[](int32_t i) const noexcept { return data_[i]; }

    // ---- growth and assignment ---------------------------------------------
    void setGrowth(int32_t growth) noexcept { growth_ = growth; }
    // Nothing when capacity >= n. Otherwise a block of n bytes plus the
    // policy's spare (g bytes, or (growth + 100) * capacity / 100 - capacity)
    // receives the text and replaces the old block.
    void ensureCapacity(int32_t n);
    // The text of n characters (n < 0: its NUL-terminated length; null: 0).
    // n = 0 empties the text and keeps the block; a block smaller than n + 1
    // is replaced by one of exactly n + 1 bytes (the policy is not applied).
    void assign(const char* text, int32_t n = -1);

    // ---- appending and inserting -------------------------------------------
    // Each grows through ensureCapacity(new length + 1) first and ends with a
    // NUL after the new end. Adding nothing never takes a block.
    void append(const char* text);
    // n = -1: the text's own length; other n < 0 or a null text: nothing.
    void append(const char* text, int32_t n);
    void append(StringSpan span) { append(span.data, span.length); }
    void appendChar(char c);
    // count copies of c; count <= 0 does nothing.
    void appendRepeated(char c, int32_t count);
    void appendReversed(const char* text);
    void appendReversed(StringSpan span);
    // Decimal texts: "%d", "%u", "%lld"; the float form uses "%.15g", enough
    // digits to read back any 15-digit decimal.
    void appendNumber(int32_t value);
    void appendNumber(uint32_t value);
    void appendNumber(int64_t value);
    void appendNumber(double value);
    // width 0: the bits of value from bit 31 down without leading zeros (0
    // gives no digits); otherwise width clamped to 1..32 and exactly that many
    // low bits. With suffix, a 'b' follows.
    void appendBits(uint32_t value, int32_t width, bool suffix);
    void prepend(const char* text);
    void prepend(StringSpan span);

    // ---- editing -----------------------------------------------------------
    // n < 0 does nothing; n is limited to the length.
    void truncate(int32_t n) noexcept;
    // n <= 0 does nothing; n >= length empties; otherwise the text moves left.
    void dropFront(int32_t n) noexcept;
    void keepLast(int32_t n) noexcept { dropFront(length_ - n); }
    // The run of c at the start, removed; answers its length.
    int32_t trimLeadingRun(char c) noexcept;
    // The run of c at the end, removed; answers the change of length (<= 0).
    int32_t trimTrailingRun(char c) noexcept;
    // trimLeadingRun(c) + trimTrailingRun(c).
    int32_t trimBoth(char c) noexcept { return trimLeadingRun(c) + trimTrailingRun(c); }
    // Removes a trailing CR or LF, then once more; true when anything went.
    bool chompLineEnd() noexcept;
    // Reverses in place; answers length / 2.
    int32_t reverse() noexcept;
    // Keep the part from pos to the end, the n characters from pos (n < 0:
    // to the end), or [from, to) (to < 0: to the end); positions are clamped
    // to the text and an inverted range keeps nothing.
    void keepFrom(int32_t pos) noexcept;
    void keepRange(int32_t pos, int32_t n) noexcept;
    void keepBetween(int32_t from, int32_t to) noexcept;
    // The first `from` characters, then n characters of text (n = -1: its own
    // length), then the characters from `to` (to = -1: from + n) to the end.
    // from is clamped to [0, length] and to to [from, length].
    void replaceRange(const char* text, int32_t n, int32_t from, int32_t to);
    // Removes [from, to) (to = -1: to the end), clamped as above.
    void removeRange(int32_t from, int32_t to = -1);
    // find(pattern, start) replaced by replacement (null: removed); false
    // when there is no match.
    bool replaceFirst(const char* pattern, const char* replacement, int32_t start = 0);
    // Every match from start, each search continuing right after the
    // inserted replacement; answers the count.
    int32_t replaceAll(const char* pattern, const char* replacement, int32_t start = 0);

    // ---- parts (new buffers with growth 0) ---------------------------------
    CharBuffer left(int32_t n) const;
    CharBuffer right(int32_t n) const;
    CharBuffer mid(int32_t pos) const;
    // n characters from pos; n < 0: to the end.
    CharBuffer slice(int32_t pos, int32_t n) const;
    // [from, to); empty when to <= from.
    CharBuffer between(int32_t from, int32_t to) const;

    // ---- searching ---------------------------------------------------------
    // First position >= from (from < 0 counts as 0) where text occurs; -1
    // when from >= length, the buffer or the text is empty, or fewer than the
    // text's length characters remain.
    int32_t find(const char* text, int32_t from = 0) const noexcept;
    // First position >= from holding c; -1 when from >= length or none.
    int32_t findChar(char c, int32_t from = 0) const noexcept;
    // Last occurrence, searching back from length - text length; -1 for an
    // empty or longer text.
    int32_t findLast(const char* text, bool caseSensitive = true) const noexcept;
    // Last position <= from (from past the end: the last character; from < 0:
    // -1) holding c.
    int32_t findLastChar(char c, int32_t from) const noexcept;
    int32_t findLastChar(char c) const noexcept { return findLastChar(c, length_ - 1); }
    // False when the text is longer than the buffer.
    bool endsWith(const char* text, bool caseSensitive = true) const noexcept;
    // First position >= pos (pos < 0 counts as 0) that is not an ASCII letter
    // or digit; -1 when the end is reached.
    int32_t skipAlphanumeric(int32_t pos) const noexcept;
    // First position >= pos that is not a space, CR or LF; -1 at the end.
    int32_t skipBlanks(int32_t pos) const noexcept;
    // After skipBlanks(pos): that position when it holds c / when text starts
    // there; else -1.
    int32_t expectChar(char c, int32_t pos) const noexcept;
    int32_t expectText(const char* text, int32_t pos) const noexcept;
    // 1 + the LF characters before pos; pos limited to [0, length - 1].
    int32_t lineOf(int32_t pos) const noexcept;
    // Characters from pos back to the previous LF (pos + 1 when there is
    // none), so the first character of a line is column 1; pos limited to
    // length - 1; 0 for an empty buffer.
    int32_t columnOf(int32_t pos) const noexcept;
    // Reads a number at data + pos with sscanf: "%d", "%lld", hexadecimal
    // digits ("%x") for the unsigned form, and "%lf". False (value unchanged)
    // when pos is outside the text or nothing was read.
    bool parseNumberAt(int32_t pos, int32_t& value) const noexcept;
    bool parseNumberAt(int32_t pos, int64_t& value) const noexcept;
    bool parseNumberAt(int32_t pos, uint32_t& hexValue) const noexcept;
    bool parseNumberAt(int32_t pos, double& value) const noexcept;

    // Both texts walked together: characters are equal when both are path
    // separators ("\" or "/", in any mix) or charsEqualAscii holds; true only
    // when both end together. A null text is empty.
    bool pathTextEquals(const char* text) const noexcept;

    // ---- argument substitution ---------------------------------------------
    // Among the placeholders "%0" to "%9", the lowest digit present is
    // chosen and every occurrence of it replaced by text (null: removed),
    // left to right; inserted text is never searched. No placeholder: no
    // change.
    CharBuffer& arg(const char* text);
    // The value as text, then arg: width limited to 0..99, zeroPad pads with
    // "0" instead of spaces. Patterns "%*d", "%*u", "%*lld" (or "%0*...").
    CharBuffer& arg(int32_t value, int32_t width = 0, bool zeroPad = false);
    CharBuffer& arg(uint32_t value, int32_t width = 0, bool zeroPad = false);
    CharBuffer& arg(int64_t value, int32_t width = 0, bool zeroPad = false);
    // "%*.*f" with precision limited to at most 32; a negative precision
    // uses "%*g" instead.
    CharBuffer& arg(double value, int32_t precision = -1, int32_t width = 0, bool zeroPad = false);

private:
    friend class CharBufferList;
    friend struct CharBufferLayout;

    char* ownField() noexcept { return reinterpret_cast<char*>(&capacity_); }
    bool pointsInto(const char* p) const noexcept;
    // Replaces [from, to) by n characters of source (already clamped).
    void splice(int32_t from, int32_t to, const char* source, int32_t n);
    // After a byte-for-byte move: an empty buffer points at its own field.
    void repointAfterMove() noexcept {
        if (capacity_ == 0)
            data_ = ownField();
    }

    char* data_;       // the text; our own capacity field when no block is owned
    int32_t length_;   // characters before the terminator
    int32_t capacity_; // bytes of the owned block; 0: none (and reads as "")
    int32_t growth_;   // 0 exact, -g spare bytes, +p percent
};

struct CharBufferLayout {
    static_assert(sizeof(CharBuffer) == 16, "CharBuffer is data, length, capacity, growth");
    static_assert(offsetof(CharBuffer, data_) == 0 && offsetof(CharBuffer, length_) == 4 &&
                      offsetof(CharBuffer, capacity_) == 8 && offsetof(CharBuffer, growth_) == 12,
                  "CharBuffer field order");
};

// "*" any run, "?" any one character; other characters exactly or by
// charsEqualAscii. The text must be used up; trailing "*" match nothing.
bool wildcardMatches(StringSpan text, StringSpan pattern, bool caseSensitive) noexcept;
// Bound forms: a span matched case-sensitively, a buffer ignoring case.
inline bool wildcardMatches(StringSpan text, StringSpan pattern) noexcept {
    return wildcardMatches(text, pattern, true);
}
inline bool wildcardMatches(const CharBuffer& text, StringSpan pattern) noexcept {
    return wildcardMatches(text.span(), pattern, false);
}

// A growable array of CharBuffer elements, owned by the list. Fields, in
// order: `items`, `growBy` (32), `count`, `capacity` (elements; 0: no array).
class CharBufferList {
public:
    // The separator text splitTrimmed cuts at.
    static constexpr char kTrimmedSeparator[] = ";";

    CharBufferList() noexcept;
    CharBufferList(const CharBufferList&) = delete;
    CharBufferList& operator=(const CharBufferList&) = delete;
    ~CharBufferList();

    int32_t count() const noexcept { return count_; }
    int32_t capacity() const noexcept { return capacity_; }
    int32_t growBy() const noexcept { return growBy_; }
    // Elements the first array holds and the least every growth adds (< 1: 1).
    void setGrowBy(int32_t n) noexcept { growBy_ = n < 1 ? 1 : n; }

    // Appends a copy of buffer (which may be an element of this list) and
    // answers the new element. With no array, one of growBy elements is made;
    // a full array grows by the larger of growBy and capacity / 10.
    CharBuffer& add(const CharBuffer& buffer);
    // Assigns into element index; false (nothing changed) when index is not
    // in [0, count).
    bool set(int32_t index, const CharBuffer& buffer);
    // index must be in [0, count); otherwise stopProcess.
    CharBuffer& operator[](int32_t index) noexcept;
    const CharBuffer& operator[](int32_t index) const noexcept;
    // Destroys every element; the array stays.
    void clear() noexcept;

    // Cuts text at every occurrence of separator, left to right, and adds
    // every piece, empty ones included, then the remainder. An empty or null
    // separator adds the whole text; a null text adds nothing.
    void splitInto(const char* text, const char* separator);
    // A lower-cased copy of text, split at kTrimmedSeparator, each piece
    // stripped of leading and trailing spaces; the non-empty pieces are added.
    void splitTrimmed(const char* text);
    // The elements as wildcard patterns, matched ignoring case: whether at
    // least one / none matches text (null: empty).
    bool anyMatches(const char* text) const noexcept;
    bool noneMatches(const char* text) const noexcept { return !anyMatches(text); }

private:
    friend struct CharBufferListLayout;

    void grow();

    CharBuffer* items_;  // capacity_ elements, the first count_ constructed
    int32_t growBy_;     // least growth, and the first array's size
    int32_t count_;      // constructed elements
    int32_t capacity_;   // elements the array holds; 0: no array
};

struct CharBufferListLayout {
    static_assert(sizeof(CharBufferList) == 16, "CharBufferList is items, growBy, count, capacity");
    static_assert(offsetof(CharBufferList, items_) == 0 && offsetof(CharBufferList, growBy_) == 4 &&
                      offsetof(CharBufferList, count_) == 8 && offsetof(CharBufferList, capacity_) == 12,
                  "CharBufferList field order");
};

}  // namespace sk
