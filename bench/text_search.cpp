// Text search and wildcard matching on the inputs that make a backtracking
// search slow, at 1 KB, 32 KB and 1 MB of text: "aaa...a" searched for half
// its length of "a" and a "b" (found nowhere, and nearly everywhere),
// matched against "*aa...ab*", and against "*" and a part of "a" and "?"
// in turn ending in "b", of 32 and 256 characters (the bit-parallel scan's
// one word and its 8 words), of 300 (its 16 words) and of 1200 (three
// blocks of the longer parts' scan). The comparisons that answer a difference
// and a count (wildcardCompare, wildcardCompareN, patternCompare) take the
// same text against their slowest patterns: "*aa...ab" as the last part
// and in the middle, up to a limit, ending in a dot and an extension, and
// parts with "?" or "#" of 256 and 300 characters (over a text of digits
// for "#"). The runtime's strstr and the backtracking walks (the tests'
// copies of what the matchers and comparisons did before) run beside at
// the sizes where they finish in reasonable time. The sides take turns run
// by run; each figure is the median of its runs. Goal: every case at 1 MB
// under 10 ms (the 1200-character part, whose scan costs a step per 32 of
// its characters, is printed, not counted).
#include "base/char_buffer.h"
#include "base/char_utils.h"
#include "base/text_utils.h"
#include "fs/path_tree.h"
#include "text/text_buffer.h"

#include "support/backtracking_compare.h"
#include "support/backtracking_wildcard.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace sk;

namespace {

constexpr int kRounds = 5;
constexpr double kGoalSeconds = 0.010;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Side {
    const char* name;
    std::function<bool()> run;  // the answer, checked against the expected one
    bool expected;
    bool isGoal;                // counts for the goal (the product's search)
    bool isComparison = false;  // wildcardCompare(N) or patternCompare, also judged apart
};

// The medians of the sides, which take turns round by round.
std::vector<double> takingTurns(const std::vector<Side>& sides, bool* allRight) {
    std::vector<std::vector<double>> times(sides.size());
    for (int r = 0; r < kRounds; ++r) {
        for (size_t i = 0; i < sides.size(); ++i) {
            const double start = seconds();
            const bool answer = sides[i].run();
            times[i].push_back(seconds() - start);
            if (answer != sides[i].expected)
                *allRight = false;
        }
    }
    std::vector<double> out;
    for (const std::vector<double>& t : times)
        out.push_back(median(t));
    return out;
}

bool sameChar(char p, char t) { return p == t; }

// A part of `length` characters: "a" and "?" in turn, then "?b", so that
// every run without "?" is one character long and the "a" runs occur
// everywhere in the text.
std::string anyOnePart(size_t length) {
    std::string part;
    for (size_t i = 0; i + 2 < length; ++i)
        part += i % 2 == 0 ? 'a' : '?';
    return part + "?b";
}

}  // namespace

int main() {
    bool allRight = true;
    double worstAtLargest = 0;
    std::string slowest;
    double worstComparison = 0;
    std::string slowestComparison;
    const size_t sizes[] = {1024, 32 * 1024, 1024 * 1024};
    std::printf("text search on adversarial input: the median of %d runs, the sides in turn\n", kRounds);
    for (size_t size : sizes) {
        const std::string text(size, 'a');
        const std::string part = std::string(size / 2, 'a') + "b";
        const std::string starred = "*" + part + "*";
        const std::string shortAnyOne = "*" + anyOnePart(32) + "*";
        const std::string longAnyOne = "*" + anyOnePart(256) + "*";
        const std::string longerAnyOne = "*" + anyOnePart(300) + "*";
        const std::string longestAnyOne = "*" + anyOnePart(1200) + "*";
        const std::string digits(size, '0');
        const std::string lastPart = "*" + part;  // the text ends inside it
        const std::string dotPart = "*" + std::string(size / 2, 'a') + ".txt";
        const std::string digitPart = "*" + std::string(255, '#') + "b*";
        const int32_t limit = static_cast<int32_t>(part.size());
        // Each answers the text's end against the part's "b" (against the
        // extension's "t" when the part ends in a dot).
        const int32_t ranOut = -'b';
        const int32_t ranOutAtDot = -'t';
        const TextBuffer buffer(text.c_str());
        // The old ones are quadratic: 1 MB would take minutes.
        const bool oldToo = size <= 32 * 1024;
        const auto walk = [&](const std::string& pattern) {
            return testsupport::backtrackingWildcardWalk(text.data(), static_cast<int32_t>(text.size()),
                                                         pattern.data(), static_cast<int32_t>(pattern.size()),
                                                         sameChar);
        };
        std::vector<Side> sides = {
            {"findText", [&] { return findText(text.c_str(), part.c_str()) != nullptr; }, false, true},
            {"TextBuffer::findText", [&] { return buffer.findText(part.c_str()) >= 0; }, false, true},
            {"wildcardMatch \"*aa...ab*\"", [&] { return wildcardMatch(text.c_str(), starred.c_str()); }, false,
             true},
            {"wildcardMatches, a 32-character part with ?",
             [&] { return wildcardMatches(StringSpan::of(text.c_str()), StringSpan::of(shortAnyOne.c_str())); },
             false, true},
            {"wildcardMatches, a 256-character part with ?",
             [&] { return wildcardMatches(StringSpan::of(text.c_str()), StringSpan::of(longAnyOne.c_str())); },
             false, true},
            {"wildcardMatches, a 300-character part with ?",
             [&] { return wildcardMatches(StringSpan::of(text.c_str()), StringSpan::of(longerAnyOne.c_str())); },
             false, true},
            {"wildcardMatches, a 1200-character part with ?",
             [&] { return wildcardMatches(StringSpan::of(text.c_str()), StringSpan::of(longestAnyOne.c_str())); },
             false, false},
        };
        const auto compare = [&](const std::string& pattern) { return wildcardCompare(text.c_str(), pattern.c_str()); };
        const auto pathCompare = [&](const std::string& pattern) {
            return patternCompare(text.c_str(), pattern.c_str());
        };
        const std::vector<Side> comparisons = {
            {"wildcardCompare \"*aa...ab\"", [&] { return compare(lastPart) == ranOut; }, true, true},
            {"wildcardCompare \"*aa...ab*\"", [&] { return compare(starred) == ranOut; }, true, true},
            {"wildcardCompareN \"*aa...ab\", limit at the b",
             [&] { return wildcardCompareN(text.c_str(), lastPart.c_str(), limit) == ranOut; }, true, true},
            {"wildcardCompare, a 256-character part with ?", [&] { return compare(longAnyOne) == ranOut; }, true,
             true},
            {"wildcardCompare, a 300-character part with ?", [&] { return compare(longerAnyOne) == ranOut; }, true,
             true},
            {"wildcardCompare, 255 # and b over digits",
             [&] { return wildcardCompare(digits.c_str(), digitPart.c_str()) == ranOut; }, true, true},
            {"patternCompare \"*aa...ab\"", [&] { return pathCompare(lastPart) == ranOut; }, true, true},
            {"patternCompare \"*aa...ab*\"", [&] { return pathCompare(starred) == ranOut; }, true, true},
            {"patternCompare \"*aa...a.txt\"", [&] { return pathCompare(dotPart) == ranOutAtDot; }, true, true},
            {"patternCompare, a 300-character part with ?", [&] { return pathCompare(longerAnyOne) == ranOut; },
             true, true},
            {"patternCompare, 255 # and b over digits",
             [&] { return patternCompare(digits.c_str(), digitPart.c_str()) == ranOut; }, true, true},
        };
        const size_t firstComparison = sides.size();
        sides.insert(sides.end(), comparisons.begin(), comparisons.end());
        for (size_t k = firstComparison; k < sides.size(); ++k)
            sides[k].isComparison = true;
        // Declared here: the sides below call it after their block.
        const auto oldCompare = [&](const std::string& pattern) {
            return testsupport::backtrackingWildcardCompare(text.c_str(), pattern.c_str(), -1, nullptr);
        };
        if (oldToo) {
            sides.push_back({"  before: wildcardCompare \"*aa...ab\"", [&] { return oldCompare(lastPart) == ranOut; },
                             true, false});
            sides.push_back({"  before: wildcardCompare, 256 with ?",
                             [&] { return oldCompare(longAnyOne) == ranOut; }, true, false});
            sides.push_back({"  before: patternCompare \"*aa...a.txt\"",
                             [&] {
                                 return testsupport::backtrackingPatternCompare(text.c_str(), dotPart.c_str()) ==
                                        ranOutAtDot;
                             },
                             true, false});
            sides.push_back({"  before: strstr", [&] { return std::strstr(text.c_str(), part.c_str()) != nullptr; },
                             false, false});
            sides.push_back({"  before: backtracking walk \"*aa...ab*\"", [&] { return walk(starred); }, false,
                             false});
            sides.push_back({"  before: backtracking walk, 256 with ?", [&] { return walk(longAnyOne); }, false,
                             false});
        }
        const std::vector<double> t = takingTurns(sides, &allRight);
        std::printf("%zu KB of \"a\", a part of %zu KB:\n", size / 1024, size / 2048);
        for (size_t i = 0; i < sides.size(); ++i) {
            std::printf("  %-48s %10.3f ms\n", sides[i].name, t[i] * 1000);
            if (size == sizes[2] && sides[i].isGoal && t[i] > worstAtLargest) {
                worstAtLargest = t[i];
                slowest = sides[i].name;
            }
            if (size == sizes[2] && sides[i].isComparison && t[i] > worstComparison) {
                worstComparison = t[i];
                slowestComparison = sides[i].name;
            }
        }
    }
    std::printf("goal: every search of 1 MB under %.0f ms: %s (the slowest %.2f ms, %s)\n", kGoalSeconds * 1000,
                worstAtLargest < kGoalSeconds ? "met" : "NOT met", worstAtLargest * 1000, slowest.c_str());
    std::printf("  of them the comparisons (wildcardCompare, wildcardCompareN, patternCompare): %s (the slowest "
                "%.2f ms, %s)\n",
                worstComparison < kGoalSeconds ? "met" : "NOT met", worstComparison * 1000,
                slowestComparison.c_str());
    if (!allRight)
        std::puts("text search: a search gave another answer than expected");
    return allRight ? 0 : 1;
}
