// An independent wildcard matcher for checking the framework's matchers on
// random inputs: '*' any run, '?' any one character, by dynamic programming
// rather than the backtracking loop under test.
#pragma once

#include <string>
#include <vector>

namespace sk::testsupport {

inline bool referenceWildcardMatch(const std::string& text, const std::string& pattern, bool caseSensitive) {
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; };
    const size_t n = text.size(), m = pattern.size();
    std::vector<std::vector<char>> ok(n + 1, std::vector<char>(m + 1, 0));
    ok[n][m] = 1;
    for (size_t j = m; j-- > 0;)
        ok[n][j] = pattern[j] == '*' && ok[n][j + 1];
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            if (pattern[j] == '*') {
                ok[i][j] = ok[i][j + 1] || ok[i + 1][j];
            } else {
                const bool same = caseSensitive ? pattern[j] == text[i] : fold(pattern[j]) == fold(text[i]);
                ok[i][j] = (pattern[j] == '?' || same) && ok[i + 1][j + 1];
            }
        }
    }
    return ok[0][0];
}

}  // namespace sk::testsupport
