// Conversions between UTF-8, UTF-16 and the active ANSI code page.
//
// Text inside the system is UTF-8 in RefString. Wide system calls take
// UTF-16 (little-endian) and older calls the active code page; this header
// gives the code-point encoders and decoders and the whole-string
// conversions between them. A UTF-16 string is carried in a RefString too:
// its bytes are the little-endian code units, its length counts bytes, and
// two NUL bytes follow the text.
//
// The conversions are lenient and never fail: an undecodable byte is
// skipped (1 byte of UTF-8, 2 of UTF-16), a sequence cut off by the end of
// the input ends the conversion, and a code point the target cannot encode
// is dropped. Decoders read only the bytes they are told are available and
// encoders write only into the room they are given, whatever the input.
// The code-page conversions answer their input unchanged when the system
// call fails. No exceptions; any thread.
#pragma once

#include "base/ref_string.h"
#include "base/string_span.h"

#include <cstdint>

namespace sk {

// ---- code points --------------------------------------------------------------
// Each answers the number of bytes produced or consumed; 0 means nothing
// was done. A null pointer or a room/availability below 1 answers 0.

// UTF-8 form of a code point: 1 byte below 0x80, 2 below 0x800, 3 up to
// 0xFFFF (surrogate values included), 4 below 0x200000. Larger values, or
// less room than the form needs: 0, nothing written.
int32_t encodeUtf8(uint8_t* out, uint32_t codePoint, int32_t room) noexcept;

// Decodes one sequence by its lead byte: 0x00-0x7F one byte, 110xxxxx two,
// 1110xxxx three, 11110xxx four, 111110xx five, 1111110x six; the value is
// the lead byte's payload followed by the low 6 bits of each further byte
// (further bytes are not checked, so overlong forms decode too). A lead
// byte 0x80-0xBF, 0xFE or 0xFF answers 0. When fewer bytes are available
// than the form needs, answers the number available and stores nothing.
int32_t decodeUtf8(uint32_t& codePoint, const uint8_t* in, int32_t available) noexcept;

// UTF-16LE form: one unit (2 bytes) up to 0xFFFF, a surrogate pair (4
// bytes) from 0x10000 to 0x10FFFF. Larger values (no UTF-16 form), or less
// room than the form needs: 0, nothing written.
int32_t encodeUtf16(uint8_t* out, uint32_t codePoint, int32_t room) noexcept;

// Decodes one UTF-16LE unit or pair. Fewer than 2 bytes: 0. A unit outside
// 0xD800-0xDBFF is its own value (so a lone low surrogate passes through),
// 2 bytes. A high surrogate with 4 bytes available combines with the next
// unit, which is not checked: (high - 0xD800) * 0x400 + (next - 0xDC00) +
// 0x10000, 4 bytes. A high surrogate with fewer than 4 bytes: 0.
int32_t decodeUtf16(uint32_t& codePoint, const uint8_t* in, int32_t available) noexcept;

// True when no byte of the span has its top bit set.
bool isAscii(StringSpan text) noexcept;

// ---- whole strings ----------------------------------------------------------------

// UTF-16LE units (byteCount bytes; an odd last byte is ignored) to UTF-8.
// Null or byteCount < 1: the empty string.
RefString utf16ToUtf8(const void* units, int32_t byteCount) noexcept;
// UTF-8 bytes to a UTF-16LE RefString (length in bytes, two NULs after).
// Null or count < 1: the empty string.
RefString utf8ToUtf16(const char* bytes, int32_t count) noexcept;
inline RefString utf8ToUtf16(const RefString& text) noexcept { return utf8ToUtf16(text.data(), text.length()); }
// UTF-8 to the active code page (characters it lacks become the system's
// default character); the input unchanged when the system call fails (an
// empty input is answered as itself).
RefString utf8ToAnsi(const RefString& text) noexcept;
// Active code page to UTF-8; the input unchanged when the system call
// fails (an empty input is answered as itself).
RefString ansiToUtf8(const RefString& text) noexcept;

}  // namespace sk
