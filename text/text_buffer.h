// TextBuffer and WideTextBuffer: owning, growable NUL-terminated texts whose
// allocation carries its capacity in front of the characters.
//
// A buffer is one pointer to its first character. The block behind it, from
// the Allocator, starts with an int32 capacity (characters including the
// terminator) followed by the characters. A buffer that owns nothing points
// at one process-wide empty text of its width, whose capacity reads as 0; it
// is kept in read-only memory and is never written or released. The length is
// always the distance to the first NUL.
//
// The two widths are twins of one template: TextBuffer holds 8-bit
// characters, WideTextBuffer 16-bit UTF-16 units. Between them, narrowing
// keeps units below 256 and turns every other unit into a space (32);
// widening makes each byte value the unit. This is a fixed per-unit rule, not
// a code-page conversion: one unit always gives one character and back.
//
// Unlike RefString, nothing is shared: every buffer owns its block outright.
// Positions are clamped as each operation states. Sources may point into the
// buffer itself. Nothing here throws; exhaustion ends in the Allocator's
// out-of-memory stop, and the two broken-invariant checks named below end in
// stopProcess.
//
// Threads: a buffer may be used by one thread at a time; the shared empty
// text may be read by any.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <type_traits>

namespace sk {

template <typename CharT>
class BasicTextBuffer {
    static_assert(std::is_same_v<CharT, char> || std::is_same_v<CharT, wchar_t>,
                  "text buffers hold char or wchar_t");
    static_assert(sizeof(wchar_t) == 2, "wide texts are UTF-16 units");

public:
    using Char = CharT;
    // The character type of the twin buffer.
    using OtherChar = std::conditional_t<std::is_same_v<CharT, char>, wchar_t, char>;

    // ---- lifetime ----------------------------------------------------------
    // Empty: points at the shared empty text, owns nothing.
    BasicTextBuffer() noexcept;
    BasicTextBuffer(const BasicTextBuffer& other);
    // Takes the other's block; the other becomes empty.
    BasicTextBuffer(BasicTextBuffer&& other) noexcept;
    // A copy of a NUL-terminated text (null: empty).
    explicit BasicTextBuffer(const CharT* text);
    // A NUL-terminated text of the other width, narrowed or widened.
    explicit BasicTextBuffer(const OtherChar* text);
    // count copies of fill (count <= 0: empty). The block always has room for
    // count characters, even when fill is NUL.
    BasicTextBuffer(int32_t count, CharT fill);
    // At most count characters of text, stopping early at a NUL in it
    // (null or count <= 0: empty).
    BasicTextBuffer(const CharT* text, int32_t count);
    BasicTextBuffer& operator=(const BasicTextBuffer& other);
    BasicTextBuffer& operator=(BasicTextBuffer&& other) noexcept;
    ~BasicTextBuffer();

    // ---- queries -----------------------------------------------------------
    const CharT* c_str() const noexcept { return text_; }
    // Characters before the first NUL.
    int32_t length() const noexcept;
    // Characters the block holds, terminator included; 0 for the empty text.
    int32_t capacity() const noexcept { return capacityWord(); }
    bool isEmpty() const noexcept { return text_[0] == 0; }
    // True while the buffer points at the shared empty text.
    bool usesSharedEmpty() const noexcept;

    // First position >= from holding c (from < 0 counts as 0); -1 when there
    // is none, when from is at or past the end, or for c = NUL.
    int32_t findChar(CharT c, int32_t from = 0) const noexcept;
    // Last position holding c; -1 when there is none.
    int32_t findLastChar(CharT c) const noexcept;
    // First position >= from where part occurs (from < 0 counts as 0); -1
    // when there is none or from is past the end. A null or empty part is
    // found at from.
    int32_t findText(const CharT* part, int32_t from = 0) const noexcept;

    // Whole-text comparisons through the runtime (strcmp/_stricmp and their
    // wide forms); a null text compares as the empty text.
    bool equals(const CharT* text) const noexcept;
    bool equalsNoCase(const CharT* text) const noexcept;
    // False when part is longer than the text; a null or empty part is a
    // prefix and a suffix of every text.
    bool startsWith(const CharT* part) const noexcept;
    bool startsWithNoCase(const CharT* part) const noexcept;
    bool endsWith(const CharT* part) const noexcept;
    bool endsWithNoCase(const CharT* part) const noexcept;

    // The runtime's decimal conversions (strtol, strtod and the wide forms):
    // leading blanks skipped, the number read up to the first character that
    // does not fit, 0 when there is none; an int32 out of range saturates.
    int32_t toInt() const noexcept;
    float toFloat() const noexcept;

    // Substring copies. mid: from < 0 counts as 0, count < 0 means to the end,
    // counts beyond the text are clamped, count 0 gives an empty buffer.
    // left/right: the first/last count characters; count <= 0 gives empty.
    BasicTextBuffer mid(int32_t from, int32_t count = -1) const;
    BasicTextBuffer left(int32_t count) const;
    BasicTextBuffer right(int32_t count) const;

    // ---- operations --------------------------------------------------------
    // Releases the block; the buffer is the empty text again.
    void releaseText() noexcept;

    // Copies text (narrowed or widened for the other width). Assigning the
    // buffer's own text does nothing; a null or empty text empties the
    // buffer, keeping its block.
    void assign(const CharT* text);
    void assign(const OtherChar* text);
    // A one-character text (NUL empties the buffer).
    void assign(CharT c);

    // Appends one character (narrowed or widened); nothing for NUL.
    void appendChar(CharT c);
    void appendChar(OtherChar c);
    // Appends a NUL-terminated text (null: nothing). The copy stops at the
    // room left after reserving; a negative room, which the reserve rules
    // exclude, is a broken invariant and ends in stopProcess.
    void appendText(const CharT* text);
    void appendText(const OtherChar* text);
    // Appends at most count characters of text, stopping early at a NUL
    // (null or count <= 0: nothing).
    void appendCount(const CharT* text, int32_t count);

    // printf-style: measures, then writes into a fresh block of exactly that
    // length; the old block is released afterwards, so arguments may point
    // into this buffer. A format error empties the buffer. A write that does
    // not give the measured length ends in stopProcess. Narrow formats follow C99
    // rules; wide formats follow the system runtime's (%s takes a wide text).
    void format(const CharT* format, ...);
    void formatV(const CharT* format, va_list args);
    // The decimal text of value with separator before every group of three
    // digits: -1234567 with ',' gives -1,234,567; 0 gives 0.
    void formatGrouped(int64_t value, CharT separator);

    // Remove trailing, respectively leading, characters with codes 1 to 32.
    void trimTrailing() noexcept;
    void trimLeading() noexcept;
    // Removes count characters at from, clamped to the text; nothing for
    // from < 0, from at or past the end, or count <= 0.
    void erase(int32_t from, int32_t count) noexcept;
    // Every occurrence of before becomes after; answers how many. An after of
    // NUL cuts the text at the first occurrence. before = NUL: 0.
    int32_t replaceChar(CharT before, CharT after) noexcept;
    // Every non-overlapping occurrence of before (left to right) replaced by
    // after (null: removed); the text is rebuilt once. Answers the count; 0
    // and no change when there is none or before is null or empty.
    int32_t replaceText(const CharT* before, const CharT* after);
    // Inserts text before position; a negative position, or one at or past
    // the end, appends.
    void insertText(int32_t position, const CharT* text);
    // Case mapping in place. Narrow texts use the runtime's mapping of the C
    // locale, which touches only A-Z/a-z, so UTF-8 sequences stay intact;
    // wide texts use the system's Unicode mapping (CharUpperBuffW).
    void upperCase() noexcept;
    void lowerCase() noexcept;

private:
    int32_t capacityWord() const noexcept { return reinterpret_cast<const int32_t*>(text_)[-1]; }
    bool pointsInto(const void* p) const noexcept;
    // Room for n characters: a fresh zero-filled block when the capacity is
    // below n + 1, holding at most n characters of the old text; then the
    // character at n is NUL. n < 0 does nothing.
    void reserve(int32_t n);
    // A fresh zero-filled block for n characters; the old text is lost.
    void reset(int32_t n);
    // Releases the current block (if any) and takes `fresh` instead.
    void adopt(CharT* fresh) noexcept;
    // Copies at most count characters (stopping at NUL) to position `at`,
    // limited to the capacity, and terminates; answers the characters copied.
    template <typename SourceChar>
    int32_t copyIn(int32_t at, const SourceChar* source, int32_t count) noexcept;

    CharT* text_;  // never null: the shared empty text or just past a capacity word
};

using TextBuffer = BasicTextBuffer<char>;
using WideTextBuffer = BasicTextBuffer<wchar_t>;

extern template class BasicTextBuffer<char>;
extern template class BasicTextBuffer<wchar_t>;

static_assert(sizeof(TextBuffer) == sizeof(void*) && sizeof(WideTextBuffer) == sizeof(void*),
              "a text buffer is one pointer");

// The two width rules, exposed so callers and tests apply the same mapping.
constexpr char narrowUnit(wchar_t unit) noexcept {
    return static_cast<uint16_t>(unit) < 256 ? static_cast<char>(unit) : ' ';
}
constexpr wchar_t widenChar(char c) noexcept {
    return static_cast<wchar_t>(static_cast<unsigned char>(c));
}

}  // namespace sk
