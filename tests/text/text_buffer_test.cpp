/*
 * Pins what a caller can observe of the text buffer, in its 8-bit and its wide form: the text, the
 * room it takes, whether it sits on the shared empty text, and the results of edits and searches.
 * Behaviour common to both forms is written once as a typed test and run for each, with ASCII
 * literals turned into the form's own characters; conversions between the widths, formatting and
 * case mapping have tests of their own. Tables hold the edge positions and counts, while random
 * rounds compare grouping, replacing and finding with independent computations. Each test builds
 * its own buffers, so no order among tests matters.
 */
#include "text/text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <string>

namespace sk {
namespace {

// ASCII literal in the buffer's own width, so twin tests read the same.
template <typename C>
std::basic_string<C> lit(const char* text) {
    // The step through unsigned char keeps a byte above 127 from being sign-extended in the wide
    // form: 0xE9 has to become unit 0x00E9, not 0xFFE9.
    std::basic_string<C> out;
    for (; *text != 0; ++text)
        out.push_back(static_cast<C>(static_cast<unsigned char>(*text)));
    return out;
}

// Reads only up to the first NUL, so a comparison through this says nothing about length() or
// about characters left behind the terminator; tests that care check those separately.
template <typename C>
std::basic_string<C> str(const BasicTextBuffer<C>& buffer) {
    return std::basic_string<C>(buffer.c_str());
}

// Holds no state: it only carries the buffer type, which every typed test sees as TypeParam, so a
// body must compile and hold for both forms.
template <typename T>
class TextBufferTwins : public ::testing::Test {};
using Widths = ::testing::Types<TextBuffer, WideTextBuffer>;
TYPED_TEST_SUITE(TextBufferTwins, Widths);

// ---- the empty text and the block rules -------------------------------------

// The shared empty text is read-only: an operation that wrote to it would
// fault here instead of passing.
TYPED_TEST(TextBufferTwins, EmptyBufferStaysOnSharedTextThroughNonGrowingOperations) {
    using C = typename TypeParam::Char;
    TypeParam buffer;
    const C none[] = {0};
    EXPECT_TRUE(buffer.usesSharedEmpty());
    // A capacity of 0 means that no block is owned; a block of the buffer's own counts its
    // terminator as well, as the tests below show.
    EXPECT_EQ(buffer.capacity(), 0);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_TRUE(buffer.isEmpty());

    buffer.trimLeading();
    buffer.trimTrailing();
    buffer.erase(0, 5);
    EXPECT_EQ(buffer.replaceChar('a', 'b'), 0);
    EXPECT_EQ(buffer.replaceText(lit<C>("a").c_str(), lit<C>("b").c_str()), 0);
    buffer.upperCase();
    buffer.lowerCase();
    buffer.assign(none);
    buffer.assign(static_cast<const C*>(nullptr));
    buffer.appendText(none);
    buffer.appendChar(C(0));
    // A non-empty source with a count of 0 must not cause an allocation either; the check on the
    // shared text after these calls covers them all together.
    buffer.appendCount(lit<C>("abc").c_str(), 0);
    buffer.insertText(0, none);
    buffer.releaseText();
    EXPECT_TRUE(buffer.usesSharedEmpty());
    EXPECT_EQ(buffer.mid(0, 3).capacity(), 0);
    EXPECT_EQ(buffer.findChar('a'), -1);
}

TYPED_TEST(TextBufferTwins, BlockGrowsToExactRoomAndIsKeptForShorterTexts) {
    using C = typename TypeParam::Char;
    TypeParam buffer(lit<C>("abc").c_str());
    // Capacity includes the terminator: three characters need four places.
    EXPECT_EQ(buffer.capacity(), 4);
    // Kept to tell reuse from reallocation: the capacity alone could be the same for a new block,
    // the address shows that the old one is still in use.
    const C* before = buffer.c_str();

    buffer.assign(lit<C>("xy").c_str());
    EXPECT_EQ(buffer.c_str(), before);
    EXPECT_EQ(buffer.capacity(), 4);
    EXPECT_EQ(str(buffer), lit<C>("xy"));

    buffer.assign(lit<C>("").c_str());
    EXPECT_EQ(buffer.c_str(), before);
    EXPECT_TRUE(buffer.isEmpty());

    // Seven characters and the terminator exceed the old room of 4, so the block becomes exactly
    // 8; the single character appended next makes it 9. A growth policy with spare room would
    // break both numbers.
    buffer.assign(lit<C>("abcdefg").c_str());
    EXPECT_EQ(buffer.capacity(), 8);
    buffer.appendChar(C('h'));
    EXPECT_EQ(buffer.capacity(), 9);
    EXPECT_EQ(str(buffer), lit<C>("abcdefgh"));

    buffer.releaseText();
    EXPECT_TRUE(buffer.usesSharedEmpty());
}

TYPED_TEST(TextBufferTwins, ConstructionForms) {
    using C = typename TypeParam::Char;
    TypeParam filled(3, C('x'));
    EXPECT_EQ(str(filled), lit<C>("xxx"));
    EXPECT_EQ(filled.capacity(), 4);

    // Room follows the requested count, not the resulting text: filling with NUL still takes 3 + 1
    // places, although the text reads as empty.
    TypeParam nulFilled(3, C(0));
    EXPECT_TRUE(nulFilled.isEmpty());
    EXPECT_EQ(nulFilled.capacity(), 4);

    // A count of zero or below takes no block at all, unlike the NUL fill above.
    EXPECT_TRUE(TypeParam(0, C('x')).usesSharedEmpty());
    EXPECT_TRUE(TypeParam(-2, C('x')).usesSharedEmpty());

    const auto abc = lit<C>("abcdef");
    EXPECT_EQ(str(TypeParam(abc.c_str(), 3)), lit<C>("abc"));
    EXPECT_EQ(str(TypeParam(abc.c_str(), 50)), abc);  // stops at the NUL
    EXPECT_TRUE(TypeParam(abc.c_str(), 0).usesSharedEmpty());
    EXPECT_TRUE(TypeParam(static_cast<const C*>(nullptr), 4).usesSharedEmpty());
    EXPECT_TRUE(TypeParam(static_cast<const C*>(nullptr)).usesSharedEmpty());

    TypeParam copy(TypeParam(abc.c_str()));
    EXPECT_EQ(str(copy), abc);
    // Moving leaves the source on the shared empty text, so it can still be read and destroyed;
    // the test reads it on purpose.
    TypeParam moved(std::move(copy));
    EXPECT_EQ(str(moved), abc);
    EXPECT_TRUE(copy.usesSharedEmpty());  // NOLINT: moved-from state is specified

    TypeParam assigned;
    assigned = moved;
    EXPECT_EQ(str(assigned), abc);
    // Copy assignment must give the target a block of its own. With a shared block, editing one
    // buffer would change the other.
    EXPECT_NE(assigned.c_str(), moved.c_str());
    // An assignment that gave up its old block before reading the source would lose the text here.
    assigned = assigned;  // self-assignment keeps the text
    EXPECT_EQ(str(assigned), abc);
}

// ---- the two widths ---------------------------------------------------------

TEST(TextBufferWidths, NarrowingKeepsUnitsBelow256AndMakesOthersSpaces) {
    const wchar_t mixed[] = {0x41, 0x263A, 0};
    EXPECT_STREQ(TextBuffer(mixed).c_str(), "A ");

    // Every unit, one at a time, against the rule written out here.
    TextBuffer buffer;
    // Starts at 1 because unit 0 would end the text and leave no character to look at. The counter
    // is wider than 16 bits, so the loop can pass 0xFFFF and end.
    for (uint32_t unit = 1; unit <= 0xFFFF; ++unit) {
        const wchar_t one[] = {static_cast<wchar_t>(unit), 0};
        buffer.assign(one);
        const unsigned char expected = unit < 256 ? static_cast<unsigned char>(unit) : 32;
        // Compared as unsigned char, since a plain char may be signed and unit 200 would then read
        // as -56. ASSERT stops at the first wrong unit instead of reporting thousands.
        ASSERT_EQ(static_cast<unsigned char>(buffer.c_str()[0]), expected) << unit;
        ASSERT_EQ(buffer.length(), 1);
    }
}

TEST(TextBufferWidths, WideningMakesEachByteTheUnit) {
    std::string all;
    // Every byte except 0, which would end the text: 255 characters, with byte b at index b - 1.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    WideTextBuffer wide(all.c_str());
    ASSERT_EQ(wide.length(), 255);
    for (int b = 1; b < 256; ++b)
        EXPECT_EQ(static_cast<uint16_t>(wide.c_str()[b - 1]), b);
    // And back: every unit is below 256, so the round trip is exact.
    EXPECT_EQ(std::string(TextBuffer(wide.c_str()).c_str()), all);
}

TEST(TextBufferWidths, AppendAndCharacterFormsConvert) {
    TextBuffer narrow("x");
    // The unit 0x263A does not fit a byte and becomes a space, through the text form as through
    // the character form: "x", then "y z", then a space, then "w". The letter after each hex
    // escape in these literals is no hex digit, so the escape ends before it.
    narrow.appendText(L"y\x263Az");
    narrow.appendChar(L'\x4E2D');
    narrow.appendChar(L'w');
    EXPECT_STREQ(narrow.c_str(), "xy z w");

    WideTextBuffer wide(L"a");
    wide.appendText("\xE9t\xE9");
    wide.appendChar('!');
    EXPECT_STREQ(wide.c_str(), L"a\x00E9t\x00E9!");
}

// ---- appending and inserting ------------------------------------------------

TYPED_TEST(TextBufferTwins, AppendingFromItsOwnTextSurvivesGrowth) {
    using C = typename TypeParam::Char;
    // Each source below points into the buffer's own block. Growing from 4 places to 7 needs a
    // larger block, so the old text has to stay readable until it has been copied.
    TypeParam buffer(lit<C>("abc").c_str());
    buffer.appendText(buffer.c_str());
    EXPECT_EQ(str(buffer), lit<C>("abcabc"));
    // Offset 4 of "abcabc" is "bc"; the count of 10 is cut short by the terminator as it stood
    // before the call, not by one that moves along with the appended text.
    buffer.appendCount(buffer.c_str() + 4, 10);
    EXPECT_EQ(str(buffer), lit<C>("abcabcbc"));
    // Offset 6 of "abcabcbc" is "bc", which goes in after the first "a". Opening the gap moves the
    // very characters being inserted, so they must be taken from where they were before.
    buffer.insertText(1, buffer.c_str() + 6);
    EXPECT_EQ(str(buffer), lit<C>("abcbcabcbc"));
    // The tail "abcbc" is shorter than the present text and fits the block, so this is the
    // overlapping case without growth: source and destination lie in the same memory.
    buffer.assign(buffer.c_str() + 5);
    EXPECT_EQ(str(buffer), lit<C>("abcbc"));
}

TYPED_TEST(TextBufferTwins, AppendCountStopsAtCountOrNul) {
    using C = typename TypeParam::Char;
    TypeParam buffer(lit<C>("ab").c_str());
    const auto source = lit<C>("cdef");
    buffer.appendCount(source.c_str(), 2);
    EXPECT_EQ(str(buffer), lit<C>("abcd"));
    buffer.appendCount(source.c_str(), 100);
    EXPECT_EQ(str(buffer), lit<C>("abcdcdef"));
    // A negative count and a null source both add nothing; neither means "the whole text".
    buffer.appendCount(source.c_str(), -3);
    buffer.appendCount(nullptr, 3);
    EXPECT_EQ(str(buffer), lit<C>("abcdcdef"));
}

TYPED_TEST(TextBufferTwins, InsertText) {
    using C = typename TypeParam::Char;
    struct Case {
        const char* text;
        int32_t position;
        const char* insert;
        const char* expected;
    };
    // Any position that is not inside the text appends: 3 is the length itself, 9 lies past the
    // end and -1 before the start, and all three give "abcXY".
    const Case cases[] = {
        {"abc", 0, "XY", "XYabc"}, {"abc", 1, "XY", "aXYbc"}, {"abc", 2, "XY", "abXYc"},
        {"abc", 3, "XY", "abcXY"}, {"abc", 9, "XY", "abcXY"}, {"abc", -1, "XY", "abcXY"},
        {"", 0, "XY", "XY"},       {"abc", 1, "", "abc"},
    };
    for (const Case& c : cases) {
        TypeParam buffer(lit<C>(c.text).c_str());
        buffer.insertText(c.position, lit<C>(c.insert).c_str());
        EXPECT_EQ(str(buffer), lit<C>(c.expected)) << c.text << " @" << c.position;
    }
}

// ---- formatting -------------------------------------------------------------

TEST(TextBufferFormat, FormatsIntoExactBlock) {
    TextBuffer buffer("old text that is long");
    // The result has 10 characters, so the capacity is 11, although the old text of 21 characters
    // had left more room than that. Formatting thus takes a block of exact size, where assign
    // keeps a roomy one. "%05.1f" pads 3.5 with zeros to five places: "003.5".
    buffer.format("%d-%s-%05.1f", 42, "x", 3.5);
    EXPECT_STREQ(buffer.c_str(), "42-x-003.5");
    EXPECT_EQ(buffer.capacity(), 11);
    buffer.format("%s", "");
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(TextBufferFormat, ArgumentsMayPointIntoTheBuffer) {
    TextBuffer buffer("abc");
    // The arguments are read while the result is being made, so the old text may be neither
    // overwritten nor freed before formatting is complete.
    buffer.format("[%s|%s]", buffer.c_str(), buffer.c_str() + 1);
    EXPECT_STREQ(buffer.c_str(), "[abc|bc]");
    WideTextBuffer wide(L"abc");
    wide.format(L"<%s>", wide.c_str());
    EXPECT_STREQ(wide.c_str(), L"<abc>");
}

TEST(TextBufferFormat, WideFormatsTakeWideTexts) {
    WideTextBuffer wide;
    // Here %s and %c in a wide format take wide arguments, whereas standard C would ask for %ls
    // and %lc. Seven characters and the terminator give the capacity of 8 below.
    wide.format(L"%d:%s:%c", -7, L"\x263A\x00E9", L'z');
    EXPECT_STREQ(wide.c_str(), L"-7:\x263A\x00E9:z");
    EXPECT_EQ(wide.capacity(), 8);
}

// Inserts from the right, so the places still to be visited do not shift. For -1234567 the text
// has 8 characters and firstDigit is 1: separators go in at 5 and then at 2, and the loop ends as
// 2 is not above 4. The sign is not counted as a digit, so "-999" gets no separator.
std::string groupedReference(int64_t value, char separator) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    std::string text(digits);
    const size_t firstDigit = text[0] == '-' ? 1 : 0;
    for (size_t i = text.size(); i > firstDigit + 3; i -= 3)
        text.insert(i - 3, 1, separator);
    return text;
}

TYPED_TEST(TextBufferTwins, FormatGroupedTable) {
    using C = typename TypeParam::Char;
    struct Case {
        int64_t value;
        char separator;
        const char* expected;
    };
    // INT64_MIN has no positive counterpart in 64 bits, so code that negates the value before
    // splitting it into digits fails on that row. The 999 and 1000 rows, with either sign, mark
    // where the first separator appears.
    const Case cases[] = {
        {1000, ',', "1,000"},
        {-1234567, ',', "-1,234,567"},
        {0, ',', "0"},
        {999, ',', "999"},
        {-999, ',', "-999"},
        {100000, '.', "100.000"},
        {1000000, ' ', "1 000 000"},
        {-1000, ',', "-1,000"},
        {INT64_MAX, ',', "9,223,372,036,854,775,807"},
        {INT64_MIN, ',', "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) {
        TypeParam buffer(lit<C>("something").c_str());
        buffer.formatGrouped(c.value, static_cast<C>(c.separator));
        EXPECT_EQ(str(buffer), lit<C>(c.expected)) << c.value;
    }
}

TEST(TextBufferFormat, FormatGroupedMatchesReferenceOnRandomValues) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    TextBuffer buffer;
    for (int i = 0; i < 5000; ++i) {
        // Spread over magnitudes: shift a random value by a random amount.
        const int64_t value = static_cast<int64_t>(random()) >> (random() % 64);
        buffer.formatGrouped(value, ',');
        ASSERT_EQ(std::string(buffer.c_str()), groupedReference(value, ',')) << value;
    }
}

// ---- editing ----------------------------------------------------------------

TYPED_TEST(TextBufferTwins, TrimTable) {
    using C = typename TypeParam::Char;
    struct Case {
        const char* text;
        const char* leading;
        const char* trailing;
    };
    // Codes up to 32 are trimmed, control characters included, but only at the end asked for: the
    // third row loses tab, CR, LF and space in front and keeps 0x01 and 0x1F behind, or the
    // reverse.
    const Case cases[] = {
        {"   x", "x", "   x"},
        {"    ", "", ""},
        {"\t\r\n x y \x01\x1F", "x y \x01\x1F", "\t\r\n x y"},
        {"x", "x", "x"},
        {"", "", ""},
        {"! x !", "! x !", "! x !"},  // '!' (33) is the first kept code
    };
    for (const Case& c : cases) {
        TypeParam lead(lit<C>(c.text).c_str());
        lead.trimLeading();
        EXPECT_EQ(str(lead), lit<C>(c.leading)) << c.text;
        TypeParam trail(lit<C>(c.text).c_str());
        trail.trimTrailing();
        EXPECT_EQ(str(trail), lit<C>(c.trailing)) << c.text;
    }
}

TEST(TextBufferEditing, TrimKeepsBytesAbove127) {
    // As a signed char 0xA0 is negative and would pass a test for "at most 32"; the trim has to
    // compare unsigned codes to keep it.
    TextBuffer buffer("\xA0 x \xA0");
    buffer.trimLeading();
    buffer.trimTrailing();
    EXPECT_STREQ(buffer.c_str(), "\xA0 x \xA0");
}

TYPED_TEST(TextBufferTwins, EraseTable) {
    using C = typename TypeParam::Char;
    struct Case {
        int32_t from, count;
        const char* expected;
    };
    // A count running past the end is cut to it, so {4, 10} leaves "abcd". A negative start or
    // count changes nothing: the start is not moved up to 0, as mid does it.
    const Case cases[] = {
        {0, 2, "cdef"}, {2, 2, "abef"}, {4, 10, "abcd"}, {6, 1, "abcdef"}, {9, 1, "abcdef"},
        {-1, 2, "abcdef"}, {1, 0, "abcdef"}, {1, -3, "abcdef"}, {0, 6, ""},
    };
    for (const Case& c : cases) {
        TypeParam buffer(lit<C>("abcdef").c_str());
        buffer.erase(c.from, c.count);
        EXPECT_EQ(str(buffer), lit<C>(c.expected)) << c.from << "," << c.count;
    }
}

TYPED_TEST(TextBufferTwins, ReplaceChar) {
    using C = typename TypeParam::Char;
    TypeParam buffer(lit<C>("a.b.c.").c_str());
    EXPECT_EQ(buffer.replaceChar('.', '/'), 3);
    EXPECT_EQ(str(buffer), lit<C>("a/b/c/"));
    EXPECT_EQ(buffer.replaceChar('x', 'y'), 0);
    // Searching for NUL matches nothing; the terminator is not part of the text.
    EXPECT_EQ(buffer.replaceChar(0, 'y'), 0);
    // All three slashes are replaced and counted, yet the text then ends at the first NUL, leaving
    // "a".
    EXPECT_EQ(buffer.replaceChar('/', 0), 3);
    EXPECT_EQ(str(buffer), lit<C>("a"));
}

TYPED_TEST(TextBufferTwins, ReplaceTextTable) {
    using C = typename TypeParam::Char;
    struct Case {
        const char* text;
        const char* before;
        const char* after;
        int32_t count;
        const char* expected;
    };
    // Matches are taken from left to right without overlap: in "aaa" the first "aa" is used up,
    // the search goes on at index 2, and the single "a" left over gives "ba". Text put in is not
    // searched again, or the "-" to "--" row would never end.
    const Case cases[] = {
        {"aaa", "aa", "b", 1, "ba"},
        {"aaaa", "aa", "b", 2, "bb"},
        {"abcabc", "bc", "XYZ", 2, "aXYZaXYZ"},
        {"abcabc", "abc", "", 2, ""},
        {"abc", "x", "y", 0, "abc"},
        {"abc", "", "y", 0, "abc"},
        {"abc", "abcd", "y", 0, "abc"},
        {"a-b-c", "-", "--", 2, "a--b--c"},
    };
    for (const Case& c : cases) {
        TypeParam buffer(lit<C>(c.text).c_str());
        EXPECT_EQ(buffer.replaceText(lit<C>(c.before).c_str(), lit<C>(c.after).c_str()), c.count)
            << c.text;
        EXPECT_EQ(str(buffer), lit<C>(c.expected)) << c.text;
    }
    TypeParam removed(lit<C>("a--b").c_str());
    // A null replacement means removal, and the adjacent dashes count as separate matches.
    EXPECT_EQ(removed.replaceText(lit<C>("-").c_str(), nullptr), 2);
    EXPECT_EQ(str(removed), lit<C>("ab"));
}

TEST(TextBufferEditing, ReplaceTextWithPartsOfItself) {
    // The result grows from 5 to 11 characters while both arguments lie in the old text, so that
    // text must outlive the rebuilding.
    TextBuffer buffer("ab-ab");
    // before = "ab" and after = "ab-ab", both inside the buffer.
    EXPECT_EQ(buffer.replaceText(buffer.c_str() + 3, buffer.c_str()), 2);
    EXPECT_STREQ(buffer.c_str(), "ab-ab-ab-ab");
}

// Replacement against a plain left-to-right std::string rebuild.
TEST(TextBufferEditing, ReplaceTextMatchesReferenceOnRandomTexts) {
    std::mt19937 random(7);
    // Lengths run from 0 to maxLength over three letters only, so that matches, partial matches
    // and matches side by side are frequent.
    auto randomText = [&](int maxLength) {
        std::string s(random() % (maxLength + 1), 'a');
        for (char& c : s)
            c = static_cast<char>('a' + random() % 3);
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string text = randomText(20);
        std::string before = randomText(3);
        // The reference below moves on by before.size() after a match, so an empty search text
        // would match forever without advancing.
        if (before.empty())
            before = "a";
        const std::string after = randomText(4);
        std::string expected;
        int32_t count = 0;
        // The header has no step because each branch advances by its own amount: past the whole
        // match, or by one character.
        for (size_t at = 0; at < text.size();) {
            if (text.compare(at, before.size(), before) == 0) {
                expected += after;
                at += before.size();
                ++count;
            } else {
                expected += text[at++];
            }
        }
        TextBuffer buffer(text.c_str());
        ASSERT_EQ(buffer.replaceText(before.c_str(), after.c_str()), count) << text << "/" << before;
        ASSERT_EQ(std::string(buffer.c_str()), expected) << text << "/" << before << "/" << after;
    }
}

// ---- parts and searching ----------------------------------------------------

TYPED_TEST(TextBufferTwins, MidLeftRightTable) {
    using C = typename TypeParam::Char;
    const TypeParam text(lit<C>("abcdef").c_str());
    // A negative count takes the rest of the text. A negative start is taken as 0 without
    // shortening the count: mid(-3, 2) gives "ab", not an empty part.
    EXPECT_EQ(str(text.mid(2, -1)), lit<C>("cdef"));
    EXPECT_EQ(str(text.mid(2, 2)), lit<C>("cd"));
    EXPECT_EQ(str(text.mid(4, 10)), lit<C>("ef"));
    EXPECT_EQ(str(text.mid(-3, 2)), lit<C>("ab"));
    EXPECT_TRUE(text.mid(6, 2).usesSharedEmpty());
    EXPECT_TRUE(text.mid(1, 0).usesSharedEmpty());
    EXPECT_EQ(str(text.left(2)), lit<C>("ab"));
    EXPECT_EQ(str(text.right(2)), lit<C>("ef"));
    EXPECT_EQ(str(text.right(10)), lit<C>("abcdef"));
    EXPECT_TRUE(text.left(0).usesSharedEmpty());
    EXPECT_TRUE(text.right(-1).usesSharedEmpty());
    EXPECT_EQ(str(TypeParam(lit<C>("abc").c_str()).left(10)), lit<C>("abc"));
}

TYPED_TEST(TextBufferTwins, FindTable) {
    using C = typename TypeParam::Char;
    const TypeParam text(lit<C>("abcabc").c_str());
    EXPECT_EQ(text.findChar('b'), 1);
    EXPECT_EQ(text.findChar('b', 2), 4);
    // A start before the text searches from 0, and one past the end finds nothing.
    EXPECT_EQ(text.findChar('b', -5), 1);
    EXPECT_EQ(text.findChar('b', 5), -1);
    EXPECT_EQ(text.findChar('b', 60), -1);
    EXPECT_EQ(text.findChar('x'), -1);
    EXPECT_EQ(text.findLastChar('a'), 3);
    EXPECT_EQ(text.findLastChar('x'), -1);
    EXPECT_EQ(text.findText(lit<C>("bc").c_str()), 1);
    EXPECT_EQ(text.findText(lit<C>("bc").c_str(), 2), 4);
    EXPECT_EQ(text.findText(lit<C>("bc").c_str(), 5), -1);
    EXPECT_EQ(text.findText(lit<C>("abcabcd").c_str()), -1);
    EXPECT_EQ(text.findText(lit<C>("").c_str(), 3), 3);
    EXPECT_EQ(text.findText(lit<C>("c").c_str(), 7), -1);
}

// findText against the standard string's find on random two-letter texts,
// where parts recur and nearly recur everywhere.
TYPED_TEST(TextBufferTwins, FindTextAgreesWithStringFindOnRandomTexts) {
    using C = typename TypeParam::Char;
    std::mt19937 random(20270103);
    int found = 0;
    for (int i = 0; i < 5000; ++i) {
        std::string text(random() % 30, 'a'), part(random() % 6, 'a');
        for (char& c : text)
            c = "ab"[random() % 2];
        for (char& c : part)
            c = "ab"[random() % 2];
        // Starts run from -2 to 31 while texts have at most 29 characters, so some lie before the
        // text and some past its end.
        const int from = static_cast<int>(random() % 34) - 2;
        const TypeParam buffer(lit<C>(text.c_str()).c_str());
        // Negative starts are raised to 0 first; cast directly to size_t they would become huge
        // and find nothing.
        const size_t at = lit<C>(text.c_str()).find(lit<C>(part.c_str()), static_cast<size_t>(std::max(from, 0)));
        const int expected = from > static_cast<int>(text.size()) || at == std::basic_string<C>::npos
                                 ? -1
                                 : static_cast<int>(at);
        ASSERT_EQ(buffer.findText(lit<C>(part.c_str()).c_str(), from), expected)
            << '"' << part << "\" in \"" << text << "\" from " << from;
        found += expected >= 0 ? 1 : 0;
    }
    // Guards the test itself: if nearly all rounds found the part, or nearly none did, agreement
    // would prove little about the other outcome.
    EXPECT_GT(found, 500);
    EXPECT_LT(found, 4500);
}

TYPED_TEST(TextBufferTwins, ComparisonsTable) {
    using C = typename TypeParam::Char;
    const TypeParam text(lit<C>("Report.TXT").c_str());
    EXPECT_TRUE(text.equals(lit<C>("Report.TXT").c_str()));
    EXPECT_FALSE(text.equals(lit<C>("report.txt").c_str()));
    EXPECT_TRUE(text.equalsNoCase(lit<C>("report.txt").c_str()));
    EXPECT_FALSE(text.equalsNoCase(lit<C>("report.tx").c_str()));
    EXPECT_TRUE(text.startsWith(lit<C>("Rep").c_str()));
    EXPECT_FALSE(text.startsWith(lit<C>("rep").c_str()));
    EXPECT_TRUE(text.startsWithNoCase(lit<C>("rEP").c_str()));
    EXPECT_TRUE(text.endsWith(lit<C>(".TXT").c_str()));
    EXPECT_FALSE(text.endsWith(lit<C>(".txt").c_str()));
    EXPECT_TRUE(text.endsWithNoCase(lit<C>(".txt").c_str()));
    EXPECT_FALSE(text.startsWith(lit<C>("Report.TXT!").c_str()));
    // The suffix has 11 characters and the text 10, so comparing from length minus suffix length
    // would start at -1; the lengths must be checked first.
    EXPECT_FALSE(text.endsWithNoCase(lit<C>("xReport.TXT").c_str()));
    // Null behaves like an empty text: every text starts with it, but only an empty buffer equals
    // it.
    EXPECT_TRUE(text.startsWith(nullptr));
    EXPECT_FALSE(text.equals(nullptr));
    EXPECT_TRUE(TypeParam().equals(nullptr));
}

TYPED_TEST(TextBufferTwins, NumberConversions) {
    using C = typename TypeParam::Char;
    // Leading blanks are skipped and reading stops at the first character that is no digit;
    // without digits the result is 0, and a value too large for 32 bits stays at INT32_MAX instead
    // of wrapping.
    EXPECT_EQ(TypeParam(lit<C>("  -123abc").c_str()).toInt(), -123);
    EXPECT_EQ(TypeParam(lit<C>("x1").c_str()).toInt(), 0);
    EXPECT_EQ(TypeParam(lit<C>("99999999999").c_str()).toInt(), INT32_MAX);
    EXPECT_EQ(TypeParam().toInt(), 0);
    EXPECT_FLOAT_EQ(TypeParam(lit<C>("2.5e3").c_str()).toFloat(), 2500.0f);
    EXPECT_FLOAT_EQ(TypeParam(lit<C>("-0.125").c_str()).toFloat(), -0.125f);
    // EXPECT_EQ on purpose: EXPECT_FLOAT_EQ allows a few units in the last place, while this
    // demands the very float that the literal 0.1f gives.
    EXPECT_EQ(TypeParam(lit<C>("0.1").c_str()).toFloat(), 0.1f);  // rounded to float
}

TEST(TextBufferCase, NarrowMappingTouchesOnlyAsciiLetters) {
    // The bytes 0xC3 0xA9 are one letter in UTF-8. Mapping either of them by a code page could
    // break the pair, so bytes above 127 must come through unchanged.
    TextBuffer buffer("abc XYZ \xC3\xA9 1-_");
    buffer.upperCase();
    EXPECT_STREQ(buffer.c_str(), "ABC XYZ \xC3\xA9 1-_");
    buffer.lowerCase();
    EXPECT_STREQ(buffer.c_str(), "abc xyz \xC3\xA9 1-_");
}

TEST(TextBufferCase, WideMappingCoversUnicodeLetters) {
    // A Latin and a Cyrillic letter beyond ASCII: 0x00E9 pairs with 0x00C9 and 0x0439 with 0x0419,
    // so the wide form needs more than the A to Z rule of the narrow one.
    WideTextBuffer buffer(L"abc \x00E9\x0439");
    buffer.upperCase();
    EXPECT_STREQ(buffer.c_str(), L"ABC \x00C9\x0419");
    buffer.lowerCase();
    EXPECT_STREQ(buffer.c_str(), L"abc \x00E9\x0439");
}

}  // namespace
}  // namespace sk
