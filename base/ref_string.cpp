#include "base/ref_string.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace sk {

namespace {

// The shared empty block: count 1 (its own, never released), length 0, NUL.
// Constant-initialised, so it exists before any thread can make a string.
struct EmptyBlock {
    StringBlockHeader header;
    char text[5];
};
// header() finds the count and length by stepping back 8 bytes from data_, so the static text must
// sit at that same offset.
static_assert(offsetof(EmptyBlock, text) == 8, "empty block has the string layout");
// With two empty strings alive the count is 3, and it falls back to 1, not 0, when both are gone.
// While a string points here the count is at least 2, so a test for count 1 also keeps writers out
// of this block.
alignas(4) EmptyBlock g_emptyBlock = {{1, 0}, {0, 0, 0, 0, 0}};

char* emptyData() noexcept { return g_emptyBlock.text; }

// constinit guarantees compile-time initialisation, so a string built by another file's static
// initialiser already finds the tag ready.
constinit SiteTag g_stringTag("RefString");

constexpr int32_t kHeaderBytes = sizeof(StringBlockHeader);
// Spare characters of a growth block, so repeated appends stay in place.
constexpr int32_t kGrowthSpare = 32;
// Longest text a block may hold: leaves room for header, NUL and spare.
constexpr int64_t kMaxLength = INT32_MAX - 64;

// a + b as a string length; a sum no block could hold is exhaustion.
int32_t lengthSum(int64_t a, int64_t b) {
    // The sum is taken in 64 bits, so two large int32 lengths cannot wrap negative and slip past
    // the limit. Below the limit, adding 32 spare characters, the 8-byte header and the NUL still
    // fits in an int32.
    const int64_t sum = a + b;
    if (sum > kMaxLength)
        fatalOutOfMemory(UINT32_MAX);
    return static_cast<int32_t>(sum);
}

// A block with room for `room` characters holding `length` of them
// (uninitialised), count 1, NUL at `length`.
char* allocBlock(int32_t length, int32_t room) {
    // The room is not stored in the header; capacity and hasRoomFor derive it again from the
    // block's usable size. For example, appending 5 characters to 10 asks for 15 + 32 + 8 + 1 = 56
    // bytes.
    const uint32_t bytes = static_cast<uint32_t>(room) + kHeaderBytes + 1;
    auto* header = static_cast<StringBlockHeader*>(allocate(bytes, nullptr, g_stringTag.get(), false));
    header->count = 1;
    header->length = length;
    char* data = reinterpret_cast<char*>(header + 1);
    data[length] = '\0';
    return data;
}

char* exactBlock(int32_t length) { return allocBlock(length, length); }
char* growthBlock(int32_t length) { return allocBlock(length, length + kGrowthSpare); }

// The two ranges must not overlap; shifts within one block use memmove instead. The test on n also
// keeps a null source with length 0 away from memcpy.
void copyChars(char* to, const char* from, int32_t n) {
    if (n > 0)
        std::memcpy(to, from, static_cast<size_t>(n));
}

int32_t measureFormat(const char* format, va_list args) {
    if (format == nullptr)
        return 0;
    va_list copy;
    // Measuring consumes a va_list, so it works on a copy and leaves the caller's args unread for
    // the pass that writes the text.
    va_copy(copy, args);
    // vsnprintf with a null buffer answers the length without the NUL, or a negative value on a
    // format error. Callers treat 0 and negative results alike.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n;
}

// Room for a formatted text of n characters and its terminator: on the
// stack for short texts (the common case costs no allocation), else a block.
class ScratchText {
public:
    // A text of 511 characters plus its NUL just fills the stack array; 512 characters already
    // need a block of 513 bytes.
    explicit ScratchText(int32_t n) : heap_(n < kStackRoom ? nullptr : static_cast<char*>(allocate(
                                                                  static_cast<uint32_t>(n) + 1, nullptr, nullptr, false))) {}
    ~ScratchText() { sk::releaseBlock(heap_); }
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;
    char* text() noexcept { return heap_ != nullptr ? heap_ : stack_; }

private:
    static constexpr int32_t kStackRoom = 512;
    char* heap_;
    char stack_[kStackRoom];
};

// Clamps [from, to) to a text of `length` characters.
void clampRange(int32_t& from, int32_t& to, int32_t length) {
    // A negative `to` stands for the end of the text, but `from` is not limited above. With length
    // 5, (-2, -1) becomes [0, 5), while (7, 9) becomes from 7, to 5, which callers must catch with
    // their from >= to test.
    if (from < 0)
        from = 0;
    if (to < 0 || to > length)
        to = length;
}

}  // namespace

// ---- lifetime ----------------------------------------------------------------

RefString::RefString() noexcept { shareEmpty(); }

RefString::RefString(const char* text, int32_t n) noexcept {
    if (text == nullptr || n < 1) {
        shareEmpty();
        return;
    }
    data_ = exactBlock(n);
    copyChars(data_, text, n);
}

RefString::RefString(const char* text) noexcept
    : RefString(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0) {}

RefString RefString::withLength(int32_t n) noexcept {
    RefString s{Uninitialised{}};
    if (n < 1)
        s.shareEmpty();
    else
        s.data_ = exactBlock(n);
    return s;
}

RefString::RefString(const RefString& other) noexcept : data_(other.data_) {
    ::InterlockedIncrement(reinterpret_cast<volatile LONG*>(&header()->count));
}

// The block changes hands without touching its count. The source is pointed at the empty block so
// that its destructor still has a valid reference to drop.
RefString::RefString(RefString&& other) noexcept : data_(other.data_) { other.shareEmpty(); }

RefString& RefString::operator=(const RefString& other) noexcept {
    // Count the source first, so that self-assignment is safe.
    ::InterlockedIncrement(reinterpret_cast<volatile LONG*>(&other.header()->count));
    dropReference();
    data_ = other.data_;
    return *this;
}

RefString& RefString::operator=(RefString&& other) noexcept {
    // Swapping leaves both counts unchanged and makes self-move harmless. The old text lives on in
    // `other` until that string is destroyed or assigned again.
    std::swap(data_, other.data_);
    return *this;
}

RefString& RefString::operator=(const char* text) noexcept {
    assign(text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
    return *this;
}

RefString::~RefString() { dropReference(); }

// Leaves data_ pointing at a block that may be gone, so a caller other than the destructor must
// set data_ straight afterwards. The interlocked decrement answers 0 to exactly one thread, so the
// block is released once.
void RefString::dropReference() noexcept {
    if (::InterlockedDecrement(reinterpret_cast<volatile LONG*>(&header()->count)) == 0)
        sk::releaseBlock(header());
}

// Does not release what data_ held before: a string that already owns a reference must call
// dropReference first.
void RefString::shareEmpty() noexcept {
    ::InterlockedIncrement(reinterpret_cast<volatile LONG*>(&g_emptyBlock.header.count));
    data_ = emptyData();
}

// `fresh` must be completely filled before this call, because the old text, and any source inside
// it, may be freed here.
void RefString::adopt(char* fresh) noexcept {
    dropReference();
    data_ = fresh;
}

// ---- queries -----------------------------------------------------------------

bool RefString::usesEmptyInstance() const noexcept { return data_ == emptyData(); }

int32_t RefString::capacity() const noexcept {
    if (usesEmptyInstance())
        return 0;
    const uint32_t usable = blockBytes();
    // Eight header bytes and the NUL are taken off: 48 usable bytes hold 39 characters. If the
    // reported size leaves no room for text, the current length is the answer.
    return usable > static_cast<uint32_t>(kHeaderBytes + 1) ? static_cast<int32_t>(usable) - (kHeaderBytes + 1)
                                                            : length();
}

bool RefString::hasRoomFor(int32_t n) const noexcept {
    // A count above 1 means other strings would see the write, so a shared block has no room
    // however large it is.
    if (header()->count != 1 || usesEmptyInstance())
        return false;
    // The strict comparison keeps one byte for the NUL: with 48 usable bytes, 39 characters fit
    // and 40 do not.
    return static_cast<int32_t>(blockBytes()) - kHeaderBytes > n;
}

// n is the length of the whole resulting text, not of the source. A null source has an address
// below the text and counts as outside, which lets replaceRange delete in place.
bool RefString::canReuseFor(const char* source, int32_t n) const noexcept {
    if (!hasRoomFor(n))
        return false;
    // A source anywhere in the text, terminator included, must survive the
    // write: such a source takes the fresh-block path.
    const auto s = reinterpret_cast<uintptr_t>(source);
    // Addresses are compared as integers because ordering pointers into unrelated objects has no
    // guaranteed result in C++.
    const auto begin = reinterpret_cast<uintptr_t>(data_);
    return s < begin || s > begin + static_cast<uintptr_t>(length());
}

// ---- editing -----------------------------------------------------------------

void RefString::assign(const char* source, int32_t n) noexcept {
    if (source == nullptr || n <= 0) {
        clear();
        return;
    }
    if (canReuseFor(source, n)) {
        copyChars(data_, source, n);
        setLength(n);
        return;
    }
    char* fresh = exactBlock(n);
    copyChars(fresh, source, n);
    adopt(fresh);
}

void RefString::assign(char c) noexcept {
    if (!hasRoomFor(1)) {
        dropReference();
        data_ = exactBlock(1);
    }
    data_[0] = c;
    setLength(1);
}

void RefString::appendMoving(const char* source, int32_t n) {
    if (source == nullptr || n <= 0)
        return;
    const int32_t old = length();
    const int32_t total = lengthSum(old, n);
    // The inline append only writes in place when slotBlockSize knows the block. Blocks of other
    // origin arrive here too and may still have room, so the question is asked again.
    if (canReuseFor(source, total)) {
        copyChars(data_ + old, source, n);
        setLength(total);
        return;
    }
    char* fresh = growthBlock(total);
    copyChars(fresh, data_, old);
    // When a string is appended to itself, source still points into the old block, which stays
    // alive until adopt.
    copyChars(fresh + old, source, n);
    adopt(fresh);
}

void RefString::appendChars(char c, int32_t count) noexcept {
    if (count <= 0)
        return;
    const int32_t old = length();
    const int32_t total = lengthSum(old, count);
    if (!hasRoomFor(total)) {
        char* fresh = growthBlock(total);
        copyChars(fresh, data_, old);
        adopt(fresh);
    }
    std::memset(data_ + old, static_cast<unsigned char>(c), static_cast<size_t>(count));
    setLength(total);
}

void RefString::appendInt(int32_t value) noexcept {
    char scratch[64];
    const int n = std::snprintf(scratch, sizeof scratch, "%ld", static_cast<long>(value));
    append(scratch, n);
}

void RefString::insert(int32_t position, const char* source, int32_t n) noexcept {
    if (source == nullptr || n <= 0)
        return;
    const int32_t old = length();
    if (position < 0)
        position = 0;
    if (position > old)
        position = old;
    const int32_t total = lengthSum(old, n);
    if (canReuseFor(source, total)) {
        std::memmove(data_ + position + n, data_ + position, static_cast<size_t>(old - position));
        copyChars(data_ + position, source, n);
        setLength(total);
        return;
    }
    char* fresh = growthBlock(total);
    copyChars(fresh, data_, position);
    copyChars(fresh + position, source, n);
    copyChars(fresh + position + n, data_ + position, old - position);
    adopt(fresh);
}

void RefString::insertChars(int32_t position, char c, int32_t count) noexcept {
    if (count <= 0)
        return;
    const int32_t old = length();
    if (position < 0)
        position = 0;
    if (position > old)
        position = old;
    const int32_t total = lengthSum(old, count);
    if (hasRoomFor(total)) {
        std::memmove(data_ + position + count, data_ + position, static_cast<size_t>(old - position));
    } else {
        char* fresh = growthBlock(total);
        copyChars(fresh, data_, position);
        copyChars(fresh + position + count, data_ + position, old - position);
        adopt(fresh);
    }
    std::memset(data_ + position, static_cast<unsigned char>(c), static_cast<size_t>(count));
    setLength(total);
}

void RefString::erase(int32_t from, int32_t to) noexcept {
    const int32_t old = length();
    clampRange(from, to, old);
    if (from >= to)
        return;
    const int32_t total = old - (to - from);
    if (header()->count == 1) {
        std::memmove(data_ + from, data_ + to, static_cast<size_t>(old - to));
        setLength(total);
        return;
    }
    if (total == 0) {
        dropReference();
        shareEmpty();
        return;
    }
    char* fresh = exactBlock(total);
    copyChars(fresh, data_, from);
    copyChars(fresh + from, data_ + to, old - to);
    adopt(fresh);
}

RefString RefString::cut(int32_t from, int32_t to) noexcept {
    clampRange(from, to, length());
    if (from >= to)
        return RefString();
    RefString piece(data_ + from, to - from);
    erase(from, to);
    return piece;
}

void RefString::replaceRange(int32_t from, int32_t to, const char* source, int32_t n) noexcept {
    const int32_t old = length();
    clampRange(from, to, old);
    if (from >= to)
        return;
    if (source == nullptr || n < 0)
        n = 0;
    const int32_t total = lengthSum(old - (to - from), n);
    if (canReuseFor(source, total)) {
        std::memmove(data_ + from + n, data_ + to, static_cast<size_t>(old - to));
        copyChars(data_ + from, source, n);
        setLength(total);
        return;
    }
    char* fresh = growthBlock(total);
    copyChars(fresh, data_, from);
    copyChars(fresh + from, source, n);
    copyChars(fresh + from + n, data_ + to, old - to);
    adopt(fresh);
}

bool RefString::replaceFirst(const char* pattern, int32_t patternLength, const char* replacement,
                             int32_t replacementLength, int32_t start, bool caseSensitive) noexcept {
    const int32_t at = span().find(pattern, patternLength, start, -1, caseSensitive);
    if (at < 0)
        return false;
    replaceRange(at, at + patternLength, replacement, replacementLength);
    return true;
}

int32_t RefString::replaceAll(const char* pattern, int32_t patternLength, const char* replacement,
                              int32_t replacementLength, int32_t start, bool caseSensitive) noexcept {
    return replaceAll(pattern, patternLength, replacement, replacementLength, start, -1, caseSensitive);
}

int32_t RefString::replaceAll(const char* pattern, int32_t patternLength, const char* replacement,
                              int32_t replacementLength, int32_t start, int32_t end,
                              bool caseSensitive) noexcept {
    if (pattern == nullptr || patternLength <= 0)
        return 0;
    if (replacement == nullptr || replacementLength < 0)
        replacementLength = 0;
    const int32_t old = length();
    if (end < 0 || end > old)
        end = old;
    if (start < 0)
        start = 0;
    // Two passes over the text, never one move of its rest per match: count
    // the matches, then build the result once in a fresh block (so a
    // pattern or replacement taken from this text stays readable).
    const StringSpan text = span();
    int32_t count = 0;
    for (int32_t at = text.find(pattern, patternLength, start, end, caseSensitive); at >= 0;
         at = text.find(pattern, patternLength, at + patternLength, end, caseSensitive))
        ++count;
    if (count == 0)
        return 0;
    const int32_t total =
        lengthSum(old, static_cast<int64_t>(count) * (static_cast<int64_t>(replacementLength) - patternLength));
    char* fresh = growthBlock(total);
    char* to = fresh;
    int32_t from = 0;
    for (int32_t at = text.find(pattern, patternLength, start, end, caseSensitive); at >= 0;
         at = text.find(pattern, patternLength, at + patternLength, end, caseSensitive)) {
        copyChars(to, data_ + from, at - from);
        to += at - from;
        copyChars(to, replacement, replacementLength);
        to += replacementLength;
        from = at + patternLength;
    }
    copyChars(to, data_ + from, old - from);
    adopt(fresh);
    return count;
}

int32_t RefString::replaceChar(char c, char r, int32_t start, int32_t end, bool caseSensitive) noexcept {
    const int32_t n = length();
    if (end < 0 || end > n)
        end = n;
    if (start < 0)
        start = 0;
    int32_t count = 0;
    for (int32_t i = start; i < end; ++i) {
        const bool match = caseSensitive ? data_[i] == c : charsEqualNoCase(data_[i], c);
        if (!match)
            continue;
        if (count == 0)
            makeUnique();
        data_[i] = r;
        ++count;
    }
    return count;
}

void RefString::clear() noexcept {
    if (usesEmptyInstance())
        return;
    if (header()->count == 1) {
        setLength(0);
        return;
    }
    dropReference();
    shareEmpty();
}

void RefString::makeUnique() noexcept {
    if (usesEmptyInstance() || header()->count == 1)
        return;
    const int32_t n = length();
    char* fresh = exactBlock(n);
    copyChars(fresh, data_, n);
    adopt(fresh);
}

void RefString::reserve(int32_t n) noexcept {
    const int32_t old = length();
    if (old >= n)
        return;
    if (n > kMaxLength)
        fatalOutOfMemory(UINT32_MAX);
    char* fresh = allocBlock(old, n);
    copyChars(fresh, data_, old);
    adopt(fresh);
}

void RefString::shrinkToFit() noexcept {
    if (usesEmptyInstance())
        return;
    const int32_t n = length();
    if (n >= capacity())
        return;
    if (n == 0) {
        dropReference();
        shareEmpty();
        return;
    }
    char* fresh = exactBlock(n);
    copyChars(fresh, data_, n);
    adopt(fresh);
}

char* RefString::writeBuffer(int32_t n) noexcept {
    clear();
    if (n < 0)
        return nullptr;
    if (n == 0)
        return data_;
    reserve(n);
    setLength(n);
    return data_;
}

void RefString::syncLength() noexcept {
    const int32_t room = capacity();
    if (room <= 0)
        return;
    if (const void* nul = std::memchr(data_, 0, static_cast<size_t>(room)))
        header()->length = static_cast<int32_t>(static_cast<const char*>(nul) - data_);
}

void RefString::terminate() noexcept {
    if (!usesEmptyInstance())
        data_[length()] = '\0';
}

int32_t RefString::toLowerCase() noexcept {
    makeUnique();
    const int32_t n = length();
    for (int32_t i = 0; i < n; ++i) {
        if (data_[i] >= 'A' && data_[i] <= 'Z')
            data_[i] = static_cast<char>(data_[i] + 0x20);
    }
    return n;
}

int32_t RefString::toUpperCase() noexcept {
    makeUnique();
    const int32_t n = length();
    for (int32_t i = 0; i < n; ++i) {
        if (data_[i] >= 'a' && data_[i] <= 'z')
            data_[i] = static_cast<char>(data_[i] - 0x20);
    }
    return n;
}

int32_t RefString::trimLeading(char c) noexcept {
    const int32_t n = length();
    int32_t run = 0;
    while (run < n && data_[run] == c)
        ++run;
    if (run > 0)
        erase(0, run);
    return run;
}

int32_t RefString::trimTrailing(char c) noexcept {
    const int32_t n = length();
    int32_t run = 0;
    while (run < n && data_[n - 1 - run] == c)
        ++run;
    if (run > 0)
        erase(n - run, n);
    return length();
}

void RefString::format(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    formatV(format, args);
    va_end(args);
}

void RefString::formatV(const char* format, va_list args) noexcept {
    const int32_t n = measureFormat(format, args);
    if (n <= 0) {
        clear();
        return;
    }
    if (!hasRoomFor(n)) {
        // Formatted before the old block goes, so an argument that points
        // into this string still reads valid text.
        char* fresh = exactBlock(n);
        std::vsnprintf(fresh, static_cast<size_t>(n) + 1, format, args);
        adopt(fresh);
        return;
    }
    // In place, an argument that points into this string would be
    // overwritten while it is read: format aside first, then copy in.
    ScratchText scratch(n);
    std::vsnprintf(scratch.text(), static_cast<size_t>(n) + 1, format, args);
    copyChars(data_, scratch.text(), n);
    setLength(n);
}

void RefString::appendFormat(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    appendFormatV(format, args);
    va_end(args);
}

void RefString::appendFormatV(const char* format, va_list args) noexcept {
    const int32_t n = measureFormat(format, args);
    if (n <= 0)
        return;
    const int32_t old = length();
    const int32_t total = lengthSum(old, n);
    if (!hasRoomFor(total)) {
        char* fresh = growthBlock(total);
        copyChars(fresh, data_, old);
        std::vsnprintf(fresh + old, static_cast<size_t>(n) + 1, format, args);
        adopt(fresh);
        return;
    }
    // The output starts on this text's terminator: an argument reading this
    // text would lose its end. Format aside first, as format does.
    ScratchText scratch(n);
    std::vsnprintf(scratch.text(), static_cast<size_t>(n) + 1, format, args);
    copyChars(data_ + old, scratch.text(), n);
    setLength(total);
}

// ---- tokenising --------------------------------------------------------------

bool RefString::nextToken(StringSpan separators, RefString& token, int32_t& position) const noexcept {
    token.clear();
    const int32_t n = length();
    int32_t p = position < 0 ? 0 : position;
    while (p < n && separators.containsChar(data_[p]))
        ++p;
    if (p >= n) {
        position = p;
        return false;
    }
    const int32_t start = p;
    while (p < n && !separators.containsChar(data_[p]))
        ++p;
    token.append(data_ + start, p - start);
    position = p;
    return true;
}

bool RefString::nextQuotedToken(StringSpan separators, RefString& token, int32_t& position) const noexcept {
    token.clear();
    const int32_t n = length();
    int32_t p = position < 0 ? 0 : position;
    while (p < n && separators.containsChar(data_[p]))
        ++p;
    if (p >= n) {
        position = p;
        return false;
    }
    const int32_t start = p;
    bool quoted = false;
    for (; p < n; ++p) {
        if (data_[p] == '"')
            quoted = !quoted;
        else if (!quoted && separators.containsChar(data_[p]))
            break;
    }
    token.append(data_ + start, p - start);
    position = p;
    return true;
}

int32_t RefString::split(char separator, RefStringList& out) const {
    const int32_t n = length();
    int32_t p = 0;
    while (p < n) {
        while (p < n && data_[p] == separator)
            ++p;
        const int32_t start = p;
        while (p < n && data_[p] != separator)
            ++p;
        // Leading, trailing and doubled separators produce no piece: "a,,b" adds "a" and "b" and
        // answers 4, the text's length rather than the number of pieces.
        if (p > start) {
            RefString token;
            // Each piece gets room for at least 256 characters, so the append needs no second
            // block, and the move into the list passes the block on without copying the text.
            token.reserve(p - start > 256 ? p - start : 256);
            token.append(data_ + start, p - start);
            out.push_back(std::move(token));
        }
    }
    return n;
}

}  // namespace sk
