#include "fs/paths.h"

#include "fs/file_errors.h"
#include "tests/fs/folder_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace sk {
namespace {

// Turns a RefString into a std::string by its length, so that the checks compare and print text.
std::string str(const RefString& text) { return std::string(text.c_str(), static_cast<size_t>(text.length())); }

// ---- queries -----------------------------------------------------------------------

TEST(PathQueries, BlankIsSpacesAndLineBreaksOnly) {
    EXPECT_TRUE(isBlank(RefString()));
    EXPECT_TRUE(isBlank(RefString(" \r\n  \n")));
    // A tab is not blank here, although trimPathEnd, which works on plain character arrays, does
    // remove it.
    EXPECT_FALSE(isBlank(RefString("\t")));
    EXPECT_FALSE(isBlank(RefString(" a ")));
    EXPECT_FALSE(isBlank(RefString("\x01")));
}

TEST(PathQueries, RootedSeparatorAndExtensionIndexTable) {
    // An index of -1 means none. A colon counts as a separator and makes a path rooted: "C:a.txt"
    // has its last separator at 1 and its extension at 3. In "dir.old\a" the dot at 3 lies before
    // the separator at 7 and is not an extension. A dot at the very end still has an index, but
    // hasExtension is false because nothing follows it.
    const struct {
        const char* path;
        bool rooted;
        int32_t lastSeparator;
        int32_t extension;
        bool hasExtension;
    } cases[] = {
        {"", false, -1, -1, false},       {"a", false, -1, -1, false},         {"\\", true, 0, -1, false},
        {"/x", true, 0, -1, false},       {"C:", true, 1, -1, false},          {"C:a.txt", true, 1, 3, true},
        {"dir/a.txt", false, 3, 5, true}, {"dir.old\\a", false, 7, -1, false}, {"a.", false, -1, 1, false},
        {".cfg", false, -1, 0, true},     {"  .", false, -1, 2, false},        {"x\\y.tar.gz", false, 1, 7, true},
    };
    for (const auto& c : cases) {
        const RefString path(c.path);
        EXPECT_EQ(isPathRooted(path), c.rooted) << c.path;
        EXPECT_EQ(lastSeparatorIndex(path), c.lastSeparator) << c.path;
        EXPECT_EQ(extensionIndex(path), c.extension) << c.path;
        EXPECT_EQ(hasExtension(path), c.hasExtension) << c.path;
    }
    EXPECT_FALSE(hasExtension(RefString("   ")));
}

TEST(PathQueries, FileNameAndExtensionTable) {
    // The extension includes its dot, except that a lone dot at the end gives an empty one. In
    // ".hidden" the whole name is the extension, so nothing is left without it.
    const struct {
        const char* path;
        const char* extension;
        const char* fileName;
        const char* withoutExtension;
    } cases[] = {
        {"C:\\dir\\a.txt", ".txt", "a.txt", "a"},
        {"a.", "", "a.", "a"},
        {"dir.old\\a", "", "a", "a"},
        {"C:b.md", ".md", "b.md", "b"},
        {"dir/", "", "", ""},
        {"", "", "", ""},
        {"noseparator", "", "noseparator", "noseparator"},
        {"x/.hidden", ".hidden", ".hidden", ""},
    };
    for (const auto& c : cases) {
        const RefString path(c.path);
        EXPECT_EQ(str(getExtension(path)), c.extension) << c.path;
        EXPECT_EQ(str(getFileName(path)), c.fileName) << c.path;
        EXPECT_EQ(str(getFileNameWithoutExtension(path)), c.withoutExtension) << c.path;
    }
}

TEST(PathQueries, ChangeExtensionTable) {
    // Null and empty differ: null removes the extension with its dot, while an empty text leaves
    // "a." with the dot. A missing dot before the new extension is added, and an empty path stays
    // empty.
    const struct {
        const char* path;
        const char* extension;  // null: no extension
        const char* expected;
    } cases[] = {
        {"a.txt", ".md", "a.md"},
        {"a.txt", "md", "a.md"},
        {"a", "md", "a.md"},
        {".cfg", "md", ".md"},
        {"a.txt", "", "a."},
        {"a", "", "a."},
        {"a.txt", nullptr, "a"},
        {"dir.old\\a", nullptr, "dir.old\\a"},
        {"", "md", ""},
        {"a.", "md", "a.md"},
        {"dir.old\\a", "md", "dir.old\\a.md"},
        {"x.tar.gz", nullptr, "x.tar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(changeExtension(RefString(c.path), c.extension)), c.expected)
            << c.path << " / " << (c.extension != nullptr ? c.extension : "(none)");
    }
}

// ---- joining -------------------------------------------------------------------------

TEST(PathJoining, CombineAndJoinTable) {
    // Combining lets a rooted second part replace the first, while joining keeps both and does not
    // merge separators: "C:\x" and "\y" join to a path with two in a row. No separator is added
    // after "C:", since the colon already counts as one. An empty part yields the other unchanged.
    const struct {
        const char* a;
        const char* b;
        const char* combined;
        const char* joined;
    } cases[] = {
        {"C:\\x", "y", "C:\\x\\y", "C:\\x\\y"},
        {"C:\\x", "\\y", "\\y", "C:\\x\\\\y"},
        {"C:", "y", "C:y", "C:y"},
        {"C:\\x\\", "y", "C:\\x\\y", "C:\\x\\y"},
        {"C:/x/", "y", "C:/x/y", "C:/x/y"},
        {"", "y", "y", "y"},
        {"x", "", "x", "x"},
        {"x", "D:y", "D:y", "x\\D:y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str(combinePath(RefString(c.a), RefString(c.b))), c.combined) << c.a << " + " << c.b;
        EXPECT_EQ(str(joinPath(RefString(c.a), RefString(c.b))), c.joined) << c.a << " + " << c.b;
    }
}

TEST(PathJoining, TrailingSeparators) {
    RefString path("C:\\x");
    addTrailingSeparator(path);
    EXPECT_EQ(path, "C:\\x\\");
    // A second call changes nothing, because the text already ends in a separator. A forward slash
    // serves as well and is not replaced.
    addTrailingSeparator(path);
    EXPECT_EQ(path, "C:\\x\\");
    RefString slashed("x/");
    addTrailingSeparator(slashed);
    EXPECT_EQ(slashed, "x/");
    RefString empty;
    addTrailingSeparator(empty);
    EXPECT_EQ(empty, "\\");

    // Only one separator is removed per call, so two at the end leave one.
    RefString twice("C:\\x\\\\");
    removeTrailingSeparator(twice);
    EXPECT_EQ(twice, "C:\\x\\");
    RefString plain("x");
    removeTrailingSeparator(plain);
    EXPECT_EQ(plain, "x");
    RefString shared("y/");
    // Taken before the removal, so that a change made in text shared by both strings would show
    // here.
    const RefString other(shared);
    removeTrailingSeparator(shared);
    EXPECT_EQ(shared, "y");
    EXPECT_EQ(other, "y/");  // copies are not changed with it
}

// ---- roots and directories --------------------------------------------------------------

TEST(PathRoots, RootTable) {
    // The root comes back with backslashes, whatever the path uses. For a network path it spans
    // server and share, plus the separator after them if there is one: "//srv/share/dir" gives
    // "\\srv\share\". A drive without a separator keeps just its colon.
    const struct {
        const char* path;
        const char* root;
    } cases[] = {
        {"C:", "C:"},
        {"C:/x", "C:/"},
        {"C:\\x\\y", "C:\\"},
        {"C:x", "C:"},
        {"/x", "\\"},
        {"\\", "\\"},
        {"//srv/share/dir", "\\\\srv\\share\\"},
        {"\\\\srv\\share", "\\\\srv\\share"},
        {"\\\\srv", "\\\\srv"},
        {"\\\\", "\\\\"},
        {"relative\\x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(getPathRoot(RefString(c.path))), c.root) << c.path;
    // An empty path is an error here, unlike a relative one, which simply has an empty root.
    EXPECT_THROW(getPathRoot(RefString()), InvalidArgumentError);
    EXPECT_EQ(str(getPathRoot(RefString("  "))), "");  // blank but not empty: just not rooted
}

TEST(PathRoots, DirectoryNameTable) {
    // The cut falls before the last separator but does not eat into a drive's root: "C:\b.txt"
    // gives "C:\" and not "C:". A path that is itself a root has no directory and gives an empty
    // text. Separators in the kept part are not converted, so "a/b/c" gives "a/b".
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a"},
        {"C:\\b.txt", "C:\\"},
        {"\\b.txt", "\\"},
        {"b.txt", ""},
        {"C:\\", ""},
        {"\\\\srv\\share\\", ""},
        {"\\\\srv\\share\\f.txt", "\\\\srv\\share"},
        {"a/b/c", "a/b"},
        {"C:b.txt", "C:"},
        {"C:", ""},
        {"dir\\", "dir"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(getDirectoryName(RefString(c.path))), c.directory) << c.path;
    // Caught by hand because EXPECT_THROW would not let the test look at the exception, which must
    // carry the default text for blank paths and no argument name.
    for (const char* blank : {"", " ", "\r\n"}) {
        try {
            getDirectoryName(RefString(blank));
            ADD_FAILURE() << "accepted a blank path";
        } catch (const InvalidArgumentError& e) {
            EXPECT_TRUE(e.argumentName().isEmpty());
            EXPECT_STREQ(e.text(), fileMessageDefault(FileMessage::kBlankPath));
        }
    }
}

// ---- comparing -------------------------------------------------------------------------

TEST(PathComparing, EqualPathsHashAlike) {
    // Separators and the letters A to Z fold before comparing, but a separator at the end still
    // makes a different path.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"C:/A", "c:\\a", true},
        {"dir\\Sub/x.TXT", "DIR/sub\\X.txt", true},
        {"", "", true},
        {"C:\\a", "C:\\a\\", false},
        {"C:\\a", "C:\\b", false},
        {"caf\xC9", "caf\xE9", false},  // only A-Z fold
    };
    for (const auto& c : cases) {
        const RefString a(c.a);
        const RefString b(c.b);
        EXPECT_EQ(pathsEqual(a, b), c.equal) << c.a << " ~ " << c.b;
        // Only equal paths must share a hash. Different paths may share one too, so nothing is
        // expected of them.
        if (c.equal) {
            EXPECT_EQ(pathHash(a), pathHash(b)) << c.a << " ~ " << c.b;
        }
    }
}

TEST(PathComparing, HashValues) {
    EXPECT_EQ(pathHash(RefString()), 0);
    EXPECT_EQ(pathHash(RefString("a")), 'a');
    // Each step multiplies the hash by 5 and adds the folded character. The backslash counts as
    // '/', 47, and 'B' as 'b', 98, so the result is 47 * 5 + 98 = 333.
    EXPECT_EQ(pathHash(RefString("\\B")), '/' * 5 + 'b');
    // Bytes above 127 count as negative.
    EXPECT_EQ(pathHash(RefString("\xFF")), -1);
    // 32-bit wrap-around: 14 characters of 'z' overflow.
    uint32_t h = 0;
    // Worked out unsigned, where wrap-around is defined. Eleven times 'z' still gives 1489257782,
    // and the twelfth no longer fits in 32 bits. The path uses capitals, so the fold is tested
    // along with it.
    for (int i = 0; i < 14; ++i)
        h = h * 5u + 'z';
    EXPECT_EQ(pathHash(RefString(std::string(14, 'Z').c_str())), static_cast<int32_t>(h));
}

// ---- compact family ------------------------------------------------------------------------

TEST(CompactPaths, SplitTable) {
    // These functions differ from the ones above: the directory keeps its last separator, and a
    // colon does not count as one. splitExtension takes the last dot wherever it stands, so
    // "dir.old\a" gives ".old\a", yet stripExtension leaves that same path whole.
    const struct {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* extension;
        const char* stripped;
    } cases[] = {
        {"C:\\dir\\a.txt", "C:\\dir\\", "a.txt", ".txt", "C:\\dir\\a"},
        {"a.txt", "", "", ".txt", "a"},
        {"dir.old\\a", "dir.old\\", "a", ".old\\a", "dir.old\\a"},
        {"C:a.txt", "", "", ".txt", "C:a"},
        {"x/y\\z", "x/y\\", "z", "", "x/y\\z"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const RefString path(c.path);
        EXPECT_EQ(str(splitDirectory(path)), c.directory) << c.path;
        EXPECT_EQ(str(splitFileName(path)), c.fileName) << c.path;
        EXPECT_EQ(str(splitExtension(path)), c.extension) << c.path;
        EXPECT_EQ(str(stripExtension(path)), c.stripped) << c.path;
    }
    // Unlike getFileName, a path without separators has no file name here.
    EXPECT_EQ(str(getFileName(RefString("a.txt"))), "a.txt");
}

// ---- on disk ---------------------------------------------------------------------------------

class PathsOnDisk : public fs_test::TempFolderTest {};

TEST_F(PathsOnDisk, FullPathResolvesAgainstTheCurrentDirectory) {
    char previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryA(root_.c_str()));
    // The folder "sub" does not exist, since the path is worked out as text alone. The current
    // directory is put back before the checks because the whole process shares it.
    const RefString full = getFullPath(RefString("sub\\..\\x.txt"));
    ::SetCurrentDirectoryA(previous);
    // Compared with pathsEqual because the system may spell the folder in another letter case.
    EXPECT_TRUE(pathsEqual(full, RefString(at("x.txt").c_str()))) << full.c_str();
    EXPECT_THROW(getFullPath(RefString(" ")), InvalidArgumentError);
}

TEST_F(PathsOnDisk, FullPathOfAPathTooLongIsRefused) {
    const std::string longPath = at(std::string(300, 'x'));
    EXPECT_THROW(getFullPath(RefString(longPath.c_str())), PathTooLongError);
}

DWORD WINAPI answerTooLong(LPCSTR, DWORD size, LPSTR buffer, LPSTR*) {
    // What the system answers when the full path needs a bigger buffer:
    // the size it needs, with the buffer left as it was.
    if (size > 0)
        buffer[0] = 'x';
    // GetFullPathNameA answers a length below the offered size when the path fitted, and otherwise
    // the size it needs. The caller has to compare the two, or it would take what is in the buffer
    // for a path.
    return 400;
}

TEST_F(PathsOnDisk, FullPathLongerThanTheBufferIsRefusedNotCut) {
    PathBufferCalls calls;
    calls.getFullPathName = &answerTooLong;
    // The previous calls are kept and put back after the try block, whether getFullPath returns or
    // throws the expected error.
    const PathBufferCalls previous = setPathBufferCallsForTesting(calls);
    try {
        getFullPath(RefString("C:\\a"));
        ADD_FAILURE() << "answered a cut path";
    } catch (const PathTooLongError& e) {
        // The exception names the path as it was given, both as a value and within its message.
        EXPECT_EQ(e.path(), "C:\\a");
        EXPECT_NE(std::string(e.text()).find("C:\\a"), std::string::npos) << e.text();
    }
    setPathBufferCallsForTesting(previous);
    EXPECT_EQ(pathBufferCalls().getFullPathName, &::GetFullPathNameA);
}

TEST_F(PathsOnDisk, EnsureDirectoriesCreatesEveryMissingLevel) {
    // The last part is taken as a file name, so only the levels before it are made.
    ensureDirectories(RefString(at("a\\b\\c\\file.txt").c_str()));
    EXPECT_TRUE(isDir("a\\b\\c"));
    EXPECT_FALSE(exists("a\\b\\c\\file.txt"));
    ensureDirectories(RefString((root_ + "/s/t/f").c_str()));
    EXPECT_TRUE(isDir("s\\t"));
    // Existing levels and a bare name need nothing and break nothing.
    ensureDirectories(RefString(at("a\\b\\c\\other.txt").c_str()));
    ensureDirectories(RefString("file.txt"));
    ensureDirectories(RefString());
    EXPECT_TRUE(isDir("a\\b\\c"));
}

TEST_F(PathsOnDisk, EnsureDirectoriesOfALongPathMakesNoCutName) {
    // Levels of 40 characters until the path passes 300: the system refuses
    // the levels past its limit, and no level of a shortened name appears.
    std::vector<std::string> levels;
    std::string path = root_;
    while (path.size() < 300) {
        // Each level adds 41 characters, a separator and 40 times its own letter. From a root of
        // 50 the paths grow to 91, 132, 173, 214, 255, 296 and 337, seven levels in all.
        path += "\\" + std::string(40, static_cast<char>('a' + levels.size()));
        levels.push_back(path);
    }
    ensureDirectories(RefString((path + "\f.txt").c_str()));
    size_t made = 0;
    // Counts from the top down to the first level that is missing, so levels[made] is then the
    // first one refused.
    while (made < levels.size() && ::GetFileAttributesA(levels[made].c_str()) != INVALID_FILE_ATTRIBUTES)
        ++made;
    EXPECT_GT(made, 0u);
    ASSERT_LT(made, levels.size());
    // CreateDirectoryA keeps 12 characters free for a short file name in the new folder, so its
    // limit comes that much before the general one. With a root of 50, the level of 214 is made
    // and the one of 255 refused.
    EXPECT_GT(levels[made].size(), static_cast<size_t>(kMaxPath - 12));
    // The deepest level made holds nothing: no shortened next level.
    WIN32_FIND_DATAA data;
    const HANDLE find = ::FindFirstFileA((levels[made - 1] + "\\*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    int entries = 0;
    do {
        // The listing of a folder includes itself and its parent as "." and "..", so those two are
        // not counted as entries.
        if (std::string(data.cFileName) != "." && std::string(data.cFileName) != "..")
            ++entries;
    } while (::FindNextFileA(find, &data));
    ::FindClose(find);
    EXPECT_EQ(entries, 0);
}

}  // namespace
}  // namespace sk
