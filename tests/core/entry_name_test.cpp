/*
 * Checks how an entry's fields are packed into one name string and recovered from it. Most tests
 * fill an Entry through the small helpers, call writeName, and hand the resulting bytes to
 * parseName on a new Entry, because the name carries everything except the slot, the display text
 * and the id. Those three are checked too: the slot stays as the caller set it, while parsing
 * rebuilds the other two. Further tests feed hand-built names to the parser, fix the display
 * format of timestamps, and probe isWritable, which decides which infos survive the trip.
 */
#include "core/entry_name.h"

#include "base/date_time.h"
#include "base/encoding.h"
#include "host/host_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

namespace sk {
namespace {

// Held as std::string so that tests can build names with +, which two plain character pointers
// would not allow.
const std::string kSep = kFieldSeparator;
const std::string kMark = kEmptyFieldMark;

// Copies by length rather than up to the first NUL, so a comparison sees every byte of the text.
std::string str(const RefString& text) { return std::string(text.c_str(), text.length()); }

// The explicit length keeps embedded NUL bytes, which the isWritable tests rely on: a three-byte
// "a\0b" must arrive as three bytes, not as "a".
RefString toRef(const std::string& text) {
    return RefString(text.data(), static_cast<int32_t>(text.size()));
}

// Puts a separator between fields, including empty ones: the fields "" and "a" give a separator
// followed by "a".
std::string joined(std::initializer_list<std::string> fields) {
    std::string name;
    for (const std::string& field : fields) {
        // The loop must bind by reference, since the first field is recognised by its address.
        // With a copy the address would not match begin().
        if (!name.empty() || &field != fields.begin())
            name += kSep;
        name += field;
    }
    return name;
}

// Mind the order: this helper takes slot before group, while Entry's constructor takes group
// before slot. The group given here is only a starting value that parseName replaces; the slot is
// kept and goes into the id.
Entry parsed(const std::string& name, int32_t slot = 0, int32_t group = 0) {
    Entry entry(group, slot);
    entry.nameText = toRef(name);
    parseName(entry);
    return entry;
}

// Plain aggregate for brace-initialised tables. The initialisers follow this member order, which
// differs from the order in the name, where the flags, kind, timestamp and number precede all
// three texts.
struct Info {
    const char* text1;
    const char* text2;
    uint8_t flagA, flagB;
    const char* text3;
    int32_t kind, number;
    int64_t timestamp;
};

// Stores the timestamp directly instead of through setTimestamp, so values outside the calendar
// range, such as -1, reach writeName unclamped. The display text is not built here.
Entry entryFrom(const Info& info, int32_t slot, int32_t group) {
    Entry entry(group, slot);
    entry.info.text1 = info.text1;
    entry.info.text2 = info.text2;
    entry.info.flagA = info.flagA;
    entry.info.flagB = info.flagB;
    entry.info.text3 = info.text3;
    entry.info.kind = info.kind;
    entry.info.number = info.number;
    entry.timestamp = info.timestamp;
    return entry;
}

// ---- the written form --------------------------------------------------------

TEST(EntryName, WritesTheNineFieldsInOrder) {
    // The slot, 5, has no counterpart in the expected name, and the timestamp comes before the
    // number there although Info lists them the other way round.
    Entry entry = entryFrom({"first", "second", 3, 1, "third", 7, -42, 631'000'000'000'000'000},
                            /*slot=*/5, /*group=*/2);
    writeName(entry);
    // Field 3 is '0' + 3 + 8 * 1, the character with code 59.
    EXPECT_EQ(str(entry.nameText),
              joined({"2", "1", std::string(1, char(59)), "7", "631000000000000000", "-42", "first",
                      "second", "third"}));
}

TEST(EntryName, WritingReplacesTheOldName) {
    Entry entry(1, 0);
    entry.nameText = "something old";
    writeName(entry);
    // A default entry still yields nine fields: zeros for the numbers, '1' for the marker and the
    // mark for each empty text.
    EXPECT_EQ(str(entry.nameText), joined({"1", "1", "0", "0", "0", "0", kMark, kMark, kMark}));
}

// Covers both ends of each integer type, where negating the minimum would overflow, and 1000 and
// 10, whose trailing zeros must not be lost.
TEST(EntryName, NumbersAreWrittenInFull) {
    const struct {
        int64_t timestamp;
        int32_t number;
        const char* timestampText;
        const char* numberText;
    } cases[] = {
        {0, 0, "0", "0"},
        {DateTime::kMaxTicks, std::numeric_limits<int32_t>::max(), "3155378975999999999",
         "2147483647"},
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<int32_t>::min(),
         "-9223372036854775808", "-2147483648"},
        {-1, -1, "-1", "-1"},
        {1000, 10, "1000", "10"},
    };
    for (const auto& c : cases) {
        Entry entry(0, 0);
        entry.timestamp = c.timestamp;
        entry.info.number = c.number;
        writeName(entry);
        EXPECT_EQ(str(entry.nameText),
                  joined({"0", "1", "0", "0", c.timestampText, c.numberText, kMark, kMark, kMark}));
        // The same digits must also parse back exactly, including the two minimum values.
        const Entry back = parsed(str(entry.nameText));
        EXPECT_EQ(back.timestamp, c.timestamp);
        EXPECT_EQ(back.info.number, c.number);
    }
}

// ---- reading back --------------------------------------------------------------

TEST(EntryName, WrittenEntriesReadBack) {
    // Flags 7 and 9 are the largest accepted pair and give the character '0' + 7 + 8 * 9 = 127,
    // the top of the ASCII range. The texts cover multi-byte characters and leading, trailing and
    // doubled spaces, which must not be trimmed.
    const Info cases[] = {
        {"a", "b", 0, 0, "c", 0, 0, 0},
        {"Groß", "naïve café", 7, 9, "€ and 😀", 9, std::numeric_limits<int32_t>::min(),
         DateTime::kMaxTicks},
        {"spaces  inside ", " lead", 3, 1, "trail ", 5, std::numeric_limits<int32_t>::max(),
         DateTime(2001, 10, 9, 8, 5, 0).ticks()},
        {"x", "y", 1, 2, "z", 1, -1, -1},
    };
    for (const Info& info : cases) {
        for (int32_t group = 0; group < kGroupCount; ++group) {
            // The slot changes with the group and the remainder keeps it within 0 to 63, so it
            // stays inside the 64 ids each group spans.
            Entry entry = entryFrom(info, /*slot=*/group * 3 % 64, group);
            writeName(entry);
            ASSERT_TRUE(isWritable(entry.info));
            // Starts in group 0 so that a correct non-zero group can only have come from the name.
            // The slot has to be handed over because the name does not hold it.
            Entry back(/*group=*/0, entry.slot);
            back.nameText = entry.nameText;
            parseName(back);
            EXPECT_EQ(back.group, group);
            EXPECT_EQ(back.marker, '1');
            EXPECT_TRUE(back.isMarked());
            EXPECT_EQ(back.info.flagA, info.flagA);
            EXPECT_EQ(back.info.flagB, info.flagB);
            EXPECT_EQ(back.info.kind, info.kind);
            EXPECT_EQ(back.info.number, info.number);
            EXPECT_EQ(back.timestamp, info.timestamp);
            EXPECT_EQ(back.dateText, dateDisplayText(info.timestamp));
            EXPECT_EQ(back.info.text1, info.text1);
            EXPECT_EQ(back.info.text2, info.text2);
            EXPECT_EQ(back.info.text3, info.text3);
            EXPECT_EQ(back.id, entryId(group, entry.slot));
        }
    }
}

// The mark keeps the position of an empty text. Since runs of separators count as one, leaving
// text1 out altogether would make "middle" come back as text1.
TEST(EntryName, EmptyTextsComeBackEmpty) {
    Entry entry(0, 0);
    entry.info.text2 = "middle";
    writeName(entry);
    // Written as the mark, read back as they were.
    EXPECT_EQ(str(entry.nameText), joined({"0", "1", "0", "0", "0", "0", kMark, "middle", kMark}));
    const Entry back = parsed(str(entry.nameText));
    EXPECT_EQ(str(back.info.text1), "");
    EXPECT_EQ(str(back.info.text2), "middle");
    EXPECT_EQ(str(back.info.text3), "");
}

TEST(EntryName, TextsAreWritableUpToTheirLimitInBytesOfUtf8) {
    // Three-byte characters: the limit counts bytes, not characters.
    std::string cjk;
    // Stops at the largest multiple of three within the limit, so one more character always goes
    // over it, whatever the limit's remainder by three.
    while (cjk.size() + 3 <= static_cast<size_t>(kMaxTextBytes))
        cjk += "\xE6\xBC\xA2";
    struct Case {
        std::string text;
        bool writable;
    } cases[] = {{std::string(kMaxTextBytes, 'a'), true},
                 {std::string(kMaxTextBytes + 1, 'a'), false},
                 {cjk, true},
                 {cjk + "\xE6\xBC\xA2", false},
                 {"", true}};
    for (const Case& c : cases) {
        // Tries the text in each of the three places with the other two empty, so a limit applied
        // to only some of them would show.
        for (int field = 0; field < 3; ++field) {
            EntryInfo info;
            RefString* texts[3] = {&info.text1, &info.text2, &info.text3};
            *texts[field] = toRef(c.text);
            EXPECT_EQ(isWritable(info), c.writable) << c.text.size() << " bytes in text" << field + 1;
        }
    }
    // All three at the limit make a name the host accepts, and it reads back.
    Entry entry(3, 4);
    entry.info.text1 = toRef(std::string(kMaxTextBytes, 'x'));
    entry.info.text2 = toRef(cjk);
    entry.info.text3 = toRef(std::string(kMaxTextBytes, 'z'));
    ASSERT_TRUE(isWritable(entry.info));
    writeName(entry);
    const RefString wide = utf8ToUtf16(entry.nameText);
    // The converted string's length is in bytes, hence the division by two to get UTF-16 units.
    // ASCII is the costly case, at one unit per byte, while a three-byte character takes one unit
    // in all.
    EXPECT_LE(static_cast<uint32_t>(wide.length() / 2), host::kMaxNameUnits);
    const Entry back = parsed(str(entry.nameText), /*slot=*/4, /*group=*/3);
    EXPECT_EQ(str(back.info.text2), cjk);
    EXPECT_EQ(str(back.info.text3), std::string(kMaxTextBytes, 'z'));
}

TEST(EntryName, IdComesFromTheParsedGroupAndTheCurrentSlot) {
    const Entry back = parsed(joined({"5", "1", "0", "0", "0", "0", "a", "b", "c"}), /*slot=*/9,
                              /*group=*/1);
    EXPECT_EQ(back.group, 5);
    EXPECT_EQ(back.slot, 9);
    // 5 * 64 + 9 + 1 = 330. The starting group 1 plays no part, and the final 1 makes group 0,
    // slot 0 have id 1 rather than 0.
    EXPECT_EQ(back.id, 5u * 64 + 9 + 1);
}

// An unexpected marker does not stop the parse: it is stored as it stands, isMarked() answers
// false, and the later fields are still filled.
TEST(EntryName, MarkerIsReadButNotChecked) {
    const Entry back = parsed(joined({"1", "Q", "0", "0", "0", "0", "a", "b", "c"}));
    EXPECT_EQ(back.marker, 'Q');
    EXPECT_FALSE(back.isMarked());
    EXPECT_EQ(str(back.info.text3), "c");
}

// The flags character '9' has the value 9, which splits into 9 & 7 = 1 and 9 >> 3 = 1. The
// separators at the end add no field.
TEST(EntryName, RunsOfSeparatorsCountAsOne) {
    const std::string name = "3" + kSep + kSep + "1" + kSep + kSep + kSep + "9" + kSep + "4" +
                             kSep + "77" + kSep + "-8" + kSep + kSep + "a" + kSep + "b" + kSep +
                             "c" + kSep + kSep;
    const Entry back = parsed(name);
    EXPECT_EQ(back.group, 3);
    EXPECT_EQ(back.marker, '1');
    EXPECT_EQ(back.info.flagA, 1);
    EXPECT_EQ(back.info.flagB, 1);
    EXPECT_EQ(back.info.kind, 4);
    EXPECT_EQ(back.timestamp, 77);
    EXPECT_EQ(back.info.number, -8);
    EXPECT_EQ(str(back.info.text1), "a");
    EXPECT_EQ(str(back.info.text2), "b");
    EXPECT_EQ(str(back.info.text3), "c");
}

// The ninth field ends at its separator, so text3 is "c" and does not take in the rest of the
// name.
TEST(EntryName, NothingAfterTheNinthFieldIsRead) {
    const Entry back =
        parsed(joined({"1", "1", "0", "0", "5", "6", "a", "b", "c", "extra", "more"}));
    EXPECT_EQ(str(back.info.text3), "c");
}

// What a short or malformed name leaves in each field.
struct Malformed {
    const char* what;
    std::string name;
    int32_t group;
    char marker;
    // Bytes, so negative results wrap: the expected values must be given as they look after the
    // conversion to uint8_t.
    uint8_t flagA, flagB;
    int32_t kind;
    int64_t timestamp;
    int32_t number;
    const char* text1;
    const char* text2;
    const char* text3;
};

// A missing character field reads as NUL - '0' = -48: flagA = -48 & 7 = 0,
// flagB = -48 >> 3 = -6, which a byte holds as 250.
TEST(EntryName, ShortAndMalformedNamesParseWithoutFailure) {
    const int64_t kBig = std::numeric_limits<int64_t>::max();
    const int32_t kBigInt = std::numeric_limits<int32_t>::max();
    const int32_t kSmallInt = std::numeric_limits<int32_t>::min();
    // Single-character fields are decoded by subtracting '0' without a digit check: 'A' gives 17,
    // so flagA is 17 & 7 = 1 and flagB is 17 >> 3 = 2. Timestamp and number stop at the first
    // non-digit, give 0 without digits, and saturate at their type's limits. A name of separators
    // alone still takes its group from the first byte. The high-byte row computes its expectations
    // through char, so they hold whether char is signed or not.
    const Malformed cases[] = {
        {"empty", "", -48, '\0', 0, 250, -48, 0, 0, "", "", ""},
        {"group only", "4", 4, '\0', 0, 250, -48, 0, 0, "", "", ""},
        {"only separators", kSep + kSep + kSep, kSep[0] - '0', '\0', 0, 250, -48, 0, 0, "", "", ""},
        {"three fields", joined({"2", "1", "A"}), 2, '1', 1, 2, -48, 0, 0, "", "", ""},
        {"six fields", joined({"2", "1", "0", "3", "12", "34"}), 2, '1', 0, 0, 3, 12, 34, "", "",
         ""},
        {"eight fields", joined({"2", "1", "0", "3", "12", "34", "a", "b"}), 2, '1', 0, 0, 3, 12, 34,
         "a", "b", ""},
        {"letters for digits", joined({"x", "1", "y", "z", "abc", "def", "a", "b", "c"}), 'x' - '0',
         '1', ('y' - '0') & 7, ('y' - '0') >> 3, 'z' - '0', 0, 0, "a", "b", "c"},
        {"digits then junk", joined({"1", "1", "0", "0", "12abc", "34x", "a", "b", "c"}), 1, '1', 0,
         0, 0, 12, 34, "a", "b", "c"},
        {"huge numbers",
         joined({"1", "1", "0", "0", "999999999999999999999999", "99999999999", "a", "b", "c"}), 1,
         '1', 0, 0, 0, kBig, kBigInt, "a", "b", "c"},
        {"huge negative number",
         joined({"1", "1", "0", "0", "-5", "-99999999999", "a", "b", "c"}), 1, '1', 0, 0, 0, -5,
         kSmallInt, "a", "b", "c"},
        {"high byte characters", joined({"\xC3", "1", "\xFF", "\x80", "0", "0", "a", "b", "c"}),
         int32_t(char(0xC3)) - '0', '1', uint8_t((char(0xFF) - '0') & 7),
         uint8_t((char(0xFF) - '0') >> 3), int32_t(char(0x80)) - '0', 0, 0, "a", "b", "c"},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        const Entry back = parsed(c.name, /*slot=*/2);
        EXPECT_EQ(back.group, c.group);
        EXPECT_EQ(back.marker, c.marker);
        EXPECT_EQ(back.info.flagA, c.flagA);
        EXPECT_EQ(back.info.flagB, c.flagB);
        EXPECT_EQ(back.info.kind, c.kind);
        EXPECT_EQ(back.timestamp, c.timestamp);
        EXPECT_EQ(back.info.number, c.number);
        EXPECT_EQ(str(back.info.text1), c.text1);
        EXPECT_EQ(str(back.info.text2), c.text2);
        EXPECT_EQ(str(back.info.text3), c.text3);
        // The display text follows the parsed timestamp even when that lies beyond the calendar's
        // last tick; parsing does not clamp as setTimestamp does.
        EXPECT_EQ(back.dateText, dateDisplayText(c.timestamp));
        // A negative group wraps in unsigned arithmetic: group -48 with slot 2 gives 2^32 - 3072 +
        // 3 = 4294964227.
        EXPECT_EQ(back.id, static_cast<uint32_t>(c.group) * 64 + 2 + 1);
    }
}

// ---- display text and timestamps ---------------------------------------------

TEST(EntryName, DisplayText) {
    const std::string end = kMark;
    // Years are not padded, while the other parts take two digits and seconds are dropped. Values
    // outside the calendar are not clamped: one tick before year 1 rounds down into 0-12-31 23:59
    // instead of towards zero.
    const struct {
        int64_t ticks;
        std::string text;
    } cases[] = {
        {0, "1-01-01 00:00" + end},
        {DateTime(2001, 10, 9, 8, 5, 0).ticks(), "2001-10-09 08:05" + end},
        {DateTime(2001, 9, 10, 10, 9, 59).ticks(), "2001-09-10 10:09" + end},
        {DateTime(999, 12, 31, 23, 59, 0).ticks(), "999-12-31 23:59" + end},
        {DateTime::kMaxTicks, "9999-12-31 23:59" + end},
        {std::numeric_limits<int64_t>::max(), "29228-09-14 02:48" + end},
        {-1, "0-12-31 23:59" + end},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(dateDisplayText(c.ticks)), c.text) << c.ticks;
    // The separators are where the format puts them.
    EXPECT_EQ(str(dateDisplayText(DateTime(2001, 2, 3, 4, 5, 0).ticks())),
              std::string("2001") + kDateSeparator + "02" + kDateSeparator + "03" +
                  kDateTimeSeparator + "04" + kTimeSeparator + "05" + kEmptyFieldMark);
}

TEST(EntryName, SetTimestampClampsAndRebuildsTheDateText) {
    Entry entry(0, 0);
    const int64_t ticks = DateTime(2005, 6, 7, 8, 9, 10).ticks();
    setTimestamp(entry, ticks);
    EXPECT_EQ(entry.timestamp, ticks);
    EXPECT_EQ(str(entry.dateText), "2005-06-07 08:09" + kMark);
    setTimestamp(entry, std::numeric_limits<int64_t>::max());
    // The date text has to be built from the clamped value. Built from the argument it would read
    // 29228-09-14 instead of 9999-12-31.
    EXPECT_EQ(entry.timestamp, DateTime::kMaxTicks);
    EXPECT_EQ(entry.dateText, dateDisplayText(DateTime::kMaxTicks));
}

TEST(EntryName, SetTimestampNowTakesTheLocalTime) {
    Entry entry(0, 0);
    // Reading the clock on both sides brackets the stored time without needing an exact value.
    const int64_t before = DateTime::now().ticks();
    setTimestampNow(entry);
    const int64_t after = DateTime::now().ticks();
    EXPECT_GE(entry.timestamp, before);
    EXPECT_LE(entry.timestamp, after);
    // Compared with the entry's own timestamp, not a new clock reading, so a minute passing
    // meanwhile makes no difference.
    EXPECT_EQ(entry.dateText, dateDisplayText(entry.timestamp));
}

// ---- what can be written -------------------------------------------------------

TEST(EntryName, Constants) {
    for (const char* c = kFieldSeparator; *c != '\0'; ++c) {
        // A separator character inside the mark would make the parser split the mark itself.
        EXPECT_EQ(StringSpan::of(kEmptyFieldMark).findChar(*c), -1);
        // The unsigned cast matters where char is signed: a byte of 0x80 or above would be
        // negative there and pass as less than 0x20.
        EXPECT_LT(static_cast<unsigned char>(*c), 0x20);  // a control character
    }
}

TEST(EntryName, IsWritable) {
    const std::string sep = kSep;
    const struct {
        const char* what;
        // A std::string, because the NUL row needs an explicit length to keep its third byte.
        std::string text;
        bool writable;
    } texts[] = {
        {"plain", "hello", true},
        {"empty", "", true},
        {"two-byte", "h\xC3\xA9llo", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"separator", "a" + sep + "b", false},
        {"separator alone", sep, false},
        {"NUL", std::string("a\0b", 3), false},
        {"stray continuation", "\x80", false},
        {"invalid byte", "\xFF", false},
        {"overlong", "\xC0\x80", false},
        {"overlong three-byte", "\xE0\x80\x80", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "\xE2\x82", false},
        {"truncated at the end", "ok\xF0\x9F\x98", false},
    };
    for (const auto& t : texts) {
        for (int field = 0; field < 3; ++field) {
            EntryInfo info;
            RefString* target[3] = {&info.text1, &info.text2, &info.text3};
            *target[field] = toRef(t.text);
            EXPECT_EQ(isWritable(info), t.writable) << t.what << " in text " << field + 1;
        }
    }

    // The limits follow from the packing. flagA has three bits: 8 with flagB 0 would give the same
    // character as flagA 0 with flagB 1. flagB 10 would reach code 128, beyond ASCII, and kind has
    // a single digit.
    const struct {
        uint8_t flagA, flagB;
        int32_t kind;
        bool writable;
    } numbers[] = {{0, 0, 0, true},   {7, 9, 9, true},   {8, 0, 0, false}, {0, 10, 0, false},
                   {0, 0, 10, false}, {0, 0, -1, false}, {255, 255, 0, false}};
    for (const auto& n : numbers) {
        EntryInfo info;
        info.flagA = n.flagA;
        info.flagB = n.flagB;
        info.kind = n.kind;
        EXPECT_EQ(isWritable(info), n.writable)
            << int(n.flagA) << " " << int(n.flagB) << " " << n.kind;
    }
}

// Whatever isWritable accepts reads back unchanged (an empty text as the
// mark); what it refuses is what would not.
TEST(EntryName, WritableInfosReadBackUnchanged) {
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(3);
    // The last three pieces, the separator, an invalid byte and a NUL, each make a text
    // unwritable. The index range of piece below, 0 to 10, must match the eleven entries here.
    const std::string pieces[] = {"a", "Z", " ", "0", "-", "\xC3\xA9", "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80", kSep, "\xFF", std::string(1, '\0')};
    // The flag and kind ranges run past the accepted limits of 7, 9 and 0 to 9, so numbers as well
    // as texts cause refusals.
    std::uniform_int_distribution<int> piece(0, 10), length(0, 4), flag(0, 12), kind(-2, 11);
    auto randomText = [&] {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        return text;
    };
    int accepted = 0;
    for (int i = 0; i < 6000; ++i) {
        Entry entry(0, 0);
        entry.info.text1 = toRef(randomText());
        entry.info.text2 = toRef(randomText());
        entry.info.text3 = toRef(randomText());
        entry.info.flagA = static_cast<uint8_t>(flag(random));
        entry.info.flagB = static_cast<uint8_t>(flag(random));
        entry.info.kind = kind(random);
        // Refused infos are skipped without being written; the comparisons below apply to accepted
        // ones.
        if (!isWritable(entry.info))
            continue;
        ++accepted;
        writeName(entry);
        const Entry back = parsed(str(entry.nameText));
        // The mark alone stands for the empty text.
        auto expected = [](const RefString& text) {
            return str(text) == kMark ? std::string() : str(text);
        };
        // ASSERT rather than EXPECT ends the test at the first mismatch instead of repeating it
        // over thousands of rounds.
        ASSERT_EQ(str(back.info.text1), expected(entry.info.text1));
        ASSERT_EQ(str(back.info.text2), expected(entry.info.text2));
        ASSERT_EQ(str(back.info.text3), expected(entry.info.text3));
        ASSERT_EQ(back.info.flagA, entry.info.flagA);
        ASSERT_EQ(back.info.flagB, entry.info.flagB);
        ASSERT_EQ(back.info.kind, entry.info.kind);
    }
    // The generator reaches both sides of the check.
    EXPECT_GT(accepted, 100);
    // About a third of the number combinations pass, and each text passes with a chance near 0.58,
    // so roughly 400 of the 6000 rounds are accepted, well inside both bounds. Changing the pieces
    // or ranges shifts this figure.
    EXPECT_LT(accepted, 5900);
}

}  // namespace
}  // namespace sk
