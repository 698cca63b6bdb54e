/*
 * Tests the list of CharBuffers: growth of its array, access by index, splitting of texts into
 * elements and matching against a list of wildcard patterns. Several cases pass the list a text
 * that lives in one of its own elements while the array has to grow, so the source must stay
 * readable until it is copied. Results are mostly compared through a helper that turns the list
 * into standard strings.
 */
#include "base/char_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sk {
namespace {

// The Windows status code for an access violation, as the signed int that ExitedWithCode takes.
constexpr int kAccessViolation = static_cast<int>(0xC0000005);

// Copies by length instead of up to a terminator, so a zero character inside an element would show
// up in the comparison.
std::vector<std::string> items(const CharBufferList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count(); ++i)
        out.emplace_back(list[i].data(), list[i].length());
    return out;
}

using Texts = std::vector<std::string>;

TEST(CharBufferList, StartsWithoutArray) {
    CharBufferList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.growBy(), 32);
}

TEST(CharBufferList, GrowsByTheLargerOfGrowByAndATenth) {
    CharBufferList list;
    list.setGrowBy(4);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 120; ++i) {
        list.add(CharBuffer("x"));
        // Notes a capacity only when it changes, which leaves one number for each growth step.
        if (capacities.empty() || capacities.back() != list.capacity())
            capacities.push_back(list.capacity());
    }
    // 4, then +4 while a tenth is smaller, then +capacity/10.
    const std::vector<int32_t> expected = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 57, 62, 68, 74, 81, 89, 97, 106, 116, 127};
    // At 48 a tenth is 4, so the step is still 4 and gives 52; at 52 a tenth is 5, which gives 57;
    // at 116 it is 11, which gives 127.
    EXPECT_EQ(capacities, expected);

    CharBufferList standard;
    for (int i = 0; i < 33; ++i)
        standard.add(CharBuffer("y"));
    EXPECT_EQ(standard.capacity(), 64);
}

TEST(CharBufferList, ElementsSurviveGrowthIncludingEmptyOnes) {
    CharBufferList list;
    // A step of 2 makes nine additions move the elements several times.
    list.setGrowBy(2);
    for (int i = 0; i < 9; ++i)
        list.add(i % 3 == 0 ? CharBuffer() : CharBuffer(std::to_string(i).c_str()));
    ASSERT_EQ(list.count(), 9);
    for (int i = 0; i < 9; ++i) {
        const CharBuffer& element = list[i];
        if (i % 3 == 0) {
            // An empty element reads from its own field in the current array.
            EXPECT_EQ(element.data(), reinterpret_cast<const char*>(&element) + 8);
            EXPECT_STREQ(element.c_str(), "");
        } else {
            EXPECT_EQ(std::string(element.c_str()), std::to_string(i));
        }
    }
    // An element that was empty during the moves must still be able to take a block of its own.
    list[0].append("grown");
    EXPECT_STREQ(list[0].c_str(), "grown");
}

TEST(CharBufferList, AddingAnElementOfTheListWhileGrowing) {
    CharBufferList list;
    list.setGrowBy(2);
    list.add(CharBuffer("first"));
    list.add(CharBuffer());
    // Makes sure that the next add has to replace the array while its argument is a reference into
    // the old one.
    ASSERT_EQ(list.count(), list.capacity());
    list.add(list[0]);
    list.add(list[1]);
    EXPECT_EQ(items(list), (Texts{"first", "", "first", ""}));
}

TEST(CharBufferList, SetClearAndAccess) {
    CharBufferList list;
    list.add(CharBuffer("a"));
    list.add(CharBuffer("b"));
    EXPECT_TRUE(list.set(1, CharBuffer("B")));
    // Index 2 equals the count: set replaces existing elements and never extends the list.
    EXPECT_FALSE(list.set(2, CharBuffer("C")));
    EXPECT_FALSE(list.set(-1, CharBuffer("C")));
    EXPECT_EQ(items(list), (Texts{"a", "B"}));
    list.clear();
    EXPECT_EQ(list.count(), 0);
    // Clearing drops the elements but keeps the array for later additions.
    EXPECT_EQ(list.capacity(), 32);
    list.add(CharBuffer("again"));
    EXPECT_EQ(items(list), (Texts{"again"}));
}

// The limit is the count, not the capacity: after one add there is room for 32 elements, yet index
// 1 must stop the process. EXPECT_EXIT runs each statement in a child process, so the test itself
// goes on.
TEST(CharBufferList, IndexOutsideTheListIsAStop) {
    CharBufferList list;
    list.add(CharBuffer("a"));
    EXPECT_EXIT(list[1].append("x"), ::testing::ExitedWithCode(kAccessViolation), "");
    EXPECT_EXIT(list[-1].append("x"), ::testing::ExitedWithCode(kAccessViolation), "");
}

// Pieces between neighbouring separators, and before or after an outer one, are kept even when
// empty. Matches are taken from the left without overlap: "aaa" split at "aa" leaves an empty
// piece and "a". A null separator gives the whole text as one piece, a null text adds nothing.
TEST(CharBufferList, SplitIntoTable) {
    struct Case {
        const char* text;
        const char* separator;
        Texts expected;
    };
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
        {",a", ",", {"", "a"}},
        {"abc", ",", {"abc"}},
        {"", ",", {""}},
        {"a,b", "", {"a,b"}},
        {"a,b", nullptr, {"a,b"}},
        {"aaa", "aa", {"", "a"}},
    };
    for (const Case& c : cases) {
        CharBufferList list;
        list.splitInto(c.text, c.separator);
        EXPECT_EQ(items(list), c.expected) << c.text;
    }
    CharBufferList none;
    none.splitInto(nullptr, ",");
    EXPECT_EQ(none.count(), 0);
}

TEST(CharBufferList, SplitIntoAnElementOfItself) {
    CharBufferList list;
    // With room for one element, the first piece already forces a new array while the text being
    // split still lies in element 0.
    list.setGrowBy(1);
    list.add(CharBuffer("x;y;z"));
    list.splitInto(list[0].c_str(), ";");
    EXPECT_EQ(items(list), (Texts{"x;y;z", "x", "y", "z"}));
}

// Pieces are added behind what the list already holds. Blanks inside a piece survive, as in "read
// me.doc".
TEST(CharBufferList, SplitTrimmedLowersTrimsAndDropsEmptyPieces) {
    CharBufferList list;
    list.add(CharBuffer("kept"));
    list.splitTrimmed("  *.TXT ; ;;  Read Me.Doc;x ");
    EXPECT_EQ(items(list), (Texts{"kept", "*.txt", "read me.doc", "x"}));
    list.splitTrimmed("   ");
    EXPECT_EQ(list.count(), 4);
}

TEST(CharBufferList, AnyAndNoneMatch) {
    CharBufferList patterns;
    patterns.splitTrimmed("*.TXT; report?.*");
    EXPECT_TRUE(patterns.anyMatches("notes.txt"));
    EXPECT_TRUE(patterns.anyMatches("REPORT1.doc"));
    EXPECT_FALSE(patterns.anyMatches("report12.doc"));
    EXPECT_TRUE(patterns.noneMatches("report12.doc"));
    EXPECT_FALSE(patterns.noneMatches("a.Txt"));
    CharBufferList empty;
    EXPECT_FALSE(empty.anyMatches("x"));
    EXPECT_TRUE(empty.noneMatches(nullptr));
}

}  // namespace
}  // namespace sk
