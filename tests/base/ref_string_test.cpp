/*
 * Exercises a reference-counted string whose copies share one block until one of them is changed.
 * Many tests compare data() before and after an edit: the same address means the edit was done in
 * place, a different one that the string moved to a new block. Whether it may stay depends on
 * being the sole owner, on the capacity and on where the source bytes lie. Empty strings share a
 * block of their own, recognised by usesEmptyInstance. The helper expectSound checks length,
 * terminator, count and capacity after the edits.
 */
#include "base/ref_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sk {
namespace {

// Copies by length rather than up to the first NUL, so a NUL inside the text or a wrong length
// shows up in comparisons.
std::string text(const RefString& s) { return std::string(s.data(), static_cast<size_t>(s.length())); }

// Every string keeps its terminator and a sane header after every operation.
void expectSound(const RefString& s) {
    // Asserted, not just expected: with a negative length the next line would read before the
    // text.
    ASSERT_GE(s.length(), 0);
    EXPECT_EQ(s.c_str()[s.length()], '\0');
    EXPECT_GE(s.useCount(), 1);
    if (!s.usesEmptyInstance()) {
        EXPECT_GE(s.capacity(), s.length());
    }
}

// The temporary made for the question uses the empty block as well, so it is taken off the count.
int32_t emptyCount() { return RefString().useCount() - 1; }

// ---- lifetime ----------------------------------------------------------------

TEST(RefStringLifetime, EmptyStringsShareOneCountedBlock) {
    // Tests are compared with this starting count, not with a fixed number, because empty strings
    // elsewhere use the same block.
    const int32_t before = emptyCount();
    {
        RefString a;
        RefString b(nullptr);
        RefString c("abc", 0);
        RefString d = RefString::withLength(-3);
        // No text, a null pointer, a length of 0 and a negative length all lead to the shared
        // block, adding four users; the copy below is the fifth.
        EXPECT_TRUE(a.usesEmptyInstance() && b.usesEmptyInstance() && c.usesEmptyInstance() &&
                    d.usesEmptyInstance());
        EXPECT_EQ(a.data(), b.data());
        EXPECT_EQ(a.capacity(), 0);
        EXPECT_EQ(emptyCount(), before + 4);
        RefString copy(a);
        EXPECT_EQ(emptyCount(), before + 5);
    }
    EXPECT_EQ(emptyCount(), before);
    // Besides the temporary there is always one more count. A check for a sole owner therefore
    // fails on this block, and no string writes into it in place.
    EXPECT_GE(RefString().useCount(), 2);  // never 1 while a string uses it
}

TEST(RefStringLifetime, CopiesShareAndWritesDetach) {
    RefString a("shared text");
    RefString b = a;
    EXPECT_EQ(a.data(), b.data());
    EXPECT_EQ(a.useCount(), 2);
    // Two strings own the block, so b must move to its own before writing. That also gives back
    // its share, which brings a's count down to 1.
    b.append("!", 1);
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(text(a), "shared text");
    EXPECT_EQ(text(b), "shared text!");
    EXPECT_EQ(a.useCount(), 1);
    expectSound(a);
    expectSound(b);
}

TEST(RefStringLifetime, SelfAssignmentAndMovesKeepTheText) {
    RefString a("self");
    const RefString& alias = a;
    // If assignment released the old block before taking hold of the new one, the text would be
    // gone here. The count must come out at 1 as well, neither lost nor doubled.
    a = alias;
    EXPECT_EQ(text(a), "self");
    EXPECT_EQ(a.useCount(), 1);
    RefString moved(std::move(a));
    EXPECT_EQ(text(moved), "self");
    // The moved-from string falls back to the shared empty block, so it remains a valid string, as
    // the check on moved below confirms.
    EXPECT_TRUE(a.usesEmptyInstance());  // NOLINT: moved-from is empty
    RefString target("old");
    target = std::move(moved);
    EXPECT_EQ(text(target), "self");
    expectSound(moved);
}

TEST(RefStringLifetime, ConstructionTakesAnExactBlock) {
    RefString a("12345");
    EXPECT_EQ(a.capacity(), 5);
    // The block starts 8 bytes before the characters. With the terminator that makes 9 bytes on
    // top of the text, so five characters take 14.
    const uint32_t bytes = blockSize(a.data() - 8);
    EXPECT_EQ(bytes, 5u + 9u);  // SystemHeap gives exactly what is asked
    RefString n = RefString::withLength(10);
    EXPECT_EQ(n.length(), 10);
    EXPECT_EQ(n[10], '\0');
}

// Four threads each take and drop two references 20000 times. If the count were not changed
// atomically, updates would be lost and the end value would drift from 1, or the block would be
// freed too early.
TEST(RefStringLifetime, CountsAreExactWhenSharedAcrossThreads) {
    RefString shared("thread-shared");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                RefString copy(shared);
                RefString another = copy;
                (void)another;
            }
        });
    }
    // All copies are gone once the threads have ended; reading the count earlier could see some of
    // them.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared.useCount(), 1);
}

// ---- assign, append, insert ----------------------------------------------------

TEST(RefStringEdit, AssignReusesASoleOwnedBlockWithRoom) {
    // The 19 characters leave room for both shorter texts, so the address must not change.
    RefString s("a long initial text");
    const char* block = s.data();
    s.assign("short", 5);
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(text(s), "short");
    s.assign('x');
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(text(s), "x");
    // A null source empties the string, whatever the count says.
    s.assign(nullptr, 4);
    EXPECT_TRUE(s.isEmpty());
    expectSound(s);
}

TEST(RefStringEdit, AppendGrowsWithSpareRoomSoLaterAppendsStayInPlace) {
    RefString s("ab");
    // The exact block of 2 is too small, so a new one is made for the 4 characters plus 32 spare.
    // The 32 single appends then fill it to 36 without moving, and the next one has to move.
    s.append("cd", 2);
    EXPECT_EQ(text(s), "abcd");
    EXPECT_EQ(s.capacity(), 4 + 32);
    const char* block = s.data();
    for (int i = 0; i < 32; ++i)
        s.append("z", 1);
    EXPECT_EQ(s.data(), block);
    s.append("!", 1);
    EXPECT_NE(s.data(), block);
    EXPECT_EQ(s.length(), 4 + 32 + 1);
    // A null source or a negative count appends nothing, so the length stays 37.
    s.append(nullptr, 3);
    s.append("x", -1);
    EXPECT_EQ(s.length(), 37);
    expectSound(s);
}

TEST(RefStringEdit, AppendingAPieceOfItselfTakesAFreshBlock) {
    RefString s("abcdef");
    s.reserve(100);
    const char* block = s.data();
    // There is plenty of room, yet the string moves, because the source lies in its own text. The
    // old block must stay readable until the piece is copied.
    s.append(s.data() + 2, 3);
    EXPECT_EQ(text(s), "abcdefcde");
    EXPECT_NE(s.data(), block);
    // The terminator counts as inside the text.
    RefString t("xy");
    t.reserve(50);
    t.append(t.data() + t.length(), 0);
    // The source spans the insert position: opening a gap in place would move its 'y' away before
    // it is copied. The result is x + xy + y.
    t.insert(1, t.data(), 2);
    EXPECT_EQ(text(t), "xxyy");
    expectSound(t);
}

TEST(RefStringEdit, AppendCharsAndIntegers) {
    RefString s;
    s.appendChars('-', 3);
    s.appendChars('x', -2);
    // The smallest int, written as a subtraction because 2147483648 does not fit an int. Negating
    // it would overflow, so the conversion has to treat it with care. Its own minus sign follows
    // the three dashes.
    s.appendInt(-2147483647 - 1);
    s.appendInt(42);
    EXPECT_EQ(text(s), "----214748364842");
    expectSound(s);
}

TEST(RefStringEdit, InsertClampsThePosition) {
    struct Case {
        int32_t position;
        const char* result;
    } cases[] = {{-5, "XYabc"}, {0, "XYabc"}, {1, "aXYbc"}, {3, "abcXY"}, {99, "abcXY"}};
    for (const Case& c : cases) {
        RefString s("abc");
        s.insert(c.position, "XY", 2);
        EXPECT_EQ(text(s), c.result) << c.position;
        // The same insert again with 40 characters of room. Above, the exact block forces a new
        // one; here the tail is shifted within the block, and both ways must agree.
        RefString r("abc");
        r.reserve(40);
        r.insert(c.position, "XY", 2);
        EXPECT_EQ(text(r), c.result) << "in place, " << c.position;
        expectSound(r);
    }
    RefString s("abc");
    s.insertChars(1, '.', 3);
    EXPECT_EQ(text(s), "a...bc");
    // A negative count inserts nothing.
    s.insertChars(1, '.', -1);
    EXPECT_EQ(text(s), "a...bc");
}

// ---- erase, cut, replace ----------------------------------------------------------

TEST(RefStringEdit, EraseAndCutClampTheirRange) {
    // Ranges include from and exclude to. A negative from means 0, a negative to means the end,
    // and a to past the end is cut back: {4, -1} takes "ef" and {3, 99} takes "def". When from is
    // not below to, as in {5, 2}, nothing is removed.
    struct Case {
        int32_t from, to;
        const char* left;
        const char* piece;
    } cases[] = {
        {1, 3, "adef", "bc"}, {-4, 2, "cdef", "ab"}, {4, -1, "abcd", "ef"},
        {3, 99, "abc", "def"}, {5, 2, "abcdef", ""}, {2, 2, "abcdef", ""},
        {0, 6, "", "abcdef"},
    };
    for (const Case& c : cases) {
        RefString s("abcdef");
        s.erase(c.from, c.to);
        EXPECT_EQ(text(s), c.left) << c.from << "," << c.to;
        RefString t("abcdef");
        RefString shared = t;  // not the sole owner: a new block
        RefString piece = t.cut(c.from, c.to);
        EXPECT_EQ(text(t), c.left);
        EXPECT_EQ(text(piece), c.piece);
        EXPECT_EQ(text(shared), "abcdef");
        expectSound(t);
        expectSound(piece);
    }
}

TEST(RefStringEdit, ReplaceRangeNeedsANonEmptyRange) {
    RefString s("hello world");
    // An empty range is not an insert: the text stays as it was.
    s.replaceRange(3, 3, "XX", 2);
    EXPECT_EQ(text(s), "hello world");
    s.replaceRange(0, 5, "bye", 3);
    EXPECT_EQ(text(s), "bye world");
    s.replaceRange(4, 99, "all of it and more", 18);
    EXPECT_EQ(text(s), "bye all of it and more");
    // The start is raised to 0, and a null replacement counts as empty despite its count of 7, so
    // the call just removes "bye ".
    s.replaceRange(-1, 4, nullptr, 7);
    EXPECT_EQ(text(s), "all of it and more");
    expectSound(s);
}

TEST(RefStringEdit, ReplaceFirstAndAll) {
    RefString s("aaa");
    // The search goes on behind each replacement. Looking at the inserted text again would find
    // new matches without end.
    EXPECT_EQ(s.replaceAll("a", 1, "aa", 2), 3);
    EXPECT_EQ(text(s), "aaaaaa");

    RefString t("One one ONE");
    EXPECT_TRUE(t.replaceFirst("one", 3, "1", 1, 0, /*caseSensitive=*/false));
    EXPECT_EQ(text(t), "1 one ONE");
    EXPECT_EQ(t.replaceAll("one", 3, "#", 1, 0, false), 2);
    EXPECT_EQ(text(t), "1 # #");
    EXPECT_FALSE(t.replaceFirst("zzz", 3, "y", 1));
    // An empty pattern matches nothing, which keeps the search from standing still.
    EXPECT_EQ(t.replaceAll("", 0, "y", 1), 0);

    // Only up to the end, which follows the replacements.
    RefString u("ab ab ab ab");
    // The end of 5 covers the matches at 0 and 3. After the first replacement the second match
    // lies at 4 to 6, so the end must move on to 6 or it would be missed. The third match stays
    // outside.
    EXPECT_EQ(u.replaceAll("ab", 2, "xyz", 3, 0, 5, true), 2);
    EXPECT_EQ(text(u), "xyz xyz ab ab");
    // Replacements taken from the string itself.
    RefString v("a-b-c");
    // Pattern and replacement both point into the text being changed. The first replacement turns
    // the '-' at index 1 into 'b', so a pattern still read from there would no longer be a '-'.
    EXPECT_EQ(v.replaceAll(v.data() + 1, 1, v.data() + 2, 1), 2);
    EXPECT_EQ(text(v), "abbbc");
    expectSound(v);
}

// The shapes that took quadratic time (one move of the rest of the text
// per match): texts made of matches, removal, growth and shrinking, within
// a range, against a plain reference; a shared copy keeps its text.
TEST(RefStringEdit, ReplaceAllOfManyMatchesAgreesWithAReference) {
    struct Case {
        std::string text, pattern, replacement;
        int32_t start, end;
    };
    const auto reference = [](const Case& c, int32_t& count) {
        std::string out = c.text.substr(0, static_cast<size_t>(c.start));
        const size_t end = c.end < 0 ? c.text.size() : static_cast<size_t>(c.end);
        size_t at = static_cast<size_t>(c.start);
        count = 0;
        // A match counts if it also ends within the range. Positions refer to the unchanged text,
        // since the result is built separately, so the end needs no shifting.
        for (size_t hit; (hit = c.text.find(c.pattern, at)) != std::string::npos && hit + c.pattern.size() <= end;
             at = hit + c.pattern.size(), ++count)
            out += c.text.substr(at, hit - at) + c.replacement;
        return out + c.text.substr(at);
    };
    std::string breaks;
    for (int i = 0; i < 5000; ++i)
        breaks += "line[br]";
    // In the range case both limits touch a match: each "line[br]" has 8 characters, so 100 is the
    // start of the 13th "[br]" and 30000 lies just behind the 3750th. "aaaaa" checks that matches
    // do not overlap: two are replaced, one 'a' is left, giving "aaa".
    const Case cases[] = {
        {std::string(20000, '\r'), "\r", "", 0, -1},
        {breaks, "[br]", "\n", 0, -1},
        {std::string(5000, '\n'), "\n", "[br]", 0, -1},
        {breaks, "[br]", "<br/>", 100, 30000},
        {"aaaaa", "aa", "a", 0, -1},
        {"xyz", "q", "r", 0, -1},
    };
    for (const Case& c : cases) {
        RefString s(c.text.data(), static_cast<int32_t>(c.text.size()));
        const RefString shared = s;
        int32_t expected = 0;
        const std::string wanted = reference(c, expected);
        EXPECT_EQ(s.replaceAll(c.pattern.data(), static_cast<int32_t>(c.pattern.size()), c.replacement.data(),
                               static_cast<int32_t>(c.replacement.size()), c.start, c.end, true),
                  expected);
        EXPECT_EQ(text(s), wanted);
        EXPECT_EQ(text(shared), c.text);
        expectSound(s);
    }
}

TEST(RefStringEdit, ReplaceCharCountsAndDetachesOnce) {
    RefString s("Banana");
    RefString shared = s;
    // The result is the number of characters changed. The string has to leave the shared block
    // first, or the copy would change with it.
    EXPECT_EQ(s.replaceChar('a', 'o'), 3);
    EXPECT_EQ(text(s), "Bonono");
    EXPECT_EQ(text(shared), "Banana");
    // Matching ignores case, but the new character goes in as given, so 'B' becomes 'c'. The end
    // of -1 means the end of the text.
    EXPECT_EQ(s.replaceChar('b', 'c', 0, -1, /*caseSensitive=*/false), 1);
    EXPECT_EQ(text(s), "conono");
    // Indexes 2 and 3 are searched, so only the 'o' at 3 changes.
    EXPECT_EQ(s.replaceChar('o', '0', 2, 4), 1);
    EXPECT_EQ(text(s), "con0no");
    EXPECT_EQ(s.replaceChar('q', 'r'), 0);
}

// ---- clear, reserve, buffers ------------------------------------------------------

TEST(RefStringEdit, ClearKeepsASoleOwnedBlock) {
    RefString s("keep me");
    const char* block = s.data();
    s.clear();
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(s.length(), 0);
    RefString t("shared");
    RefString u = t;
    // A sole owner keeps its block for reuse, but a shared one is let go: t moves to the empty
    // block and u keeps its text.
    t.clear();
    EXPECT_TRUE(t.usesEmptyInstance());
    EXPECT_EQ(text(u), "shared");
}

TEST(RefStringEdit, ReserveAlwaysMovesAndShrinkToFitMakesItExact) {
    RefString s("abc");
    // A capacity below the length would cut the text, so the request is ignored.
    s.reserve(2);
    EXPECT_EQ(s.capacity(), 3);
    s.reserve(64);
    EXPECT_EQ(s.capacity(), 64);
    const char* block = s.data();
    s.reserve(50);  // length < 50 still: moves even though there is room
    EXPECT_NE(s.data(), block);
    EXPECT_EQ(s.capacity(), 50);
    s.shrinkToFit();
    EXPECT_EQ(s.capacity(), 3);
    EXPECT_EQ(text(s), "abc");
    RefString e;
    e.reserve(10);
    // With nothing to hold, the reserved block is given up and the string returns to the shared
    // empty one.
    e.shrinkToFit();
    EXPECT_TRUE(e.usesEmptyInstance());
}

TEST(RefStringEdit, WriteBufferThenSyncLength) {
    RefString s("old contents");
    // The length becomes 16 at once, before the caller has filled the buffer. syncLength then sets
    // it to the first NUL, here 6, and the "rest" behind it no longer counts.
    char* buffer = s.writeBuffer(16);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(s.length(), 16);
    std::memcpy(buffer, "filled\0rest", 11);
    s.syncLength();
    EXPECT_EQ(text(s), "filled");
    // A negative size yields null and empties the string.
    EXPECT_EQ(s.writeBuffer(-1), nullptr);
    EXPECT_TRUE(s.isEmpty());
    // No NUL within the capacity: the length stays.
    RefString t = RefString::withLength(4);
    std::memcpy(t.writeBuffer(4), "abcd", 4);
    t.syncLength();
    EXPECT_EQ(t.length(), 4);
    expectSound(t);
}

TEST(RefStringEdit, CaseMappingTouchesAsciiLettersOnly) {
    // The bytes from 0x80 up must pass unchanged. 0xE9 is a letter in Latin-1, for example, and a
    // mapping that follows the locale could alter it.
    RefString s("Mixed \xC3\xA9\xE9\x80 Case 123");
    RefString shared = s;
    // The result is the length of the text, not the number of letters changed.
    EXPECT_EQ(s.toUpperCase(), s.length());
    EXPECT_EQ(text(s), "MIXED \xC3\xA9\xE9\x80 CASE 123");
    EXPECT_EQ(text(shared), "Mixed \xC3\xA9\xE9\x80 Case 123");
    s.toLowerCase();
    EXPECT_EQ(text(s), "mixed \xC3\xA9\xE9\x80 case 123");
}

TEST(RefStringEdit, Trimming) {
    RefString s("xxxabcxx");
    // The two results differ in meaning: trimLeading answers how many characters it removed, here
    // 3, while trimTrailing answers the length that is left, also 3 after removing 2. So 0 from
    // the call on "...." below means that nothing remains.
    EXPECT_EQ(s.trimLeading('x'), 3);
    EXPECT_EQ(s.trimTrailing('x'), 3);
    EXPECT_EQ(text(s), "abc");
    EXPECT_EQ(s.trimLeading('q'), 0);
    RefString all("....");
    EXPECT_EQ(all.trimTrailing('.'), 0);
}

// ---- format ------------------------------------------------------------------

TEST(RefStringFormat, FormatsInPlaceOrIntoAnExactBlock) {
    RefString s;
    s.format("%d-%s-%05.2f", 7, "seven", 7.75);
    EXPECT_EQ(text(s), "7-seven-07.75");
    // The result of 13 characters does not fit the empty string, so it gets a block without spare
    // room, unlike an append.
    EXPECT_EQ(s.capacity(), s.length());
    s.reserve(100);
    const char* block = s.data();
    s.format("%lld", 1234567890123LL);
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(text(s), "1234567890123");
    // An argument taken from the string itself while it must move.
    RefString t("base");
    // The old block holds the first argument, so it may be released only after the new text has
    // been formatted.
    t.format("%s+%s", t.c_str(), "more text than fits");
    EXPECT_EQ(text(t), "base+more text than fits");
}

TEST(RefStringFormat, AnEmptyResultKeepsASoleBlockAndLeavesASharedOne) {
    RefString sole("abc");
    const char* block = sole.data();
    sole.format("%s", "");
    EXPECT_EQ(sole.data(), block);
    EXPECT_EQ(sole.length(), 0);
    RefString shared("abc");
    RefString other = shared;
    shared.format("%s", "");
    EXPECT_TRUE(shared.usesEmptyInstance());
    RefString null("abc");
    // A null format gives an empty string, like an empty result.
    null.format(nullptr);
    EXPECT_TRUE(null.isEmpty());
}

TEST(RefStringFormat, AppendFormatGrowsOrStaysUnchanged) {
    RefString s("n=");
    s.appendFormat("%d", 12);
    s.appendFormat("%s", "");
    EXPECT_EQ(text(s), "n=12");
    // The four characters get 32 spare ones, as with append. The six of ", more" therefore fit in
    // place, while the 300 that follow need a new block.
    EXPECT_EQ(s.capacity(), 4 + 32);
    const char* block = s.data();
    s.appendFormat(", %s", "more");
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(text(s), "n=12, more");
    std::string big(300, 'q');
    s.appendFormat("%s", big.c_str());
    EXPECT_EQ(text(s), "n=12, more" + big);
    expectSound(s);
}

TEST(RefStringFormat, AnArgumentFromTheStringItselfSurvivesAnInPlaceFormat) {
    RefString s("abc");
    s.reserve(100);
    const char* block = s.data();
    // The result fits, but writing it straight into the block would overwrite "abc" with the 'x'
    // and what follows while it is still being read. The text must be formed elsewhere first and
    // the block kept.
    s.format("x%s", s.c_str());
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(text(s), "xabc");
    expectSound(s);

    // Both arguments must show the text as it was before the call, without any part already
    // appended.
    s.appendFormat("-%s-%s", s.c_str(), s.c_str());
    EXPECT_EQ(s.data(), block);
    EXPECT_EQ(text(s), "xabc-xabc-xabc");

    // Longer than the stack scratch room.
    const std::string q(600, 'q');
    RefString t(q.c_str());
    t.reserve(2000);
    const char* tBlock = t.data();
    // The result has 602 characters, and the append below makes 1204. Both fit the reserved 2000,
    // so neither call has a reason to move.
    t.format("<%s>", t.c_str());
    EXPECT_EQ(t.data(), tBlock);
    EXPECT_EQ(text(t), "<" + q + ">");
    t.appendFormat("%s", t.c_str());
    EXPECT_EQ(text(t), "<" + q + "><" + q + ">");
    expectSound(t);
}

// ---- tokens ------------------------------------------------------------------

std::vector<std::string> tokens(const RefString& s, const char* separators, bool quoted) {
    std::vector<std::string> out;
    RefString token;
    // Carries the state between calls: each one continues where the last token ended.
    int32_t position = 0;
    const StringSpan set = StringSpan::of(separators);
    while (quoted ? s.nextQuotedToken(set, token, position) : s.nextToken(set, token, position)) {
        out.push_back(text(token));
        // After a token the position is at the end of the text or on the separator that closed it,
        // not behind that separator.
        EXPECT_TRUE(position >= s.length() || set.containsChar(s[position]));
    }
    return out;
}

TEST(RefStringTokens, NextTokenSkipsSeparatorRuns) {
    using V = std::vector<std::string>;
    EXPECT_EQ(tokens(RefString(" ,a,, bc ,d"), " ,", false), (V{"a", "bc", "d"}));
    EXPECT_EQ(tokens(RefString(",,,"), ",", false), V{});
    EXPECT_EQ(tokens(RefString(""), ",", false), V{});
    // Without separators the whole text is a single token.
    EXPECT_EQ(tokens(RefString("whole"), "", false), (V{"whole"}));
}

TEST(RefStringTokens, QuotedTokensKeepSeparatorsAndQuotes) {
    using V = std::vector<std::string>;
    EXPECT_EQ(tokens(RefString("x \"a b\" y"), " ", true), (V{"x", "\"a b\"", "y"}));
    // Quotes may open in the middle of a token, and the token goes on after they close, up to the
    // next separator outside quotes.
    EXPECT_EQ(tokens(RefString("k=\"1 2\"3 z"), " ", true), (V{"k=\"1 2\"3", "z"}));
    EXPECT_EQ(tokens(RefString("\"open quote runs to the end"), " ", true),
              (V{"\"open quote runs to the end"}));
}

TEST(RefStringTokens, SplitKeepsNonEmptyPieces) {
    RefStringList pieces;
    RefString s(";;a;;b;");
    // The result equals the length of the text, 7, not the number of pieces, which is 2. The empty
    // pieces between neighbouring separators are dropped.
    EXPECT_EQ(s.split(';', pieces), 7);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(text(pieces[0]), "a");
    EXPECT_EQ(text(pieces[1]), "b");
    // A long last piece with no separator behind it must come out whole.
    const std::string long_(300, 'w');
    RefString t(("x;" + long_).c_str());
    pieces.clear();
    t.split(';', pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(text(pieces[1]), long_);
}

// ---- positions a caller may get wrong ------------------------------------------

TEST(RefStringEdit, NoArgumentBreaksTheString) {
    // Of the calls on this string, one has an effect: replaceChar from -5 to 1000 is cut back to
    // the whole text and changes the single 'a'.
    RefString s("sample");
    s.erase(10, 20);
    s.insert(-1, nullptr, 10);
    s.replaceRange(100, 200, "x", 1);
    s.replaceChar('a', 'b', 50, 10);
    s.replaceChar('a', 'b', -5, 1000);
    s.appendChars('c', 0);
    RefString none = s.cut(40, 50);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(text(s), "sbmple");
    RefString e;
    // These calls meet the shared empty block. Each must leave it alone and keep the string on it,
    // since a write there would reach the other empty strings.
    e.erase(0, 5);
    e.toUpperCase();
    e.terminate();
    e.syncLength();
    e.makeUnique();
    EXPECT_TRUE(e.usesEmptyInstance());
    expectSound(s);
    expectSound(e);
}

}  // namespace
}  // namespace sk
