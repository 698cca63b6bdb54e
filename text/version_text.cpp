#include "text/version_text.h"

#include "base/char_utils.h"

#include <cerrno>
#include <cstring>

namespace sk {
namespace {

// Reads one number at `cursor` into `value` when it lies in [0, limit];
// `cursor` moves past it. False when there is no number, it is malformed
// (a zero with a conversion error) or out of range.
bool readNumber(const char*& cursor, uint32_t limit, uint32_t& value) noexcept {
    // Every character below '!' goes first: the conversion itself would skip
    // only the white-space ones and stop at a control character.
    const char* start = skipSpaces(cursor);
    const char* end = start;
    const int32_t number = parseLong(start, &end, -1);
    if (end == start || (number == 0 && errno != 0))
        return false;
    if (number < 0 || static_cast<uint32_t>(number) > limit || errno == ERANGE)
        return false;
    value = static_cast<uint32_t>(number);
    cursor = end;
    return true;
}

// A text shorter than the prefix differs at its terminator, where strncmp stops, so nothing past
// the end is read.
bool startsWith(const char* text, const char* prefix) noexcept {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The value 0 to 15, or -1 for any other character. NUL gives -1 too, which is what stops readHex
// at the end of a short text.
int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly `digits` hexadecimal digits at `cursor`.
bool readHex(const char*& cursor, int digits, uint32_t& value) noexcept {
    uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hexDigit(cursor[i]);
        if (digit < 0)
            return false;
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
        // Eight digits fill the 32 bits exactly, so more than eight would lose the leading ones.
        result = result << 4 | static_cast<uint32_t>(digit);
    }
    cursor += digits;
    value = result;
    return true;
}

bool expect(const char*& cursor, char c) noexcept {
    if (*cursor != c)
        return false;
    ++cursor;
    return true;
}

// May leave guid partly filled when it fails, so the caller passes a scratch value.
bool parseGuidParts(const char* cursor, GUID& guid) noexcept {
    uint32_t value = 0;
    if (!readHex(cursor, 8, value))
        return false;
    guid.Data1 = value;
    if (!expect(cursor, '-') || !readHex(cursor, 4, value))
        return false;
    guid.Data2 = static_cast<uint16_t>(value);
    if (!expect(cursor, '-') || !readHex(cursor, 4, value))
        return false;
    guid.Data3 = static_cast<uint16_t>(value);
    if (!expect(cursor, '-'))
        return false;
    for (int i = 0; i < 8; ++i) {
        // The fourth dash comes after two bytes of Data4, which splits its eight bytes into groups
        // of 4 and 12 digits.
        if (i == 2 && !expect(cursor, '-'))
            return false;
        if (!readHex(cursor, 2, value))
            return false;
        guid.Data4[i] = static_cast<uint8_t>(value);
    }
    return *cursor == '\0';
}

}  // namespace

uint8_t parseVersion(const char* text, VersionNumber& out) noexcept {
    // Cleared up front, so every early return below leaves the all-zero value.
    std::memset(&out, 0, sizeof out);
    if (text == nullptr)
        return 0;
    VersionNumber version{};
    const char* cursor = text;
    uint32_t value = 0;

    if (!readNumber(cursor, 0xFF, value) || *cursor != '.')
        return 0;
    version.major = static_cast<uint8_t>(value);
    ++cursor;
    if (!readNumber(cursor, 0xFF, value))
        return 0;
    version.minor = static_cast<uint8_t>(value);

    // The cast lets bytes above 127 count as a letter where char is signed; the terminator is
    // below 32 and is never taken for one. In "3.1b.20.7(rd)" the cursor stands on 'b' here, in
    // "3.1.20" on '.', which leaves letter at 0.
    if (static_cast<unsigned char>(*cursor) >= 32 && *cursor != '.') {
        version.letter = *cursor;
        ++cursor;
    }
    if (*cursor == '.') {
        ++cursor;
        if (!readNumber(cursor, 0xFFFF, value))
            return 0;
        version.build = static_cast<uint16_t>(value);
        if (*cursor == '.') {
            ++cursor;
            if (!readNumber(cursor, 0xFFFF, value))
                return 0;
            version.revision = static_cast<uint16_t>(value);
        }
    }
    // The two markers differ in their second character, so at most one matches and the order of
    // the tests does not matter.
    if (startsWith(cursor, kDebugMarker)) {
        version.buildKind = 2;
        cursor += std::strlen(kDebugMarker);
    } else if (startsWith(cursor, kReleaseDebugMarker)) {
        version.buildKind = 1;
        cursor += std::strlen(kReleaseDebugMarker);
    }
    if (*cursor != '\0')
        return 0;
    out = version;
    return 1;
}

int32_t versionText(const VersionNumber& version, char* buffer, int32_t size, bool full,
                    bool withLetter, bool withKind) noexcept {
    if (buffer == nullptr || size < 1)
        return -1;
    // Kept as a string so that a missing or unwanted letter becomes an empty text and adds nothing
    // through %s.
    char letter[2] = {withLetter ? version.letter : '\0', '\0'};
    // The longest content, ".65535.65535", takes 12 characters and a terminator.
    char numbers[16] = "";
    if (full) {
        if (version.revision != 0)
            formatText(numbers, sizeof numbers, ".%u.%u", version.build, version.revision);
        else
            formatText(numbers, sizeof numbers, ".%u", version.build);
    }
    const char* marker = "";
    if (withKind && version.buildKind == 1)
        marker = kReleaseDebugMarker;
    else if (withKind && version.buildKind == 2)
        marker = kDebugMarker;
    return formatText(buffer, size, "%u.%u%s%s%s", version.major, version.minor, letter, numbers, marker);
}

RefString versionText(const VersionNumber& version, bool full, bool withLetter, bool withKind) {
    // Longest text: "255.255x.65535.65535(rd)" and its terminator.
    char buffer[32];
    const int32_t length = versionText(version, buffer, sizeof buffer, full, withLetter, withKind);
    // The longest text has 24 characters and fits; the test keeps a failure's -1 from being passed
    // on as a length.
    return RefString(buffer, length < 0 ? 0 : length);
}

int32_t guidText(const GUID& guid, char* buffer, int32_t size) noexcept {
    // The fixed widths keep leading zeros, which parseGuid depends on because it reads an exact
    // number of digits per group: a Data2 of 0xA7 is written as 00A7.
    return formatText(buffer, size, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                      static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                      guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                      guid.Data4[6], guid.Data4[7]);
}

RefString guidToRefString(const GUID& guid) {
    char buffer[kGuidTextLength + 1];
    guidText(guid, buffer, sizeof buffer);
    return RefString(buffer, kGuidTextLength);
}

uint8_t parseGuid(const char* text, GUID& out) noexcept {
    GUID guid{};
    if (text != nullptr && parseGuidParts(text, guid)) {
        out = guid;
        return 1;
    }
    std::memset(&out, 0, sizeof out);
    return 0;
}

}  // namespace sk
