#include "base/text_utils.h"

#include "base/two_way_search.h"
#include "base/wildcard.h"
#include "memory/stop_hook.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace sk {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
static_assert(sizeof(kAlphabet) == 65, "64 characters and the terminator");

// The 6-bit value of a Base64 character, or -1.
constexpr int32_t sextet(char c) noexcept {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The cast matters: tolower is undefined for negative values other than EOF, which a signed char
// above 0x7F would give.
char lowerC(char c) noexcept {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

// ---- Base64 ------------------------------------------------------------------

int32_t base64Encode(const void* bytes, int32_t n, char* output, int32_t room) noexcept {
    if (bytes == nullptr || output == nullptr || n <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(bytes);
    int32_t written = 0;
    for (int32_t i = 0; i < n; i += 3) {
        if (room - written < 4)
            return 0;
        const int32_t left = n - i;
        // Missing bytes count as zero, and left is tested before each read so nothing past n is
        // touched. The single byte 0x41 gives 0x410000, whose sextets 16 and 16 encode as "QQ==".
        const uint32_t group = (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0) |
                               (left > 2 ? uint32_t{in[i + 2]} : 0);
        output[written] = kAlphabet[(group >> 18) & 63];
        output[written + 1] = kAlphabet[(group >> 12) & 63];
        output[written + 2] = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
        output[written + 3] = left > 2 ? kAlphabet[group & 63] : '=';
        written += 4;
    }
    if (written < room)
        output[written] = '\0';
    return written;
}

int32_t base64Decode(const char* text, int32_t n, void* output, int32_t room) noexcept {
    if (text == nullptr || output == nullptr || n <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(output);
    int32_t written = 0;
    uint32_t group = 0;
    int32_t inGroup = 0;
    bool padding = false;
    for (int32_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '=') {
            padding = true;
            continue;
        }
        if (padding)
            return 0;  // data after the padding
        const int32_t value = sextet(c);
        if (value < 0)
            return 0;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++inGroup == 4) {
            // Checked before the group is stored, so a refusal leaves earlier groups in output
            // although the answer is 0.
            if (room - written < 3)
                return 0;
            out[written] = static_cast<uint8_t>(group >> 16);
            out[written + 1] = static_cast<uint8_t>(group >> 8);
            out[written + 2] = static_cast<uint8_t>(group);
            written += 3;
            group = 0;
            inGroup = 0;
        }
    }
    if (inGroup == 1)
        return 0;  // six bits cannot make a byte
    if (inGroup > 1) {
        const int32_t bytes = inGroup - 1;
        if (room - written < bytes)
            return 0;
        // Moves the partial group to where a full one would sit. "QQ" leaves 0x410 after two
        // characters; shifted by 12 it is 0x410000, and its top byte is 0x41.
        group <<= 6 * (4 - inGroup);
        out[written++] = static_cast<uint8_t>(group >> 16);
        if (bytes == 2)
            out[written++] = static_cast<uint8_t>(group >> 8);
    }
    return written;
}

ByteVector base64EncodeText(const RefString& text) {
    ByteVector out;
    if (text.isEmpty())
        return out;
    // The extra byte takes the terminator base64Encode adds when room is left; the second resize
    // drops it again.
    const int32_t room = base64EncodedLength(text.length()) + 1;
    out.resize(static_cast<size_t>(room));
    const int32_t n = base64Encode(text.data(), text.length(), reinterpret_cast<char*>(out.data()), room);
    if (n == 0)
        stopProcess();  // the room above always fits
    out.resize(static_cast<size_t>(n));
    return out;
}

ByteVector base64DecodeText(const RefString& text) {
    ByteVector out;
    if (text.isEmpty())
        return out;
    // Decoding yields at most 3 bytes for 4 characters, so this room suffices and a 0 below means
    // refused input or no data.
    const int32_t room = text.length() + 1;
    out.resize(static_cast<size_t>(room));
    const int32_t n = base64Decode(text.data(), text.length(), out.data(), room);
    out.resize(static_cast<size_t>(n));
    return out;
}

// ---- checksums and matching -----------------------------------------------------

uint32_t textChecksum(const char* text) noexcept {
    uint32_t a = 1;
    uint32_t b = 0;
    if (text != nullptr) {
        for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
            a += *p;
            b += a;
        }
    }
    // The sums are reduced once, at the end. For "a" both are 98, giving 98 + (98 << 16) =
    // 6422626.
    return (a % 65521) + ((b % 65521) << 16);
}

bool wildcardMatch(const char* text, const char* pattern) noexcept {
    // The runtime's tolower is a call per character; below 0x80 every code
    // page folds as ASCII does.
    const auto key = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 ? ((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c)
                                                    : lowerC(c);
    };
    return wildcardWalk(text != nullptr ? text : "", textLength(text), pattern != nullptr ? pattern : "",
                        textLength(pattern), key);
}

const char* findText(const char* text, const char* part) noexcept {
    if (text == nullptr || part == nullptr || part[0] == '\0')
        return text;
    // The runtime's strstr backtracks: text times part steps on inputs
    // such as "aaa...a" against "aa...ab".
    const ptrdiff_t at = twoWayFind(text, static_cast<ptrdiff_t>(std::strlen(text)), part,
                                    static_cast<ptrdiff_t>(std::strlen(part)), sameKey<char>);
    return at < 0 ? nullptr : text + at;
}

bool containsCharC(const char* set, char c) noexcept {
    // strchr also finds the terminator, so without the NUL test the end of a text would count as a
    // member of every set.
    return set != nullptr && c != '\0' && std::strchr(set, c) != nullptr;
}

RefString nextTokenC(const char*& cursor, const char* separators) {
    if (cursor == nullptr)
        return RefString();
    const char* p = cursor;
    // Runs of separators collapse: ",,a,b" split at "," gives "a", then "b", then an empty token.
    // Trailing separators give an empty token too, so callers can take one as the end.
    while (*p != '\0' && containsCharC(separators, *p))
        ++p;
    const char* start = p;
    while (*p != '\0' && !containsCharC(separators, *p))
        ++p;
    cursor = p;
    return RefString(start, static_cast<int32_t>(p - start));
}

// ---- number display ---------------------------------------------------------------

void groupThousands(int32_t value, char* buffer, int32_t size) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    const int sign = value < 0 ? 1 : 0;
    const int digitCount = n - sign;
    // One comma for each full group of three after the first digit. For -1234567, n is 8 and
    // digitCount is 7, so total is 10.
    const int total = n + (digitCount - 1) / 3;
    if (buffer == nullptr || total + 1 > size)
        stopProcess();
    int out = 0;
    for (int i = 0; i < n; ++i) {
        const int fromRight = n - i;  // digits left including this one
        // Testing i > sign keeps a comma from leading the number or following the minus: -123
        // stays "-123", though three digits remain at its first digit.
        if (i > sign && fromRight % 3 == 0)
            buffer[out++] = ',';
        buffer[out++] = digits[i];
    }
    buffer[out] = '\0';
}

SmallText floatText(double value, bool trimZeros) {
    SmallText result;
    const int n = std::snprintf(result.text, sizeof result.text, "%f", value);
    // snprintf returns the length it wanted, so a value of 64 or more means the text was cut and
    // must be rewritten.
    if (n < 0 || n >= static_cast<int>(sizeof result.text)) {
        std::snprintf(result.text, sizeof result.text, "%e", value);
        return result;
    }
    if (trimZeros) {
        int32_t length = n;
        // 1.500000 shrinks to 1.5 and 0.000000 to 0.0, because the zero right after the point
        // stays.
        while (length > 3 && result.text[length - 1] == '0' && result.text[length - 2] != '.')
            --length;
        result.text[length] = '\0';
    }
    return result;
}

int32_t formatSmall(char (&buffer)[64], const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // The limit is one below what the buffer holds: 63 characters would fit with their terminator
    // but are still refused.
    if (n > 62)
        stopProcess();  // callers size their texts for this buffer
    return n;
}

int32_t textLength(const char* text) noexcept {
    return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
}

int32_t wideLength(const wchar_t* text) noexcept {
    return text != nullptr ? static_cast<int32_t>(std::wcslen(text)) : 0;
}

// ---- FixedWideText ------------------------------------------------------------------

FixedWideText::FixedWideText(wchar_t c) noexcept {
    text_[0] = c;
    text_[1] = 0;
}

int32_t FixedWideText::length() const noexcept {
    return static_cast<int32_t>(std::wcslen(text_));
}

void FixedWideText::assign(const wchar_t* text, int32_t count) noexcept {
    int32_t i = 0;
    if (text != nullptr) {
        // The bounds come before the read, so an unterminated source is fine if count covers it. A
        // count of 0 or less empties the text, and i ends at 259 at most, leaving a unit for the
        // terminator.
        for (; i < count && i < kMaxLength && text[i] != 0; ++i)
            text_[i] = text[i];
    }
    text_[i] = 0;
}

void FixedWideText::assign(const char* text, int32_t count) noexcept {
    int32_t i = 0;
    if (text != nullptr) {
        // Going through unsigned char stops sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
        for (; i < count && i < kMaxLength && text[i] != 0; ++i)
            text_[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    text_[i] = 0;
}

wchar_t* FixedWideText::reserve(int32_t n) noexcept {
    // Nothing is cleared or resized here; the old content remains until the caller overwrites it,
    // and length() relies on the terminator the caller leaves.
    if (n > kMaxLength)
        stopProcess();
    return text_;
}

}  // namespace sk
