#include "core/entry_name.h"

#include "base/date_time.h"

#include <cstddef>
#include <cstdlib>

namespace sk {

namespace {

// A constant text without its terminator.
template <size_t N>
constexpr StringSpan span(const char (&text)[N]) noexcept {
    return StringSpan(text, static_cast<int32_t>(N - 1));
}

constexpr StringSpan separators() noexcept { return span(kFieldSeparator); }

constexpr bool isSeparatorChar(char c) noexcept {
    // The range includes the array's terminating NUL, which is not a separator.
    for (char s : kFieldSeparator) {
        if (s != '\0' && s == c)
            return true;
    }
    return false;
}

static_assert(sizeof(kFieldSeparator) >= 2 && sizeof(kFieldSeparator) <= 4,
              "the field separator has one to three characters");
constexpr bool separatorIsControl() noexcept {
    for (char s : kFieldSeparator) {
        if (s != '\0' && (s < 0x01 || s >= 0x20))
            return false;
    }
    return true;
}
static_assert(separatorIsControl(),
              "digits, signs and the flag characters the writer produces lie outside the separator");
static_assert(sizeof(kEmptyFieldMark) == 2, "the empty-field mark is one character");
static_assert(!isSeparatorChar(kEmptyFieldMark[0]),
              "an empty text's mark must survive the reader's separator skipping");
static_assert(sizeof(kDateSeparator) <= 4 && sizeof(kDateTimeSeparator) <= 4 &&
                  sizeof(kTimeSeparator) <= 4,
              "date text separators have one to three characters");

void appendSeparator(RefString& name) { name.append(separators()); }

void appendText(RefString& name, const RefString& text) {
    if (text.isEmpty())
        name.append(span(kEmptyFieldMark));
    else
        name.append(text);
}

// Signed decimal without leading zeros; the digits of the magnitude are
// taken in unsigned arithmetic so that INT64_MIN has one.
void appendDecimal(RefString& name, int64_t value) {
    char digits[24];
    int32_t n = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Digits come out lowest first and at least once, so 0 gives "0"; -120 collects 0, 2, 1 and
    // the sign, then is reversed. INT64_MIN needs 20 characters.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    char text[24];
    for (int32_t i = 0; i < n; ++i)
        text[i] = digits[n - 1 - i];
    name.append(text, n);
}

void appendTwoDigits(RefString& text, int32_t value) {
    if (value <= 9)
        text.appendChars('0', 1);
    text.appendInt(value);
}

// A text field as the entry shows it: the empty-field mark stands for the
// empty text, so that a text reads back as it was written.
RefString textOfField(const RefString& token) {
    return token == kEmptyFieldMark ? RefString() : token;
}

// The first character of a token; a missing token is empty and reads as NUL.
int32_t firstChar(const RefString& token) noexcept { return token[0]; }

// Continuation bytes: 0x80-0xBF.
bool isContinuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0 when there is none.
int32_t sequenceLength(const char* text, int32_t i, int32_t length) noexcept {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    int32_t n = 0;
    // Bounds of the second byte, narrowed for four leads: below A0 after E0, or below 90 after F0,
    // the form would be overlong; ED A0 80 would be the surrogate U+D800; F4 90 would pass
    // U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text is refused.
    if (i + n > length)
        return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high)
        return 0;
    for (int32_t k = 2; k < n; ++k) {
        if (!isContinuation(static_cast<unsigned char>(text[i + k])))
            return 0;
    }
    return n;
}

bool isWritableText(const RefString& text) noexcept {
    const int32_t length = text.length();
    if (length > kMaxTextBytes)
        return false;
    const char* data = text.data();
    for (int32_t i = 0; i < length;) {
        if (data[i] == '\0' || separators().containsChar(data[i]))
            return false;
        const int32_t n = sequenceLength(data, i, length);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

}  // namespace

void writeName(Entry& entry) {
    RefString& name = entry.nameText;
    const EntryInfo& info = entry.info;
    name.clear();
    // One block for the whole name: appends past a block's spare room move
    // the text, and long texts would move it many times.
    constexpr int32_t kFixedPart = 4 + 20 + 11 + 3 * static_cast<int32_t>(sizeof kEmptyFieldMark);
    // kFixedPart covers four one-character fields, 20 characters of timestamp, 11 of number and
    // three marks; nine fields need eight separators.
    name.reserve(kFixedPart + 8 * separators().length + info.text1.length() + info.text2.length() +
                 info.text3.length());
    name.appendChars(static_cast<char>('0' + entry.group), 1);
    appendSeparator(name);
    // Written as '1' whatever entry.marker holds.
    name.appendChars('1', 1);
    appendSeparator(name);
    // flagA takes the low three bits, flagB those above: 5 and 2 give '0' + 21, which is 'E'.
    name.appendChars(static_cast<char>('0' + info.flagA + 8 * info.flagB), 1);
    appendSeparator(name);
    name.appendChars(static_cast<char>('0' + info.kind), 1);
    appendSeparator(name);
    appendDecimal(name, entry.timestamp);
    appendSeparator(name);
    appendDecimal(name, info.number);
    appendSeparator(name);
    appendText(name, info.text1);
    appendSeparator(name);
    appendText(name, info.text2);
    appendSeparator(name);
    appendText(name, info.text3);
}

void parseName(Entry& entry) {
    const RefString& name = entry.nameText;
    EntryInfo& info = entry.info;
    entry.group = name[0] - '0';

    RefString tokens[8];
    int32_t position = 1;
    for (RefString& token : tokens)
        name.nextToken(separators(), token, position);

    entry.marker = tokens[0][0];
    const int32_t flags = firstChar(tokens[1]) - '0';
    info.flagA = static_cast<uint8_t>(flags & 7);
    info.flagB = static_cast<uint8_t>(flags >> 3);
    info.kind = firstChar(tokens[2]) - '0';
    info.number = static_cast<int32_t>(std::strtol(tokens[4].c_str(), nullptr, 10));
    info.text1 = textOfField(tokens[5]);
    info.text2 = textOfField(tokens[6]);
    info.text3 = textOfField(tokens[7]);
    entry.timestamp = std::strtoll(tokens[3].c_str(), nullptr, 10);
    entry.dateText = dateDisplayText(entry.timestamp);
    entry.id = entryId(entry.group, entry.slot);
}

// The date text is made from the stored value, so the two agree. It is never empty, so the entry
// counts as occupied afterwards.
void setTimestamp(Entry& entry, int64_t ticks) {
    entry.timestamp = DateTime(ticks).ticks();
    entry.dateText = dateDisplayText(entry.timestamp);
}

void setTimestampNow(Entry& entry) { setTimestamp(entry, DateTime::now().ticks()); }

// Stops at the minute, so times within one minute share a text.
RefString dateDisplayText(int64_t ticks) {
    // Not clamped: the text shows the stored value, whatever a name held.
    DateTime time;
    time.addTicks(ticks);
    RefString text;
    text.appendInt(time.year());
    text.append(span(kDateSeparator));
    appendTwoDigits(text, time.month());
    text.append(span(kDateSeparator));
    appendTwoDigits(text, time.day());
    text.append(span(kDateTimeSeparator));
    appendTwoDigits(text, time.hour());
    text.append(span(kTimeSeparator));
    appendTwoDigits(text, time.minute());
    text.append(span(kEmptyFieldMark));
    return text;
}

// flagB ends at 9 because 7 + 8 * 9 gives '0' + 79 = 127, the last ASCII value; kind must be one
// digit, as parseName reads one character.
bool isWritable(const EntryInfo& info) noexcept {
    return info.flagA <= 7 && info.flagB <= 9 && info.kind >= 0 && info.kind <= 9 &&
           isWritableText(info.text1) && isWritableText(info.text2) && isWritableText(info.text3);
}

}  // namespace sk
