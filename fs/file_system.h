// File and directory operations on RefString paths: copy, move and delete
// files; file times and attributes; create, delete, move and list
// directories; the current and temporary directories.
//
// Every operation checks its arguments in a fixed order and throws before
// anything on disk changes; a failing system call then throws through
// throwWin32Error (file_errors.h) and leaves whatever the system did. Paths
// go to the system unchanged, so relative paths are resolved against the
// current directory. The checks and the system call are separate steps:
// another process may change the file system between them, and the system
// call's own error then decides.
//
// Links: a recursive deleteDirectory removes a directory junction or
// symbolic link as itself and never walks into it, and recursive listings
// report a link but do not descend into it (a link may point anywhere,
// including back up the tree).
//
// Threads: any thread; no locks. A DirectoryIterator is used by one thread.
#pragma once

#include "base/date_time.h"
#include "base/ref_string.h"
#include "fs/paths.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// The directory flag of an attribute word.
constexpr uint32_t kAttributeDirectory = FILE_ATTRIBUTE_DIRECTORY;
// The flags a DirectoryIterator keeps: read-only, hidden, system, directory,
// archive, normal, compressed and encrypted.
constexpr uint32_t kListedAttributes = 0x48B7;
// The pattern that matches every entry.
constexpr char kMatchAll[] = "*";

// "." and "..", which listings report and walks skip.
inline bool isDotEntry(const char* name) noexcept {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// ---- checks ---------------------------------------------------------------------------

// Throws InvalidArgumentError (blank-path message, empty argumentName) when
// path is blank (isBlank, paths.h).
void validatePath(const RefString& path);
// Throws PathTooLongError (naming path, which it also holds) for a path of
// more than kMaxPath characters. The operations below check every path
// they hand to the system this way, before any call: the system's path
// buffers would not hold such a path, and some of its calls answer one
// with a misleading error (a missing file) instead.
void checkPathLength(const RefString& path);
// The system's attribute word. Throws as validatePath and checkPathLength,
// then the mapped Win32 error (a missing path: FileNotFoundError).
uint32_t getAttributes(const RefString& path);
// Whether path names an existing file (not a directory). Never throws;
// false for null.
bool fileExists(const char* path) noexcept;
inline bool fileExists(const RefString& path) noexcept { return fileExists(path.c_str()); }
// Whether path names an existing directory. Never throws; false for null.
bool directoryExists(const char* path) noexcept;
inline bool directoryExists(const RefString& path) noexcept { return directoryExists(path.c_str()); }

// ---- files -------------------------------------------------------------------------------

// Copies a file. Checks, in order: either path blank (InvalidArgumentError);
// source a directory (InvalidArgumentError); source missing
// (FileNotFoundError); destination a directory (InvalidArgumentError);
// destination an existing file without overwrite (IoError, already-exists
// message); destination's directory missing (DirectoryNotFoundError naming
// it). The system's failure names both paths.
void copyFile(const RefString& source, const RefString& destination, bool overwrite);
// Moves a file, across volumes too. Checks, in order: either path blank
// (InvalidArgumentError); source a directory (InvalidArgumentError); source
// missing (FileNotFoundError); source's or destination's directory missing
// (DirectoryNotFoundError). An existing destination without overwrite is
// refused by the system (IoError). The system's failure names both paths;
// a source in use by another process gives IoError (sharing violation).
void moveFile(const RefString& source, const RefString& destination, bool overwrite);
// Deletes a file. Checks: blank (InvalidArgumentError); a directory
// (AccessDeniedError); its directory missing (DirectoryNotFoundError). A
// missing file in an existing directory gives FileNotFoundError; a
// read-only file AccessDeniedError.
void deleteFile(const RefString& path);

// The requested times of a file or directory (null pointers are not
// requested). Throws InvalidArgumentError for blank text, else the mapped
// Win32 error of opening or reading. The handle is closed on every path.
void getFileTimes(const RefString& path, DateTime* creation, DateTime* lastAccess, DateTime* lastWrite);
// Sets the given times of a file or directory (null: unchanged). Errors as
// getFileTimes; a time before 1601, which has no file time, throws
// ArgumentRangeError naming the time before the file is opened.
void setFileTimes(const RefString& path, const DateTime* creation, const DateTime* lastAccess,
                  const DateTime* lastWrite);
DateTime getCreationTime(const RefString& path);
DateTime getLastAccessTime(const RefString& path);
DateTime getLastWriteTime(const RefString& path);
void setCreationTime(const RefString& path, DateTime time);
void setLastAccessTime(const RefString& path, DateTime time);
void setLastWriteTime(const RefString& path, DateTime time);
// The same for directories (the file versions open directories too).
DateTime getDirectoryCreationTime(const RefString& path);
DateTime getDirectoryLastAccessTime(const RefString& path);
DateTime getDirectoryLastWriteTime(const RefString& path);
void setDirectoryCreationTime(const RefString& path, DateTime time);
void setDirectoryLastAccessTime(const RefString& path, DateTime time);
void setDirectoryLastWriteTime(const RefString& path, DateTime time);

// ---- directories -------------------------------------------------------------------------

// Creates the last component of path; missing parents are not created
// (DirectoryNotFoundError). Throws InvalidArgumentError for blank text and
// for a lone separator (the drive's root); an existing entry gives the
// system's refusal (IoError).
void createDirectory(const RefString& path);
// Removes a directory; with recursive, everything in it first: each
// subdirectory (recursively, in listing order), then each file. A junction
// or symbolic link is removed as itself, never walked into; a directory
// reparse point whose data cannot be read is left alone and reported
// (IoError) rather than risk acting on what it points at. Throws
// InvalidArgumentError for blank text and a lone separator,
// DirectoryNotFoundError for a missing directory, IoError for a non-empty
// one without recursive, and the errors of deleteFile (a read-only file:
// AccessDeniedError). A failure part-way leaves deleted what was deleted.
void deleteDirectory(const RefString& path, bool recursive);
// Renames or moves a directory. Checks, in order: either path blank
// (InvalidArgumentError); the same directory by full path, ignoring case
// and the kind of separator (IoError, same-directory message, `path` =
// source); destination an existing directory (IoError, already-exists,
// `path` = destination); source missing (DirectoryNotFoundError, `path` =
// source). The system's failure names both paths.
void moveDirectory(const RefString& source, const RefString& destination);

// Appends the entries of root matching pattern (the system's wildcard
// matching; "." and ".." never) to list, directories when
// includeDirectories and files when includeFiles, as root-relative paths or,
// with fullPaths, as combinePath(root, relative). With recursive, each
// directory's own matches come before those of its subdirectories, and
// every subdirectory is searched whatever the pattern; links are listed but
// not descended into. Throws InvalidArgumentError for a blank root, and the
// mapped Win32 error of a listing that fails (a missing root:
// DirectoryNotFoundError).
void listEntries(RefStringList& list, const RefString& root, const RefString& pattern, bool recursive,
                 bool includeDirectories, bool includeFiles, bool fullPaths);
void listFiles(RefStringList& list, const RefString& root, const RefString& pattern, bool recursive, bool fullPaths);
void listDirectories(RefStringList& list, const RefString& root, const RefString& pattern, bool recursive,
                     bool fullPaths);

// The current directory. Throws PathTooLongError when it is longer than
// kMaxPath characters, the mapped Win32 error when the system fails.
RefString getCurrentDirectory();
// Throws InvalidArgumentError for blank text, DirectoryNotFoundError
// (`path` set) when path is not an existing directory, the mapped Win32
// error when the system refuses.
void setCurrentDirectory(const RefString& path);
// The temporary directory, ending in a separator as the system gives it.
// Throws the mapped Win32 error when the system fails or answers a bare
// drive root ("C:\"), PathTooLongError for a path of more than kMaxPath
// characters.
RefString getTempPath();
// Creates a new empty file with a unique name in the temporary directory
// and answers its path. Errors of getTempPath, then the mapped Win32 error
// naming the directory.
RefString getTempFileName();
// The prefix of getTempFileName's names (the system uses up to three
// characters).
constexpr char kTempFilePrefix[] = "skf";

// ---- one directory walk -------------------------------------------------------------------

// Walks the entries of one directory that match a pattern, skipping "." and
// "..". Open from a successful start until the walk ends, close or
// destruction.
class DirectoryIterator {
public:
    // Starts the walk on the first matching entry. Nothing matching leaves
    // an empty, closed iterator. Throws PathTooLongError when directory and
    // pattern together exceed kMaxPath characters, and the mapped Win32
    // error naming the directory for any other failure (a missing
    // directory: DirectoryNotFoundError).
    DirectoryIterator(const RefString& directory, const RefString& pattern);
    ~DirectoryIterator() { close(); }
    DirectoryIterator(const DirectoryIterator&) = delete;
    DirectoryIterator& operator=(const DirectoryIterator&) = delete;

    bool isOpen() const noexcept { return find_.valid(); }
    // The directory, always ending in a separator.
    const RefString& directory() const noexcept { return directory_; }
    const RefString& pattern() const noexcept { return pattern_; }
    // The current entry's name, times, attributes (masked with
    // kListedAttributes) and size.
    const RefString& entryName() const noexcept { return entryName_; }
    DateTime creationTime() const noexcept { return creationTime_; }
    DateTime lastAccessTime() const noexcept { return lastAccessTime_; }
    DateTime lastWriteTime() const noexcept { return lastWriteTime_; }
    uint32_t attributes() const noexcept { return attributes_; }
    uint64_t size() const noexcept { return size_; }
    // directory + entryName.
    RefString fullName() const;
    bool isDirectory() const noexcept { return (attributes_ & kAttributeDirectory) != 0; }
    // Whether the entry is a reparse point (a link, among others); the
    // listed attributes leave that flag out.
    bool isReparsePoint() const noexcept { return (systemAttributes_ & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

    // Moves to the next entry; false (and closed) at the end. Throws the
    // mapped Win32 error naming the current entry when the system fails.
    bool moveNext();
    // Ends the walk; closing twice does nothing.
    void close() noexcept { find_.close(); }

private:
    void load(const WIN32_FIND_DATAA& data);

    RefString directory_;  // ends in a separator
    RefString pattern_;
    FindHandle find_;      // the walk; empty when closed
    RefString entryName_;  // the current entry's name
    DateTime creationTime_;
    DateTime lastAccessTime_;
    DateTime lastWriteTime_;
    uint32_t attributes_ = 0;  // masked with kListedAttributes
    uint64_t size_ = 0;
    uint32_t systemAttributes_ = 0;  // unmasked, for the reparse flag

    friend struct DirectoryIteratorLayout;
};

// Shared between modules; the unmasked attributes are appended after the
// shared fields.
struct DirectoryIteratorLayout {
    static_assert(sizeof(FindHandle) == 4, "the search handle is one word, -1 when closed");
    static_assert(offsetof(DirectoryIterator, directory_) == 0 && offsetof(DirectoryIterator, pattern_) == 4 &&
                      offsetof(DirectoryIterator, find_) == 8 && offsetof(DirectoryIterator, entryName_) == 12 &&
                      offsetof(DirectoryIterator, creationTime_) == 16 &&
                      offsetof(DirectoryIterator, lastAccessTime_) == 24 &&
                      offsetof(DirectoryIterator, lastWriteTime_) == 32 &&
                      offsetof(DirectoryIterator, attributes_) == 40 && offsetof(DirectoryIterator, size_) == 48,
                  "DirectoryIterator field order");
};

}  // namespace sk
