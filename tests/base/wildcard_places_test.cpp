#include "base/wildcard_places.h"

#include "support/wildcard_cases.h"

#include "win/scoped_resource.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// Parts at each edge of the scans' sizes: a word (32), the halves of a
// vector (64), vectors (128 each, up to four), and the blocks of 512 with
// each of those left over. A copy of the text with "?" and "#" in it,
// then the same with one character made a mismatch where a shift carries
// from one word, half or vector to the next, placed inside the text or
// running past its end.
const ptrdiff_t kEdgeLengths[] = {31,  32,  33,  63,  64,  65,  95,  96,  97,  127,  128,  129,  191, 192, 193,
                                  255, 256, 257, 383, 384, 385, 511, 512, 513, 639,  640,  641,  767, 768, 769,
                                  895, 896, 897, 1023, 1024, 1025};
const ptrdiff_t kCarryPlaces[] = {0, 31, 32, 63, 64, 127, 128, 255, 256, 383, 384, 511, 512, 639, 640};

template <typename Rules>
void expectPlacesAtTheEdges(const Rules& rules, unsigned seed) {
    std::mt19937 random(seed);
    const std::string alphabet = "ab5x";
    for (const ptrdiff_t length : kEdgeLengths) {
        SCOPED_TRACE(length);
        std::string text(static_cast<size_t>(3 * length + 40), ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        const ptrdiff_t n = static_cast<ptrdiff_t>(text.size());
        for (const bool pastTheEnd : {false, true}) {
            const ptrdiff_t start = pastTheEnd ? n - length / 2 : length + static_cast<ptrdiff_t>(random() % 20);
            std::string part(static_cast<size_t>(length), '?');
            for (ptrdiff_t i = 0; i < length; ++i) {
                const char over = start + i < n ? text[start + i] : alphabet[random() % alphabet.size()];
                const unsigned pick = random() % 6;
                part[i] = pick == 0 ? '?' : pick == 1 && rules.digit(over) ? '#' : over;
            }
            part[length / 2] = '?';
            std::vector<ptrdiff_t> mismatches = {-1, length - 1};
            for (const ptrdiff_t at : kCarryPlaces)
                mismatches.push_back(at < length ? at : -1);
            for (const ptrdiff_t at : mismatches) {
                std::string changed = part;
                if (at >= 0 && start + at < n) {
                    do
                        changed[at] = alphabet[random() % alphabet.size()];
                    while (matchesOne(changed[at], text[start + at], rules));
                }
                for (const ptrdiff_t from : {ptrdiff_t{0}, start - 1, start}) {
                    const ptrdiff_t expected = placeByDefinition(text, from, changed, rules);
                    ASSERT_EQ(firstPlace(text.data(), n, from, changed.data(), length, rules), expected)
                        << "mismatch at " << at << ", from " << from << (pastTheEnd ? ", past the end" : "");
                    if (at < 0 && from <= start) {
                        ASSERT_LE(expected, start);  // the copy itself matches
                    }
                }
            }
        }
    }
}

TEST(WildcardPlaces, FirstPlaceIsTheDefinitionsAtEverySizeOfTheScans) {
    {
        SCOPED_TRACE("exact");
        expectPlacesAtTheEdges(ExactRules{}, 11);
    }
    {
        SCOPED_TRACE("folding");
        expectPlacesAtTheEdges(FoldingRules{}, 12);
    }
    {
        SCOPED_TRACE("digits apart from keys");
        expectPlacesAtTheEdges(MixedRules{}, 13);
    }
}

// A thread's stack need not be 16-byte aligned where a function is
// entered; the scans keep 128-bit states and must not assume it. The
// search runs on a thread of its own, entered at each 4-byte offset.
struct MisalignedSearch {
    std::string text;
    std::string part;
    ptrdiff_t found[4] = {-2, -2, -2, -2};
    uintptr_t frames[4] = {};  // where each call's frame sat, modulo 16
};

void __cdecl searchOnce(MisalignedSearch* search, int offset) {
    search->frames[offset / 4] = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16;
    search->found[offset / 4] =
        firstPlace(search->text.data(), static_cast<ptrdiff_t>(search->text.size()), 0, search->part.data(),
                   static_cast<ptrdiff_t>(search->part.size()), ExactRules{});
}

// Calls searchOnce with the stack pointer `offset` bytes past a 16-byte
// boundary at the call (0 is what a callee expects), below the caller's.
void callAtOffset(MisalignedSearch* search, int offset) {
    void (*const call)(MisalignedSearch*, int) = &searchOnce;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $32, %%esp\n\t"
        "addl %%edx, %%esp\n\t"
        "pushl %%edx\n\t"
        "pushl %%ecx\n\t"
        "call *%%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "+c"(search), "+d"(offset)
        : "D"(call)
        : "eax", "esi", "memory", "cc");
}

DWORD WINAPI searchMisaligned(void* context) {
    auto* search = static_cast<MisalignedSearch*>(context);
    for (int offset = 0; offset < 16; offset += 4)
        callAtOffset(search, offset);
    return 0;
}

TEST(WildcardPlaces, ScansOnAThreadWhoseStackIsNotSixteenByteAligned) {
    MisalignedSearch search;
    // Parts of 300 and of 1100 characters of "?" with a "b" last, over "a"s
    // with one "b": one scan in three vectors, and blocks of four.
    for (const size_t length : {size_t{300}, size_t{1100}}) {
        SCOPED_TRACE(length);
        search.text = std::string(5000, 'a') + "b" + std::string(100, 'a');
        search.part = std::string(length - 1, '?') + "b";
        for (ptrdiff_t& f : search.found)
            f = -2;
        const ScopedKernelHandle thread(::CreateThread(nullptr, 0, &searchMisaligned, &search, 0, nullptr));
        ASSERT_TRUE(thread.valid());
        ASSERT_EQ(::WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
        DWORD code = 1;
        ASSERT_TRUE(::GetExitCodeThread(thread.get(), &code));
        EXPECT_EQ(code, 0u);
        for (const ptrdiff_t f : search.found)
            EXPECT_EQ(f, static_cast<ptrdiff_t>(5001 - length));
        // The calls were entered at four different alignments.
        std::vector<uintptr_t> frames(std::begin(search.frames), std::end(search.frames));
        std::sort(frames.begin(), frames.end());
        EXPECT_EQ(std::unique(frames.begin(), frames.end()), frames.end());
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
