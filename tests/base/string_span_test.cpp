/*
 * Pins down how a span of characters is cut, searched, compared and hashed. Tables of inputs go
 * through one call each, with results given as indexes, where -1 means not found. Out-of-range
 * bounds are fed in on purpose, since callers may rely on clamping, and letter case is a switch on
 * the searches, comparisons and hash.
 */
#include "base/string_span.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sk {
namespace {

StringSpan span(const char* s) { return StringSpan::of(s); }
// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not on its size.
int sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(StringSpan, SubSpanClamps) {
    const StringSpan s = span("abcdef");
    struct Case {
        int32_t from, to;
        const char* expected;
    } cases[] = {{1, 3, "bc"}, {-2, 2, "ab"}, {4, -1, "ef"}, {4, 100, "ef"}, {3, 3, ""}, {5, 1, ""}};
    for (const Case& c : cases) {
        const StringSpan sub = s.subSpan(c.from, c.to);
        EXPECT_EQ(std::string(sub.data, static_cast<size_t>(sub.length)), c.expected) << c.from << "," << c.to;
    }
    // A reversed range gives an empty span that still has a non-null pointer.
    EXPECT_NE(s.subSpan(5, 1).data, nullptr);
}

TEST(StringSpan, FindHonoursStartEndAndCase) {
    const StringSpan s = span("abcABCabc");
    // The whole match must lie before end: ignoring case, "cab" occupies 2 up to 5, so it is found
    // with end 5 and missed with end 4. An empty pattern is not found, even at 0.
    struct Case {
        const char* pattern;
        int32_t start, end;
        bool caseSensitive;
        int32_t expected;
    } cases[] = {
        {"abc", 0, -1, true, 0},   {"abc", 1, -1, true, 6},  {"ABC", 0, -1, true, 3},
        {"abc", 1, -1, false, 3},  {"abc", -9, 99, true, 0}, {"abc", 7, -1, true, -1},
        {"bca", 0, 5, false, 1},   {"cab", 0, 5, false, 2},  {"cab", 0, 4, false, -1}, {"", 0, -1, true, -1},
        {"abcABCabcd", 0, -1, true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.find(c.pattern, static_cast<int32_t>(std::strlen(c.pattern)), c.start, c.end, c.caseSensitive),
                  c.expected)
            << c.pattern << " from " << c.start << " to " << c.end;
    }
}

TEST(StringSpan, FindLastSearchesDownwards) {
    const StringSpan s = span("abcABCabc");
    EXPECT_EQ(s.findLast("abc", 3, -1, true), 6);
    EXPECT_EQ(s.findLast("abc", 3, 5, true), 0);
    // The 5 limits where a match may start, not where it ends: ignoring case, the match at 3
    // counts although it reaches to 6. With case it is passed over and 0 is found.
    EXPECT_EQ(s.findLast("abc", 3, 5, false), 3);
    EXPECT_EQ(s.findLast("abc", 3, 100, true), 6);
    EXPECT_EQ(s.findLast("", 0, -1, true), -1);
    EXPECT_EQ(s.findLast("zz", 2, -1, true), -1);
    EXPECT_EQ(span("ab").findLast("abc", 3, -1, true), -1);
}

TEST(StringSpan, FindCharBothWays) {
    const StringSpan s = span("a.b.C");
    EXPECT_EQ(s.findChar('.'), 1);
    EXPECT_EQ(s.findChar('.', 2), 3);
    EXPECT_EQ(s.findChar('.', -3), 1);
    EXPECT_EQ(s.findChar('.', 9), -1);
    EXPECT_EQ(s.findChar('c'), -1);
    EXPECT_EQ(s.findChar('c', 0, false), 4);
    EXPECT_EQ(s.findLastChar('.'), 3);
    EXPECT_EQ(s.findLastChar('.', 2), 1);
    EXPECT_EQ(s.findLastChar('.', 99), 3);
    EXPECT_EQ(s.findLastChar('A', -1, false), 0);
    EXPECT_TRUE(s.containsChar('b'));
    EXPECT_FALSE(s.containsChar('B'));
    EXPECT_TRUE(s.containsChar('B', false));
    // The terminator is not part of the text, so NUL is not found, unlike with strchr.
    EXPECT_FALSE(StringSpan().containsChar('\0'));
}

TEST(StringSpan, CompareUsesSignedBytesThenLength) {
    // As a signed byte \xE9 is -23 and sorts before "a" at 97. strcmp compares unsigned bytes and
    // would give the opposite order.
    struct Case {
        const char* a;
        const char* b;
        bool caseSensitive;
        int expectedSign;
    } cases[] = {
        {"a", "ab", true, -1},       {"ab", "a", true, 1},       {"abc", "abc", true, 0},
        {"\xE9", "a", true, -1},     {"ABC", "abd", false, -1},  {"ABC", "abc", false, 0},
        {"ABC", "abc", true, -1},    {"", "", true, 0},          {"b", "a", true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sign(span(c.a).compare(span(c.b), c.caseSensitive)), c.expectedSign) << c.a << " vs " << c.b;
    const StringSpan same = span("x");
    EXPECT_EQ(same.compare(same), 0);
}

TEST(StringSpan, EqualsNeedsTheSameLength) {
    EXPECT_TRUE(span("abc").equals("abc", 3));
    EXPECT_FALSE(span("abc").equals("abcd", 4));
    EXPECT_FALSE(span("abc").equals("ABC", 3));
    EXPECT_TRUE(span("abc").equals("ABC", 3, false));
    EXPECT_TRUE(span("").equals(nullptr, 0));
    EXPECT_TRUE(charsEqualNoCase('Q', 'q'));
    // These two differ by 32, just as 'Q' and 'q' do, so folding by flipping that bit without a
    // letter check would make them equal.
    EXPECT_FALSE(charsEqualNoCase('[', '{'));  // only letters fold
}

TEST(StringSpan, HashIsTimesFivePlusSignedCharacter) {
    EXPECT_EQ(span("").hash(), 0u);
    EXPECT_EQ(span("a").hash(), 97u);
    EXPECT_EQ(span("ab").hash(), 97u * 5 + 98);
    EXPECT_EQ(span("\xFF").hash(), static_cast<uint32_t>(-1));
    EXPECT_EQ(span("AbC").hash(false), span("abc").hash());
    EXPECT_NE(span("AbC").hash(true), span("abc").hash());
}

}  // namespace
}  // namespace sk
