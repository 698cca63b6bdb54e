/*
 * Tests CharBuffer from construction and growth through appending, editing, searching and number
 * parsing to wildcards and numbered placeholders. An empty buffer has no block and reads from a
 * field inside the object itself, so copies, moves and the first append each have to settle where
 * the data pointer leads. Capacities count bytes including the terminator, which is why "abc"
 * needs 4. Many tests are tables of positions outside the text, and one compares thousands of
 * random edits with a std::string model.
 */
#include "base/char_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace sk {
namespace {

// Takes the length from the buffer, so zero characters inside the text are compared too.
std::string text(const CharBuffer& buffer) {
    return std::string(buffer.data(), buffer.length());
}

// Where an empty buffer must point: its own capacity field.
const char* ownField(const CharBuffer& buffer) {
    // Fixes the object layout: the field lies 8 bytes from the start. Moving the members of
    // CharBuffer means changing this, and the same offset in the list tests.
    return reinterpret_cast<const char*>(&buffer) + 8;
}

// ---- construction and growth --------------------------------------------------

TEST(CharBufferConstruction, EmptyBufferReadsEmptyFromItsOwnField) {
    CharBuffer empty;
    EXPECT_EQ(empty.data(), ownField(empty));
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.capacity(), 0);
    EXPECT_FALSE(empty.ownsBlock());
    EXPECT_EQ(empty.growth(), 0);

    // Copies and moves of an empty buffer point at their own field, not at
    // the source's.
    CharBuffer copy(empty);
    EXPECT_EQ(copy.data(), ownField(copy));
    CharBuffer moved(std::move(copy));
    EXPECT_EQ(moved.data(), ownField(moved));
    CharBuffer owner("abc");
    // One side owns a block and the other has none. After the exchange the new empty side has to
    // point at its own field, not at that of the object it came from.
    owner = std::move(moved);
    EXPECT_EQ(owner.data(), ownField(owner));
    EXPECT_STREQ(moved.c_str(), "abc");  // NOLINT: swapped by the move
    CharBuffer target("xyz");
    target = CharBuffer();
    EXPECT_EQ(target.data(), ownField(target));

    // Operations that add nothing take no block.
    empty.append("");
    empty.append(nullptr);
    empty.appendRepeated('x', 0);
    empty.prepend("");
    empty.removeRange(0);
    empty.truncate(0);
    empty.assign("", 0);
    EXPECT_FALSE(empty.ownsBlock());
}

// A buffer made from text takes exactly its length and one byte for the terminator.
TEST(CharBufferConstruction, Forms) {
    CharBuffer fromText("abc");
    EXPECT_EQ(text(fromText), "abc");
    EXPECT_EQ(fromText.capacity(), 4);

    // (pointer, n): the length is n even when the source stops early.
    CharBuffer counted("ab", 5);
    EXPECT_EQ(counted.length(), 5);
    EXPECT_EQ(counted.capacity(), 6);
    EXPECT_STREQ(counted.c_str(), "ab");
    // All six bytes are checked: the three places the source did not fill are zero, and so is the
    // terminator.
    EXPECT_EQ(std::memcmp(counted.data(), "ab\0\0\0\0", 6), 0);
    EXPECT_EQ(text(CharBuffer("abcdef", 3)), "abc");
    // A negative count here gives an empty buffer without a block, unlike append, where -1 means
    // the whole text.
    EXPECT_FALSE(CharBuffer("abc", -1).ownsBlock());

    CharBuffer joined("ab", "cde");
    EXPECT_EQ(text(joined), "abcde");
    EXPECT_EQ(joined.capacity(), 6);
    EXPECT_EQ(text(CharBuffer(nullptr, "x")), "x");

    CharBuffer reserved = CharBuffer::withCapacity(10, -4);
    EXPECT_EQ(reserved.capacity(), 10);
    EXPECT_EQ(reserved.growth(), -4);
    EXPECT_TRUE(reserved.isEmpty());
    // Reserved room is a real block, so the data pointer no longer leads to the object's own field
    // although the text is empty.
    EXPECT_NE(reserved.data(), ownField(reserved));

    // A copy takes over text and growth policy but not spare capacity.
    CharBuffer copy(reserved);
    EXPECT_EQ(copy.growth(), -4);
    EXPECT_FALSE(copy.ownsBlock());  // nothing to copy

    CharBuffer assigned = CharBuffer::withCapacity(0, 7);
    assigned = fromText;
    EXPECT_EQ(assigned.growth(), 7);  // assignment keeps the policy
    EXPECT_EQ(text(assigned), "abc");
}

// Growth 0 takes exactly what is asked for. A negative value adds that many bytes: 6 + 16 = 22. A
// positive one adds a percentage of the old capacity: 25 + 50% of 20 = 35, while 10% of 9 rounds
// down to nothing and leaves 12. If the capacity already suffices, it stays as it is.
TEST(CharBufferGrowth, PolicyTable) {
    struct Case {
        int32_t growth;
        int32_t startCapacity;
        int32_t ensure;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 0, 3, 3},      {-16, 0, 6, 22}, {50, 20, 25, 35}, {50, 0, 5, 5},
        {100, 10, 11, 21}, {10, 9, 12, 12}, {0, 20, 15, 20},  {-3, 8, 8, 8},
    };
    for (const Case& c : cases) {
        CharBuffer buffer = CharBuffer::withCapacity(c.startCapacity, c.growth);
        // "xy" needs three bytes, so it goes in only where the starting block can hold it without
        // growing. The policy is then tested from exactly that capacity, and the text has to
        // survive the move.
        if (c.startCapacity >= 3)
            buffer.assign("xy");
        buffer.ensureCapacity(c.ensure);
        EXPECT_EQ(buffer.capacity(), c.expected) << c.growth << " " << c.startCapacity << " " << c.ensure;
        EXPECT_EQ(text(buffer), c.startCapacity >= 3 ? "xy" : "");
    }
}

TEST(CharBufferGrowth, AppendsUseThePolicy) {
    CharBuffer exact;
    exact.append("ab");
    EXPECT_EQ(exact.capacity(), 3);

    CharBuffer spare;
    spare.setGrowth(-16);
    // Five characters and the terminator need 6 bytes, and the policy adds 16.
    spare.append("abcde");
    EXPECT_EQ(spare.capacity(), 22);
    spare.append("0123456789abcdef");  // 21 characters: 22 bytes still fit
    EXPECT_EQ(spare.capacity(), 22);
    spare.appendChar('!');
    // 22 characters need 23 bytes, one more than the block has, so the policy is applied again to
    // the new need.
    EXPECT_EQ(spare.capacity(), 23 + 16);
    EXPECT_EQ(text(spare), "abcde0123456789abcdef!");
}

TEST(CharBufferAssign, KeepsBlockWhenItFitsAndTakesExactOtherwise) {
    CharBuffer buffer = CharBuffer::withCapacity(8, 100);
    // Kept to compare addresses: an assignment that fits must not move the text.
    const char* block = buffer.data();
    buffer.assign("abc");
    EXPECT_EQ(buffer.data(), block);
    buffer.assign("", 0);
    EXPECT_EQ(buffer.data(), block);
    EXPECT_TRUE(buffer.isEmpty());
    buffer.assign("0123456789", 10);
    EXPECT_EQ(buffer.capacity(), 11);  // exact: the policy is not applied
    buffer.assign("0123456789", 4);
    EXPECT_EQ(text(buffer), "0123");
    // The source lies inside the buffer and overlaps the target, so the characters have to be
    // moved as an overlapping copy.
    buffer.assign(buffer.data() + 2);
    EXPECT_EQ(text(buffer), "23");
    buffer.assign(nullptr, 5);
    EXPECT_TRUE(buffer.isEmpty());
}

// ---- appending ----------------------------------------------------------------

TEST(CharBufferAppend, Forms) {
    CharBuffer buffer;
    buffer.append("ab");
    buffer.append("cdef", 2);
    buffer.append("gh", -1);
    buffer.append("zz", -2);
    buffer.appendChar('i');
    buffer.appendRepeated('-', 3);
    buffer.appendRepeated('-', -1);
    buffer.appendReversed("xyz");
    buffer.appendReversed(StringSpan("12345", 2));
    buffer.append(StringSpan("spanned", 4));
    EXPECT_EQ(text(buffer), "abcdghi---zyx21span");
    buffer.prepend(">>");
    buffer.prepend(StringSpan("<<<", 1));
    EXPECT_EQ(text(buffer), "<>>abcdghi---zyx21span");
}

// The smallest signed values have no positive counterpart in their own type, so a conversion that
// just negates them would overflow.
TEST(CharBufferAppend, Numbers) {
    CharBuffer buffer;
    buffer.appendNumber(INT32_MIN);
    buffer.appendChar(' ');
    buffer.appendNumber(UINT32_MAX);
    buffer.appendChar(' ');
    buffer.appendNumber(INT64_MIN);
    buffer.appendChar(' ');
    buffer.appendNumber(0.1);
    buffer.appendChar(' ');
    buffer.appendNumber(-2.5e20);
    EXPECT_EQ(text(buffer), "-2147483648 4294967295 -9223372036854775808 0.1 -2.5e+20");
}

// Width 0 writes only the significant bits, which for the value 0 are none. A positive width pads
// with zeros or cuts to the lowest bits, so 5 in two bits is "01", and it is limited to 32. A
// width of -3 leaves a single digit. The suffix comes last: "0b" in the final row is the digit 0
// followed by b.
TEST(CharBufferAppend, BitsTable) {
    struct Case {
        uint32_t value;
        int32_t width;
        bool suffix;
        const char* expected;
    };
    const Case cases[] = {
        {5, 0, false, "101"},
        {5, 8, true, "00000101b"},
        {0, 0, false, ""},
        {0, 0, true, "b"},
        {5, 2, false, "01"},
        {5, -3, false, "1"},
        {0x80000000u, 0, false, "10000000000000000000000000000000"},
        {0xFFFFFFFFu, 40, false, "11111111111111111111111111111111"},
        {6, 1, true, "0b"},
    };
    for (const Case& c : cases) {
        CharBuffer buffer;
        buffer.appendBits(c.value, c.width, c.suffix);
        EXPECT_EQ(text(buffer), c.expected) << c.value << "/" << c.width;
    }
}

// The source pointers lead into the block that the call may replace or shift, so the operation
// must secure the source before it moves anything.
TEST(CharBufferAppend, SourcesInsideTheBufferSurviveGrowth) {
    CharBuffer buffer("abc");
    buffer.append(buffer.c_str());
    EXPECT_EQ(text(buffer), "abcabc");
    buffer.prepend(buffer.span());
    EXPECT_EQ(text(buffer), "abcabcabcabc");
    buffer.assign("abc");
    buffer.appendReversed(buffer.span());
    EXPECT_EQ(text(buffer), "abccba");
    // Inserts the two characters "bc" at position 0 while the insertion pushes the very text they
    // come from to the right.
    buffer.replaceRange(buffer.c_str() + 1, 2, 0, 0);
    EXPECT_EQ(text(buffer), "bcabccba");
    buffer.assign("a-b");
    // Pattern and replacement both lie in the buffer: "-b" is replaced by "a-b", so "a-b" becomes
    // "a" + "a-b".
    EXPECT_EQ(buffer.replaceAll(buffer.c_str() + 1, buffer.c_str()), 1);
    EXPECT_EQ(text(buffer), "aa-b");
}

// ---- editing -----------------------------------------------------------------

TEST(CharBufferEditing, TruncateDropKeep) {
    CharBuffer buffer("abcdef");
    buffer.truncate(-1);
    EXPECT_EQ(text(buffer), "abcdef");
    buffer.truncate(10);
    EXPECT_EQ(text(buffer), "abcdef");
    buffer.truncate(5);
    EXPECT_EQ(text(buffer), "abcde");
    buffer.dropFront(0);
    buffer.dropFront(-2);
    EXPECT_EQ(text(buffer), "abcde");
    buffer.dropFront(1);
    EXPECT_EQ(text(buffer), "bcde");
    buffer.keepLast(3);
    EXPECT_EQ(text(buffer), "cde");
    buffer.keepLast(10);
    EXPECT_EQ(text(buffer), "cde");
    buffer.dropFront(3);
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_STREQ(buffer.c_str(), "");
}

// Trailing characters are counted as a negative number, and trimBoth answers the sum: "xxabxx"
// gives 2 - 2 = 0 although four characters went. A result of 0 therefore does not mean that the
// text is unchanged. In "xxx" the leading trim takes everything and leaves nothing for the
// trailing one.
TEST(CharBufferEditing, RunTrimsTable) {
    struct Case {
        const char* text;
        int32_t leading, trailing;
        const char* expected;
    };
    const Case cases[] = {
        {"xxabxx", 2, -2, "ab"}, {"abx", 0, -1, "ab"}, {"xxx", 3, 0, ""},
        {"ab", 0, 0, "ab"},      {"", 0, 0, ""},      {"xax", 1, -1, "a"},
    };
    for (const Case& c : cases) {
        CharBuffer buffer(c.text);
        EXPECT_EQ(buffer.trimLeadingRun('x'), c.leading) << c.text;
        EXPECT_EQ(buffer.trimTrailingRun('x'), c.trailing) << c.text;
        EXPECT_EQ(text(buffer), c.expected) << c.text;
        CharBuffer both(c.text);
        EXPECT_EQ(both.trimBoth('x'), c.leading + c.trailing) << c.text;
        EXPECT_EQ(text(both), c.expected) << c.text;
    }
}

// Removes up to two characters from the end, CR or LF in either order. That covers CR LF as one
// line end, but it also takes two of three LF characters, as the third row shows.
TEST(CharBufferEditing, ChompLineEndTable) {
    struct Case {
        const char* text;
        bool removed;
        const char* expected;
    };
    const Case cases[] = {
        {"a\r\n", true, "a"}, {"a\n", true, "a"},     {"a\n\n\n", true, "a\n"},
        {"a", false, "a"},    {"\r", true, ""},       {"", false, ""},
        {"a\n\r", true, "a"}, {"a\nb", false, "a\nb"},
    };
    for (const Case& c : cases) {
        CharBuffer buffer(c.text);
        EXPECT_EQ(buffer.chompLineEnd(), c.removed) << c.text;
        EXPECT_EQ(text(buffer), c.expected);
    }
}

// The answer is the number of exchanged pairs: five characters make two, and the middle one stays
// where it is.
TEST(CharBufferEditing, ReverseAnswersHalf) {
    CharBuffer odd("abcde");
    EXPECT_EQ(odd.reverse(), 2);
    EXPECT_EQ(text(odd), "edcba");
    CharBuffer empty;
    EXPECT_EQ(empty.reverse(), 0);
}

// With 1 and 3, keepRange keeps three characters, "bcd", while keepBetween stops before position 3
// and keeps "bc". In both, -1 as second number means up to the end. Starts before the text count
// as 0, and crossed positions leave nothing.
TEST(CharBufferEditing, KeepPartsTable) {
    struct Case {
        int kind;  // 0 keepFrom(a), 1 keepRange(a, b), 2 keepBetween(a, b)
        int32_t a, b;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2, 0, "cdef"}, {0, -1, 0, "abcdef"}, {0, 9, 0, ""},
        {1, 1, 3, "bcd"},  {1, 4, 9, "ef"},      {1, 2, -1, "cdef"}, {1, 2, 0, ""},
        {2, 1, 3, "bc"},   {2, 3, 3, ""},        {2, 4, 2, ""},      {2, 2, -1, "cdef"}, {2, -5, 99, "abcdef"},
    };
    for (const Case& c : cases) {
        CharBuffer buffer("abcdef");
        buffer.setGrowth(25);
        if (c.kind == 0)
            buffer.keepFrom(c.a);
        else if (c.kind == 1)
            buffer.keepRange(c.a, c.b);
        else
            buffer.keepBetween(c.a, c.b);
        EXPECT_EQ(text(buffer), c.expected) << c.kind << ":" << c.a << "," << c.b;
        // Cutting a buffer in place keeps its policy; the parts that left, slice and the like
        // return are new buffers.
        EXPECT_EQ(buffer.growth(), 25);
    }
}

// The range ends before its second position. For replaceRange a second position of -1 overwrites
// as many characters as are inserted: "XY" at 1 replaces "bc". Positions past the end append, and
// an end before the start only inserts, as with 4 and 2. A null text removes the range whatever
// its count says.
TEST(CharBufferEditing, ReplaceAndRemoveRangeTable) {
    struct Case {
        const char* insert;
        int32_t n, from, to;
        const char* expected;
    };
    const Case cases[] = {
        {"XY", -1, 1, 3, "aXYdef"},   {"XY", -1, 1, -1, "aXYdef"}, {"XY", 1, 0, 0, "Xabcdef"},
        {"XY", -1, 6, -1, "abcdefXY"}, {"XY", -1, 9, 2, "abcdefXY"}, {"", -1, 1, 5, "af"},
        {nullptr, 5, 0, 2, "cdef"},    {"XYZ", -1, 4, 2, "abcdXYZef"}, {"XY", -1, -3, 1, "XYbcdef"},
    };
    for (const Case& c : cases) {
        CharBuffer buffer("abcdef");
        buffer.replaceRange(c.insert, c.n, c.from, c.to);
        EXPECT_EQ(text(buffer), c.expected) << c.from << "," << c.to;
    }
    CharBuffer removed("abcdef");
    removed.removeRange(1, 3);
    EXPECT_EQ(text(removed), "adef");
    // Without a second position everything from the first one on is removed, unlike the -1 of
    // replaceRange.
    removed.removeRange(2);
    EXPECT_EQ(text(removed), "ad");
    removed.removeRange(5, 9);
    EXPECT_EQ(text(removed), "ad");
}

TEST(CharBufferEditing, ReplaceFirstAndAll) {
    CharBuffer buffer("a.b.c");
    EXPECT_TRUE(buffer.replaceFirst(".", "::"));
    EXPECT_EQ(text(buffer), "a::b.c");
    EXPECT_FALSE(buffer.replaceFirst("x", "y"));
    // The search starts at position 2 and finds the point at 4; a null replacement just removes
    // it.
    EXPECT_TRUE(buffer.replaceFirst(".", nullptr, 2));
    EXPECT_EQ(text(buffer), "a::bc");

    CharBuffer grow("aaa");
    EXPECT_EQ(grow.replaceAll("a", "aa"), 3);  // the inserted text is skipped
    EXPECT_EQ(text(grow), "aaaaaa");
    CharBuffer from("abab-abab");
    // Starting at 3 skips the matches at 0 and 2 and replaces those at 5 and 7.
    EXPECT_EQ(from.replaceAll("ab", "X", 3), 2);
    EXPECT_EQ(text(from), "abab-XX");
    EXPECT_EQ(from.replaceAll("", "y"), 0);
    EXPECT_EQ(from.replaceAll("X", ""), 2);
    EXPECT_EQ(text(from), "abab-");
}

// Editing against std::string on random texts: ranges, replacements and
// inserts, each with clamped or out-of-range positions.
TEST(CharBufferEditing, MatchesStringModelOnRandomEdits) {
    // A fixed seed makes each run repeat the same edits, so a failure can be reproduced.
    std::mt19937 random(808);
    auto randomText = [&](size_t maxLength) {
        std::string s(random() % (maxLength + 1), 'a');
        for (char& c : s)
            c = static_cast<char>('a' + random() % 3);
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        const std::string start = randomText(12);
        CharBuffer buffer(start.c_str());
        // Gives -25, 0 or 25, so fixed steps, exact growth and percentages all take part.
        buffer.setGrowth(static_cast<int32_t>(random() % 3) * 25 - 25);
        std::string model = start;
        const int32_t n = static_cast<int32_t>(model.size());
        // Runs from -1 to n + 1 and so includes one position before the text and one past its end.
        const int32_t from = static_cast<int32_t>(random() % (n + 3)) - 1;
        const int32_t to = static_cast<int32_t>(random() % (n + 3)) - 1;
        const std::string insert = randomText(4);
        const int32_t f = std::clamp(from, 0, n);
        switch (random() % 3) {
        case 0: {
            buffer.replaceRange(insert.c_str(), -1, from, to);
            // An open end covers as many characters as are inserted, cut at the end of the text.
            // The lower bound f turns crossed positions into a plain insertion: with from 4 and to
            // 2, t becomes 4.
            const int32_t t = std::clamp(to == -1 ? f + static_cast<int32_t>(insert.size()) : to, f, n);
            model = model.substr(0, f) + insert + model.substr(t);
            break;
        }
        case 1: {
            buffer.removeRange(from, to);
            // Here -1 means the end of the text, not the length of an insertion as in the case
            // above.
            const int32_t t = to == -1 ? n : std::clamp(to, f, n);
            model = model.substr(0, f) + model.substr(t);
            break;
        }
        default: {
            std::string pattern = randomText(2);
            // An empty pattern would match without moving forward, and the loop of the model would
            // never end.
            if (pattern.empty())
                pattern = "a";
            const int32_t count = buffer.replaceAll(pattern.c_str(), insert.c_str());
            int32_t expected = 0;
            std::string rebuilt;
            // Scans from the left and steps over each match in the original text, so inserted text
            // is never searched and matches do not overlap.
            for (size_t at = 0; at < model.size();) {
                if (model.compare(at, pattern.size(), pattern) == 0) {
                    rebuilt += insert;
                    at += pattern.size();
                    ++expected;
                } else {
                    rebuilt += model[at++];
                }
            }
            model = rebuilt;
            ASSERT_EQ(count, expected) << start << " / " << pattern;
            break;
        }
        }
        ASSERT_EQ(text(buffer), model) << start << " " << from << " " << to << " " << insert;
        ASSERT_EQ(buffer.c_str()[buffer.length()], '\0');
        // One byte must be left for the terminator. A capacity of 0 means that there is no block,
        // and then the length has to be 0.
        ASSERT_LT(buffer.length(), buffer.capacity() > 0 ? buffer.capacity() : 1);
    }
}

// ---- parts and searching -------------------------------------------------------

TEST(CharBufferParts, Table) {
    CharBuffer source("abcdef");
    source.setGrowth(-8);
    EXPECT_EQ(text(source.left(2)), "ab");
    EXPECT_EQ(text(source.left(20)), "abcdef");
    EXPECT_EQ(text(source.left(-1)), "");
    EXPECT_EQ(text(source.right(2)), "ef");
    EXPECT_EQ(text(source.right(20)), "abcdef");
    EXPECT_EQ(text(source.mid(4)), "ef");
    EXPECT_EQ(text(source.mid(9)), "");
    EXPECT_EQ(text(source.slice(1, 3)), "bcd");
    EXPECT_EQ(text(source.slice(4, -1)), "ef");
    EXPECT_EQ(text(source.between(1, 4)), "bcd");
    EXPECT_EQ(text(source.between(2, 2)), "");
    EXPECT_EQ(text(source.between(4, 2)), "");
    // A part does not inherit the policy of its source, which is -8 here.
    EXPECT_EQ(source.slice(1, 3).growth(), 0);
    EXPECT_FALSE(source.between(2, 2).ownsBlock());
}

// A negative start counts as 0 for the forward search, but for findLastChar -1 means that no
// characters are left to look at. Its second number is where the backward search begins: from 2 in
// "abcabc" it finds the "a" at 0, and 99 is cut to the end.
TEST(CharBufferSearch, FindTable) {
    const CharBuffer abc("abc");
    EXPECT_EQ(abc.find("c", 0), 2);
    EXPECT_EQ(abc.find("abcd", 0), -1);
    EXPECT_EQ(abc.find("bc", 1), 1);
    EXPECT_EQ(abc.find("bc", 2), -1);
    EXPECT_EQ(abc.find("a", 3), -1);
    EXPECT_EQ(abc.find("", 0), -1);
    EXPECT_EQ(abc.find("a", -4), 0);
    EXPECT_EQ(CharBuffer().find("a"), -1);
    const CharBuffer text2("abcabc");
    EXPECT_EQ(text2.find("abc", 1), 3);
    EXPECT_EQ(text2.findChar('c'), 2);
    EXPECT_EQ(text2.findChar('c', 3), 5);
    EXPECT_EQ(text2.findChar('c', 6), -1);
    EXPECT_EQ(text2.findLast("bc"), 4);
    EXPECT_EQ(text2.findLast("BC"), -1);
    EXPECT_EQ(text2.findLast("BC", false), 4);
    EXPECT_EQ(text2.findLast("abcabcx"), -1);
    EXPECT_EQ(text2.findLastChar('a'), 3);
    EXPECT_EQ(text2.findLastChar('a', 2), 0);
    EXPECT_EQ(text2.findLastChar('a', 99), 3);
    EXPECT_EQ(text2.findLastChar('a', -1), -1);
    EXPECT_TRUE(text2.endsWith("abc"));
    EXPECT_FALSE(text2.endsWith("ABC"));
    EXPECT_TRUE(text2.endsWith("ABC", false));
    EXPECT_FALSE(text2.endsWith("xabcabc"));
}

// The results are positions, not counts: from 6 the blanks, CR and LF are passed and the "v" at 10
// is answered. Running into the end of the text gives -1, so an alphanumeric run that closes the
// text cannot be told from a failure. The expect forms skip blanks first and answer where the
// match begins, not where it ends.
TEST(CharBufferSearch, ScanningTable) {
    const CharBuffer buffer("key1 = \r\n value");
    EXPECT_EQ(buffer.skipAlphanumeric(0), 4);
    EXPECT_EQ(buffer.skipAlphanumeric(10), -1);
    EXPECT_EQ(buffer.skipBlanks(4), 5);
    EXPECT_EQ(buffer.skipBlanks(6), 10);
    EXPECT_EQ(buffer.expectChar('=', 4), 5);
    EXPECT_EQ(buffer.expectChar('x', 4), -1);
    EXPECT_EQ(buffer.expectText("value", 6), 10);
    EXPECT_EQ(buffer.expectText("values", 6), -1);
    EXPECT_EQ(CharBuffer("ab  ").skipBlanks(2), -1);
}

// Lines and columns count from 1, and a position past the end counts as the last character: 99
// gives column 2, that of "f". Only an empty buffer answers column 0, while its line is still 1.
TEST(CharBufferSearch, LinesAndColumns) {
    const CharBuffer buffer("ab\ncd\nef");
    EXPECT_EQ(buffer.lineOf(0), 1);
    EXPECT_EQ(buffer.lineOf(3), 2);
    EXPECT_EQ(buffer.lineOf(6), 3);  // after two LF characters
    EXPECT_EQ(buffer.lineOf(99), 3);
    EXPECT_EQ(buffer.columnOf(0), 1);
    EXPECT_EQ(buffer.columnOf(1), 2);
    EXPECT_EQ(buffer.columnOf(3), 1);
    EXPECT_EQ(buffer.columnOf(7), 2);
    EXPECT_EQ(buffer.columnOf(99), 2);
    EXPECT_EQ(CharBuffer().lineOf(5), 1);
    EXPECT_EQ(CharBuffer().columnOf(5), 0);
}

// The type of the output picks the format: the unsigned form reads "ff" as hexadecimal 255, while
// the signed ones read decimal numbers. The 64-bit value is chosen too large for 32 bits.
TEST(CharBufferSearch, ParseNumbers) {
    const CharBuffer buffer("n=-42 big=9000000000 hex=ff f=2.5");
    int32_t small = 0;
    EXPECT_TRUE(buffer.parseNumberAt(2, small));
    EXPECT_EQ(small, -42);
    int64_t big = 0;
    EXPECT_TRUE(buffer.parseNumberAt(10, big));
    EXPECT_EQ(big, 9000000000LL);
    uint32_t hex = 0;
    EXPECT_TRUE(buffer.parseNumberAt(25, hex));
    EXPECT_EQ(hex, 0xFFu);
    double real = 0;
    EXPECT_TRUE(buffer.parseNumberAt(30, real));
    EXPECT_DOUBLE_EQ(real, 2.5);
    // A failed parse must leave the output as it was, whether there is no number at the position
    // or the position lies outside the text.
    int32_t untouched = 7;
    EXPECT_FALSE(buffer.parseNumberAt(0, untouched));
    EXPECT_FALSE(buffer.parseNumberAt(-1, untouched));
    EXPECT_FALSE(buffer.parseNumberAt(buffer.length(), untouched));
    EXPECT_EQ(untouched, 7);
}

// Both kinds of slash are equal and ASCII letters match in either case, but nothing is normalised:
// a separator at the end or a doubled one makes the texts differ. Bytes above 0x7F are compared as
// they are.
TEST(CharBufferCompare, PathTextEqualsTable) {
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    const Case cases[] = {
        {"C:\\Dir/File.txt", "c:/dir\\file.TXT", true}, {"a\\b", "a\\b\\", false},
        {"a\\b", "a\\c", false},                        {"", "", true},
        {"", nullptr, true},                            {"a/b", "a\\\\b", false},
        {"\xC9", "\xE9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharBuffer(c.a).pathTextEquals(c.b), c.expected) << c.a << " vs " << (c.b ? c.b : "null");
}

TEST(CharsEqualAscii, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(charsEqualAscii('a', 'A'));
    EXPECT_TRUE(charsEqualAscii('Z', 'z'));
    EXPECT_TRUE(charsEqualAscii('1', '1'));
    EXPECT_FALSE(charsEqualAscii('[', '{'));  // 0x5B and 0x7B differ by 0x20 but are not letters
    EXPECT_FALSE(charsEqualAscii('\xC9', '\xE9'));
}

// ---- wildcards --------------------------------------------------------------------

TEST(WildcardMatches, BoundForms) {
    EXPECT_TRUE(wildcardMatches(CharBuffer("Report.TXT"), StringSpan::of("*.txt")));
    EXPECT_FALSE(wildcardMatches(StringSpan::of("Report.TXT"), StringSpan::of("r?port*")));
    EXPECT_TRUE(wildcardMatches(StringSpan::of("Report.TXT"), StringSpan::of("R?port*")));
    EXPECT_TRUE(wildcardMatches(StringSpan::of(""), StringSpan::of("**")));
    EXPECT_FALSE(wildcardMatches(StringSpan::of(""), StringSpan::of("?")));
    // Spans are matched within their length, not to a terminator.
    EXPECT_TRUE(wildcardMatches(StringSpan("abcdef", 3), StringSpan("a*cZZ", 3)));
}

// ---- arg -----------------------------------------------------------------------------

TEST(CharBufferArg, ReplacesLowestPlaceholderOnly) {
    CharBuffer buffer("%2 and %1 and %1");
    buffer.arg("x");
    EXPECT_EQ(text(buffer), "%2 and x and x");
    buffer.arg("y");
    EXPECT_EQ(text(buffer), "y and x and x");
    CharBuffer none("no placeholders, 100%");
    none.arg("x");
    EXPECT_EQ(text(none), "no placeholders, 100%");
    // The inserted text is not searched again.
    CharBuffer again("%1,%1");
    again.arg("z%1");
    EXPECT_EQ(text(again), "z%1,z%1");
    CharBuffer chained("%3%1%2");
    // The numbers decide, not the places: "a" goes to %1, "b" to %2 and "c" to %3, which stands
    // first.
    chained.arg("a").arg("b").arg("c");
    EXPECT_EQ(text(chained), "cab");
    CharBuffer removed("[%0]");
    removed.arg(static_cast<const char*>(nullptr));
    EXPECT_EQ(text(removed), "[]");
}

// For whole numbers the second argument is the width, for floating-point ones the number of
// decimals, with the width after it. Zeros go between sign and digits: -9000000000 in width 12
// gets one.
TEST(CharBufferArg, NumberFormsTable) {
    // Returns the text with its angle brackets, so padding at either side is visible; the sizes
    // below include these two characters.
    auto with = [](auto apply) {
        CharBuffer buffer("<%1>");
        apply(buffer);
        return text(buffer);
    };
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(42, 5, true); }), "<00042>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(-7, 4); }), "<  -7>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(7, -3); }), "<7>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(7, 150); }).size(), 101u);  // width limited to 99
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(4000000000u); }), "<4000000000>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(int64_t{-9000000000}, 12, true); }), "<-09000000000>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(3.14159, 2); }), "<3.14>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(2.5); }), "<2.5>");
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(1.5, 1, 6, true); }), "<0001.5>");
    // The decimals are limited to 32, whatever is asked for.
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(1.0, 40); }), "<1." + std::string(32, '0') + ">");
    // Checks that a very long number is not cut: two brackets, the sign with 309 digits, the point
    // and 32 decimals.
    EXPECT_EQ(with([](CharBuffer& b) { b.arg(-1e308, 32); }).size(), 2u + 310 + 1 + 32);
}

}  // namespace
}  // namespace sk
