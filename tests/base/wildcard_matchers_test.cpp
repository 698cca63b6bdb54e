// The framework's four wildcard matchers against one reference matcher on
// random texts and patterns. Each matcher has its own rules for '#' and
// case; the dot rules of the path matcher are kept out of the patterns, so
// every case has one right answer.
#include "base/char_buffer.h"
#include "base/char_utils.h"
#include "base/text_utils.h"
#include "fs/path_tree.h"

#include "support/wildcard_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace sk {
namespace {

using testsupport::DigitPlace;
using testsupport::referenceWildcardMatch;
using testsupport::WildcardRules;

struct Matcher {
    const char* name;
    const char* textChars;     // what random texts are made of
    const char* patternChars;  // and random patterns
    WildcardRules rules;       // caseSensitive is drawn at random when `eitherCase`
    bool eitherCase;
    bool (*matches)(const std::string& text, const std::string& pattern, bool caseSensitive);
};

const Matcher kMatchers[] = {
    // No '.' in its patterns: a matched dot and the end-of-text dot rule are
    // the path matcher's own and are covered by its table.
    {"patternCompare", "aB1#.", "aB1#*?", {false, DigitPlace::kDigit}, false,
     [](const std::string& t, const std::string& p, bool) { return patternCompare(t.c_str(), p.c_str()) == 0; }},
    {"wildcardCompare", "aB1#.", "aB1#.*?", {false, DigitPlace::kDigitOrItself}, false,
     [](const std::string& t, const std::string& p, bool) { return wildcardCompare(t.c_str(), p.c_str()) == 0; }},
    {"wildcardMatch", "aAbB#.", "aAbB#.*?", {false, DigitPlace::kLiteral}, false,
     [](const std::string& t, const std::string& p, bool) { return wildcardMatch(t.c_str(), p.c_str()); }},
    {"wildcardMatches", "aAbB#", "aAbB#*?", {true, DigitPlace::kLiteral}, true,
     [](const std::string& t, const std::string& p, bool caseSensitive) {
         return wildcardMatches(StringSpan::of(t.c_str()), StringSpan::of(p.c_str()), caseSensitive);
     }},
};

std::string randomText(std::mt19937& random, const char* alphabet, size_t maxLength) {
    const size_t size = std::char_traits<char>::length(alphabet);
    std::string text(random() % (maxLength + 1), ' ');
    for (char& c : text)
        c = alphabet[random() % size];
    return text;
}

TEST(WildcardMatchers, AgreeWithReferenceOnRandomInputs) {
    std::mt19937 random(20261220);
    for (const Matcher& m : kMatchers) {
        SCOPED_TRACE(m.name);
        int matched = 0;
        for (int i = 0; i < 20000; ++i) {
            const std::string text = randomText(random, m.textChars, 8);
            const std::string pattern = randomText(random, m.patternChars, 6);
            WildcardRules rules = m.rules;
            if (m.eitherCase)
                rules.caseSensitive = (random() & 1) != 0;
            const bool expected = referenceWildcardMatch(text, pattern, rules);
            ASSERT_EQ(m.matches(text, pattern, rules.caseSensitive), expected)
                << '"' << text << "\" ~ \"" << pattern << '"' << (rules.caseSensitive ? " (case-sensitive)" : "");
            matched += expected ? 1 : 0;
        }
        // Both answers must have been exercised for the run to mean anything.
        EXPECT_GT(matched, 500);
        EXPECT_LT(matched, 19500);
    }
}

}  // namespace
}  // namespace sk
