// The part-by-part wildcard walk against the backtracking walk it replaced,
// on random texts and patterns: short ones over small alphabets, where
// every rule meets every other, and long ones whose parts between stars
// hold "?" beyond the bit-parallel scan's 32 characters.
#include "base/wildcard.h"

#include "support/backtracking_wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace sk {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

std::string drawn(std::mt19937& random, const char* alphabet, size_t length) {
    const size_t size = std::char_traits<char>::length(alphabet);
    std::string out(length, ' ');
    for (char& c : out)
        c = alphabet[random() % size];
    return out;
}

// A pattern cut from the text, so that matches are common: characters kept,
// turned into "?", dropped, or with a "*" put before them.
std::string patternFrom(std::mt19937& random, const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (random() % 6) {
        case 0: out += '*'; out += c; break;
        case 1: out += '?'; break;
        case 2: break;
        default: out += c; break;
        }
    }
    if (random() % 2 != 0)
        out += '*';
    return out;
}

struct Drawing {
    const char* name;
    size_t textLength;     // at most
    size_t patternLength;  // at most, for drawn patterns
    const char* textChars;
    const char* patternChars;
};

const Drawing kDrawings[] = {
    {"short, both cases", 12, 9, "aAbB", "aAbB*??"},
    {"short, two letters", 16, 10, "ab", "ab*?"},
    {"long, stars rare", 150, 70, "ab", "aaabbb??????*"},
    {"long, no star", 40, 40, "ab", "ab?"},
};

TEST(WildcardWalk, AnswersAsTheBacktrackingWalkOnRandomInputs) {
    std::mt19937 random(20270103);
    for (const Drawing& d : kDrawings) {
        SCOPED_TRACE(d.name);
        int matched = 0;
        constexpr int kCases = 30000;
        for (int i = 0; i < kCases; ++i) {
            const std::string text = drawn(random, d.textChars, random() % (d.textLength + 1));
            const std::string pattern = (i % 3 == 0) ? patternFrom(random, text)
                                                     : drawn(random, d.patternChars, random() % (d.patternLength + 1));
            const bool caseSensitive = (random() & 1) != 0;
            const auto same = [&](char p, char t) { return caseSensitive ? p == t : fold(p) == fold(t); };
            const auto key = [&](char c) { return caseSensitive ? c : fold(c); };
            const auto n = static_cast<int32_t>(text.size());
            const auto m = static_cast<int32_t>(pattern.size());
            const bool expected = testsupport::backtrackingWildcardWalk(text.data(), n, pattern.data(), m, same);
            ASSERT_EQ(wildcardWalk(text.data(), n, pattern.data(), m, key), expected)
                << '"' << text << "\" ~ \"" << pattern << '"' << (caseSensitive ? " (case-sensitive)" : "");
            matched += expected ? 1 : 0;
        }
        // Both answers must have been exercised for the run to mean anything.
        EXPECT_GT(matched, kCases / 50);
        EXPECT_LT(matched, kCases - kCases / 50);
    }
}

// Parts longer than 32 characters with "?" in them (beyond 256 the walk
// scans them block by block), placed in the text at random so they match,
// or not, near the end.
TEST(WildcardWalk, FindsLongPartsWithAnyOneCharacter) {
    std::mt19937 random(7);
    const auto same = [](char p, char t) { return p == t; };
    const auto key = [](char c) { return c; };
    int matched = 0;
    for (int i = 0; i < 5000; ++i) {
        const std::string text = drawn(random, "ab", 40 + random() % 600);
        const size_t from = random() % (text.size() - 36);
        std::string part = text.substr(from, 33 + random() % (text.size() - from - 33 + 1));
        for (char& c : part)
            if (random() % 5 == 0)
                c = random() % 8 == 0 ? 'b' : '?';
        const std::string pattern = "*" + part + (random() % 2 != 0 ? "*" : "");
        const auto n = static_cast<int32_t>(text.size());
        const auto m = static_cast<int32_t>(pattern.size());
        const bool expected = testsupport::backtrackingWildcardWalk(text.data(), n, pattern.data(), m, same);
        ASSERT_EQ(wildcardWalk(text.data(), n, pattern.data(), m, key), expected)
            << '"' << text << "\" ~ \"" << pattern << '"';
        matched += expected ? 1 : 0;
    }
    EXPECT_GT(matched, 100);
    EXPECT_LT(matched, 4900);
}

// The first place found for parts of more than 256 characters with "?"
// (one scan of 16 words up to 512, past that several blocks of the scan,
// the last one short) in texts longer than a
// window of places, against trying every place in turn: the place itself,
// not only whether there is one, and in both cases of the key.
TEST(WildcardWalk, FindsTheFirstPlaceOfPartsOfSeveralBlocks) {
    using wildcard_detail::findPart;
    using wildcard_detail::partMatchesAt;
    std::mt19937 random(20270103);
    int found = 0, early = 0;
    constexpr int kCases = 400;
    for (int i = 0; i < kCases; ++i) {
        const bool folding = i % 2 != 0;
        const auto key = [folding](char c) { return folding ? fold(c) : c; };
        const size_t textLength = 300 + random() % 20000;
        std::string text = drawn(random, folding ? "aAbB" : "ab", textLength);
        if (i % 3 == 0) {
            // A text that repeats, with a few letters changed: the part
            // may also match before where it was cut.
            const std::string unit = drawn(random, "ab", 3);
            for (size_t at = 0; at < textLength; ++at)
                text[at] = random() % 500 == 0 ? 'b' : unit[at % 3];
        }
        const size_t length = 257 + random() % std::min<size_t>(1100, textLength - 257);
        const size_t from = random() % (textLength - length + 1);
        std::string part = text.substr(from, length);
        for (char& c : part)
            if (random() % 5 == 0)
                c = '?';
        // Every other part with one letter changed: one the text may not hold.
        if (random() % 2 == 0) {
            char& c = part[random() % length];
            c = c == 'b' ? 'a' : 'b';
        }
        const auto n = static_cast<ptrdiff_t>(text.size());
        const auto m = static_cast<ptrdiff_t>(part.size());
        ptrdiff_t expected = -1;
        for (ptrdiff_t at = 0; at + m <= n && expected < 0; ++at)
            if (partMatchesAt(text.data() + at, part.data(), m, key))
                expected = at;
        ASSERT_EQ(findPart(text.data(), n, part.data(), m, key), expected)
            << "text of " << n << ", part of " << m << " cut at " << from << (folding ? " (folding)" : "");
        found += expected >= 0 ? 1 : 0;
        early += expected >= 0 && static_cast<size_t>(expected) < from ? 1 : 0;
    }
    // Parts found, parts not found, and parts found before where they were cut.
    EXPECT_GT(found, kCases / 10);
    EXPECT_LT(found, kCases - kCases / 10);
    EXPECT_GT(early, 0);
}

// Parts with "?" at each length where their search changes kind (place by
// place up to 8 characters, a scan of one word up to 32, of 8 words up to
// 256, of 16 up to 512, blocks past that), over texts of "a", "1" and "#",
// where a "#" of the pattern matches only a "#": the first place against
// trying every place in turn, and the walk with the part between stars
// against the backtracking walk. The parts are cut from the text (they
// match there or earlier), cut with a character changed, or cut from the
// text's end and run past it (a place that never matches whole).
TEST(WildcardWalk, FindsPartsWithAnyOneCharacterAtEachLengthWhereTheSearchChangesKind) {
    using wildcard_detail::findPart;
    const size_t kLengths[] = {7, 8, 9, 31, 32, 33, 255, 256, 257, 511, 512, 513, 514};
    std::mt19937 random(20270103);
    for (const size_t length : kLengths) {
        SCOPED_TRACE(testing::Message() << "parts of " << length);
        int found = 0, missed = 0, pastTheEnd = 0;
        constexpr int kCases = 240;
        for (int i = 0; i < kCases; ++i) {
            const bool folding = i % 2 != 0;
            const auto key = [folding](char c) { return folding ? fold(c) : c; };
            const auto same = [&key](char p, char t) { return key(p) == key(t); };
            const char* alphabet = i % 4 < 2 ? "a1#A" : "aaaaaaa#";
            const std::string text = drawn(random, alphabet, length + random() % (3 * length));
            const size_t kind = static_cast<size_t>(i / 4) % 3;
            std::string part;
            if (kind == 2) {
                // The text's last characters and more: matches run past the end.
                const size_t kept = 1 + random() % (length - 1);
                part = text.substr(text.size() - kept) + drawn(random, alphabet, length - kept);
            } else {
                part = text.substr(random() % (text.size() - length + 1), length);
            }
            for (char& c : part)
                if (random() % 4 == 0)
                    c = '?';
            part[random() % length] = '?';
            if (kind == 1) {
                char& c = part[random() % length];
                c = c == '#' ? '1' : c == '1' ? '#' : c == '?' ? 'a' : '#';
            }
            const auto n = static_cast<ptrdiff_t>(text.size());
            const auto m = static_cast<ptrdiff_t>(part.size());
            ptrdiff_t expected = -1;
            for (ptrdiff_t at = 0; at + m <= n && expected < 0; ++at) {
                bool all = true;
                for (ptrdiff_t k = 0; k < m && all; ++k)
                    all = part[k] == '?' || same(part[k], text[at + k]);
                if (all)
                    expected = at;
            }
            ASSERT_EQ(findPart(text.data(), n, part.data(), m, key), expected)
                << "text \"" << text << "\", part \"" << part << '"' << (folding ? " (folding)" : "");
            const std::string pattern = "*" + part + "*";
            const auto patternLength = static_cast<int32_t>(pattern.size());
            ASSERT_EQ(wildcardWalk(text.data(), static_cast<int32_t>(n), pattern.data(), patternLength, key),
                      testsupport::backtrackingWildcardWalk(text.data(), static_cast<int32_t>(n), pattern.data(),
                                                            patternLength, same))
                << "text \"" << text << "\", pattern \"" << pattern << '"' << (folding ? " (folding)" : "");
            found += expected >= 0 ? 1 : 0;
            missed += expected < 0 ? 1 : 0;
            pastTheEnd += kind == 2 && expected < 0 ? 1 : 0;
        }
        EXPECT_GT(found, kCases / 10);
        EXPECT_GT(missed, kCases / 10);
        EXPECT_GT(pastTheEnd, kCases / 20);
    }
}

// A part of more than 256 characters with "?" over a text of one letter:
// every place matches but the last block's, at every offset, until the end.
TEST(WildcardWalk, FindsALongPartWithAnyOneCharacterOnlyAtTheTextsEnd) {
    std::string part(600, 'a');
    part[100] = '?';
    part[599] = 'b';
    const std::string text = std::string(30000, 'a') + "b";
    const auto key = [](char c) { return c; };
    EXPECT_EQ(wildcard_detail::findPart(text.data(), static_cast<ptrdiff_t>(text.size()), part.data(),
                                        static_cast<ptrdiff_t>(part.size()), key),
              static_cast<ptrdiff_t>(text.size() - part.size()));
    const std::string pattern = "*" + part + "*";
    EXPECT_TRUE(wildcardWalk(text.data(), static_cast<int32_t>(text.size()), pattern.data(),
                             static_cast<int32_t>(pattern.size()), key));
    const std::string shorter = text.substr(0, text.size() - 1);
    EXPECT_FALSE(wildcardWalk(shorter.data(), static_cast<int32_t>(shorter.size()), pattern.data(),
                              static_cast<int32_t>(pattern.size()), key));
}

}  // namespace
}  // namespace sk
