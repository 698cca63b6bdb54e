/*
 * Checks path text helpers against tables of inputs and answers, compares patternCompare with a
 * slower backtracking reference on random and worst-case inputs, and runs the tree operations on
 * real folders. The text tests need no disk: they edit small local buffers, often filled with '#'
 * so that a write past the given size shows. The disk tests build a small tree under a temporary
 * folder, call one operation, then inspect both the returned code and what is left on disk. The
 * finisher hook, the locale and the current directory belong to the whole process, so tests that
 * change them put them back.
 */
#include "fs/path_tree.h"

#include "tests/fs/folder_fixtures.h"

#include "support/backtracking_compare.h"
#include "support/wildcard_cases.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace sk {
namespace {

// ---- path texts ------------------------------------------------------------------

std::string trimmed(const char* text) {
    // The helper under test edits in place, so the literal is copied first. Texts must stay below
    // 64 characters, since strcpy does not check the size. The return converts to std::string, so
    // the answer outlives the buffer.
    char buffer[64];
    std::strcpy(buffer, text);
    trimPathEnd(buffer);
    return buffer;
}

TEST(PathText, TrimPathEndTable) {
    // The two trailing spaces go first, then both separators they were hiding. The separator
    // inside the path stays.
    EXPECT_EQ(trimmed("C:\\dir\\\\  "), "C:\\dir");
    EXPECT_EQ(trimmed("\\\\/"), "");
    EXPECT_EQ(trimmed("a/b/ \t\r\n"), "a/b");
    EXPECT_EQ(trimmed("abc"), "abc");
    EXPECT_EQ(trimmed(""), "");
    // A drive root gets no exception: its separator goes like any other, which leaves the bare
    // drive.
    EXPECT_EQ(trimmed("C:\\"), "C:");
    EXPECT_EQ(trimmed("a \\"), "a ");  // blanks first, then separators
    // Control characters such as 0x01 and 0x1F count as blanks, not only the space, tab and line
    // breaks.
    EXPECT_EQ(trimmed("x\x01\x1F"), "x");
    EXPECT_EQ(trimmed("caf\xE9"), "caf\xE9");  // bytes above 127 are not blanks
    trimPathEnd(nullptr);
}

TEST(PathText, FileNameParts) {
    const char* path = "C:\\dir/sub\\file.txt";
    EXPECT_STREQ(fileNamePart(path), "file.txt");
    EXPECT_STREQ(fileNamePart("file.txt"), "file.txt");
    // A path that ends at a separator has an empty name, a pointer to its terminating NUL. Only a
    // null path answers null.
    EXPECT_STREQ(fileNamePart("dir\\"), "");
    EXPECT_EQ(fileNamePart(static_cast<const char*>(nullptr)), nullptr);

    // The cut falls just after the last separator, which is kept. Without a separator the whole
    // text is the name, so nothing remains.
    char cut[32] = "C:\\dir/sub\\file.txt";
    cutFileName(cut);
    EXPECT_STREQ(cut, "C:\\dir/sub\\");
    char bare[] = "file.txt";
    cutFileName(bare);
    EXPECT_STREQ(bare, "");
}

TEST(PathText, DirectoryPartStaysInsideOutput) {
    char output[16];
    directoryPart("C:\\dir\\file.txt", output, sizeof output);
    EXPECT_STREQ(output, "C:\\dir\\");
    // With size 4 there is room for "C:\" and the NUL at index 3, so index 4 must still hold the
    // fill character.
    std::memset(output, '#', sizeof output);
    directoryPart("C:\\dir\\file.txt", output, 4);
    EXPECT_STREQ(output, "C:\\");
    EXPECT_EQ(output[4], '#');
    directoryPart("file.txt", output, sizeof output);
    EXPECT_STREQ(output, "");
    // Size 0 leaves no room even for a NUL, so the buffer must not be touched at all.
    std::memset(output, '#', sizeof output);
    directoryPart("C:\\x\\y", output, 0);
    EXPECT_EQ(output[0], '#');
    directoryPart(nullptr, output, sizeof output);
    EXPECT_STREQ(output, "");
}

// An empty extension and no extension are told apart: a trailing dot answers an empty string,
// while a name without a dot answers null. A dot before the last separator, of either kind,
// belongs to a directory and does not count.
TEST(PathText, ExtensionsTable) {
    EXPECT_STREQ(extensionPart("c.tar.gz"), "gz");
    EXPECT_STREQ(extensionPart("dir\\file."), "");
    EXPECT_STREQ(extensionPart(".hidden"), "hidden");
    EXPECT_EQ(extensionPart("a.b\\c"), nullptr);
    EXPECT_EQ(extensionPart("dir.x/file"), nullptr);
    EXPECT_EQ(extensionPart(nullptr), nullptr);

    char removed[] = "a.b\\c.txt";
    removeExtension(removed);
    EXPECT_STREQ(removed, "a.b\\c");
    // The second call finds only the dot in "a.b", which lies before the separator, so the text
    // stays as it is.
    removeExtension(removed);
    EXPECT_STREQ(removed, "a.b\\c");

    char replaced[16] = "report.txt";
    replaceExtension(replaced, sizeof replaced, "csv");
    EXPECT_STREQ(replaced, "report.csv");
    // A null extension takes the dot away too. The next call therefore starts from "report" and
    // has to put a dot in before the new extension.
    replaceExtension(replaced, sizeof replaced, nullptr);
    EXPECT_STREQ(replaced, "report");
    replaceExtension(replaced, sizeof replaced, "longextension");
    EXPECT_STREQ(replaced, "report.longexte");  // 15 characters and the NUL

    char small[12];
    std::memset(small, '#', sizeof small);
    std::strcpy(small, "report.txt");
    // Size 8 holds "report." and the NUL at index 7, where the first 't' of the old extension was.
    // Nothing of "csv" fits.
    replaceExtension(small, 8, "csv");
    EXPECT_STREQ(small, "report.");
    EXPECT_EQ(small[8], 'x');  // untouched: the text's own character past size

    char extension[4];
    copyExtension("archive.tar.gz", extension, sizeof extension);
    EXPECT_STREQ(extension, "gz");
    // Four bytes hold three characters and the NUL, so "jpeg" is cut to "jpe".
    copyExtension("file.jpeg", extension, sizeof extension);
    EXPECT_STREQ(extension, "jpe");
    copyExtension("dir.d\\file", extension, sizeof extension);
    EXPECT_STREQ(extension, "");
}

// The last argument asks for an exact match when true and ignores letter case when false. The
// span's length decides which character is last: two characters of "abcdef" end in 'b'. An empty
// span has no last character, so it must not match its own terminator.
TEST(PathText, EndsWithChar) {
    EXPECT_TRUE(endsWithChar(StringSpan::of("C:\\dir\\"), '\\', true));
    EXPECT_FALSE(endsWithChar(StringSpan::of("abc"), 'C', true));
    EXPECT_TRUE(endsWithChar(StringSpan::of("abc"), 'C', false));
    EXPECT_FALSE(endsWithChar(StringSpan::of(""), '\0', true));
    EXPECT_TRUE(endsWithChar(StringSpan("abcdef", 2), 'b', true));
}

TEST(PathText, MakeRelativeTable) {
    struct Case {
        const char* path;
        const char* base;
        bool expected;
        const char* result;
    };
    // On success the base is replaced by a dot and the rest is kept from its separator on. The two
    // separators count as equal, but letter case does not. The base must end where a path part
    // ends, so "C:\basement" is not below "C:\base". On refusal the text stays unchanged, and an
    // empty base is refused.
    const Case cases[] = {
        {"C:\\base\\sub\\f.txt", "C:\\base", true, ".\\sub\\f.txt"},
        {"C:\\base\\sub\\f.txt", "C:/base/", true, ".\\sub\\f.txt"},
        {"C:/base/f.txt", "C:\\base", true, ".\\f.txt"},
        {"C:\\base", "C:\\base", true, "."},
        {"C:\\base\\", "C:\\base", true, "."},
        {"C:\\basement\\x", "C:\\base", false, "C:\\basement\\x"},
        {"C:\\Base\\x", "C:\\base", false, "C:\\Base\\x"},
        {"C:\\ba", "C:\\base", false, "C:\\ba"},
        {"C:\\x", "", false, "C:\\x"},
        {"\\x", "\\", true, ".\\x"},
    };
    for (const Case& c : cases) {
        // makeRelative rewrites its argument, so each case works on a fresh copy and the table's
        // literals stay as they are.
        char path[64];
        std::strcpy(path, c.path);
        EXPECT_EQ(makeRelative(path, sizeof path, c.base), c.expected) << c.path << " / " << c.base;
        EXPECT_STREQ(path, c.result) << c.path << " / " << c.base;
    }
}

TEST(PathText, MakeRelativeGrowingTextStaysInsideBuffer) {
    // A one-character base makes the text one longer than it was.
    char path[10];
    std::memset(path, '#', sizeof path);
    // The seven characters become the eight of ".\abcdef". Size 8 holds seven of them and the NUL,
    // so the 'f' is dropped and index 8 keeps its fill.
    std::strcpy(path, "\\abcdef");
    EXPECT_TRUE(makeRelative(path, 8, "\\"));
    EXPECT_STREQ(path, ".\\abcde");
    EXPECT_EQ(path[8], '#');
    // Size 2 leaves room for the dot alone. The answer is still true: it tells that the path lay
    // below the base, not that the whole result fitted.
    char tiny[4] = "\\ab";
    EXPECT_TRUE(makeRelative(tiny, 2, "\\"));
    EXPECT_STREQ(tiny, ".");
}

// A leading dot part is replaced by the base, and a separator is added only where the base does
// not end in one. A leading ".." is kept and appended, not worked out against the base, so "..\x"
// on "C:\b" gives "C:\b\..\x".
TEST(PathText, ResolveDotPathTable) {
    EXPECT_STREQ(resolveDotPath(".\\x\\y", "C:\\b"), "C:\\b\\x\\y");
    EXPECT_STREQ(resolveDotPath(".\\x", "C:\\b\\"), "C:\\b\\x");
    EXPECT_STREQ(resolveDotPath("./x", "C:/b/"), "C:/b/x");
    EXPECT_STREQ(resolveDotPath(".", "C:\\b"), "C:\\b");
    EXPECT_STREQ(resolveDotPath(".", "C:\\b\\"), "C:\\b\\");
    EXPECT_STREQ(resolveDotPath("..\\x", "C:\\b"), "C:\\b\\..\\x");
    EXPECT_STREQ(resolveDotPath("..", "C:\\b\\"), "C:\\b\\..");
    const char* plain = "x\\y";
    // Compares addresses, not text: a path that does not start with a whole "." or ".." part comes
    // back as the same pointer. The same holds when there is no base to put in front.
    EXPECT_EQ(resolveDotPath(plain, "C:\\b"), plain);
    const char* hidden = ".hidden";
    EXPECT_EQ(resolveDotPath(hidden, "C:\\b"), hidden);
    const char* dotted = ".\\x";
    EXPECT_EQ(resolveDotPath(dotted, ""), dotted);
    EXPECT_EQ(resolveDotPath(dotted, nullptr), dotted);
    EXPECT_EQ(resolveDotPath(nullptr, "C:\\b"), nullptr);

    const std::string longBase(2000, 'b');
    // The base of 2000 characters does not fit, and the answer is cut at 1023 characters.
    EXPECT_EQ(std::strlen(resolveDotPath(".\\x", longBase.c_str())), 1023u);
}

TEST(PathText, ResolveDotPathBufferIsPerThread) {
    // The pointer is held while another thread makes a call of its own. With one buffer for all
    // threads the text read after the join would be "D:\c\other".
    const char* mine = resolveDotPath(".\\main", "C:\\b");
    const char* theirs = nullptr;
    std::string theirText;
    std::thread other([&] {
        theirs = resolveDotPath(".\\other", "D:\\c");
        // Copied while the thread still runs, since a buffer that belongs to the thread may go
        // with it. After the join only the address in theirs is used.
        theirText = theirs;
    });
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "C:\\b\\main");
    EXPECT_EQ(theirText, "D:\\c\\other");
}

TEST(PathText, PatternCompareTable) {
    struct Case {
        const char* text;
        const char* pattern;
        int32_t expected;
    };
    // Zero means a match. Otherwise the answer is the lower-cased text character minus the pattern
    // character where they part, with 0 standing for an end: "ab" against "abc" gives -'c'. At the
    // end of the text a dot in the pattern is skipped, so "readme" fits "*.*", while "*.t" goes on
    // to compare 't' with the end and gives -'t'. A '#' in the text under a '#' place would give a
    // difference of zero, a false match, so it is measured against '0' instead.
    const Case cases[] = {
        {"report.txt", "*.txt", 0},
        {"REPORT.TXT", "report.*", 0},
        {"readme", "*.*", 0},
        {"readme", "*.?", 0},
        {"readme", "*.", 0},
        {"readme", "*.#", 0},
        {"readme", "read*.*", 0},
        {"file12", "file##", 0},
        {"file1", "file?", 0},
        {"abc", "a*c", 0},
        {"abxc", "a*c", 0},
        {"", "", 0},
        {"", "*", 0},
        {"abc", "abd", 'c' - 'd'},
        {"abd", "abc", 'd' - 'c'},
        {"ab", "abc", -'c'},
        {"abc", "ab", 'c'},
        {"x", "", 'x'},
        {"ABC", "abD", 'c' - 'd'},
        {"readme", "*.t", -'t'},
        {"fileAB", "file##", 'a' - '#'},
        // A literal '#' is no digit, though it is the pattern's character.
        {"file#1.txt", "file#.doc", '#' - '0'},
        {"a#zzz", "a#b", '#' - '0'},
        {"a#", "a#", '#' - '0'},
        {"a1", "a#", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patternCompare(c.text, c.pattern), c.expected) << c.text << " ~ " << c.pattern;
    // A matched dot ends the star's reach.
    EXPECT_NE(patternCompare("a.b.txt", "*.txt"), 0);
    // The star takes "a" and the rest agrees from the first dot on. In the check above, "txt"
    // meets "b.txt" after that same first dot, and the star may no longer stretch to the second
    // one.
    EXPECT_EQ(patternCompare("a.b.txt", "*.b.txt"), 0);
    EXPECT_EQ(patternCompare(nullptr, nullptr), 0);
}

// patternCompare against the backtracking walk it replaced.
::testing::AssertionResult sameAsBacktracking(const std::string& text, const std::string& pattern) {
    // The whole value is compared, not only whether it is zero, so the sign and size of a mismatch
    // must agree as well.
    const int32_t result = patternCompare(text.c_str(), pattern.c_str());
    const int32_t expected = testsupport::backtrackingPatternCompare(text.c_str(), pattern.c_str());
    if (result == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" ~ \"" << pattern << "\": " << result << ", expected "
                                         << expected;
}

using PatternShape = testsupport::RandomPatternShape;

// Dots in texts and patterns (a matched one drops the star, a text that
// ends at one skips it), digit and any places, parts of every length the
// search treats differently, texts longer than the tables' threshold.
const PatternShape kPatternShapes[] = {
    {"short, every special character", "aB1#.?*\xE9", 10, 0, 8, 1, 600000},
    {"short, dots and stars", "a.", 12, 0, 10, 1, 300000},
    {"cut from the text, names with dots", "ab.", 120, 3, 40, 1000, 150000},
    {"cut from the text, with digit and any places", "a1#.b", 120, 3, 40, 9, 150000},
    {"long parts, few dots", "aaaaaaab.", 2500, 2, 700, 300, 1500},
    {"long parts over digits", "01", 2500, 2, 1100, 40, 800},
};

TEST(PathText, PatternCompareGivesTheBacktrackingWalksAnswersOnRandomInputs) {
    // The fixed seed gives the same run of random numbers each time, so that a failure can be
    // repeated.
    std::mt19937 random(20270104);
    for (const PatternShape& shape : kPatternShapes) {
        SCOPED_TRACE(shape.name);
        const std::string alphabet = shape.alphabet;
        int matched = 0;
        for (int round = 0; round < shape.rounds; ++round) {
            const std::string text = testsupport::randomText(random, alphabet, shape.textLength);
            const std::string pattern = testsupport::patternOfShape(random, shape, text);
            // Stops at the first disagreement, whose message carries the text, the pattern and
            // both answers.
            ASSERT_TRUE(sameAsBacktracking(text, pattern));
            matched += patternCompare(text.c_str(), pattern.c_str()) == 0 ? 1 : 0;
        }
        // Both answers occurred often.
        EXPECT_GT(matched, shape.rounds / 50);
        // With 1000 rounds the count has to lie between 20 and 980, both excluded. A shape that
        // nearly always matched, or nearly never did, would leave one side of the comparison
        // untried.
        EXPECT_LT(matched, shape.rounds - shape.rounds / 50);
    }
}

// Under a code page whose lower case and digits reach past ASCII, long
// texts (looked up in tables of the runtime's answers) and short ones
// (asked of the runtime) alike.
TEST(PathText, PatternCompareGivesTheBacktrackingWalksAnswersUnderACodePage) {
    // The locale is shared by the whole process. The destructor puts it back even when a failed
    // ASSERT leaves the test early, so that later tests do not fold letters by this code page.
    struct LocaleGuard {
        ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
    } guard;
    ASSERT_NE(std::setlocale(LC_ALL, ".1252"), nullptr);
    // The code page folds an accented capital, so the cases below can
    // tell a fold the tables missed.
    ASSERT_EQ(std::tolower(0xC9), 0xE9);
    std::mt19937 random(20270105);
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the '1' would become part of the escape for 0xB2.
    const std::string alphabet = "a\xC9\xE9\xB2" "1.";
    int matched = 0;
    const int rounds = 40000;
    for (int round = 0; round < rounds; ++round) {
        // The two conditions on the round number give four combinations in turn: round 0 is short
        // with a random pattern, 1 long with a random pattern, 2 short with a pattern made from
        // the text, 3 long with one made from the text.
        const size_t longest = round % 2 == 0 ? 12 : 600;
        const std::string text = testsupport::randomText(random, alphabet, longest);
        const std::string pattern =
            round % 4 < 2 ? testsupport::randomText(random, alphabet + "*?#", 8)
                          : testsupport::patternFromText(random, text, alphabet, 2, 300, 7);
        ASSERT_TRUE(sameAsBacktracking(text, pattern));
        matched += patternCompare(text.c_str(), pattern.c_str()) == 0 ? 1 : 0;
    }
    EXPECT_GT(matched, rounds / 50);
    EXPECT_LT(matched, rounds - rounds / 50);
}

// The inputs that made the walk slow, and their neighbours: a long name of
// one character against a part of it ending in another, or in a dot and an
// extension, with "?" and "#" places, near every length where the search
// changes its kind and longer than the name.
TEST(PathText, PatternCompareGivesTheBacktrackingWalksAnswersOnItsSlowestShapes) {
    const size_t n = 1500;
    // The run of '7' lets "#" places match along its whole length, where a run of 'a' fails them
    // at once. The last two texts put a dot near the end and in the middle, to end the star's
    // reach at different points.
    const std::string texts[] = {std::string(n, 'a'), std::string(n, '7'), std::string(n - 4, 'a') + ".txt",
                                 std::string(n / 2, 'a') + "." + std::string(n / 2, 'a')};
    // The lengths lie on and beside 8, 32, 256, 512 and the length of the text. The last one is
    // longer than the runs of one character, so that its part cannot fit in them.
    const size_t lengths[] = {1, 7, 8, 9, 31, 32, 33, 255, 256, 257, 512, 513, 1100, n - 5, n - 1, n, n + 1};
    for (const std::string& text : texts) {
        for (size_t k : lengths) {
            // For k of 7 and a text of 'a' this is "a?a?a?a", which fits wherever the plain run
            // does.
            std::string anyOne;  // "a?a?..." of k characters
            for (size_t i = 0; i < k; ++i)
                anyOne += i % 2 == 0 ? text[0] : '?';
            const std::string run(k, text[0]);
            const std::string digits(k, '#');
            // Against 1500 times 'a', a run of 512 followed by "b" agrees for 512 characters at
            // each of 989 starting places and fails only at the 'b'. A walk that starts over each
            // time makes about half a million comparisons for this one pattern.
            const std::string patterns[] = {
                "*" + run + "b",      "*" + run + "b*",      "*" + run + ".txt", "*" + run + ".*",
                "*" + anyOne + "b",   "*" + anyOne + ".t?t", "*" + digits + "b", "*" + digits + ".*",
                "*" + run + "*.txt", "a*" + run + "*" + run, "*." + run + "*",   "*" + run + ".",
            };
            for (const std::string& pattern : patterns)
                ASSERT_TRUE(sameAsBacktracking(text, pattern)) << "part of " << k;
        }
    }
}

TEST(PathText, RemoveCopyNumberTable) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // Only digits in braces directly before the last dot, or at the end of a name without a dot,
    // are taken out. Thus "a{1}.b{2}.c" loses "{2}" and keeps "{1}". Empty braces, braces with a
    // letter, and braces in a directory or after the last dot stay.
    const Case cases[] = {
        {"name{12}.ext", "name.ext"}, {"report{1}.txt", "report.txt"}, {"report1.txt", "report1.txt"},
        {"report{}.txt", "report{}.txt"}, {"report{1a}.txt", "report{1a}.txt"}, {"name{3}", "name"},
        {"a{1}.b{2}.c", "a{1}.b.c"}, {"{7}.txt", ".txt"}, {"dir{1}\\file.txt", "dir{1}\\file.txt"},
        {"x.{4}", "x.{4}"},
    };
    for (const Case& c : cases) {
        char output[64];
        removeCopyNumber(c.name, output, sizeof output);
        EXPECT_STREQ(output, c.expected) << c.name;
    }
    char small[6];
    std::memset(small, '#', sizeof small);
    // Size 5 holds "repo" and the NUL, so the output is cut well before the braces, and index 5
    // keeps its fill.
    removeCopyNumber("report{1}.txt", small, 5);
    EXPECT_STREQ(small, "repo");
    EXPECT_EQ(small[5], '#');
}

// ---- real directory trees in a temporary folder -------------------------------------

class TreeTest : public fs_test::TempFolderTest {
protected:
    // A sample tree: files at three levels, one of them empty.
    void buildSample(const std::string& top) const {
        mkdir(top);
        mkdir(top + "\\a");
        mkdir(top + "\\a\\b");
        // A directory without files shows whether a walk handles directories for themselves and
        // not just as the way to a file.
        mkdir(top + "\\empty");
        write(top + "\\top.txt", "top");
        write(top + "\\a\\mid.txt", "middle");
        // The length is given because the text holds a NUL: without it the string would end after
        // "d". The bytes show that a copy keeps binary content.
        write(top + "\\a\\b\\deep.bin", std::string("d\0e\xFF", 4));
    }
};

// ---- createDirectoryTree -------------------------------------------------------------

TEST_F(TreeTest, CreateDirectoryTreeMakesEveryMissingLevel) {
    EXPECT_EQ(createDirectoryTree(at("a\\b\\c").c_str(), false), kSuccess);
    // The returned code is also left as the thread's last error, success included, so an error
    // from an earlier call cannot be mistaken for this one's.
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kSuccess);
    EXPECT_TRUE(isDir("a"));
    EXPECT_TRUE(isDir("a\\b"));
    EXPECT_TRUE(isDir("a\\b\\c"));
    // Existing, trailing separators and blanks, forward slashes, doubled
    // separators.
    EXPECT_EQ(createDirectoryTree(at("a\\b\\c").c_str(), false), kSuccess);
    EXPECT_EQ(createDirectoryTree(at("t\\u\\\\  ").c_str(), false), kSuccess);
    EXPECT_TRUE(isDir("t\\u"));
    EXPECT_EQ(createDirectoryTree((root_ + "/p/q").c_str(), false), kSuccess);
    EXPECT_TRUE(isDir("p\\q"));
    // Two separators in a row count as one and do not ask for a level with an empty name.
    EXPECT_EQ(createDirectoryTree(at("m\\\\n\\\\o").c_str(), false), kSuccess);
    EXPECT_TRUE(isDir("m\\n\\o"));
}

TEST_F(TreeTest, CreateDirectoryTreeRelativeToCurrentDirectory) {
    char saved[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryA(root_.c_str()));
    // The code is kept and the current directory put back before anything is checked, because the
    // whole process shares it and Windows will not remove a folder while it is current.
    const ErrorCode code = createDirectoryTree("rel1\\rel2", false);
    ::SetCurrentDirectoryA(saved);
    EXPECT_EQ(code, kSuccess);
    EXPECT_TRUE(isDir("rel1\\rel2"));
}

TEST_F(TreeTest, CreateDirectoryTreeFailures) {
    write("file.txt", "x");
    const ErrorCode alreadyExists = codeFromWin32(ERROR_ALREADY_EXISTS);
    EXPECT_EQ(createDirectoryTree(at("file.txt").c_str(), false), alreadyExists);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), alreadyExists);
    // A file in the middle of the path gives the same code as one at its end, and nothing is made
    // below it.
    EXPECT_EQ(createDirectoryTree(at("file.txt\\sub\\deeper").c_str(), false), alreadyExists);
    EXPECT_FALSE(exists("file.txt\\sub"));

    EXPECT_EQ(createDirectoryTree(nullptr, false), kErrorInvalidArgument);
    EXPECT_EQ(createDirectoryTree("  \t", false), kErrorInvalidArgument);
    // Once the end is trimmed no text is left, so separators alone count as no path, like null and
    // blanks.
    EXPECT_EQ(createDirectoryTree("\\\\", false), kErrorInvalidArgument);

    // Too long: refused whole, and no shortened directory appears instead.
    const std::string longPath = at(std::string(1100, 'n'));
    EXPECT_EQ(createDirectoryTree(longPath.c_str(), false), codeFromWin32(ERROR_FILENAME_EXCED_RANGE));
    WIN32_FIND_DATAA data;
    // The pattern would find a directory of any shortened length, since the refused name consists
    // of 'n' alone. The handle is closed only if the search found something, which is the failing
    // case.
    const HANDLE find = ::FindFirstFileA(at("n*").c_str(), &data);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE)
        ::FindClose(find);
}

TEST_F(TreeTest, CreateDirectoryTreeWithoutAnyAncestor) {
    char drive[] = "Q:\\";
    // Goes up from Q to the first letter without a drive: with Q and R in use it stops at S. If
    // all from Q to Y are taken it ends at 'Z', and the assertion below stops the test.
    while (drive[0] <= 'Y' && ::GetDriveTypeA(drive) != DRIVE_NO_ROOT_DIR)
        ++drive[0];
    ASSERT_LE(drive[0], 'Y') << "no free drive letter";
    const std::string path = std::string(drive) + "sk_missing\\a\\b";
    // Not even the drive's root exists, so there is no ancestor to start making levels from. This
    // has a code of its own, apart from the system's errors.
    EXPECT_EQ(createDirectoryTree(path.c_str(), false), kErrorNoParentDirectory);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorNoParentDirectory);
}

// Reports failure as Win32 functions do, with a zero result and the reason in the last error.
// createDirectoryTree has to read that error before another call changes it.
int __stdcall failingFinisher(const char*) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

const char* g_finishedPath = nullptr;
int __stdcall recordingFinisher(const char* path) {
    g_finishedPath = path;
    return 1;
}

TEST_F(TreeTest, CreateDirectoryTreeFinishingStep) {
    // The system function, loaded by name.
    resetDirectoryFinisherForTesting();
    EXPECT_EQ(createDirectoryTree(at("f1\\g").c_str(), true), kSuccess);
    // The directory now exists already, and the finishing step has to accept that as well.
    EXPECT_EQ(createDirectoryTree(at("f1\\g").c_str(), true), kSuccess);

    setDirectoryFinisherForTesting(&recordingFinisher);
    // The finisher receives the trimmed path: "f2\g\" arrives without its last separator.
    EXPECT_EQ(createDirectoryTree(at("f2\\g\\").c_str(), true), kSuccess);
    EXPECT_STREQ(g_finishedPath, at("f2\\g").c_str());

    setDirectoryFinisherForTesting(&failingFinisher);
    // The step runs after the directory is made, and its failure becomes the result without
    // undoing the directory.
    EXPECT_EQ(createDirectoryTree(at("f3").c_str(), true), codeFromWin32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(isDir("f3"));

    // Null stands for a finisher that is not there. A call that asks for the step fails with the
    // directory already made, while a call with false does not notice.
    setDirectoryFinisherForTesting(nullptr);
    EXPECT_EQ(createDirectoryTree(at("f4").c_str(), true), kErrorNotAvailable);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorNotAvailable);
    EXPECT_TRUE(isDir("f4"));
    EXPECT_EQ(createDirectoryTree(at("f5").c_str(), false), kSuccess);
    // The replacement stays in force beyond this test, so it has to be taken out again for the
    // calls that follow.
    resetDirectoryFinisherForTesting();
}

// ---- deleteTree --------------------------------------------------------------------

TEST_F(TreeTest, DeleteTreeRemovesNestedLevels) {
    buildSample("s");
    EXPECT_EQ(deleteTree(at("s").c_str(), false), kSuccess);
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kSuccess);
    EXPECT_FALSE(exists("s"));
    EXPECT_TRUE(isDir(""));  // the parent stays
}

TEST_F(TreeTest, DeleteTreeWithReadOnlyFileNeedsForce) {
    buildSample("s");
    setReadOnly("s\\a\\mid.txt");
    // The read-only file keeps itself, "a" and "s" in place, while everything beside it goes.
    // Deletions that succeed after the failure must not replace its code, neither in the result
    // nor in the last error.
    const ErrorCode refused = deleteTree(at("s").c_str(), false);
    EXPECT_TRUE(isFailure(refused));
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), refused);
    // The walk went on past the failure.
    EXPECT_TRUE(exists("s\\a\\mid.txt"));
    EXPECT_FALSE(exists("s\\a\\b"));
    EXPECT_FALSE(exists("s\\top.txt"));

    // A second call with force picks up what the refused one left behind.
    EXPECT_EQ(deleteTree(at("s").c_str(), true), kSuccess);
    EXPECT_FALSE(exists("s"));
}

TEST_F(TreeTest, DeleteTreeForceClearsReadOnlyDirectories) {
    buildSample("s");
    setReadOnly("s\\a\\b\\deep.bin");
    // RemoveDirectory refuses a directory that is marked read-only, so force has to clear the mark
    // from directories as well as from files.
    setReadOnly("s\\a\\b");
    EXPECT_EQ(deleteTree(at("s\\").c_str(), true), kSuccess);
    EXPECT_FALSE(exists("s"));
}

TEST_F(TreeTest, DeleteTreeOfFileAndMissingPaths) {
    write("single.txt", "x");
    setReadOnly("single.txt");
    EXPECT_TRUE(isFailure(deleteTree(at("single.txt").c_str(), false)));
    // A path may name a single file, and force then clears its read-only mark just as inside a
    // tree.
    EXPECT_EQ(deleteTree(at("single.txt").c_str(), true), kSuccess);
    EXPECT_FALSE(exists("single.txt"));
    EXPECT_EQ(deleteTree(at("missing").c_str(), true), codeFromWin32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(deleteTree(nullptr, true), kErrorInvalidArgument);
    EXPECT_EQ(deleteTree(" ", true), kErrorInvalidArgument);
}

// ---- copyTree ------------------------------------------------------------------------

TEST_F(TreeTest, CopyTreeCopiesNestedLevels) {
    buildSample("s");
    // Neither "d" nor "d\copy" exists yet, so the missing levels above the destination are made
    // too.
    EXPECT_EQ(copyTree(at("s").c_str(), at("d\\copy").c_str()), kSuccess);
    EXPECT_EQ(read("d\\copy\\top.txt"), "top");
    EXPECT_EQ(read("d\\copy\\a\\mid.txt"), "middle");
    EXPECT_EQ(read("d\\copy\\a\\b\\deep.bin"), std::string("d\0e\xFF", 4));
    EXPECT_TRUE(isDir("d\\copy\\empty"));
    EXPECT_EQ(read("s\\a\\mid.txt"), "middle");  // the source is untouched
}

TEST_F(TreeTest, CopyTreeOverwritesExistingDestinationFiles) {
    write("new.txt", "new content");
    write("old.txt", "old");
    // With a file as source, the destination is the new file's own name and not a folder to put it
    // in.
    EXPECT_EQ(copyTree(at("new.txt").c_str(), at("old.txt").c_str()), kSuccess);
    EXPECT_EQ(read("old.txt"), "new content");

    buildSample("s");
    mkdir("d");
    write("d\\top.txt", "stale");
    write("d\\extra.txt", "kept");
    // The source is merged into the existing folder: a file of the same name is replaced, and one
    // that the source lacks is kept.
    EXPECT_EQ(copyTree(at("s").c_str(), at("d").c_str()), kSuccess);
    EXPECT_EQ(read("d\\top.txt"), "top");
    EXPECT_EQ(read("d\\extra.txt"), "kept");
    EXPECT_EQ(read("d\\a\\b\\deep.bin"), std::string("d\0e\xFF", 4));
}

TEST_F(TreeTest, CopyTreeOfReadOnlyFiles) {
    buildSample("s");
    setReadOnly("s\\a\\mid.txt");
    EXPECT_EQ(copyTree(at("s").c_str(), at("d").c_str()), kSuccess);
    EXPECT_EQ(read("d\\a\\mid.txt"), "middle");
}

TEST_F(TreeTest, CopyTreeRefusals) {
    buildSample("s");
    // A null or blank argument is answered with success and nothing is made, unlike deleteTree,
    // which calls it an invalid argument.
    EXPECT_EQ(copyTree(nullptr, at("d").c_str()), kSuccess);
    EXPECT_EQ(copyTree(at("s").c_str(), "   "), kSuccess);
    EXPECT_FALSE(exists("d"));
    // The source is looked at before the destination is made, so a missing source leaves no empty
    // folder behind.
    EXPECT_EQ(copyTree(at("missing").c_str(), at("d").c_str()), codeFromWin32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(exists("d"));
    // A destination inside the source would have the walk meet its own copies, so it is refused
    // before anything is made.
    EXPECT_EQ(copyTree(at("s").c_str(), at("s\\a\\inside").c_str()), kErrorInvalidArgument);
    // The source itself, written in another letter case and with a separator at the end, is
    // recognised as the same folder.
    EXPECT_EQ(copyTree(at("s").c_str(), at("S\\").c_str()), kErrorInvalidArgument);
    EXPECT_FALSE(exists("s\\a\\inside"));
    EXPECT_EQ(read("s\\top.txt"), "top");
    // "s2" only starts like "s": it is not inside it.
    EXPECT_EQ(copyTree(at("s").c_str(), at("s2").c_str()), kSuccess);
    write("file.txt", "x");
    EXPECT_EQ(copyTree(at("s").c_str(), at("file.txt").c_str()), codeFromWin32(ERROR_ALREADY_EXISTS));
}

// ---- findFiles -----------------------------------------------------------------------

struct Found {
    std::vector<std::string> paths;
    // By default the limit is never reached. With 1, the first path makes the size 1, which is not
    // below the limit, so collect answers false and the search ends.
    size_t stopAfter = SIZE_MAX;
};

// The user value must point to a Found. The path is copied by its length into a string of its own,
// so the list does not depend on the span after the call returns.
bool collect(StringSpan path, void* userValue) {
    auto* found = static_cast<Found*>(userValue);
    found->paths.emplace_back(path.data, path.length);
    return found->paths.size() < found->stopAfter;
}

class FindFilesTest : public TreeTest {
protected:
    void SetUp() override {
        // The base class goes first, because the folders and files below are made in the temporary
        // folder it sets up.
        TreeTest::SetUp();
        mkdir("sub");
        mkdir("sub\\deeper");
        mkdir("zz");
        for (const char* name : {"report.txt", "report{1}.txt", "report1.txt", "other.txt", "sub\\Report.TXT",
                                 "sub\\deeper\\report{22}.txt", "zz\\REPORT{3}.TXT"})
            write(name, "x");
    }
    // Expects true because this Found sets no limit: false would mean that the callback had
    // stopped the search.
    std::vector<std::string> run(const char* name, bool ignoreCopyNumber, const std::string& root) {
        Found found;
        EXPECT_TRUE(findFiles(root.c_str(), name, &collect, &found, ignoreCopyNumber));
        return found.paths;
    }
    // The order of names within one directory is left to the file system, so lists that may hold
    // several from one directory are sorted before they are compared.
    std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(FindFilesTest, ExactNameIgnoringCase) {
    const auto paths = run("report.txt", false, root_);
    // Compared in order without sorting: each directory holds at most one exact match, and the
    // root's own file comes before those of "sub".
    EXPECT_EQ(paths, (std::vector<std::string>{at("report.txt"), at("sub\\Report.TXT")}));
}

TEST_F(FindFilesTest, IgnoringCopyNumbers) {
    // The root is given with a separator at its end, and the paths found must still equal those
    // built by at(), without a doubled separator.
    const auto paths = run("report.txt", true, root_ + "\\");
    EXPECT_EQ(sorted(paths), sorted({at("report.txt"), at("report{1}.txt"), at("sub\\Report.TXT"),
                                     at("sub\\deeper\\report{22}.txt"), at("zz\\REPORT{3}.TXT")}));
    // A directory's files come before anything below it.
    ASSERT_EQ(paths.size(), 5u);
    EXPECT_EQ(sorted({paths[0], paths[1]}), sorted({at("report.txt"), at("report{1}.txt")}));
    const auto deeper = std::find(paths.begin(), paths.end(), at("sub\\deeper\\report{22}.txt"));
    const auto sub = std::find(paths.begin(), paths.end(), at("sub\\Report.TXT"));
    // Compares places in the list: the file in "sub" has to be reported before the one in
    // "sub\deeper".
    EXPECT_LT(sub, deeper);
    // The wanted name may carry a copy number of its own.
    EXPECT_EQ(run("report{9}.txt", true, root_).size(), 5u);
    // Without ignoring numbers "report{9}.txt" is an ordinary name that no file has. In the check
    // above its number is dropped first, and it finds the same five files as "report.txt".
    EXPECT_EQ(run("report{9}.txt", false, root_).size(), 0u);
}

TEST_F(FindFilesTest, CallbackStopsTheSearch) {
    Found found;
    found.stopAfter = 1;
    // False tells that the callback ended the search. One path in the list shows that neither the
    // same directory nor another one called it again.
    EXPECT_FALSE(findFiles(root_.c_str(), "report.txt", &collect, &found, true));
    EXPECT_EQ(found.paths.size(), 1u);
}

TEST_F(FindFilesTest, MissingRootSearchesNothing) {
    EXPECT_TRUE(run("report.txt", true, at("missing")).empty());
    Found found;
    // A null root is treated like a missing one: there is nothing to search, which counts as a
    // search that ran to its end.
    EXPECT_TRUE(findFiles(nullptr, "x", &collect, &found, false));
    EXPECT_TRUE(found.paths.empty());
}

// ---- links -----------------------------------------------------------------------------

using fs_test::LinkTest;

TEST_F(LinkTest, DeleteTreeNeverReachesThroughALink) {
    const ErrorCode code = deleteTree(at("tree").c_str(), true);
    EXPECT_EQ(read("outside\\keep.txt"), "precious");
    // Had the walk followed the link, the folder it leads to would have been emptied and removed
    // along with the tree.
    EXPECT_TRUE(isDir("outside"));
    EXPECT_FALSE(exists("tree\\file.txt"));  // the rest of the tree went
    // Either the link went as itself (and with it the tree), or its data
    // could not be read and it was left alone and reported.
    EXPECT_EQ(isFailure(code), exists("tree\\link"));
    EXPECT_EQ(code == kSuccess, !exists("tree"));
}

TEST_F(LinkTest, CopyTreeNeverCopiesThroughALink) {
    const ErrorCode code = copyTree(at("tree").c_str(), at("copy").c_str());
    EXPECT_EQ(read("outside\\keep.txt"), "precious");
    // Success is allowed only if the link was made anew as a reparse point. It is then removed by
    // itself, since RemoveDirectory on a link takes the link and not the folder behind it.
    if (code == kSuccess) {
        // Copied as a link of its own.
        EXPECT_NE(::GetFileAttributesA(at("copy\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
        ::RemoveDirectoryA(at("copy\\link").c_str());
    } else {
        // On failure no ordinary folder may stand in the link's place, as that would mean the walk
        // had gone into it.
        EXPECT_FALSE(isDir("copy\\link"));
    }
}

TEST_F(LinkTest, FindFilesDoesNotDescendIntoALink) {
    Found found;
    EXPECT_TRUE(findFiles(at("tree").c_str(), "keep.txt", &collect, &found, false));
    EXPECT_TRUE(found.paths.empty());
    // The list is still empty here, so it can be used again. Finding "file.txt" shows that the
    // tree was searched and that only the link was left out.
    EXPECT_TRUE(findFiles(at("tree").c_str(), "file.txt", &collect, &found, false));
    EXPECT_EQ(found.paths, (std::vector<std::string>{at("tree\\file.txt")}));
}

}  // namespace
}  // namespace sk
