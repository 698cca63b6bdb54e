// The two-way search and findText against the runtime's strstr, the
// search findText used before, on random texts and parts over small
// alphabets (where periods and near-matches abound), exact and folding
// case.
#include "base/text_utils.h"
#include "base/two_way_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace sk {
namespace {

// Folds ASCII letters alone and maps one char to one char, so positions in a folded text are the
// same as in the original.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// Uses the generator's raw numbers. Their sequence is fixed by the C++ standard, so a seed yields
// the same texts with any library, which the standard distributions do not promise.
std::string drawn(std::mt19937& random, const char* alphabet, size_t length) {
    const size_t size = std::strlen(alphabet);
    std::string out(length, ' ');
    for (char& c : out)
        c = alphabet[random() % size];
    return out;
}

// A part: drawn, or cut from the text (found for sure), or cut from it with
// its last character changed (a near miss).
std::string partOf(std::mt19937& random, const std::string& text, const char* alphabet) {
    // From 0 to 11, so empty parts occur as well. A cut near the end of the text comes out
    // shorter.
    const size_t length = random() % 12;
    if (text.empty() || random() % 3 == 0)
        return drawn(random, alphabet, length);
    const size_t from = random() % text.size();
    std::string part = text.substr(from, length);
    if (!part.empty() && random() % 2 == 0)
        part.back() = alphabet[random() % std::strlen(alphabet)];
    return part;
}

TEST(TwoWaySearch, FindsWhatStrstrFinds) {
    std::mt19937 random(20270103);
    const char* const alphabets[] = {"a", "ab", "abc", "aAbB"};
    int found = 0;
    for (const char* alphabet : alphabets) {
        SCOPED_TRACE(alphabet);
        for (int i = 0; i < 40000; ++i) {
            const std::string text = drawn(random, alphabet, random() % 40);
            const std::string part = partOf(random, text, alphabet);
            const char* expected = std::strstr(text.c_str(), part.c_str());
            // For an empty part the text itself is expected, which is a match at its start.
            ASSERT_EQ(findText(text.c_str(), part.c_str()), part.empty() ? text.c_str() : expected)
                << '"' << part << "\" in \"" << text << '"';
            // Answers an index, or -1 for no match, so strstr's pointer is turned into an offset
            // for comparison.
            const ptrdiff_t at = twoWayFind(text.data(), static_cast<ptrdiff_t>(text.size()), part.data(),
                                            static_cast<ptrdiff_t>(part.size()), sameKey<char>);
            ASSERT_EQ(at, expected != nullptr ? expected - text.c_str() : -1);
            found += expected != nullptr ? 1 : 0;
        }
    }
    // Of the 160000 pairs, a good share must match and a good share must not. Otherwise the
    // comparison would exercise little more than one outcome.
    EXPECT_GT(found, 20000);
    EXPECT_LT(found, 140000);
}

TEST(TwoWaySearch, FoldingKeyFindsWhatAFoldedStrstrFinds) {
    std::mt19937 random(11);
    for (int i = 0; i < 40000; ++i) {
        const std::string text = drawn(random, "aAbB", random() % 40);
        const std::string part = partOf(random, text, "aAbB");
        std::string foldedText = text, foldedPart = part;
        for (char& c : foldedText)
            c = fold(c);
        for (char& c : foldedPart)
            c = fold(c);
        const char* expected = std::strstr(foldedText.c_str(), foldedPart.c_str());
        // The search gets the unfolded strings and applies fold as its key, while strstr gets
        // copies folded beforehand. Both must name the same offset.
        ASSERT_EQ(twoWayFind(text.data(), static_cast<ptrdiff_t>(text.size()), part.data(),
                             static_cast<ptrdiff_t>(part.size()), fold),
                  expected != nullptr ? expected - foldedText.c_str() : -1)
            << '"' << part << "\" in \"" << text << '"';
    }
}

// The inputs that make a backtracking search take text times part steps.
TEST(TwoWaySearch, FindsOrMissesTheBacktrackingWorstCases) {
    const std::string text(4096, 'a');
    struct Case {
        std::string part;
        ptrdiff_t at;
    };
    // With the 'b' last or first, a plain comparison from one side passes 2047 characters before
    // failing, at each of 2049 positions: over four million steps. The last two cases are a part
    // equal to the text and one a character longer.
    const Case cases[] = {
        {std::string(2047, 'a') + "b", -1},
        {"b" + std::string(2047, 'a'), -1},
        {std::string(4096, 'a'), 0},
        {std::string(4097, 'a'), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(twoWayFind(text.data(), static_cast<ptrdiff_t>(text.size()), c.part.data(),
                             static_cast<ptrdiff_t>(c.part.size()), sameKey<char>),
                  c.at);
    }
    const std::string ending = text + "b";
    const std::string part = std::string(2047, 'a') + "b";
    // The 'b' is at index 4096 and the part has 2047 characters before it, so the match starts at
    // 2049, after a long run of near misses.
    EXPECT_EQ(findText(ending.c_str(), part.c_str()), ending.c_str() + 4096 - 2047);
}

}  // namespace
}  // namespace sk
