/*
 * Checks the file system functions on real files in a temporary folder: copying, moving, deleting,
 * times, directories, listings, and the current and temporary directories. A typical test sets the
 * scene through the fixture, makes one call, and then checks both the exception and what is left
 * on disk, since a refused call must not have changed anything. HeldOpen keeps a file open to
 * provoke sharing errors. Process-wide state, namely the current directory, the TMP variable and
 * the replaceable system calls, is saved and put back so that later tests do not see it.
 */
#include "fs/file_system.h"

#include "fs/file_errors.h"
#include "fs/paths.h"
#include "tests/fs/folder_fixtures.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace sk {
namespace {

using fs_test::contains;
using fs_test::thrownBy;

// Copies the items into standard strings, which compare with the expected vectors and print
// readably on failure.
std::vector<std::string> texts(const RefStringList& list) {
    std::vector<std::string> out;
    for (const RefString& item : list)
        out.emplace_back(item.c_str());
    return out;
}

// Sorts its own copy. Used where the order of a listing is not part of what is being checked.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A handle held by "another process": no sharing at all.
class HeldOpen {
public:
    // The file must exist already, as OPEN_EXISTING creates nothing. With share 0, a second open
    // for reading, writing or deleting fails until this object is gone.
    explicit HeldOpen(const std::string& path, DWORD share = 0)
        : handle_(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {
        // A failed open is reported but does not stop the test, so the destructor has to check the
        // handle before closing it.
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path;
    }
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    HANDLE handle_;
};

class FileSystemTest : public fs_test::TempFolderTest {};

// ---- checks ------------------------------------------------------------------------------

TEST_F(FileSystemTest, ValidatePathAndExistence) {
    const auto blank = thrownBy<InvalidArgumentError>([] { validatePath(RefString(" \r\n")); });
    ASSERT_TRUE(blank);
    // A blank path is explained by its text alone; no argument is named.
    EXPECT_TRUE(blank->argumentName().isEmpty());
    EXPECT_STREQ(blank->text(), fileMessageDefault(FileMessage::kBlankPath));
    validatePath(RefString("\t"));  // a tab is not blank

    write("f.txt", "x");
    mkdir("d");
    EXPECT_TRUE(fileExists(path("f.txt")));
    // Something of the other kind, a missing path and a null pointer are all answered with false,
    // not with an exception.
    EXPECT_FALSE(fileExists(path("d")));
    EXPECT_FALSE(fileExists(path("missing")));
    EXPECT_TRUE(directoryExists(path("d")));
    EXPECT_FALSE(directoryExists(path("f.txt")));
    EXPECT_FALSE(directoryExists(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(fileExists(static_cast<const char*>(nullptr)));

    EXPECT_NE(getAttributes(path("d")) & kAttributeDirectory, 0u);
    EXPECT_EQ(getAttributes(path("f.txt")) & kAttributeDirectory, 0u);
    // Unlike the two existence checks, getAttributes has no answer for a missing path and throws.
    const auto missing = thrownBy<FileNotFoundError>([&] { getAttributes(path("missing")); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(contains(missing->text(), at("missing")));
}

// ---- copyFile --------------------------------------------------------------------------------

TEST_F(FileSystemTest, CopyFileCopiesAndOverwritesOnlyWhenAsked) {
    write("a.txt", "alpha");
    copyFile(path("a.txt"), path("b.txt"), false);
    EXPECT_EQ(read("b.txt"), "alpha");

    write("c.txt", "old");
    const auto refused = thrownBy<IoError>([&] { copyFile(path("a.txt"), path("c.txt"), false); });
    ASSERT_TRUE(refused);
    // The destination is what stands in the way, so path() names it and not the source.
    EXPECT_EQ(refused->path(), path("c.txt"));
    EXPECT_TRUE(contains(refused->text(), at("c.txt")));
    EXPECT_EQ(read("c.txt"), "old");

    copyFile(path("a.txt"), path("c.txt"), true);
    EXPECT_EQ(read("c.txt"), "alpha");
    EXPECT_EQ(read("a.txt"), "alpha");
}

TEST_F(FileSystemTest, CopyFileRefusalsInOrder) {
    write("a.txt", "alpha");
    write("b.txt", "beta");
    mkdir("d");
    // Both blank: the source is named first.
    const auto bothBlank = thrownBy<InvalidArgumentError>([] { copyFile(RefString(""), RefString(" "), true); });
    ASSERT_TRUE(bothBlank);
    EXPECT_STREQ(bothBlank->text(), fileMessageDefault(FileMessage::kBlankSource));
    const auto noDestination = thrownBy<InvalidArgumentError>([&] { copyFile(path("a.txt"), RefString(), true); });
    ASSERT_TRUE(noDestination);
    EXPECT_STREQ(noDestination->text(), fileMessageDefault(FileMessage::kBlankDestination));

    // A directory as source counts as a wrong argument, not as a missing file.
    const auto directorySource = thrownBy<InvalidArgumentError>([&] { copyFile(path("d"), path("x"), true); });
    ASSERT_TRUE(directorySource);
    EXPECT_TRUE(contains(directorySource->text(), at("d")));

    // Two things are wrong here: the source is missing and the destination is a directory. The
    // source is reported.
    const auto missing = thrownBy<FileNotFoundError>([&] { copyFile(path("nope.txt"), path("d"), true); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(contains(missing->text(), at("nope.txt")));

    const auto directoryDestination = thrownBy<InvalidArgumentError>([&] { copyFile(path("a.txt"), path("d"), true); });
    ASSERT_TRUE(directoryDestination);
    EXPECT_TRUE(contains(directoryDestination->text(), at("d")));

    const auto noParent = thrownBy<DirectoryNotFoundError>([&] { copyFile(path("a.txt"), path("x\\y\\a.txt"), true); });
    ASSERT_TRUE(noParent);
    // The missing parent directory is named, without the file name.
    EXPECT_EQ(noParent->path(), path("x\\y"));
    EXPECT_TRUE(contains(noParent->text(), at("x\\y")));
    // Not even the first missing level may have been created on the way.
    EXPECT_FALSE(exists("x"));
}

TEST_F(FileSystemTest, CopyFileOfASourceInUseNamesBothPaths) {
    write("a.txt", "alpha");
    // Shares nothing, so the copy cannot open its source.
    const HeldOpen held(at("a.txt"));
    const auto busy = thrownBy<IoError>([&] { copyFile(path("a.txt"), path("b.txt"), true); });
    ASSERT_TRUE(busy);
    EXPECT_TRUE(contains(busy->text(), at("a.txt")));
    EXPECT_TRUE(contains(busy->text(), at("b.txt")));
    // Two paths are involved and path() can hold only one, so it stays empty and the text names
    // both.
    EXPECT_TRUE(busy->path().isEmpty());
}

TEST_F(FileSystemTest, PathsTooLongAreRefusedBeforeTheSystemSeesThem) {
    write("a.txt", "alpha");
    mkdir("d");
    // The name alone is 300 characters, more than MAX_PATH (260), whatever the folder's own path
    // is.
    const RefString tooLong = path(std::string(300, 'x'));
    const auto copy = thrownBy<PathTooLongError>([&] { copyFile(path("a.txt"), tooLong, true); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->path(), tooLong);
    EXPECT_TRUE(contains(copy->text(), tooLong.c_str()));
    // The source is checked as well as the destination.
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { copyFile(tooLong, path("b.txt"), true); }));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { moveFile(path("a.txt"), tooLong, true); }));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { moveDirectory(path("d"), tooLong); }));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { getAttributes(tooLong); }));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { getLastWriteTime(tooLong); }));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { setCurrentDirectory(tooLong); }));
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { deleteDirectory(tooLong, true); }));
    // The copy and the move that were refused left their source as it was.
    EXPECT_EQ(read("a.txt"), "alpha");
    EXPECT_TRUE(isDir("d"));
}

// ---- moveFile -----------------------------------------------------------------------------------

TEST_F(FileSystemTest, MoveFileMovesAndReplacesOnlyWhenAsked) {
    write("a.txt", "alpha");
    mkdir("d");
    // The destination is a full file path inside d; giving just the directory is not tried here.
    moveFile(path("a.txt"), path("d\\a.txt"), false);
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_EQ(read("d\\a.txt"), "alpha");

    write("b.txt", "beta");
    const auto refused = thrownBy<IoError>([&] { moveFile(path("b.txt"), path("d\\a.txt"), false); });
    ASSERT_TRUE(refused);
    // A refused move names both paths, while a refused copy sets path() to the destination.
    EXPECT_TRUE(contains(refused->text(), at("b.txt")));
    EXPECT_TRUE(contains(refused->text(), at("d\\a.txt")));
    EXPECT_EQ(read("d\\a.txt"), "alpha");
    EXPECT_EQ(read("b.txt"), "beta");

    // With the last argument true the existing file is replaced, and the source name disappears.
    moveFile(path("b.txt"), path("d\\a.txt"), true);
    EXPECT_EQ(read("d\\a.txt"), "beta");
    EXPECT_FALSE(exists("b.txt"));
}

TEST_F(FileSystemTest, MoveFileRefusals) {
    write("a.txt", "alpha");
    mkdir("d");
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { moveFile(RefString("\n"), path("x"), true); }));
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { moveFile(path("a.txt"), RefString(" "), true); }));
    // moveFile does not take directories; moveDirectory does that.
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { moveFile(path("d"), path("e"), true); }));
    EXPECT_TRUE(isDir("d"));
    const auto missing = thrownBy<FileNotFoundError>([&] { moveFile(path("nope"), path("x"), true); });
    ASSERT_TRUE(missing);
    // No catalogue is installed, so both sides are built from the same default template, with the
    // path filled in.
    EXPECT_STREQ(missing->text(), fileMessage(FileMessage::kFileNotFound, path("nope").span()).c_str());
    const auto noParent = thrownBy<DirectoryNotFoundError>([&] { moveFile(path("a.txt"), path("m\\a.txt"), true); });
    ASSERT_TRUE(noParent);
    EXPECT_TRUE(contains(noParent->text(), at("m")));
    EXPECT_EQ(read("a.txt"), "alpha");
}

TEST_F(FileSystemTest, MoveFileInUseFailsAndKeepsTheFile) {
    write("a.txt", "alpha");
    {
        // Sharing read and write but not delete: a move is still refused.
        const HeldOpen held(at("a.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE);
        // Renaming needs delete access to the file, and the held handle does not share that.
        const auto busy = thrownBy<IoError>([&] { moveFile(path("a.txt"), path("b.txt"), true); });
        ASSERT_TRUE(busy);
        EXPECT_TRUE(contains(busy->text(), at("a.txt")));
    }
    // Read after the block, when the handle is closed again.
    EXPECT_EQ(read("a.txt"), "alpha");
    EXPECT_FALSE(exists("b.txt"));
}

// ---- deleteFile ---------------------------------------------------------------------------------

TEST_F(FileSystemTest, DeleteFileCases) {
    write("a.txt", "alpha");
    deleteFile(path("a.txt"));
    EXPECT_FALSE(exists("a.txt"));

    mkdir("d");
    // A directory is refused with AccessDeniedError here, while copyFile and moveFile report a
    // directory source as an invalid argument.
    const auto directory = thrownBy<AccessDeniedError>([&] { deleteFile(path("d")); });
    ASSERT_TRUE(directory);
    EXPECT_TRUE(contains(directory->text(), at("d")));
    EXPECT_TRUE(isDir("d"));

    // The directory d exists, so it is the file that is missing. In the next case the parent is
    // missing, which gives a different type with the parent in path().
    const auto missing = thrownBy<FileNotFoundError>([&] { deleteFile(path("d\\nope.txt")); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(contains(missing->text(), at("d\\nope.txt")));

    const auto noParent = thrownBy<DirectoryNotFoundError>([&] { deleteFile(path("x\\nope.txt")); });
    ASSERT_TRUE(noParent);
    EXPECT_EQ(noParent->path(), path("x"));

    EXPECT_TRUE(thrownBy<InvalidArgumentError>([] { deleteFile(RefString()); }));
}

TEST_F(FileSystemTest, DeleteFileReadOnlyOrInUseIsRefused) {
    write("ro.txt", "keep");
    setReadOnly("ro.txt");
    const auto readOnly = thrownBy<AccessDeniedError>([&] { deleteFile(path("ro.txt")); });
    ASSERT_TRUE(readOnly);
    EXPECT_TRUE(contains(readOnly->text(), at("ro.txt")));
    // The read-only mark has to be respected, not removed to make the deletion work.
    EXPECT_EQ(read("ro.txt"), "keep");

    write("busy.txt", "busy");
    // Lives to the end of the test body, so the handle is closed before the fixture's TearDown
    // runs.
    const HeldOpen held(at("busy.txt"));
    EXPECT_TRUE(thrownBy<IoError>([&] { deleteFile(path("busy.txt")); }));
    EXPECT_TRUE(exists("busy.txt"));
}

TEST_F(FileSystemTest, DeleteFileOfAPathTooLong) {
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { deleteFile(path(std::string(300, 'x'))); }));
}

// ---- file times -----------------------------------------------------------------------------------

TEST_F(FileSystemTest, FileTimesRoundTrip) {
    write("a.txt", "alpha");
    // Three clearly different times, so that two of them swapped on the way in or out would show.
    const DateTime creation(2001, 2, 3, 4, 5, 6);
    const DateTime access(2011, 12, 13, 14, 15, 16);
    const DateTime lastWrite(2021, 7, 8, 9, 10, 11);
    // The times are passed by pointer so that one can be left out: a null leaves that time as it
    // is.
    setFileTimes(path("a.txt"), &creation, &access, &lastWrite);
    DateTime c, a, w;
    getFileTimes(path("a.txt"), &c, &a, &w);
    EXPECT_EQ(a.ticks(), access.ticks());
    EXPECT_EQ(w.ticks(), lastWrite.ticks());
    // Not every file system keeps a creation time (Wine's do not); the one
    // read is a real time all the same.
    EXPECT_GT(c.ticks(), DateTime(1980, 1, 1).ticks());

    // One time at a time, the others untouched.
    const DateTime later(2022, 1, 1, 0, 0, 0);
    setLastWriteTime(path("a.txt"), later);
    EXPECT_EQ(getLastWriteTime(path("a.txt")).ticks(), later.ticks());
    EXPECT_EQ(getLastAccessTime(path("a.txt")).ticks(), access.ticks());
    // The access time gets the value first used for the creation time, which it has not had
    // before, so the check cannot pass on an old value.
    setLastAccessTime(path("a.txt"), creation);
    EXPECT_EQ(getLastAccessTime(path("a.txt")).ticks(), creation.ticks());
    EXPECT_EQ(getLastWriteTime(path("a.txt")).ticks(), later.ticks());
    // Null outputs are accepted, even all three at once.
    getFileTimes(path("a.txt"), nullptr, nullptr, nullptr);
}

TEST_F(FileSystemTest, DirectoryTimes) {
    mkdir("d");
    const DateTime time(2015, 6, 7, 8, 9, 10);
    // Directories have functions of their own. On Windows a handle to a directory can only be
    // opened with a special flag that files do not need.
    setDirectoryLastWriteTime(path("d"), time);
    EXPECT_EQ(getDirectoryLastWriteTime(path("d")).ticks(), time.ticks());
    setDirectoryLastAccessTime(path("d"), time);
    EXPECT_EQ(getDirectoryLastAccessTime(path("d")).ticks(), time.ticks());
    setDirectoryCreationTime(path("d"), time);
    // Only tested for being a plausible time, because a creation time that was set may not be
    // kept.
    EXPECT_GT(getDirectoryCreationTime(path("d")).ticks(), DateTime(1980, 1, 1).ticks());
}

TEST_F(FileSystemTest, FileTimesOfAFileOpenForWritingElsewhere) {
    write("a.txt", "alpha");
    // This handle has read and write access. Another open succeeds only if it shares both, so the
    // time functions must do so or they would fail on files in use.
    const HeldOpen held(at("a.txt"), FILE_SHARE_READ | FILE_SHARE_WRITE);
    const DateTime time(2019, 3, 4, 5, 6, 7);
    setLastWriteTime(path("a.txt"), time);
    EXPECT_EQ(getLastWriteTime(path("a.txt")).ticks(), time.ticks());
}

TEST_F(FileSystemTest, FileTimesErrors) {
    EXPECT_TRUE(thrownBy<FileNotFoundError>([&] { getCreationTime(path("missing")); }));
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([] { getLastWriteTime(RefString(" ")); }));
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([] { setLastWriteTime(RefString(""), DateTime(2000, 1, 1)); }));
    write("a.txt", "alpha");
    const DateTime before = getLastWriteTime(path("a.txt"));
    // Before 1601 there is no file time: refused before the file is touched.
    const DateTime ancient(1500, 1, 1);
    // The null times are skipped, so the error must name the third argument, the only one with a
    // value.
    const auto refused = thrownBy<ArgumentRangeError>([&] { setFileTimes(path("a.txt"), nullptr, nullptr, &ancient); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->argumentName(), "lastWriteTime");
    // The time taken before the failed call is still there.
    EXPECT_EQ(getLastWriteTime(path("a.txt")).ticks(), before.ticks());
    // The file is missing too, yet the range error is expected: the time is converted before the
    // file is looked for.
    EXPECT_TRUE(thrownBy<ArgumentRangeError>([&] { setCreationTime(path("missing"), ancient); }));
}

// ---- createDirectory and deleteDirectory -------------------------------------------------------------

TEST_F(FileSystemTest, CreateDirectoryMakesTheLastLevelOnly) {
    createDirectory(path("d"));
    EXPECT_TRUE(isDir("d"));
    const auto noParent = thrownBy<DirectoryNotFoundError>([&] { createDirectory(path("x\\y")); });
    ASSERT_TRUE(noParent);
    // The text names the directory that was asked for, x\y, although it is its parent that does
    // not exist.
    EXPECT_TRUE(contains(noParent->text(), at("x\\y")));
    EXPECT_FALSE(exists("x"));
    // A directory that exists already is an error, not a silent success.
    EXPECT_TRUE(thrownBy<IoError>([&] { createDirectory(path("d")); }));
    // A separator alone and a blank path are refused as arguments.
    for (const char* reserved : {"\\", "/", "", "  "})
        EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { createDirectory(RefString(reserved)); })) << reserved;
    EXPECT_TRUE(thrownBy<PathTooLongError>([&] { createDirectory(path(std::string(300, 'x'))); }));
}

TEST_F(FileSystemTest, DeleteDirectoryEmptyAndNotEmpty) {
    mkdir("empty");
    deleteDirectory(path("empty"), false);
    EXPECT_FALSE(exists("empty"));

    mkdir("full");
    write("full\\a.txt", "a");
    // Without the recursive flag a directory with content is left whole.
    const auto notEmpty = thrownBy<IoError>([&] { deleteDirectory(path("full"), false); });
    ASSERT_TRUE(notEmpty);
    EXPECT_STREQ(notEmpty->text(), fileMessage(FileMessage::kDirectoryNotEmpty, path("full").span()).c_str());
    EXPECT_EQ(read("full\\a.txt"), "a");

    const auto missing = thrownBy<DirectoryNotFoundError>([&] { deleteDirectory(path("nope"), false); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(contains(missing->text(), at("nope")));
    // The recursive form does not treat a missing directory as already deleted.
    EXPECT_TRUE(thrownBy<DirectoryNotFoundError>([&] { deleteDirectory(path("nope"), true); }));
    // A missing parent gives the same type as a missing directory.
    EXPECT_TRUE(thrownBy<DirectoryNotFoundError>([&] { deleteDirectory(path("nope\\deeper"), false); }));
    // A lone separator means the root of the current drive. With the recursive flag set, it must
    // be refused before anything is searched or deleted.
    for (const char* reserved : {"\\", "/", " "})
        EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { deleteDirectory(RefString(reserved), true); })) << reserved;
}

TEST_F(FileSystemTest, DeleteDirectoryRecursiveRemovesTheTree) {
    mkdir("t");
    // The tree has files on three levels and an empty directory, so the deletion has to empty each
    // directory before it can remove it.
    mkdir("t\\a");
    mkdir("t\\a\\b");
    mkdir("t\\empty");
    write("t\\top.txt", "1");
    write("t\\a\\mid.txt", "2");
    write("t\\a\\b\\deep.txt", "3");
    deleteDirectory(path("t"), true);
    EXPECT_FALSE(exists("t"));
    // The empty name stands for the test's own folder: the deletion must not climb above t.
    EXPECT_TRUE(isDir(""));
}

TEST_F(FileSystemTest, DeleteDirectoryRecursiveStopsAtAReadOnlyFile) {
    mkdir("t");
    mkdir("t\\a");
    // This file may or may not be deleted before the failure, depending on the order in which a
    // and b are visited, so its fate is not checked.
    write("t\\a\\gone.txt", "1");
    mkdir("t\\b");
    write("t\\b\\ro.txt", "2");
    setReadOnly("t\\b\\ro.txt");
    EXPECT_TRUE(thrownBy<AccessDeniedError>([&] { deleteDirectory(path("t"), true); }));
    EXPECT_EQ(read("t\\b\\ro.txt"), "2");
    // What was deleted before the failure stays deleted; nothing above it went.
    EXPECT_TRUE(isDir("t"));
}

// The tests rely on the fixture's layout: tree holds file.txt and link, and link leads to the
// directory outside with keep.txt in it.
class DeleteDirectoryLinkTest : public fs_test::LinkTest {};

TEST_F(DeleteDirectoryLinkTest, RecursiveDeleteNeverWalksIntoALink) {
    bool refused = false;
    try {
        deleteDirectory(path("tree"), true);
    } catch (const MessageError& e) {
        // A link whose data cannot be read is left alone and named.
        refused = true;
        EXPECT_TRUE(contains(e.text(), at("tree\\link"))) << e.text();
    }
    // Has to hold whether the deletion succeeded or was refused: following the link would have
    // destroyed this file.
    EXPECT_EQ(read("outside\\keep.txt"), "precious");
    EXPECT_TRUE(isDir("outside"));
    // Ties the two outcomes to the disk: an exception means that the link is still there, and a
    // normal return means that it is gone.
    EXPECT_EQ(refused, exists("tree\\link"));
    // Likewise for the whole tree, which can only disappear once the link has.
    EXPECT_EQ(!refused, !exists("tree"));
}

TEST_F(DeleteDirectoryLinkTest, RecursiveDeleteOfTheLinkItselfKeepsItsTarget) {
    // Either outcome is accepted as long as it matches the disk. The target's file has to survive
    // in both cases.
    try {
        deleteDirectory(path("tree\\link"), true);
        EXPECT_FALSE(exists("tree\\link"));
    } catch (const MessageError&) {
        EXPECT_TRUE(exists("tree\\link"));
    }
    EXPECT_EQ(read("outside\\keep.txt"), "precious");
}

TEST_F(DeleteDirectoryLinkTest, RecursiveListingListsButDoesNotDescend) {
    RefStringList list;
    // The search is recursive and the names are relative. Had it gone through the link,
    // link\keep.txt would be in the list as well.
    listEntries(list, path("tree"), RefString("*"), true, true, true, false);
    EXPECT_EQ(sorted(texts(list)), (std::vector<std::string>{"file.txt", "link"}));
}

// ---- moveDirectory ---------------------------------------------------------------------------------

TEST_F(FileSystemTest, MoveDirectoryMovesTheTree) {
    mkdir("a");
    write("a\\f.txt", "f");
    moveDirectory(path("a"), path("b"));
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(read("b\\f.txt"), "f");
}

TEST_F(FileSystemTest, MoveDirectoryRefusals) {
    mkdir("x");
    mkdir("y");
    // The same directory however it is written.
    std::string other = at("X") + "/";
    // Together with the capital X and the trailing slash, the other slashes make a text that
    // differs from path("x") in several ways at once.
    std::replace(other.begin(), other.end(), '\\', '/');
    // The range covers the first character only, the drive letter, which is put in lower case.
    std::transform(other.begin(), other.begin() + 1, other.begin(),
                   [](char c) { return static_cast<char>(std::tolower(c)); });
    const auto same = thrownBy<IoError>([&] { moveDirectory(path("x"), RefString(other.c_str())); });
    ASSERT_TRUE(same);
    EXPECT_STREQ(same->text(), fileMessageDefault(FileMessage::kSameDirectory));
    // path() gives the source as the caller wrote it, not the altered spelling.
    EXPECT_EQ(same->path(), path("x"));

    // An existing directory is never merged with or replaced: the destination has to be a new
    // name.
    const auto existing = thrownBy<IoError>([&] { moveDirectory(path("x"), path("y")); });
    ASSERT_TRUE(existing);
    EXPECT_EQ(existing->path(), path("y"));
    EXPECT_TRUE(contains(existing->text(), at("y")));

    const auto missing = thrownBy<DirectoryNotFoundError>([&] { moveDirectory(path("nope"), path("z")); });
    ASSERT_TRUE(missing);
    // Here it is the source that is missing, so path() holds the source.
    EXPECT_EQ(missing->path(), path("nope"));

    EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { moveDirectory(RefString(), path("z")); }));
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { moveDirectory(path("x"), RefString("  ")); }));

    // Into itself: the system refuses, naming both.
    try {
        moveDirectory(path("x"), path("x\\inside"));
        ADD_FAILURE() << "moved a directory into itself";
    } catch (const IoError& e) {
        EXPECT_TRUE(contains(e.text(), at("x\\inside"))) << e.text();
    }
    EXPECT_TRUE(isDir("x"));
    EXPECT_TRUE(isDir("y"));
}

TEST_F(FileSystemTest, MoveDirectoryHoldingAFileInUse) {
    mkdir("a");
    write("a\\f.txt", "f");
    bool moved = true;
    {
        // Held without sharing and closed at the end of the block, so that the file can be read
        // afterwards under either name.
        const HeldOpen held(at("a\\f.txt"));
        try {
            moveDirectory(path("a"), path("b"));
        } catch (const IoError&) {
            moved = false;  // Windows refuses; some systems let it go
        }
    }
    // Whichever way it went, the content has to be whole under the name that is left.
    EXPECT_EQ(read(moved ? "b\\f.txt" : "a\\f.txt"), "f");
    // Exactly one of the two directories may exist; a move done halfway would leave both or
    // neither.
    EXPECT_NE(exists("a"), exists("b"));
}

// ---- listings --------------------------------------------------------------------------------------

class ListingTest : public FileSystemTest {
protected:
    // The base class runs first, since the entries below are created in the folder that it
    // prepares.
    void SetUp() override {
        FileSystemTest::SetUp();
        mkdir("sub");
        mkdir("sub\\deeper");
        mkdir("other");
        mkdir("dir.txt");  // a directory whose name matches *.txt
        for (const char* name : {"a.txt", "b.log", "sub\\c.txt", "sub\\deeper\\d.txt", "other\\e.log"})
            write(name, "x");
    }
};

TEST_F(ListingTest, OneLevel) {
    RefStringList files;
    // dir.txt matches the pattern too, but it is a directory and must not appear among the files.
    listFiles(files, RefString(root_.c_str()), RefString("*.txt"), false, false);
    EXPECT_EQ(texts(files), (std::vector<std::string>{"a.txt"}));

    RefStringList full;
    // The last argument asks for full paths instead of names relative to the folder.
    listFiles(full, RefString(root_.c_str()), RefString("*"), false, true);
    EXPECT_EQ(sorted(texts(full)), sorted({at("a.txt"), at("b.log")}));

    RefStringList directories;
    // The folder is given with a trailing separator here, which must make no difference to the
    // names.
    listDirectories(directories, RefString((root_ + "\\").c_str()), RefString("*"), false, false);
    EXPECT_EQ(sorted(texts(directories)), sorted({"dir.txt", "other", "sub"}));

    RefStringList both;
    // Files and directories are both wanted, so dir.txt now joins a.txt.
    listEntries(both, RefString(root_.c_str()), RefString("*.txt"), false, true, true, false);
    EXPECT_EQ(sorted(texts(both)), sorted({"a.txt", "dir.txt"}));
}

TEST_F(ListingTest, RecursiveSearchesEverySubdirectoryWhateverThePattern) {
    RefStringList files;
    // "sub" and "deeper" do not match *.txt, yet both have to be searched. Names from below are
    // given relative to the starting folder, such as sub\c.txt.
    listFiles(files, RefString(root_.c_str()), RefString("*.txt"), true, false);
    const auto found = texts(files);
    EXPECT_EQ(sorted(found), sorted({"a.txt", "sub\\c.txt", "sub\\deeper\\d.txt"}));
    // Each directory's own matches come before those below it.
    const auto position = [&](const char* name) { return std::find(found.begin(), found.end(), name) - found.begin(); };
    // The positions are indexes in the unsorted result. The sorted comparison above has already
    // shown that all three names are present.
    EXPECT_LT(position("a.txt"), position("sub\\c.txt"));
    EXPECT_LT(position("sub\\c.txt"), position("sub\\deeper\\d.txt"));

    RefStringList full;
    listEntries(full, RefString(root_.c_str()), RefString("*.log"), true, true, true, true);
    EXPECT_EQ(sorted(texts(full)), sorted({at("b.log"), at("other\\e.log")}));

    RefStringList directories;
    listDirectories(directories, RefString(root_.c_str()), RefString("*"), true, false);
    // Nested directories are listed themselves, besides being searched.
    EXPECT_EQ(sorted(texts(directories)), sorted({"dir.txt", "other", "sub", "sub\\deeper"}));
}

TEST_F(ListingTest, AppendsAndReportsFailures) {
    RefStringList list;
    // An entry put in beforehand shows whether the listing appends or clears.
    list.push_back(RefString("kept"));
    // Finding nothing is no error and leaves the list as it was.
    listFiles(list, RefString(root_.c_str()), RefString("*.none"), true, false);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"kept"}));

    EXPECT_TRUE(thrownBy<InvalidArgumentError>([&] { listFiles(list, RefString(" "), RefString("*"), false, false); }));
    // A missing folder throws, unlike an existing one in which nothing matches.
    const auto missing =
        thrownBy<DirectoryNotFoundError>([&] { listFiles(list, path("nope"), RefString("*"), false, false); });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(contains(missing->text(), at("nope")));
    EXPECT_TRUE(
        thrownBy<PathTooLongError>([&] { listFiles(list, path(std::string(300, 'x')), RefString("*"), true, false); }));
}

TEST_F(ListingTest, DirectoryIteratorWalksEntries) {
    write("sized.bin", "12345");
    const DateTime time(2018, 1, 2, 3, 4, 5);
    // The time is set before the file becomes read-only, so that this step does not depend on
    // changing a read-only file.
    setLastWriteTime(path("sized.bin"), time);
    setReadOnly("sized.bin");

    DirectoryIterator walk(RefString(root_.c_str()), RefString("*"));
    // The folder is stored with a separator at its end although it was given without one;
    // fullName() is that text followed by the entry name.
    EXPECT_EQ(walk.directory(), RefString((root_ + "\\").c_str()));
    std::vector<std::string> names;
    bool sawSized = false;
    // The constructor already stands on the first entry, so isOpen() starts the loop and
    // moveNext() only steps on. Calling moveNext() first would lose an entry.
    for (bool more = walk.isOpen(); more; more = walk.moveNext()) {
        names.emplace_back(walk.entryName().c_str());
        EXPECT_EQ(walk.fullName(), path(walk.entryName().c_str()));
        // Bits outside kListedAttributes have to be masked out before the attributes are handed
        // over.
        EXPECT_EQ(walk.attributes() & ~kListedAttributes, 0u);
        if (walk.entryName() == "sized.bin") {
            sawSized = true;
            EXPECT_EQ(walk.size(), 5u);
            EXPECT_FALSE(walk.isDirectory());
            EXPECT_NE(walk.attributes() & FILE_ATTRIBUTE_READONLY, 0u);
            EXPECT_EQ(walk.lastWriteTime().ticks(), time.ticks());
        }
        if (walk.entryName() == "sub") {
            EXPECT_TRUE(walk.isDirectory());
        }
    }
    EXPECT_TRUE(sawSized);
    // Running past the last entry closes the iterator, and further calls to moveNext() keep
    // answering false.
    EXPECT_FALSE(walk.isOpen());
    EXPECT_FALSE(walk.moveNext());
    EXPECT_EQ(sorted(names), sorted({"a.txt", "b.log", "dir.txt", "other", "sized.bin", "sub"}));
}

TEST_F(ListingTest, DirectoryIteratorEmptyClosedAndMissing) {
    // No match gives an iterator that is closed from the start, not an exception.
    DirectoryIterator none(RefString(root_.c_str()), RefString("*.zzz"));
    EXPECT_FALSE(none.isOpen());
    EXPECT_FALSE(none.moveNext());

    DirectoryIterator closing(RefString(root_.c_str()), RefString("*"));
    EXPECT_TRUE(closing.isOpen());
    closing.close();
    // A second close is allowed, and after it moveNext() answers false instead of failing.
    closing.close();
    EXPECT_FALSE(closing.isOpen());
    EXPECT_FALSE(closing.moveNext());

    mkdir("void");
    DirectoryIterator empty(path("void"), RefString("*"));
    EXPECT_FALSE(empty.isOpen());  // "." and ".." are never entries

    // Only a missing directory throws, and it does so from the constructor.
    EXPECT_TRUE(thrownBy<DirectoryNotFoundError>([&] { DirectoryIterator(path("nope"), RefString("*")); }));
}

// ---- current and temporary directories -----------------------------------------------------------

class CurrentDirectoryTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        // The current directory belongs to the whole process, so it is remembered before a test
        // changes it.
        ASSERT_NE(::GetCurrentDirectoryA(MAX_PATH, previous_), 0u);
    }
    // Goes back before the base class tears down, because Windows does not remove a directory that
    // is the current one of a running process.
    void TearDown() override {
        ::SetCurrentDirectoryA(previous_);
        FileSystemTest::TearDown();
    }
    char previous_[MAX_PATH] = {};
};

TEST_F(CurrentDirectoryTest, SetAndGet) {
    mkdir("d");
    setCurrentDirectory(path("d"));
    EXPECT_TRUE(pathsEqual(getCurrentDirectory(), path("d")));
    write("d\\f.txt", "f");
    EXPECT_TRUE(fileExists(RefString("f.txt")));  // relative paths follow it

    const auto missing = thrownBy<DirectoryNotFoundError>([&] { setCurrentDirectory(path("nope")); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->path(), path("nope"));
    // An existing file is no directory, so it is treated like a missing one.
    EXPECT_TRUE(thrownBy<DirectoryNotFoundError>([&] { setCurrentDirectory(path("d\\f.txt")); }));
    EXPECT_TRUE(thrownBy<InvalidArgumentError>([] { setCurrentDirectory(RefString()); }));
    // None of the refused calls changed the current directory.
    EXPECT_TRUE(pathsEqual(getCurrentDirectory(), path("d")));
}

// Stands in for the system call and claims a length of 300, more than MAX_PATH, without writing to
// the buffer. A caller that ignored the length would use whatever the buffer held.
DWORD WINAPI currentDirectoryTooLong(DWORD, LPSTR) { return 300; }
// MAX_PATH + 1 is 261, so 262 is too long even for a buffer with that one extra byte.
DWORD WINAPI tempPathTooLong(DWORD, LPSTR) { return 262; }

TEST_F(CurrentDirectoryTest, AnswersLongerThanTheBufferAreRefusedNotCut) {
    PathBufferCalls calls;
    calls.getCurrentDirectory = &currentDirectoryTooLong;
    calls.getTempPath = &tempPathTooLong;
    // The setter hands back the calls that were in place, which are needed to undo the change.
    const PathBufferCalls previous = setPathBufferCallsForTesting(calls);
    const auto current = thrownBy<PathTooLongError>([] { getCurrentDirectory(); });
    const auto temp = thrownBy<PathTooLongError>([] { getTempPath(); });
    // getTempFileName needs the temporary directory first, so the same answer makes it fail too.
    const auto tempFile = thrownBy<PathTooLongError>([] { getTempFileName(); });
    // Put back before the first ASSERT, because a failed ASSERT leaves the test at once and would
    // keep the replacements in place for later tests.
    setPathBufferCallsForTesting(previous);
    ASSERT_TRUE(current);
    EXPECT_STREQ(current->text(), fileMessageDefault(FileMessage::kCurrentDirectoryTooLong));
    ASSERT_TRUE(temp);
    EXPECT_STREQ(temp->text(), fileMessageDefault(FileMessage::kTempPathTooLong));
    EXPECT_TRUE(tempFile);
}

// Sets the TMP variable, which the system reads first for the temporary
// directory, for one test.
class TempVariable {
public:
    explicit TempVariable(const std::string& value) {
        // The call returns 0 when the variable is not set, which had_ records as false.
        had_ = ::GetEnvironmentVariableA("TMP", saved_, sizeof saved_) > 0;
        ::SetEnvironmentVariableA("TMP", value.c_str());
    }
    // Passing null removes the variable, so a TMP that was not set before is not left behind as an
    // empty one.
    ~TempVariable() { ::SetEnvironmentVariableA("TMP", had_ ? saved_ : nullptr); }
    // A copy would restore the variable a second time, possibly over a newer value.
    TempVariable(const TempVariable&) = delete;
    TempVariable& operator=(const TempVariable&) = delete;

private:
    char saved_[1024] = {};
    bool had_ = false;
};

TEST_F(FileSystemTest, TempPathAndTempFileName) {
    const RefString temp = getTempPath();
    EXPECT_TRUE(isPathSeparator(temp[temp.length() - 1])) << temp.c_str();
    EXPECT_TRUE(directoryExists(temp));

    // The function creates the file as well as choosing the name, so the second call cannot be
    // given the first name again.
    const RefString first = getTempFileName();
    const RefString second = getTempFileName();
    EXPECT_NE(first, second);
    for (const RefString& name : {first, second}) {
        EXPECT_TRUE(fileExists(name)) << name.c_str();
        // The name without its directory has to start with the prefix; rfind at position 0 looks
        // nowhere else.
        EXPECT_EQ(std::string(getFileName(name).c_str()).rfind(kTempFilePrefix, 0), 0u) << name.c_str();
        EXPECT_TRUE(pathsEqual(splitDirectory(name), temp)) << name.c_str();
        // Opened with share 0, which succeeds only if getTempFileName left no handle of its own
        // open. A failed open would also show as a size other than 0.
        HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(::GetFileSize(file, nullptr), 0u);
        ::CloseHandle(file);
        ::DeleteFileA(name.c_str());
    }
}

TEST_F(FileSystemTest, TempPathRefusals) {
    {
        // A drive root is refused as temporary directory even though it exists.
        const TempVariable root("C:\\");
        const auto bare = thrownBy<IoError>([] {
            ::SetLastError(ERROR_FILE_NOT_FOUND);  // a stale error must not decide the answer
            getTempPath();
        });
        ASSERT_TRUE(bare);
        EXPECT_TRUE(contains(bare->text(), "C:\\")) << bare->text();
    }
    {
        // 3 + 280 characters make 283, more than MAX_PATH.
        const TempVariable tooLong("C:\\" + std::string(280, 'q'));
        EXPECT_TRUE(thrownBy<PathTooLongError>([] { getTempPath(); }));
    }
    {
        const TempVariable missing(at("nope"));
        // The directory does not exist, so no file can be made in it, and the error has to name
        // the directory.
        const auto noDirectory = thrownBy<IoError>([] { getTempFileName(); });
        ASSERT_TRUE(noDirectory);
        EXPECT_TRUE(contains(noDirectory->text(), at("nope"))) << noDirectory->text();
    }
    // Each block has restored TMP at its end, so the usual directory is found again.
    EXPECT_TRUE(directoryExists(getTempPath()));
}

}  // namespace
}  // namespace sk
