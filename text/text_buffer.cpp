/*
 * Implements a growable NUL-terminated text for char and wchar_t on one pointer, text_. It leads
 * either into an owned block, whose leading int32 holds the capacity in units including the
 * terminator, or to a shared constant empty text of capacity 0. The length is not stored but
 * counted to the first NUL when asked for. Growing operations compute the new length, call reserve
 * and then write, while formatV and replaceText fill a fresh block and pass it to adopt. Code that
 * writes in place must first know that the block is owned, because the shared text is read-only.
 */
#include "text/text_buffer.h"

#include "base/two_way_search.h"
#include "memory/allocator.h"
#include "memory/stop_hook.h"

#include <windows.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

namespace sk {

namespace {

// The shared empty text of each width: capacity 0 and a NUL. Const, so it
// lands in read-only memory and a stray write faults at once.
template <typename CharT>
struct EmptyText {
    // Capacity 0 does two jobs: reserve(0) still allocates, since 0 < 1, and pointsInto spans an
    // empty range, so no address counts as inside the shared text.
    int32_t capacity;
    CharT text[2];
};
constexpr EmptyText<char> kEmptyNarrow = {0, {0, 0}};
constexpr EmptyText<wchar_t> kEmptyWide = {0, {0, 0}};
static_assert(offsetof(EmptyText<char>, text) == 4 && offsetof(EmptyText<wchar_t>, text) == 4,
              "the capacity word sits just before the characters");

// The const_cast only lets text_ have one type for both cases. Nothing may be written through this
// pointer; usesSharedEmpty tells the cases apart.
template <typename CharT>
CharT* emptyText() noexcept {
    if constexpr (std::is_same_v<CharT, char>)
        return const_cast<char*>(kEmptyNarrow.text);
    else
        return const_cast<wchar_t*>(kEmptyWide.text);
}

constinit SiteTag g_textTag("TextBuffer");

constexpr int32_t kWordBytes = sizeof(int32_t);

// Longest text a block may hold, leaving room for the word and terminator.
template <typename CharT>
constexpr int64_t maxLength() {
    // For char this is 2147483583 and for wchar_t 1073741791. Either way the word, the text and
    // the terminator come to 2147483588 bytes, which still fits an int32.
    return (INT32_MAX - 64) / static_cast<int64_t>(sizeof(CharT));
}

// a + b as a text length; a sum no block could hold is exhaustion.
template <typename CharT>
int32_t lengthSum(int64_t a, int64_t b) {
    // The sum is formed in 64 bits, so two large int32 lengths cannot wrap before the limit is
    // checked.
    const int64_t sum = a + b;
    if (sum > maxLength<CharT>())
        fatalOutOfMemory(UINT32_MAX);
    return static_cast<int32_t>(sum);
}

// A zero-filled block for n characters plus the terminator.
template <typename CharT>
CharT* allocText(int32_t n) {
    // Checked before n + 1 and the byte count are computed, so neither can overflow.
    if (n > maxLength<CharT>())
        fatalOutOfMemory(UINT32_MAX);
    const int32_t units = n + 1;
    const uint32_t bytes = kWordBytes + static_cast<uint32_t>(units) * sizeof(CharT);
    // The stored capacity counts the terminator. Because the block is zero-filled, a caller that
    // writes exactly n characters, as replaceText and the fill constructor do, needs no terminator
    // of its own.
    auto* word = static_cast<int32_t*>(allocate(bytes, nullptr, g_textTag.get(), true));
    *word = units;
    return reinterpret_cast<CharT*>(word + 1);
}

// The block starts at the capacity word, one int32 before the characters, so that is the address
// to release. The shared empty text was never allocated and must be left out.
template <typename CharT>
void freeText(CharT* text) noexcept {
    if (text != emptyText<CharT>())
        releaseBlock(reinterpret_cast<int32_t*>(text) - 1);
}

// Null counts as length 0, which is how most operations below come to treat a null argument as
// empty text.
template <typename CharT>
int32_t textLen(const CharT* text) noexcept {
    if (text == nullptr)
        return 0;
    if constexpr (std::is_same_v<CharT, char>)
        return static_cast<int32_t>(std::strlen(text));
    else
        return static_cast<int32_t>(std::wcslen(text));
}

// Characters before the first NUL among the first `limit`.
template <typename CharT>
int32_t boundedLen(const CharT* text, int32_t limit) noexcept {
    // The limit is tested before the character is read, so a source without a terminator is fine
    // as long as it holds limit characters.
    int32_t n = 0;
    while (n < limit && text[n] != 0)
        ++n;
    return n;
}

// One unit in gives one unit out, so a text of n units needs room for exactly n units in the other
// width.
template <typename To, typename From>
constexpr To convertUnit(From c) noexcept {
    if constexpr (std::is_same_v<To, From>)
        return c;
    else if constexpr (std::is_same_v<To, char>)
        return narrowUnit(c);
    else
        return widenChar(c);
}

template <typename CharT>
int compareText(const CharT* a, const CharT* b, bool noCase) noexcept {
    if constexpr (std::is_same_v<CharT, char>)
        return noCase ? ::_stricmp(a, b) : std::strcmp(a, b);
    else
        return noCase ? ::_wcsicmp(a, b) : std::wcscmp(a, b);
}

// A count of 0 compares equal without touching either pointer, which lets a null part pass through
// startsWith and endsWith. It also keeps a negative count from turning into a huge size_t.
template <typename CharT>
int compareCount(const CharT* a, const CharT* b, int32_t n, bool noCase) noexcept {
    if (n <= 0)
        return 0;
    if constexpr (std::is_same_v<CharT, char>)
        return noCase ? ::_strnicmp(a, b, static_cast<size_t>(n))
                      : std::strncmp(a, b, static_cast<size_t>(n));
    else
        return noCase ? ::_wcsnicmp(a, b, static_cast<size_t>(n))
                      : std::wcsncmp(a, b, static_cast<size_t>(n));
}

// The C comparison functions need a real string, so null becomes the empty text here; a buffer
// therefore equals null when it is empty.
template <typename CharT>
const CharT* orEmpty(const CharT* text) noexcept {
    return text != nullptr ? text : emptyText<CharT>();
}

// The formatted length of format/args, or -1 for a format error.
int measure(const char* format, va_list args) {
    // Reading arguments uses a va_list up. The copy leaves args fresh for formatV, which has to
    // walk the same arguments again to write them.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n;
}
int measure(const wchar_t* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = ::_vscwprintf(format, copy);
    va_end(copy);
    return n;
}
// Both families of one width come from the same runtime, so the measured
// and the written length agree.
int write(char* out, int32_t room, const char* format, va_list args) {
    return std::vsnprintf(out, static_cast<size_t>(room), format, args);
}
int write(wchar_t* out, int32_t room, const wchar_t* format, va_list args) {
    return ::_vsnwprintf(out, static_cast<size_t>(room), format, args);
}

}  // namespace

// ---- lifetime ----------------------------------------------------------------

template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer() noexcept : text_(emptyText<CharT>()) {}

// Delegating to the default constructor first gives text_ the valid shared text that assign then
// looks at. The other copying constructors rely on the same order.
template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer(const BasicTextBuffer& other) : BasicTextBuffer() {
    assign(other.text_);
}

template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer(BasicTextBuffer&& other) noexcept : text_(other.text_) {
    // The source goes back to the shared empty text, so it stays usable and its destructor
    // releases nothing.
    other.text_ = emptyText<CharT>();
}

template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer(const CharT* text) : BasicTextBuffer() {
    assign(text);
}

template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer(const OtherChar* text) : BasicTextBuffer() {
    assign(text);
}

template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer(int32_t count, CharT fill) : BasicTextBuffer() {
    if (count <= 0)
        return;
    // reset leaves a zero-filled block of count + 1 units, so the loop writes only the characters
    // and the last unit stays NUL.
    reset(count);
    for (int32_t i = 0; i < count; ++i)
        text_[i] = fill;
}

template <typename CharT>
BasicTextBuffer<CharT>::BasicTextBuffer(const CharT* text, int32_t count) : BasicTextBuffer() {
    appendCount(text, count);
}

template <typename CharT>
BasicTextBuffer<CharT>& BasicTextBuffer<CharT>::operator=(const BasicTextBuffer& other) {
    assign(other.text_);
    return *this;
}

template <typename CharT>
BasicTextBuffer<CharT>& BasicTextBuffer<CharT>::operator=(BasicTextBuffer&& other) noexcept {
    // Swapping hands our old block to other, which releases it when it is next replaced or
    // destroyed. Moving a buffer onto itself changes nothing.
    std::swap(text_, other.text_);
    return *this;
}

template <typename CharT>
BasicTextBuffer<CharT>::~BasicTextBuffer() {
    freeText(text_);
}

// ---- queries -------------------------------------------------------------------

template <typename CharT>
int32_t BasicTextBuffer<CharT>::length() const noexcept {
    return textLen(text_);
}

template <typename CharT>
bool BasicTextBuffer<CharT>::usesSharedEmpty() const noexcept {
    return text_ == emptyText<CharT>();
}

// Covers the whole capacity, not just the current text, and compares as integers because ordering
// pointers from unrelated blocks is unspecified.
template <typename CharT>
bool BasicTextBuffer<CharT>::pointsInto(const void* p) const noexcept {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(text_);
    const auto end = begin + static_cast<uintptr_t>(capacityWord()) * sizeof(CharT);
    return at >= begin && at < end;
}

template <typename CharT>
int32_t BasicTextBuffer<CharT>::findChar(CharT c, int32_t from) const noexcept {
    // The terminator is not part of the text, so a search for NUL finds nothing.
    if (c == 0)
        return -1;
    if (from < 0)
        from = 0;
    const int32_t n = length();
    for (int32_t i = from; i < n; ++i) {
        if (text_[i] == c)
            return i;
    }
    return -1;
}

template <typename CharT>
int32_t BasicTextBuffer<CharT>::findLastChar(CharT c) const noexcept {
    if (c == 0)
        return -1;
    for (int32_t i = length() - 1; i >= 0; --i) {
        if (text_[i] == c)
            return i;
    }
    return -1;
}

template <typename CharT>
int32_t BasicTextBuffer<CharT>::findText(const CharT* part, int32_t from) const noexcept {
    if (from < 0)
        from = 0;
    // A start equal to the length is let through and searches an empty rest; only a start beyond
    // it fails at once. The search reports an offset from text_ + from, so from is added back to
    // give a position in the whole text.
    const int32_t n = length();
    if (from > n)
        return -1;
    const int32_t m = textLen(part);
    const ptrdiff_t at = twoWayFind(text_ + from, n - from, part, m, sameKey<CharT>);
    return at < 0 ? -1 : from + static_cast<int32_t>(at);
}

template <typename CharT>
bool BasicTextBuffer<CharT>::equals(const CharT* text) const noexcept {
    return compareText(text_, orEmpty(text), false) == 0;
}

template <typename CharT>
bool BasicTextBuffer<CharT>::equalsNoCase(const CharT* text) const noexcept {
    return compareText(text_, orEmpty(text), true) == 0;
}

template <typename CharT>
bool BasicTextBuffer<CharT>::startsWith(const CharT* part) const noexcept {
    const int32_t m = textLen(part);
    return m <= length() && compareCount(text_, part, m, false) == 0;
}

template <typename CharT>
bool BasicTextBuffer<CharT>::startsWithNoCase(const CharT* part) const noexcept {
    const int32_t m = textLen(part);
    return m <= length() && compareCount(text_, part, m, true) == 0;
}

template <typename CharT>
bool BasicTextBuffer<CharT>::endsWith(const CharT* part) const noexcept {
    const int32_t m = textLen(part);
    const int32_t n = length();
    // The length test has to come first: with a longer part, text_ + n - m would lie before the
    // text. An empty or null part matches every text.
    return m <= n && compareCount(text_ + n - m, part, m, false) == 0;
}

template <typename CharT>
bool BasicTextBuffer<CharT>::endsWithNoCase(const CharT* part) const noexcept {
    const int32_t m = textLen(part);
    const int32_t n = length();
    return m <= n && compareCount(text_ + n - m, part, m, true) == 0;
}

// Reading stops at the first character that cannot belong to the number, so "42px" gives 42, and a
// text without leading digits gives 0.
template <typename CharT>
int32_t BasicTextBuffer<CharT>::toInt() const noexcept {
    // long is 32 bits on Windows, so strtol saturates at the int32 limits.
    if constexpr (std::is_same_v<CharT, char>)
        return static_cast<int32_t>(std::strtol(text_, nullptr, 10));
    else
        return static_cast<int32_t>(std::wcstol(text_, nullptr, 10));
}

// Parsed as a double and then narrowed. The decimal point follows the C runtime's locale.
template <typename CharT>
float BasicTextBuffer<CharT>::toFloat() const noexcept {
    if constexpr (std::is_same_v<CharT, char>)
        return static_cast<float>(std::strtod(text_, nullptr));
    else
        return static_cast<float>(std::wcstod(text_, nullptr));
}

template <typename CharT>
BasicTextBuffer<CharT> BasicTextBuffer<CharT>::mid(int32_t from, int32_t count) const {
    if (from < 0)
        from = 0;
    const int32_t n = length();
    if (from >= n || count == 0)
        return BasicTextBuffer();
    // A negative count means everything up to the end: on "hello", mid(2, -1) gives "llo".
    // Comparing with n - from avoids the sum from + count, which could overflow.
    if (count < 0 || count > n - from)
        count = n - from;
    return BasicTextBuffer(text_ + from, count);
}

template <typename CharT>
BasicTextBuffer<CharT> BasicTextBuffer<CharT>::left(int32_t count) const {
    if (count <= 0)
        return BasicTextBuffer();
    // A count beyond the end needs no clamping, because appendCount stops at the terminator. right
    // has to clamp, since it computes its start from the count.
    return BasicTextBuffer(text_, count);
}

template <typename CharT>
BasicTextBuffer<CharT> BasicTextBuffer<CharT>::right(int32_t count) const {
    if (count <= 0)
        return BasicTextBuffer();
    const int32_t n = length();
    if (count > n)
        count = n;
    return BasicTextBuffer(text_ + n - count, count);
}

// ---- block rules ---------------------------------------------------------------

template <typename CharT>
void BasicTextBuffer<CharT>::reserve(int32_t n) {
    if (n < 0)
        return;
    if (capacityWord() < n + 1) {
        CharT* fresh = allocText<CharT>(n);
        const int32_t keep = boundedLen(text_, n);
        std::memcpy(fresh, text_, static_cast<size_t>(keep) * sizeof(CharT));
        adopt(fresh);
    }
    // Also cuts a longer text down to n characters. When growing, the old terminator stays where
    // it was, so the length is unchanged until the caller writes more.
    text_[n] = 0;
}

// Discards the text and takes a new zero-filled block, also for 0 or a negative n, so text_ is
// writable afterwards.
template <typename CharT>
void BasicTextBuffer<CharT>::reset(int32_t n) {
    // Released first: the old text is not needed and the peak stays lower.
    releaseText();
    text_ = allocText<CharT>(n < 0 ? 0 : n);
}

// Takes ownership of fresh and frees the old block at once. Anything still needed from the old
// text, including arguments that point into it, must have been copied by then.
template <typename CharT>
void BasicTextBuffer<CharT>::adopt(CharT* fresh) noexcept {
    freeText(text_);
    text_ = fresh;
}

template <typename CharT>
void BasicTextBuffer<CharT>::releaseText() noexcept {
    adopt(emptyText<CharT>());
}

template <typename CharT>
template <typename SourceChar>
int32_t BasicTextBuffer<CharT>::copyIn(int32_t at, const SourceChar* source, int32_t count) noexcept {
    // One unit is kept back for the terminator. With the shared empty text this is 0 - 1 - 0 = -1,
    // so a caller that forgot to reserve stops here before it writes to read-only memory.
    const int32_t room = capacityWord() - 1 - at;
    if (room < 0)
        stopProcess();  // the caller reserved first: the invariant is broken
    int32_t i = 0;
    // Ends at count, at the room left or at a NUL in the source, whichever comes first, and
    // returns the number of units written.
    for (; i < count && i < room && source[i] != 0; ++i)
        text_[at + i] = convertUnit<CharT>(source[i]);
    text_[at + i] = 0;
    return i;
}

// ---- operations ----------------------------------------------------------------

template <typename CharT>
void BasicTextBuffer<CharT>::assign(const CharT* text) {
    // Self-assignment ends here, which also covers operator= on the same object.
    if (text == text_)
        return;
    const int32_t n = textLen(text);
    if (n == 0) {
        // An owned block is kept and only its text is cut, so refilling it need not allocate. The
        // shared text is already empty and cannot be written.
        if (!usesSharedEmpty())
            text_[0] = 0;
        return;
    }
    // Must come before reserve, which writes a terminator at n and could overwrite a source lying
    // in this block. For "abcdef" and a pointer to its "def", n is 3: the three characters move to
    // the front and the terminator goes to index 3.
    if (pointsInto(text)) {
        // A tail of our own text: it already fits, so move it down in place.
        std::memmove(text_, text, static_cast<size_t>(n) * sizeof(CharT));
        text_[n] = 0;
        return;
    }
    reserve(n);
    copyIn(0, text, n);
}

template <typename CharT>
void BasicTextBuffer<CharT>::assign(const OtherChar* text) {
    const int32_t n = textLen(text);
    if (n == 0) {
        if (!usesSharedEmpty())
            text_[0] = 0;
        return;
    }
    reserve(n);
    copyIn(0, text, n);
}

template <typename CharT>
void BasicTextBuffer<CharT>::assign(CharT c) {
    // A NUL character makes an empty string here, so assigning it clears the text.
    const CharT text[2] = {c, 0};
    assign(text);
}

template <typename CharT>
void BasicTextBuffer<CharT>::appendChar(CharT c) {
    // Adding a NUL would leave the length as it is, so nothing is done.
    if (c == 0)
        return;
    // The length is taken before reserve, and the new character goes where the old terminator
    // stood.
    const int32_t n = length();
    reserve(lengthSum<CharT>(n, 1));
    text_[n] = c;
    text_[n + 1] = 0;
}

template <typename CharT>
void BasicTextBuffer<CharT>::appendChar(OtherChar c) {
    // A character that converts to 0 is dropped by the check in the other overload.
    appendChar(convertUnit<CharT>(c));
}

template <typename CharT>
void BasicTextBuffer<CharT>::appendText(const CharT* text) {
    appendCount(text, textLen(text));
}

template <typename CharT>
void BasicTextBuffer<CharT>::appendText(const OtherChar* text) {
    const int32_t count = textLen(text);
    if (count == 0)
        return;
    const int32_t n = length();
    reserve(lengthSum<CharT>(n, count));
    copyIn(n, text, count);
}

template <typename CharT>
void BasicTextBuffer<CharT>::appendCount(const CharT* text, int32_t count) {
    if (text == nullptr || count <= 0)
        return;
    // count is an upper limit. Cutting it at the first NUL keeps the reserved size equal to what
    // copyIn will write.
    count = boundedLen(text, count);
    if (count == 0)
        return;
    if (pointsInto(text)) {
        // Growing would release the block the source lives in.
        const BasicTextBuffer copy(text, count);
        // The copy has its own block, so the second call takes the direct path and the recursion
        // is one level deep. Building the copy does not recurse either, because a new buffer
        // starts on the shared text, which contains no address.
        appendCount(copy.text_, count);
        return;
    }
    const int32_t n = length();
    reserve(lengthSum<CharT>(n, count));
    copyIn(n, text, count);
}

template <typename CharT>
void BasicTextBuffer<CharT>::format(const CharT* format, ...) {
    va_list args;
    va_start(args, format);
    formatV(format, args);
    va_end(args);
}

template <typename CharT>
void BasicTextBuffer<CharT>::formatV(const CharT* format, va_list args) {
    // A null format, a format error and an empty result all leave an empty text. The cast in that
    // branch picks between the assign overloads for the two character widths.
    const int n = format != nullptr ? measure(format, args) : -1;
    if (n <= 0) {
        assign(static_cast<const CharT*>(nullptr));
        return;
    }
    // The old text stays alive until adopt, so the arguments may point into this buffer, as when a
    // text is formatted into itself with something added.
    CharT* fresh = allocText<CharT>(n);
    va_list copy;
    va_copy(copy, args);
    const int written = write(fresh, n + 1, format, copy);
    va_end(copy);
    if (written != n)
        stopProcess();  // measuring and writing disagree: the runtime is broken
    adopt(fresh);
}

template <typename CharT>
void BasicTextBuffer<CharT>::formatGrouped(int64_t value, CharT separator) {
    // 19 digits, 6 separators, a sign and the terminator.
    CharT digits[32];
    // Digits are written from the end of the array towards the front, so no reversal is needed and
    // at marks the first character in use.
    int32_t at = 31;
    digits[at] = 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude no int64
    // can hold.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int32_t inGroup = 0;
    do {
        // The separator is written only when another digit follows, so 123 gets none. For -1234567
        // and a comma the steps are 765, comma, 432, comma, 1 and the sign, which read forwards
        // give "-1,234,567". The do loop makes 0 come out as "0".
        if (inGroup == 3) {
            digits[--at] = separator;
            inGroup = 0;
        }
        digits[--at] = static_cast<CharT>('0' + magnitude % 10);
        magnitude /= 10;
        ++inGroup;
    } while (magnitude != 0);
    if (value < 0)
        digits[--at] = '-';
    assign(digits + at);
}

template <typename CharT>
void BasicTextBuffer<CharT>::trimTrailing() noexcept {
    int32_t n = length();
    // Removes characters 1 to 32, that is, control characters and the space. A char above 0x7F
    // becomes a value over 32 in the cast, whether char is signed or not, so it stays.
    while (n > 0 && static_cast<uint32_t>(text_[n - 1]) >= 1 && static_cast<uint32_t>(text_[n - 1]) <= 32)
        --n;
    // The test avoids a pointless write, which on the shared empty text would fault.
    if (text_[n] != 0)
        text_[n] = 0;
}

template <typename CharT>
void BasicTextBuffer<CharT>::trimLeading() noexcept {
    const int32_t n = length();
    int32_t skip = 0;
    while (skip < n && static_cast<uint32_t>(text_[skip]) <= 32)
        ++skip;
    // The extra unit moves the terminator along. With "  ab", n is 4 and skip is 2, so three units
    // move; a text of blanks moves only its terminator and ends up empty.
    if (skip > 0)
        std::memmove(text_, text_ + skip, static_cast<size_t>(n - skip + 1) * sizeof(CharT));
}

template <typename CharT>
void BasicTextBuffer<CharT>::erase(int32_t from, int32_t count) noexcept {
    const int32_t n = length();
    if (from < 0 || from >= n || count <= 0)
        return;
    if (count > n - from)
        count = n - from;
    // Closes the gap by moving the tail together with its terminator: erasing 2 characters at 1 in
    // "hello" moves 3 units, "lo" and the NUL, to index 1 and leaves "hlo".
    std::memmove(text_ + from, text_ + from + count,
                 static_cast<size_t>(n - from - count + 1) * sizeof(CharT));
}

template <typename CharT>
int32_t BasicTextBuffer<CharT>::replaceChar(CharT before, CharT after) noexcept {
    if (before == 0)
        return 0;
    const int32_t n = length();
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (text_[i] == before) {
            text_[i] = after;
            ++count;
        }
    }
    return count;
}

// Two passes, one to count the matches and one to build the result. Both go from left to right and
// step over a whole match, so matches never overlap and inserted text is not searched again.
template <typename CharT>
int32_t BasicTextBuffer<CharT>::replaceText(const CharT* before, const CharT* after) {
    const int32_t m = textLen(before);
    if (m == 0)
        return 0;
    const int32_t n = length();
    int32_t count = 0;
    for (int32_t i = 0; i + m <= n;) {
        if (compareCount(text_ + i, before, m, false) == 0) {
            ++count;
            i += m;
        } else {
            ++i;
        }
    }
    if (count == 0)
        return 0;
    // Built into a fresh block while the old one stays intact, so before and
    // after may point into this buffer.
    const int32_t r = textLen(after);
    // The 64-bit product keeps many long replacements from overflowing before lengthSum checks
    // them. Replacing "aa" with "b" in "aaa" finds one match, giving 3 + 1 * (1 - 2) = 2
    // characters, "ba".
    const int32_t total = lengthSum<CharT>(n, static_cast<int64_t>(count) * (r - m));
    CharT* fresh = allocText<CharT>(total);
    int32_t out = 0;
    for (int32_t i = 0; i < n;) {
        // Has to repeat the test of the counting pass exactly, because the block was sized from
        // that count.
        if (i + m <= n && compareCount(text_ + i, before, m, false) == 0) {
            std::memcpy(fresh + out, after, static_cast<size_t>(r) * sizeof(CharT));
            out += r;
            i += m;
        } else {
            fresh[out++] = text_[i++];
        }
    }
    adopt(fresh);
    return count;
}

template <typename CharT>
void BasicTextBuffer<CharT>::insertText(int32_t position, const CharT* text) {
    const int32_t n = length();
    // A position outside the text, negative ones included, appends instead.
    if (position < 0 || position >= n) {
        appendText(text);
        return;
    }
    const int32_t m = textLen(text);
    if (m == 0)
        return;
    // The source could be released by reserve or shifted by the move below, so a part of our own
    // text is copied first.
    if (pointsInto(text)) {
        const BasicTextBuffer copy(text, m);
        insertText(position, copy.text_);
        return;
    }
    reserve(lengthSum<CharT>(n, m));
    // The tail moves before the gap is filled. Putting "bc" at 1 into "ad" moves d from 1 to 3,
    // writes bc at 1 and 2, and ends the text at index 4. The tail is moved without its
    // terminator, so that is written separately.
    std::memmove(text_ + position + m, text_ + position, static_cast<size_t>(n - position) * sizeof(CharT));
    std::memcpy(text_ + position, text, static_cast<size_t>(m) * sizeof(CharT));
    text_[n + m] = 0;
}

// The narrow branch works byte by byte; the cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF. Both branches do nothing for an empty text, so the
// shared one is not written.
template <typename CharT>
void BasicTextBuffer<CharT>::upperCase() noexcept {
    const int32_t n = length();
    if constexpr (std::is_same_v<CharT, char>) {
        for (int32_t i = 0; i < n; ++i)
            text_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[i])));
    } else if (n > 0) {
        ::CharUpperBuffW(text_, static_cast<DWORD>(n));
    }
}

template <typename CharT>
void BasicTextBuffer<CharT>::lowerCase() noexcept {
    const int32_t n = length();
    if constexpr (std::is_same_v<CharT, char>) {
        for (int32_t i = 0; i < n; ++i)
            text_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[i])));
    } else if (n > 0) {
        ::CharLowerBuffW(text_, static_cast<DWORD>(n));
    }
}

// The member definitions live in this source file, so both widths are instantiated here for other
// files to link against.
template class BasicTextBuffer<char>;
template class BasicTextBuffer<wchar_t>;

}  // namespace sk
