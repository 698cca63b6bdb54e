// Small text utilities: Base64, a text checksum, wildcard matching, number
// display, bounded formatting and a fixed-capacity wide text.
//
// Free functions on NUL-terminated texts and byte buffers. Every function
// that writes into a buffer stays inside it: buffers the caller passes come
// with their size (or are fixed-size arrays), and output that would not fit
// is refused as each function states. Where a buffer is sized for the output
// by contract (the groupThousands buffer, formatSmall's 64 bytes) a result
// that does not fit is a broken contract and ends in stopProcess. Nothing here
// allocates except base64EncodeText, base64DecodeText and nextTokenC, whose
// memory comes from the Allocator. Case-insensitive comparisons use the
// runtime's mapping (tolower of the C locale: A-Z only). Pure functions; any
// thread.
#pragma once

#include "base/ref_string.h"
#include "memory/container_allocator.h"

#include <cstdint>
#include <vector>

namespace sk {

// Bytes with Allocator memory, for the Base64 text forms.
using ByteVector = std::vector<uint8_t, ContainerAllocator<uint8_t>>;

// ---- Base64 (RFC 4648 alphabet: A-Z, a-z, 0-9, "+", "/"; "=" padding) -----

// Encodes n bytes: each group of 3 gives 4 characters; a final group of 1 or
// 2 bytes is zero-filled, gives 2 or 3 characters and is padded with "=" to 4.
// Answers the number of characters written; a NUL follows them when room
// is left. Answers 0 (with the groups that fitted written) when room is too
// small for the next group, for n <= 0, or for a null argument.
[[nodiscard]] int32_t base64Encode(const void* bytes, int32_t n, char* output, int32_t room) noexcept;
// Characters base64Encode writes for n bytes (terminator not counted).
constexpr int32_t base64EncodedLength(int32_t n) noexcept { return n <= 0 ? 0 : (n + 2) / 3 * 4; }

// Decodes n characters: groups of 4 alphabet characters give 3 bytes; the
// first "=" ends the data and every character after it must be "=" too; a
// final group of 2 or 3 characters gives 1 or 2 bytes (padding is optional).
// Answers the number of bytes written, or 0 when a character outside the
// alphabet occurs, when something other than "=" follows a "=", when the
// final group has a single character, when room is too small, for n <= 0
// or for a null argument.
[[nodiscard]] int32_t base64Decode(const char* text, int32_t n, void* output, int32_t room) noexcept;

// The Base64 characters of the text's bytes (no terminator in the vector).
ByteVector base64EncodeText(const RefString& text);
// The bytes of a Base64 text. Empty for an empty text and for a text that
// base64Decode refuses (malformed input is not a broken contract).
ByteVector base64DecodeText(const RefString& text);

// ---- checksums and matching -------------------------------------------------

// Adler-32 of a NUL-terminated text, in the form this system has always
// stored: a = 1, b = 0; for each byte (unsigned) a += byte, b += a in 32-bit
// arithmetic without intermediate reduction; result (a mod 65521) +
// ((b mod 65521) << 16). Equals the standard Adler-32 while b does not wrap
// (texts up to about 5800 bytes). Null: 1.
uint32_t textChecksum(const char* text) noexcept;

// "*" matches any run (including none), "?" any one character, other
// characters match ignoring case; the whole text must be consumed. A null
// text or pattern counts as empty.
bool wildcardMatch(const char* text, const char* pattern) noexcept;

// First occurrence of part in text, compared byte by byte; the text itself
// when part is null or empty or the text is null; null when there is none.
const char* findText(const char* text, const char* part) noexcept;
inline char* findText(char* text, const char* part) noexcept {
    return const_cast<char*>(findText(static_cast<const char*>(text), part));
}

// Whether the NUL-terminated set holds c (never for NUL or a null set).
bool containsCharC(const char* set, char c) noexcept;

// Skips characters of `separators`, takes the following characters not in it
// and leaves `cursor` just after them. At the end of the text the token is
// empty and the cursor stays on the terminator. A null cursor gives an empty
// token; null separators take the whole rest.
RefString nextTokenC(const char*& cursor, const char* separators);

// ---- number display -----------------------------------------------------------

// Room groupThousands needs for any int32: "-2,147,483,648" and a NUL.
constexpr int32_t kGroupThousandsRoom = 15;

// The decimal text of value with "," before every group of three digits
// counted from the right (the minus sign is not a digit), written with its
// NUL into buffer of size bytes. A text that does not fit is a broken
// contract (stopProcess); nothing is written then. The array form asks for
// kGroupThousandsRoom bytes at compile time, so it can never stop.
void groupThousands(int32_t value, char* buffer, int32_t size);
template <int32_t N>
void groupThousands(int32_t value, char (&buffer)[N]) {
    static_assert(N >= kGroupThousandsRoom, "groupThousands needs 15 bytes");
    groupThousands(value, buffer, N);
}

// A 64-byte text returned by value.
struct SmallText {
    char text[64];
    const char* c_str() const noexcept { return text; }
};
static_assert(sizeof(SmallText) == 64, "a small text is 64 bytes");

// value with the fixed pattern "%f" (six decimals). With trimZeros, trailing
// "0" characters go while the text is longer than 3 characters and the
// character before the zero is not "." (2.0 stays 2.0; 1.50 gives 1.5).
// A value whose fixed text would not fit 63 characters (|value| of about
// 1e56 and more) is written with "%e" instead and never trimmed, so the text
// always reads back as the value.
SmallText floatText(double value, bool trimZeros);

// printf-style into a 64-byte buffer, truncated to it; answers the length.
// A result longer than 62 characters is a broken contract (stopProcess).
int32_t formatSmall(char (&buffer)[64], const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));

// Lengths of NUL-terminated texts; 0 for null.
int32_t textLength(const char* text) noexcept;
int32_t wideLength(const wchar_t* text) noexcept;

// value rounded up to a multiple of alignment, a power of two; an alignment
// of 0 leaves value as it is.
constexpr uint32_t roundUpPow2(uint32_t value, uint32_t alignment) noexcept {
    return alignment == 0 ? value : (value + alignment - 1) & ~(alignment - 1);
}

// ---- fixed-capacity wide text -------------------------------------------------

// Room for 259 UTF-16 units and a terminator, the size of a Windows path.
// Every copy stops at 259 units. A narrow text is widened byte for byte, the
// byte value becoming the unit (0xE9 gives U+00E9). Asking for room beyond
// 259 characters is a broken contract (stopProcess).
class FixedWideText {
public:
    static constexpr int32_t kCapacity = 260;
    static constexpr int32_t kMaxLength = kCapacity - 1;

    FixedWideText() noexcept { text_[0] = 0; }
    explicit FixedWideText(const wchar_t* text) noexcept { assign(text, kMaxLength); }
    explicit FixedWideText(const char* text) noexcept { assign(text, kMaxLength); }
    explicit FixedWideText(wchar_t c) noexcept;
    // At most count units of text, stopping early at a NUL.
    FixedWideText(const wchar_t* text, int32_t count) noexcept { assign(text, count); }

    const wchar_t* c_str() const noexcept { return text_; }
    wchar_t* data() noexcept { return text_; }
    int32_t length() const noexcept;
    static constexpr int32_t capacity() noexcept { return kCapacity; }

    // Copies at most count units (a null text empties).
    void assign(const wchar_t* text, int32_t count = kMaxLength) noexcept;
    void assign(const char* text, int32_t count = kMaxLength) noexcept;
    // Checks that n characters fit (n > 259: stopProcess); answers data() for
    // the caller to fill, who keeps the text terminated within n + 1 units.
    wchar_t* reserve(int32_t n) noexcept;

private:
    wchar_t text_[kCapacity];  // always terminated
};
static_assert(sizeof(FixedWideText) == 520, "260 UTF-16 units");

}  // namespace sk
