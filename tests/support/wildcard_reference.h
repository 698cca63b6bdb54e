// An independent wildcard matcher for checking the framework's matchers on
// random inputs: '*' any run, '?' any one character, and optionally '#' a
// digit place, by dynamic programming rather than the backtracking loops
// under test.
#pragma once

#include <string>
#include <vector>

namespace sk::testsupport {

// What a '#' of the pattern matches.
enum class DigitPlace {
    kLiteral,        // only a '#'
    kDigit,          // one of '0'-'9'
    kDigitOrItself,  // a digit or a '#'
};

struct WildcardRules {
    bool caseSensitive = false;  // otherwise 'A'-'Z' fold to 'a'-'z'
    DigitPlace hash = DigitPlace::kLiteral;
};

inline bool referenceWildcardMatch(const std::string& text, const std::string& pattern, WildcardRules rules) {
    const auto fold = [&](char c) {
        return !rules.caseSensitive && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
    };
    const auto one = [&](char p, char t) {
        if (p == '?')
            return true;
        if (p == '#' && rules.hash != DigitPlace::kLiteral) {
            const bool digit = t >= '0' && t <= '9';
            return digit || (rules.hash == DigitPlace::kDigitOrItself && t == '#');
        }
        return fold(p) == fold(t);
    };
    const size_t n = text.size(), m = pattern.size();
    // ok[i][j]: text from i matches pattern from j.
    std::vector<std::vector<char>> ok(n + 1, std::vector<char>(m + 1, 0));
    ok[n][m] = 1;
    for (size_t j = m; j-- > 0;)
        ok[n][j] = pattern[j] == '*' && ok[n][j + 1];
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            if (pattern[j] == '*')
                ok[i][j] = ok[i][j + 1] || ok[i + 1][j];
            else
                ok[i][j] = one(pattern[j], text[i]) && ok[i + 1][j + 1];
        }
    }
    return ok[0][0];
}

}  // namespace sk::testsupport
