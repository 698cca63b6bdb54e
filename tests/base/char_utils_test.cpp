/*
 * Pins the answers of the text helpers: cut formatting, wildcard comparison, number parsing,
 * cursor copies, whitespace, in-place replacement, system error texts and bounded length. Most
 * tests walk a table of inputs and expected answers, and those that watch for stray writes first
 * fill the buffer with 'Z', so that a byte written past the end shows. The wildcard comparison is
 * also held against two other matchers: a small table-based one that decides only match or no
 * match, and a backtracking walk whose exact result and count it must repeat. The random inputs
 * come from fixed seeds, so a failing case comes back on the next run.
 */
#include "base/char_utils.h"

#include "support/backtracking_compare.h"
#include "support/wildcard_cases.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sk {
namespace {

// ---- formatting ----------------------------------------------------------------

struct FormatCase {
    // The capacity handed to formatText, terminator included: 11 characters need a size of 12, and
    // a size of 11 keeps only 10 of them.
    int32_t size;
    const char* expectedText;
    // The length without the terminator, or -1 when the text was cut, so a caller cannot learn
    // from it how much room was needed.
    int32_t expectedResult;
};

TEST(FormatText, CutsToTheBufferAndAnswersMinusOneWhenCut) {
    // "value 12345" is 11 characters.
    const FormatCase cases[] = {
        {32, "value 12345", 11},
        {12, "value 12345", 11},  // exactly fits with its terminator
        {11, "value 1234", -1},   // one short: cut
        {4, "val", -1},
        {1, "", -1},
    };
    // The buffer must stay larger than the largest size in the table, because the byte at index
    // `size` is read back as the guard.
    for (const FormatCase& c : cases) {
        char buffer[40];
        std::memset(buffer, 'Z', sizeof buffer);
        EXPECT_EQ(formatText(buffer, c.size, "value %d", 12345), c.expectedResult) << c.size;
        EXPECT_STREQ(buffer, c.expectedText) << c.size;
        EXPECT_EQ(buffer[c.size], 'Z') << "wrote past the buffer of " << c.size;
    }
}

TEST(FormatText, UnusableBufferWritesNothing) {
    char buffer[4] = {'Z', 'Z', 'Z', 'Z'};
    EXPECT_EQ(formatText(buffer, 0, "abc"), -1);
    EXPECT_EQ(buffer[0], 'Z');
    EXPECT_EQ(formatText(nullptr, 10, "abc"), -1);
}

// ---- wildcard comparison ---------------------------------------------------------

struct WildcardCase {
    const char* text;
    const char* pattern;
    bool matches;
};

// `*` takes any run, even an empty one, `?` exactly one character and `#` exactly one digit;
// letters match in either case. These are special only in the pattern: a `*` in the text is an
// ordinary character.
TEST(WildcardCompare, MatchesByThePatternRules) {
    const WildcardCase cases[] = {
        {"File123.TXT", "file###.txt", true},
        {"File123.TXT", "file##.txt", false},
        {"", "*", true},
        {"", "**", true},
        {"", "", true},
        {"", "?", false},
        {"a", "", false},
        {"axxb", "a*b", true},
        {"ab", "a*b", true},
        {"axxbc", "a*b", false},
        {"abcabd", "*abd", true},
        {"aaab", "*a?b", true},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"x9", "x#", true},
        {"xa", "x#", false},
        {"ABC", "a?c", true},
        {"abc", "ABC", true},
        {"abc", "abc*", true},
        {"abc", "abc*d", false},
        {"a*b", "a*b", true},
        {"report-2024.log", "*-####.*", true},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(wildcardCompare(c.text, c.pattern) == 0, c.matches)
            << '"' << c.text << "\" vs \"" << c.pattern << '"';
    }
}

// The answer is the text's character minus the pattern's at the failing place, both folded to
// lower case, with an ended string counting as 0. So "Q" against "p" gives 113 - 112 = 1, and "ab"
// against "abc" gives 0 - 99. The byte 0xE9 counts as -23, which gives -23 - 97 = -120.
TEST(WildcardCompare, AnswersTheDifferenceWhereMatchingFailed) {
    EXPECT_EQ(wildcardCompare("abd", "abc"), 'd' - 'c');
    EXPECT_EQ(wildcardCompare("ab", "abc"), -'c');  // the text ended first
    EXPECT_EQ(wildcardCompare("abc", "ab"), 'c');   // the pattern ended first
    EXPECT_EQ(wildcardCompare("Q", "p"), 'q' - 'p');  // folded before subtracting
    EXPECT_EQ(wildcardCompare("xa", "x#"), 'a' - '#');
    // Bytes above 0x7F count as signed characters.
    EXPECT_EQ(wildcardCompare("\xE9", "a"), static_cast<signed char>('\xE9') - 'a');
}

struct CountCase {
    const char* text;
    const char* pattern;
    int32_t expectedCount;
};

// Failed comparisons report a count too: "abx" against "abc" counts the two characters matched
// before the difference. When a star has to try a later place, the matches of the abandoned try
// are dropped, so "axbyb" gives 2 and not 3.
TEST(WildcardCompare, CountsTheTextCharactersMatchedByPatternCharacters) {
    const CountCase cases[] = {
        {"abc", "abc", 3},
        {"abx", "abc", 2},
        {"ab", "abc", 2},
        {"xxab", "*ab", 2},   // characters the star takes are not counted
        {"abcd", "ab*", 2},
        {"axbyb", "a*b", 2},  // the last alignment: a + final b
    };
    for (const CountCase& c : cases) {
        // A value no comparison can give, so a count left unwritten fails the check.
        int32_t count = -1;
        wildcardCompare(c.text, c.pattern, &count);
        EXPECT_EQ(count, c.expectedCount) << '"' << c.text << "\" vs \"" << c.pattern << '"';
    }
}

// The limit counts text characters. With 3, "abcdef" is done when the pattern "abc" is; with 4,
// the 'd' meets the pattern's end and fails. A text that ends before the limit gets no such
// relief: "ab" still lacks the 'c'.
TEST(WildcardCompareN, OnlyTheFirstLimitCharactersHaveToMatch) {
    EXPECT_EQ(wildcardCompareN("abcdef", "abc", 3), 0);
    EXPECT_NE(wildcardCompareN("abcdef", "abc", 4), 0);
    EXPECT_EQ(wildcardCompareN("abXdef", "abc", 2), 0);
    EXPECT_NE(wildcardCompareN("abXdef", "abc", 3), 0);
    EXPECT_EQ(wildcardCompareN("anything", "zzz", 0), 0);
    EXPECT_EQ(wildcardCompareN("", "", 5), 0);
    EXPECT_NE(wildcardCompareN("ab", "abc", 5), 0);
    int32_t count = -1;
    // The limit of 5 covers "file1", so the digits after it need no match and the count is 5.
    EXPECT_EQ(wildcardCompareN("file12345", "file#", 5, &count), 0);
    EXPECT_EQ(count, 5);
}

TEST(WildcardCompare, NullTextsCountAsEmpty) {
    EXPECT_EQ(wildcardCompare(nullptr, "*"), 0);
    EXPECT_EQ(wildcardCompare(nullptr, nullptr), 0);
    EXPECT_NE(wildcardCompare("a", nullptr), 0);
}

// An independent matcher: dynamic programming over (text, pattern) positions.
bool referenceMatch(const std::string& text, const std::string& pattern) {
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    const size_t n = text.size(), m = pattern.size();
    // ok[i][j] tells whether the text from i on matches the pattern from j on. The extra row and
    // column stand for a text or pattern that has ended.
    std::vector<std::vector<bool>> ok(n + 1, std::vector<bool>(m + 1, false));
    // Only the two ends together match. The rest of the last column stays false, since text left
    // over after the pattern cannot match.
    ok[n][m] = true;
    // Runs backwards from i = n down to 0, because a cell needs those at i + 1 and j + 1 already
    // filled. The decrement inside the test keeps the unsigned index from wrapping.
    for (size_t i = n + 1; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            const char p = fold(pattern[j]);
            if (p == '*') {
                // The star either takes nothing more (j + 1) or takes one character and stays (i +
                // 1). For "ab" against "a*b", ok[1][1] is true through ok[1][2], where the final
                // 'b' matches.
                ok[i][j] = ok[i][j + 1] || (i < n && ok[i + 1][j]);
            } else if (i < n) {
                const char t = fold(text[i]);
                const bool one = t == p || p == '?' || (p == '#' && t >= '0' && t <= '9');
                // At i = n this branch is not reached and the cell stays false: a place that needs
                // a character cannot match an ended text.
                ok[i][j] = one && ok[i + 1][j + 1];
            }
        }
    }
    return ok[0][0];
}

TEST(WildcardCompare, AgreesWithAnIndependentMatcherOnRandomInputs) {
    std::mt19937 random(20240611);
    const char textAlphabet[] = "abAB01";
    const char patternAlphabet[] = "abAB01*?#";
    for (int round = 0; round < 20000; ++round) {
        std::string text, pattern;
        // Texts of 0 to 8 characters and patterns of 0 to 6, over a small alphabet, make matches
        // and near misses frequent. The moduli 6 and 9 below are the alphabet lengths without the
        // terminator and must follow any change to them.
        const int textLength = static_cast<int>(random() % 9);
        const int patternLength = static_cast<int>(random() % 7);
        for (int i = 0; i < textLength; ++i)
            text += textAlphabet[random() % 6];
        for (int i = 0; i < patternLength; ++i)
            pattern += patternAlphabet[random() % 9];
        ASSERT_EQ(wildcardCompare(text.c_str(), pattern.c_str()) == 0, referenceMatch(text, pattern))
            << '"' << text << "\" vs \"" << pattern << '"';
    }
}

// ---- against the backtracking walk the comparison replaced --------------------------

// Whether wildcardCompare (limit < 0) or wildcardCompareN gives the
// backtracking walk's answer and count.
::testing::AssertionResult sameAsBacktracking(const std::string& text, const std::string& pattern,
                                              int32_t limit) {
    // The two counts start out different, so if neither comparison wrote its count the case would
    // fail rather than pass by accident.
    int32_t count = -1;
    int32_t expectedCount = -2;
    const int32_t result = limit < 0 ? wildcardCompare(text.c_str(), pattern.c_str(), &count)
                                     : wildcardCompareN(text.c_str(), pattern.c_str(), limit, &count);
    const int32_t expected = testsupport::backtrackingWildcardCompare(text.c_str(), pattern.c_str(), limit,
                                                                      &expectedCount);
    // Compares the exact difference, not just whether it is zero, since callers can see both the
    // sign and the size of the answer.
    if (result == expected && count == expectedCount)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" vs \"" << pattern << "\" limit " << limit << ": "
                                         << result << " (count " << count << "), expected " << expected
                                         << " (count " << expectedCount << ")";
}

// A limit for one case: none, 0, or up to a little past the text.
int32_t randomLimit(std::mt19937& random, size_t textLength) {
    // A quarter of the cases have no limit, a quarter have 0 to 2, and half have 0 to the text's
    // length plus 2. For a text of 10 characters that last range is 0 to 12, so the limit also
    // falls on and past its end.
    const unsigned pick = random() % 4;
    if (pick == 0)
        return -1;
    if (pick == 1)
        return static_cast<int32_t>(random() % 3);
    return static_cast<int32_t>(random() % (textLength + 3));
}

using RandomShape = testsupport::RandomPatternShape;

// Every kind of part search: short parts, long literal ones (the two-way
// search, and the end of the text that begins them), long ones with "?"
// and "#" (one word, eight, and blocks of 512), texts that end inside a
// part, with and without a limit.
const RandomShape kShapes[] = {
    {"short, every special character", "aB1#?*.\xE9", 10, 0, 8, 1, 600000},
    {"short, two letters and the wildcards", "ab", 14, 0, 10, 1, 400000},
    {"cut from the text, literal parts", "ab", 120, 3, 40, 1000, 150000},
    {"cut from the text, with digit and any places", "a1#b", 120, 3, 40, 9, 150000},
    {"long parts, few changes", "ab", 2500, 2, 700, 300, 1500},
    {"long parts over digits", "01", 2500, 2, 1100, 40, 800},
};

TEST(WildcardCompare, GivesTheBacktrackingWalksAnswersAndCountsOnRandomInputs) {
    std::mt19937 random(20270103);
    for (const RandomShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        const std::string alphabet = shape.alphabet;
        // Counts the cases that matched. Agreement proves little if nearly every case gives the
        // same answer, so both must exceed a fiftieth of the rounds: with 600000 rounds, more than
        // 12000 matches and more than 12000 failures.
        int matched = 0;
        for (int round = 0; round < shape.rounds; ++round) {
            const std::string text = testsupport::randomText(random, alphabet, shape.textLength);
            const std::string pattern = testsupport::patternOfShape(random, shape, text);
            const int32_t limit = randomLimit(random, text.size());
            ASSERT_TRUE(sameAsBacktracking(text, pattern, limit));
            const int32_t answer = wildcardCompareN(text.c_str(), pattern.c_str(), limit);
            matched += answer == 0 ? 1 : 0;
        }
        // Both answers occurred often.
        EXPECT_GT(matched, shape.rounds / 50);
        EXPECT_LT(matched, shape.rounds - shape.rounds / 50);
    }
}

// The inputs that made the walk slow, and their neighbours: a text of one
// character repeated against a part of it ending in another, as the last
// part or in the middle, with "?" and "#" places, near every length where
// the search changes its kind, longer than the text, and with limits.
TEST(WildcardCompare, GivesTheBacktrackingWalksAnswersOnItsSlowestShapes) {
    const size_t n = 1500;
    // Each text is 1500 characters long. The third ends in its only 'b', after 1499 of 'a', so a
    // part of 'a's closed by a 'b' can be found only at the very end.
    const std::string texts[] = {std::string(n, 'a'), std::string(n, '7'), std::string(n - 2, 'a') + "ab"};
    // Against the third text, k = 1499 makes run + "b" exactly as long as the text and it matches
    // with an empty star; k = 1500 makes it one character too long.
    const size_t lengths[] = {1, 7, 8, 9, 31, 32, 33, 255, 256, 257, 512, 513, 1100, n - 1, n, n + 1};
    for (const std::string& text : texts) {
        for (size_t k : lengths) {
            std::string anyOne;  // "a?a?..." of k characters
            for (size_t i = 0; i < k; ++i)
                anyOne += i % 2 == 0 ? text[0] : '?';
            const std::string run(k, text[0]);
            const std::string digits(k, '#');
            const std::string patterns[] = {
                "*" + run + "b",    "*" + run + "b*",   "*" + run + "*",    "*" + anyOne + "b",
                "*" + anyOne + "*", "*" + digits + "b", "*" + digits + "*", text.substr(0, 3) + "*" + run + "b*x",
                "*" + run + "*" + run,
            };
            for (const std::string& pattern : patterns) {
                // No limit, one that falls about halfway into the part (257 for k = 512), and one
                // equal to the text's length.
                for (int32_t limit : {-1, static_cast<int32_t>(k / 2 + 1), static_cast<int32_t>(n)})
                    ASSERT_TRUE(sameAsBacktracking(text, pattern, limit)) << "part of " << k;
            }
        }
    }
}

// ---- number parsing ----------------------------------------------------------------

struct ParseCase {
    const char* text;
    // -1 picks the base from the text: 16 after "0x", otherwise 10. A `limit` of -1 means no
    // limit.
    int32_t base;
    int32_t limit;
    uint32_t expectedValue;
    int expectedErrno;
    int32_t expectedEnd;  // offset of the end position in the text
};

// When no digit is converted the end goes back to the start of the text, past any spaces or sign,
// so "  -" ends at 0 and not at 3. On overflow the value is the largest one with ERANGE, and for
// "99999999999" the end still lies after all 11 digits.
TEST(ParseULong, FollowsTheBaseLimitAndErrnoRules) {
    const ParseCase cases[] = {
        {"  0x1F", -1, -1, 31, 0, 6},
        {"abc", -1, -1, 0, EINVAL, 0},
        {"0", -1, -1, 0, 0, 1},
        {"", -1, -1, 0, EINVAL, 0},
        {"", 10, -1, 0, EINVAL, 0},
        {"0755", -1, -1, 755, 0, 4},  // automatic base never means octal
        {"12345", 10, 3, 123, 0, 3},
        {"12345", 10, 0, 0, EINVAL, 0},
        {"ff", 16, -1, 255, 0, 2},
        {"+0", -1, -1, 0, 0, 2},
        {"  -", -1, -1, 0, EINVAL, 0},
        {"99999999999", 10, -1, 0xFFFFFFFFu, ERANGE, 11},
        {"1234567890123456789012345678901234567890", 10, 40, 0xFFFFFFFFu, ERANGE, 31},
        {"7 rest", 10, -1, 7, 0, 1},
    };
    for (const ParseCase& c : cases) {
        // A value that is neither 0 nor an expected error, so the rows that expect 0 show that the
        // parser itself clears errno on success.
        errno = 12345;
        const char* end = nullptr;
        const uint32_t value = parseULong(c.text, &end, c.base, c.limit);
        EXPECT_EQ(value, c.expectedValue) << '"' << c.text << '"';
        EXPECT_EQ(errno, c.expectedErrno) << '"' << c.text << '"';
        EXPECT_EQ(end - c.text, c.expectedEnd) << '"' << c.text << '"';
    }
}

// The two overflow rows lie one step outside the 32-bit range on either side, and the answer is
// the nearest limit. The sign comes before the prefix, so "-0x10" is -16.
TEST(ParseLong, ParsesSignsAndClampsOnOverflow) {
    const struct {
        const char* text;
        int32_t expected;
        int expectedErrno;
    } cases[] = {
        {"-42", -42, 0},
        {" +17", 17, 0},
        {"-0x10", -16, 0},
        {"2147483648", INT32_MAX, ERANGE},
        {"-2147483649", INT32_MIN, ERANGE},
        {"-", 0, EINVAL},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_EQ(parseLong(c.text, nullptr, -1, -1), c.expected) << c.text;
        EXPECT_EQ(errno, c.expectedErrno) << c.text;
    }
}

TEST(ParseLong, LimitKeepsTheConversionInsideTheText) {
    // The limit stops the number even where the text goes on with digits.
    const char text[] = "98765";
    const char* end = nullptr;
    EXPECT_EQ(parseLong(text, &end, 10, 2), 98);
    EXPECT_EQ(end, text + 2);
}

TEST(ParseLong, NullTextIsAnEmptyNumber) {
    // Starts as a non-null value that is never read through, so the null expected below must have
    // been written by the call.
    const char* end = reinterpret_cast<const char*>(1);
    errno = 0;
    EXPECT_EQ(parseLong(nullptr, &end, -1, -1), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(end, nullptr);
}

// ---- cursor copies -------------------------------------------------------------------

TEST(CursorCopies, BuildAndReadAPackedList) {
    char packed[64];
    std::memset(packed, 'Z', sizeof packed);
    char* out = packed;
    // Each append leaves the cursor just past the terminator it wrote, so entries lie end to end.
    appendAtCursor(out, "alpha");
    appendAtCursorN(out, "betamax", 4);   // cut: "beta" plus a terminator
    appendAtCursorN(out, "go", 10);       // stops after the terminator
    appendAtCursor(out, nullptr);          // an empty entry ends the list
    // "alpha" takes 6 bytes, "beta" 5 and "go" 3, each with its terminator, and the empty entry 1:
    // 15 in all. The entries therefore start at offsets 0, 6, 11 and 14.
    EXPECT_EQ(out - packed, 6 + 5 + 3 + 1);
    EXPECT_EQ(*out, 'Z');

    const char* in = packed;
    char item[16];
    in = copyFromCursor(item, in);
    EXPECT_STREQ(item, "alpha");
    in = copyFromCursorN(item, in, 2);  // two characters, then terminated
    EXPECT_STREQ(item, "be");
    // The cursor moves by the two characters read. The terminator put into `item` was not in the
    // list and must not be counted, or the next read would begin at "a" instead of "ta".
    EXPECT_EQ(in, packed + 6 + 2);
    in = copyFromCursorN(item, in, 10);  // "ta" and its terminator
    EXPECT_STREQ(item, "ta");
    EXPECT_EQ(in, packed + 11);

    char copy[64];
    std::memset(copy, 'Z', sizeof copy);
    char* to = copy;
    const char* from = packed + 11;
    copyStep(to, from);
    EXPECT_STREQ(copy, "go");
    // Both cursors pass the terminator: three bytes for "go", which takes the source from offset
    // 11 to 14.
    EXPECT_EQ(to, copy + 3);
    EXPECT_EQ(from, packed + 14);
    copyStepN(to, from, 0);  // nothing copied: only a terminator
    // The destination still moves by one for the terminator, while the source stays where it was.
    EXPECT_EQ(to, copy + 4);
    EXPECT_EQ(copy[3], '\0');
    EXPECT_EQ(from, packed + 14);
    EXPECT_EQ(copy[4], 'Z');
}

TEST(CursorCopies, CountedCopyOfExactlyTheTextKeepsOneTerminator) {
    char out[8];
    std::memset(out, 'Z', sizeof out);
    char* to = out;
    const char* text = "abc";
    // The count takes in the text's own terminator, so no second one is added. With a count of 3
    // the copy would be cut and terminated, which also fills four bytes.
    copyStepN(to, text, 4);  // the fourth character is the terminator
    EXPECT_EQ(to, out + 4);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], 'Z');
}

// ---- whitespace -------------------------------------------------------------------

TEST(Whitespace, SkipsAndReplacesCharactersUpTo32) {
    // Every code from 1 to 32 counts as a space, and the terminator ends the skipping. 0xA0 is
    // negative as a signed char, so a plain signed comparison with 32 would wrongly skip it.
    EXPECT_STREQ(skipSpaces(" \t\x01x y"), "x y");
    EXPECT_STREQ(skipSpaces("   "), "");
    EXPECT_STREQ(skipSpaces("\xA0x"), "\xA0x");  // UTF-8 bytes are not spaces
    EXPECT_EQ(skipSpaces(static_cast<const char*>(nullptr)), nullptr);

    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the
    // 'd' would become part of the escape. The three replaced characters are the tab, the space
    // and 0x1F.
    char text[] = "a\tb c\x1F" "d";
    EXPECT_EQ(spacesToUnderscores(text), 3);
    EXPECT_STREQ(text, "a_b_c_d");
    char tabSpace[] = "\t ";
    EXPECT_EQ(spacesToUnderscores(tabSpace), 2);
    EXPECT_STREQ(tabSpace, "__");
    EXPECT_EQ(spacesToUnderscores(nullptr), 0);
}

// ---- replaceChars -------------------------------------------------------------------

struct ReplaceCase {
    const char* text;
    // Counts the terminator, so the result holds at most capacity - 1 characters. "abcdef" with
    // "XYZ" in place of its 'b' would be 8 long; a capacity of 8 keeps 7 and loses the 'f'.
    int32_t capacity;
    int32_t start;
    int32_t count;
    const char* insert;
    const char* expected;
    int32_t expectedLength;
};

TEST(ReplaceChars, ReplacesInPlaceAndNeverWritesPastTheCapacity) {
    const ReplaceCase cases[] = {
        {"hello world", 32, 6, 5, "there", "hello there", 11},
        {"hello world", 32, 5, 0, ",", "hello, world", 12},
        {"hello world", 32, 0, 6, "", "world", 5},
        {"abc", 32, -4, 1, "X", "Xbc", 3},        // start clamped to 0
        {"abc", 32, 9, 0, "d", "abcd", 4},        // start clamped to the end
        {"abc", 32, 1, -3, "-", "a-bc", 4},       // negative count is 0
        {"abc", 32, 1, 50, "Z", "aZ", 2},         // count clamped to the text
        // Growth that does not fit: the tail is cut before the last byte.
        {"abcdef", 8, 1, 1, "XYZ", "aXYZcde", 7},
        {"abcdef", 7, 0, 0, "12345678", "123456", 6},
        {"abcdef", 7, 6, 0, "xyz", "abcdef", 6},
        {"ab", 1, 0, 0, "x", "", 0},
    };
    for (const ReplaceCase& c : cases) {
        char buffer[48];
        std::memset(buffer, 'Z', sizeof buffer);
        std::memcpy(buffer, c.text, std::strlen(c.text) + 1);
        // True only for the "ab" row with capacity 1, whose text becomes empty before the call.
        if (static_cast<int32_t>(std::strlen(c.text)) >= c.capacity)
            buffer[c.capacity - 1] = '\0';  // the caller's text fits its buffer
        const int32_t length = replaceChars(buffer, c.capacity, c.start, c.count, c.insert);
        EXPECT_EQ(length, c.expectedLength) << c.text << " / " << c.insert;
        EXPECT_STREQ(buffer, c.expected) << c.text << " / " << c.insert;
        for (int32_t i = c.capacity; i < static_cast<int32_t>(sizeof buffer); ++i) {
            // Copying the case's text may itself have filled bytes past the capacity. For "ab"
            // with capacity 1 those are bytes 1 and 2, so the check begins at 3.
            if (i > static_cast<int32_t>(std::strlen(c.text))) {
                ASSERT_EQ(buffer[i], 'Z') << "byte " << i << " past capacity " << c.capacity;
            }
        }
    }
}

TEST(ReplaceChars, UnterminatedBufferIsCutAtTheLastByte) {
    char buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    // With no terminator within the six bytes, the last one is given up for it: 'f' is lost, and
    // 'X' then replaces 'a' in "abcde".
    EXPECT_EQ(replaceChars(buffer, 6, 0, 1, "X"), 5);
    EXPECT_STREQ(buffer, "Xbcde");
    EXPECT_EQ(replaceChars(nullptr, 6, 0, 1, "X"), 0);
}

// ---- system texts and bounded length --------------------------------------------------

TEST(SystemErrorText, GivesTheSystemTextWithoutLineEnds) {
    char buffer[512];
    const int32_t n = systemErrorText(ERROR_FILE_NOT_FOUND, buffer, sizeof buffer);
    // Asserted, not just expected, because n - 1 is used as an index below.
    ASSERT_GT(n, 0);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer)));
    EXPECT_NE(buffer[n - 1], '\n');
    EXPECT_NE(buffer[n - 1], '\r');
}

TEST(SystemErrorText, UnknownNumberOrTinyBufferGivesNothing) {
    // Filled beforehand, so the empty string checked below shows that a failing call clears the
    // buffer.
    char buffer[512] = "stale";
    EXPECT_EQ(systemErrorText(0x2345FFFFu, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    char tiny[3] = "zz";
    // A text that does not fit is dropped whole and answers 0, unlike formatText, which keeps the
    // part that fits.
    EXPECT_EQ(systemErrorText(ERROR_FILE_NOT_FOUND, tiny, sizeof tiny), 0);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(systemErrorText(ERROR_FILE_NOT_FOUND, nullptr, 100), 0);
}

// The answer is the smaller of the text's length and the limit: 3 for "abc" with 10, 4 for
// "abcdef" with 4. A null text or a limit of zero or less gives 0.
TEST(BoundedLength, StopsAtTheTerminatorOrTheLimit) {
    EXPECT_EQ(boundedLength("abc", 10), 3);
    EXPECT_EQ(boundedLength("abcdef", 4), 4);
    EXPECT_EQ(boundedLength("", 4), 0);
    EXPECT_EQ(boundedLength(nullptr, 4), 0);
    EXPECT_EQ(boundedLength("abc", 0), 0);
    EXPECT_EQ(boundedLength("abc", -2), 0);
}

}  // namespace
}  // namespace sk
