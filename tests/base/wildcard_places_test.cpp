#include "base/wildcard_places.h"

#include "support/wildcard_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace sk {
namespace {

using wildcard_places::firstPlace;
using wildcard_places::matchesOne;

// Exact keys, ASCII digits, "#" no match for itself.
struct ExactRules {
    static constexpr bool kHashMatchesItself = false;
    unsigned char key(char c) const { return static_cast<unsigned char>(c); }
    bool digit(char c) const { return c >= '0' && c <= '9'; }
    bool digitsFollowKeys() const { return true; }
};

// 'A'-'Z' folded, "#" also a match for itself.
struct FoldingRules {
    static constexpr bool kHashMatchesItself = true;
    unsigned char key(char c) const { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }
    bool digit(char c) const { return c >= '0' && c <= '9'; }
    bool digitsFollowKeys() const { return true; }
};

// "x" has the key of "5" but is no digit, so the scans must take a
// text character's digit apart from its key.
struct MixedRules {
    static constexpr bool kHashMatchesItself = false;
    unsigned char key(char c) const { return static_cast<unsigned char>(c == 'x' ? '5' : c); }
    bool digit(char c) const { return c >= '0' && c <= '9'; }
    bool digitsFollowKeys() const { return false; }
};

// The definition: the first place from `from` where every character of
// the part that lies over the text matches.
template <typename Rules>
ptrdiff_t placeByDefinition(const std::string& text, ptrdiff_t from, const std::string& part, const Rules& rules) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(text.size());
    for (ptrdiff_t at = from;; ++at) {
        bool all = true;
        for (ptrdiff_t i = 0; all && i < static_cast<ptrdiff_t>(part.size()) && at + i < n; ++i)
            all = matchesOne(part[i], text[at + i], rules);
        if (all)
            return at;
    }
}

struct PlaceShape {
    const char* alphabet;  // of the texts, and of the parts' other characters
    size_t textLength;
    size_t partLength;     // the longest part cut from the text
    size_t oneIn;          // characters of a part changed: one in this many
    int rounds;
};

// Parts of every kind (compared, two-way and the text's end, one word,
// eight, blocks), cut from their text so that whole matches, near misses
// and matches that run past the text's end all occur.
const PlaceShape kPlaceShapes[] = {
    {"ab", 40, 12, 4, 60000},     {"aB5x", 80, 40, 6, 40000},  {"a#5xA", 300, 300, 25, 4000},
    {"ab", 3000, 1300, 400, 300}, {"5x", 2000, 700, 30, 300},
};

template <typename Rules>
void expectPlacesByDefinition(const Rules& rules, unsigned seed) {
    std::mt19937 random(seed);
    for (const PlaceShape& shape : kPlaceShapes) {
        SCOPED_TRACE(shape.alphabet);
        const std::string alphabet = shape.alphabet;
        int whole = 0, pastTheEnd = 0;
        for (int round = 0; round < shape.rounds; ++round) {
            const std::string text = testsupport::randomText(random, alphabet, shape.textLength);
            const ptrdiff_t n = static_cast<ptrdiff_t>(text.size());
            const ptrdiff_t from = static_cast<ptrdiff_t>(random() % (text.size() + 1));
            // A piece of the text from a place near `from`, some characters
            // turned into "?", "#" or another letter, and cut or not.
            const size_t start = text.empty() ? 0 : (from + random() % 8) % text.size();
            std::string part = text.substr(start, random() % (shape.partLength + 1));
            for (char& c : part) {
                if (random() % shape.oneIn == 0) {
                    const unsigned pick = random() % 3;
                    c = pick == 0 ? '?' : pick == 1 ? '#' : alphabet[random() % alphabet.size()];
                }
            }
            const ptrdiff_t expected = placeByDefinition(text, from, part, rules);
            ASSERT_EQ(firstPlace(text.data(), n, from, part.data(), static_cast<ptrdiff_t>(part.size()), rules),
                      expected)
                << '"' << text << "\" from " << from << ", part \"" << part << '"';
            whole += expected + static_cast<ptrdiff_t>(part.size()) <= n ? 1 : 0;
            pastTheEnd += expected + static_cast<ptrdiff_t>(part.size()) > n ? 1 : 0;
        }
        EXPECT_GT(whole, shape.rounds / 20);
        EXPECT_GT(pastTheEnd, shape.rounds / 20);
    }
}

TEST(WildcardPlaces, FirstPlaceIsTheDefinitionsUnderEveryKindOfRules) {
    {
        SCOPED_TRACE("exact");
        expectPlacesByDefinition(ExactRules{}, 1);
    }
    {
        SCOPED_TRACE("folding");
        expectPlacesByDefinition(FoldingRules{}, 2);
    }
    {
        SCOPED_TRACE("digits apart from keys");
        expectPlacesByDefinition(MixedRules{}, 3);
    }
}

// The end of the text that begins a literal part, when the part occurs
// nowhere: periodic texts and parts, where every shorter end begins the
// part too and only the longest counts.
TEST(WildcardPlaces, FindsTheLongestEndOfTheTextThatBeginsALiteralPart) {
    const ExactRules rules;
    struct Case {
        std::string text;
        size_t from;
        std::string part;
    };
    const Case cases[] = {
        {std::string(5000, 'a'), 0, std::string(3000, 'a') + "b"},
        {std::string(5000, 'a'), 4990, std::string(3000, 'a') + "b"},
        {std::string(100, 'a') + "b" + std::string(5000, 'a'), 0, std::string(2999, 'a') + "ba"},
        {[] {
             std::string s;
             for (int i = 0; i < 2000; ++i)
                 s += "abaab";
             return s;
         }(),
         3, "abaababaababaa" + std::string(20, 'b')},
        {"xyzxyzxyzxy", 0, "xyzxyzxyzxyzq"},
        {"xyzxyzxyzxy", 0, "yzxyzxyzxyzq"},
        {"aaaa", 4, "aaaaaaaaab"},
    };
    for (const Case& c : cases) {
        const ptrdiff_t n = static_cast<ptrdiff_t>(c.text.size());
        EXPECT_EQ(firstPlace(c.text.data(), n, static_cast<ptrdiff_t>(c.from), c.part.data(),
                             static_cast<ptrdiff_t>(c.part.size()), rules),
                  placeByDefinition(c.text, static_cast<ptrdiff_t>(c.from), c.part, rules))
            << c.part.substr(0, 20) << "... from " << c.from;
    }
}

// With bases of 1 both hashes are sums of keys, so every ordering of the
// same characters collides: each false candidate must be refused by the
// comparison and the search go on below it, under other bases.
TEST(WildcardPlaces, RefusesTheTextEndsWhoseHashesCollideButCharactersDiffer) {
    const ExactRules rules;
    std::mt19937 random(20270106);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::string tail = testsupport::randomText(random, "abc", 30);
        std::string part = testsupport::randomText(random, "abc", 30);
        if (part.size() < tail.size())
            part += std::string(tail.size() - part.size(), 'a');
        const ptrdiff_t l0 = static_cast<ptrdiff_t>(tail.size());
        ptrdiff_t expected = 0;
        for (ptrdiff_t l = l0; l > 0 && expected == 0; --l)
            expected = tail.compare(tail.size() - l, l, part, 0, l) == 0 ? l : 0;
        ASSERT_EQ(wildcard_places::detail::longestOverlap(tail.data(), part.data(), l0, rules, 1, 1), expected)
            << '"' << tail << "\" against \"" << part << '"';
        // A longer length whose characters are the same, in another order:
        // the hashes of the first pass agreed there.
        for (ptrdiff_t l = l0; l > expected; --l) {
            std::string a = tail.substr(tail.size() - l), b = part.substr(0, l);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a == b) {
                ++refused;
                break;
            }
        }
    }
    EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace sk
