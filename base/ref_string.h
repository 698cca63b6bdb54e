// RefString: the system's one 8-bit (UTF-8) text type, shared by copying and
// copied before writing.
//
// A RefString is one pointer to the first character of a block from the
// Allocator, laid out as
//     data - 8: int32 reference count    data - 4: int32 length
//     data[0 .. length-1]: characters    data[length]: NUL
// followed by spare room up to the block's usable size. Copies share the
// block; a write happens in place only when this string is the block's sole
// owner and the block has room, otherwise the text moves to a fresh block
// (an exact block of n + 9 bytes, or a growth block with 32 spare
// characters for appends, inserts and replacements). Every empty string
// shares one static empty block that is never written or freed.
//
// The spare room is fixed, so a long text built by many appends is copied
// again every 32 characters: reserve its length first, or build it in a
// CharBuffer, which grows in proportion.
//
// Positions are clamped, never rejected; a null source text counts as
// empty. Nothing here throws (the calls say noexcept): allocation failure
// ends in the Allocator's out-of-memory stop. `split` alone is not marked:
// its list is a std::vector, whose growth may throw.
//
// Threads: strings sharing a block may be copied and destroyed on different
// threads (the count is interlocked); one RefString object must not be
// written by two threads at once.
#pragma once

#include "base/string_span.h"
#include "memory/framework_allocator.h"
#include "memory/slot_size.h"

#include <emmintrin.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sk {

// The header in front of every string's characters.
struct StringBlockHeader {
    int32_t count;   // how many RefString objects share the block
    int32_t length;  // characters, terminator excluded
};
static_assert(sizeof(StringBlockHeader) == 8, "string block header is two int32");
static_assert(offsetof(StringBlockHeader, count) == 0 && offsetof(StringBlockHeader, length) == 4,
              "count at data - 8, length at data - 4");

class RefString;
using RefStringList = std::vector<RefString, FrameworkAllocator<RefString>>;

class RefString {
public:
    // ---- lifetime ----------------------------------------------------------
    RefString() noexcept;
    // n characters from `text` (null or n < 1: empty).
    RefString(const char* text, int32_t n) noexcept;
    // A zero-terminated text (null: empty).
    RefString(const char* text) noexcept;  // NOLINT: implicit, like a literal
    explicit RefString(StringSpan span) noexcept : RefString(span.data, span.length) {}
    // n characters that the caller fills (n < 1: empty).
    static RefString withLength(int32_t n) noexcept;
    // The shared empty string.
    static RefString emptyInstance() noexcept { return RefString(); }

    RefString(const RefString& other) noexcept;
    RefString(RefString&& other) noexcept;
    RefString& operator=(const RefString& other) noexcept;
    RefString& operator=(RefString&& other) noexcept;
    RefString& operator=(const char* text) noexcept;
    ~RefString();

    // ---- queries -----------------------------------------------------------
    int32_t length() const noexcept { return header()->length; }
    bool isEmpty() const noexcept { return header()->length == 0; }
    // Characters the block holds without moving (0 for the empty string).
    int32_t capacity() const noexcept;
    StringSpan span() const noexcept { return StringSpan(data_, header()->length); }
    const char* c_str() const noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    // Not checked: 0 <= i <= length.
    char operator[](int32_t i) const noexcept { return data_[i]; }
    int32_t useCount() const noexcept { return header()->count; }
    // True when this string shares the static empty block.
    bool usesEmptyInstance() const noexcept;

    bool operator==(const RefString& other) const noexcept { return span().equals(other.span()); }
    bool operator!=(const RefString& other) const noexcept { return !(*this == other); }
    bool operator==(const char* text) const noexcept { return span().equals(StringSpan::of(text)); }
    bool operator!=(const char* text) const noexcept { return !(*this == text); }

    // ---- editing -----------------------------------------------------------
    void assign(const char* source, int32_t n) noexcept;
    void assign(char c) noexcept;
    // Appends in place when this string is the block's sole owner and the
    // block has room (the common case, inline); otherwise the text moves to
    // a growth block with 32 spare characters. That spare room is fixed, so
    // building one long text by many appends copies it again every 32
    // characters: reserve the length first, or build it in a CharBuffer.
    void append(const char* source, int32_t n) noexcept;
    void append(StringSpan span) noexcept { append(span.data, span.length); }
    void append(const RefString& other) noexcept { append(other.data_, other.length()); }
    void appendChars(char c, int32_t count) noexcept;
    void appendInt(int32_t value) noexcept;
    // position clamped to [0, length].
    void insert(int32_t position, const char* source, int32_t n) noexcept;
    void insertChars(int32_t position, char c, int32_t count) noexcept;
    // Removes the clamped range [from, to).
    void erase(int32_t from, int32_t to) noexcept;
    // Removes the clamped range and answers it as a string of its own.
    RefString cut(int32_t from, int32_t to) noexcept;
    // Replaces the clamped, non-empty range [from, to) by n source
    // characters; an empty range changes nothing.
    void replaceRange(int32_t from, int32_t to, const char* source, int32_t n) noexcept;
    // The first match at or after start replaced; false when none.
    bool replaceFirst(const char* pattern, int32_t patternLength, const char* replacement,
                      int32_t replacementLength, int32_t start = 0, bool caseSensitive = true) noexcept;
    // Every match replaced, left to right; inserted text is never searched
    // again. Answers the number of replacements.
    int32_t replaceAll(const char* pattern, int32_t patternLength, const char* replacement,
                       int32_t replacementLength, int32_t start = 0, bool caseSensitive = true) noexcept;
    // As above, matching only within [start, end); end follows the
    // replacements.
    int32_t replaceAll(const char* pattern, int32_t patternLength, const char* replacement,
                       int32_t replacementLength, int32_t start, int32_t end, bool caseSensitive) noexcept;
    // Every c in [start, end) becomes r; answers how many changed.
    int32_t replaceChar(char c, char r, int32_t start = 0, int32_t end = -1,
                        bool caseSensitive = true) noexcept;
    void clear() noexcept;
    // Gives this string a block of its own.
    void makeUnique() noexcept;
    // Room for at least n characters; always moves unless length >= n.
    void reserve(int32_t n) noexcept;
    void shrinkToFit() noexcept;
    // Clears, then makes the length n and answers the characters for the
    // caller to fill (null for n < 0). Fix the final length with syncLength
    // or erase.
    char* writeBuffer(int32_t n) noexcept;
    // Length = index of the first NUL within the capacity, if any.
    void syncLength() noexcept;
    void terminate() noexcept;
    // ASCII case mapping; other bytes stay. Answer the length.
    int32_t toLowerCase() noexcept;
    int32_t toUpperCase() noexcept;
    // Remove the run of c at the start (answers how many) or the end
    // (answers the new length).
    int32_t trimLeading(char c) noexcept;
    int32_t trimTrailing(char c) noexcept;
    // printf-style, measured first. An empty result or a format error leaves
    // the string empty (format) or unchanged (appendFormat).
    void format(const char* format, ...) noexcept __attribute__((format(gnu_printf, 2, 3)));
    void formatV(const char* format, va_list args) noexcept;
    void appendFormat(const char* format, ...) noexcept __attribute__((format(gnu_printf, 2, 3)));
    void appendFormatV(const char* format, va_list args) noexcept;

    // ---- tokenising --------------------------------------------------------
    // The next run of characters not in `separators`, from `position`; the
    // position is left on the separator after it. False at the end.
    bool nextToken(StringSpan separators, RefString& token, int32_t& position) const noexcept;
    // As nextToken, but separators inside double quotes belong to the token;
    // the quotes are kept in it.
    bool nextQuotedToken(StringSpan separators, RefString& token, int32_t& position) const noexcept;
    // Appends the non-empty pieces between separators to `out`; answers the
    // length.
    int32_t split(char separator, RefStringList& out) const;

private:
    struct Uninitialised {};
    explicit RefString(Uninitialised) noexcept {}

    StringBlockHeader* header() const noexcept {
        return reinterpret_cast<StringBlockHeader*>(data_ - sizeof(StringBlockHeader));
    }
    // The block's usable bytes (header, characters and NUL): from its slab
    // when a size-class heap made it, else from the Allocator.
    uint32_t blockBytes() const noexcept {
        const uint32_t slot = slotBlockSize(header());
        return slot != 0 ? slot : sk::blockSize(header());
    }
    bool hasRoomFor(int32_t n) const noexcept;
    // append when the text does not stay in place.
    void appendMoving(const char* source, int32_t n);
    bool canReuseFor(const char* source, int32_t n) const noexcept;
    // Drops this string's reference to its block, freeing it on the last.
    void dropReference() noexcept;
    // Releases the current block and takes `fresh` (count 1) instead.
    void adopt(char* fresh) noexcept;
    void setLength(int32_t n) noexcept {
        header()->length = n;
        data_[n] = '\0';
    }
    void shareEmpty() noexcept;

    char* data_;  // never null; see the layout above
};
static_assert(sizeof(RefString) == sizeof(void*), "a RefString is one pointer");

namespace detail {
// Copies n characters to `to`, which has `room` writable bytes (room > n),
// for the short appends that dominate: without a call (the runtime's
// memcpy costs more than the whole append) and without branching on the
// exact length. A short source is read as 16 bytes when
// they lie in its page (so the load cannot fault; the bytes past n are
// stored into the spare room and cut off by the caller's NUL).
inline void copyAppended(char* to, const char* from, int32_t n, int32_t room) noexcept {
    const auto at = reinterpret_cast<uintptr_t>(from);
    if (n <= 16 && room > 16 && (at & 4095) <= 4096 - 16) {
        __m128i bytes;
        // The bytes past n may lie outside the source object, so the load is
        // one the compiler does not see as an access of it; the clobber keeps
        // every earlier store to the source ahead of it.
        asm volatile("movdqu (%1), %0" : "=x"(bytes) : "r"(from) : "memory");
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
    } else {
        __builtin_memcpy(to, from, static_cast<size_t>(n));
    }
}
}  // namespace detail

inline void RefString::append(const char* source, int32_t n) noexcept {
    // The shared empty block always counts its own reference besides any
    // string's, so a count of 1 is a real block this string owns alone.
    StringBlockHeader* h = header();
    if (h->count == 1 && source != nullptr && n > 0) {
        if (const uint32_t usable = slotBlockSize(h)) {
            const int32_t old = h->length;
            const auto s = reinterpret_cast<uintptr_t>(source);
            const auto text = reinterpret_cast<uintptr_t>(data_);
            // Room for old + n characters and the NUL; a source inside the
            // text (terminator included) must survive the write, so it moves.
            const int32_t room =
                static_cast<int32_t>(usable) - static_cast<int32_t>(sizeof(StringBlockHeader)) - old;
            if (n < room && (s < text || s > text + static_cast<uintptr_t>(old))) {
                detail::copyAppended(data_ + old, source, n, room);
                setLength(old + n);
                return;
            }
        }
    }
    appendMoving(source, n);
}

}  // namespace sk
