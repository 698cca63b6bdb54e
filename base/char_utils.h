// Utilities on zero-terminated 8-bit texts that sit beside RefString.
//
// Provides bounded formatting, a case-insensitive wildcard comparison with a
// digit wildcard, strict number parsing that reports an empty or malformed
// number through errno, cursor copies for packed string lists (texts stored
// one after another, each with its terminator), whitespace functions, an
// in-place range replacement and the system's text for an error number.
//
// Nothing here allocates or throws. Every function that writes into a
// caller's buffer stays inside the size it is given; the cursor copies
// trust the caller to have sized the destination (see each one). A null
// text is read as the empty text unless a function says otherwise. All
// functions are safe on any thread; parseLong/parseULong touch only the
// calling thread's errno.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace sk {

// ---- formatting ----------------------------------------------------------------

// printf-style formatting into buffer[0 .. size-1], always terminated when
// size > 0. Answers the length written, or -1 when the text was cut (or the
// format failed). A null buffer or a size below 1 writes nothing and
// answers -1. Same format dialect as RefString::format.
int32_t formatText(char* buffer, int32_t size, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));
int32_t formatTextV(char* buffer, int32_t size, const char* format, va_list args);

// ---- wildcard comparison ---------------------------------------------------------

// Compares a whole text with a whole pattern, folding 'A'..'Z' to lower
// case on both sides. In the pattern '*' matches any run of characters (also
// empty), '?' any one character and '#' any one digit '0'..'9'. Answers 0 on
// a match, otherwise text character - pattern character (as signed 8-bit
// values, after folding) where matching failed; at the end of the text that
// is -(pattern character). `count`, when not null, receives the number of
// text characters matched by pattern characters other than '*' in the
// alignment that decided the answer.
int32_t wildcardCompare(const char* text, const char* pattern, int32_t* count = nullptr);
// As wildcardCompare, but answers 0 as soon as `limit` text characters have
// been matched (so only a prefix of the text has to match); limit <= 0
// answers 0 at once.
int32_t wildcardCompareN(const char* text, const char* pattern, int32_t limit,
                         int32_t* count = nullptr);

// ---- number parsing ----------------------------------------------------------------

// strtol / strtoul with two additions.
// base -1 is automatic: after characters of value 1..32 and one sign there
// must be a digit (else errno = EINVAL, *end = text, answer 0); "0x"/"0X"
// selects base 16, anything else base 10 (never octal).
// limit >= 0 converts at most the first min(limit, 31) characters; a
// negative limit converts the whole text.
// errno is cleared first. A result of 0 sets errno = EINVAL when nothing was
// consumed, or when the consumed characters hold anything but characters of
// value up to 32, '+', '-', 'x', 'X' and digits; otherwise errno = 0. Other
// results leave errno as the conversion set it (ERANGE on overflow).
// `end`, when not null, receives the position after the number.
int32_t parseLong(const char* text, const char** end, int32_t base, int32_t limit = -1);
uint32_t parseULong(const char* text, const char** end, int32_t base, int32_t limit = -1);

// ---- cursor copies -------------------------------------------------------------------
// A cursor is a pointer variable the function advances. The destination
// must have room for what is copied: the source text and its terminator,
// or for the N forms at most n characters plus a terminator (n + 1).

// Copies the source text and its terminator; both cursors end past it.
void copyStep(char*& destination, const char*& source);
// Copies at most n characters, stopping after a terminator; when n were
// copied without one, writes a terminator and advances past it.
void copyStepN(char*& destination, const char*& source, int32_t n);
// Copies the source text and its terminator into `buffer`; answers the
// source cursor, which ends past the terminator.
const char* copyFromCursor(char* buffer, const char*& source);
// Copies at most n characters into `buffer`, stopping after a terminator;
// when n were copied without one, terminates the buffer at n. Answers the
// advanced source cursor.
const char* copyFromCursorN(char* buffer, const char*& source, int32_t n);
// Copies `text` and its terminator to the cursor, which ends past it.
void appendAtCursor(char*& destination, const char* text);
// Copies at most n characters of `text`, stopping after its terminator;
// when n were copied without one, writes a terminator and advances past it.
void appendAtCursorN(char*& destination, const char* text, int32_t n);

// ---- whitespace -------------------------------------------------------------------

// The first character that is not of value 1..32 (possibly the
// terminator); null for a null text.
const char* skipSpaces(const char* text);
char* skipSpaces(char* text);
// Every character of value 1..32 becomes '_'; answers how many changed
// (0 for a null text).
int32_t spacesToUnderscores(char* text);

// ---- other -----------------------------------------------------------------------

// Replaces `count` characters at `start` of the text in buffer (capacity
// bytes, terminator included) by the `insert` text, in place. start is
// clamped to the text, count to the characters after start; the insert is
// cut to what fits before the last byte. When the grown text would not fit,
// its tail is cut so that the terminator lands at capacity - 1. Answers the
// text's new length (the cut one when it was cut). A buffer without a
// terminator within capacity is taken as cut at capacity - 1. Null buffer
// or capacity < 1: nothing, answers 0.
int32_t replaceChars(char* buffer, int32_t capacity, int32_t start, int32_t count,
                     const char* insert);
// The system's message for an error number (FormatMessageA, from the
// system, inserts ignored, neutral language) in buffer[0 .. size-1],
// trailing CR and LF removed. Answers its length; 0 (and an empty buffer
// when size > 0) when the system has no text or the buffer is unusable.
// May change the thread's last error.
int32_t systemErrorText(uint32_t error, char* buffer, int32_t size);
// Index of the first terminator within text[0 .. limit-1], else limit; 0
// for a null text or limit < 1.
int32_t boundedLength(const char* text, int32_t limit);

}  // namespace sk
