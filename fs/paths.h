// Path text functions on RefString paths: root, directory, file name and
// extension, joining, full paths, comparing and hashing.
//
// Main family: a separator is a backslash or a slash, treated alike;
// produced text uses backslashes. A colon also ends a directory part, so
// the directory terminators are "\", "/" and ":". Blank text is empty or
// made only of spaces, line feeds and carriage returns (a tab is not
// blank). Only getPathRoot, getDirectoryName and getFullPath throw (the
// typed errors of file_errors.h); everything else never fails.
//
// Compact family (last section): separators "\" and "/" only, no colon and
// no blank checks; ensureDirectories serves the standard-library file layer.
//
// The longest full path is kMaxPath (260) characters; the system calls that
// fill a path buffer get one of kMaxPath + 1 characters, and a longer answer
// is refused with PathTooLongError rather than cut.
//
// Threads: any thread. getFullPath reads the process's current directory,
// which another thread may change.
#pragma once

#include "base/ref_string.h"
#include "base/string_span.h"
#include "fs/path_tree.h"

#include <windows.h>

#include <cstdint>

namespace sk {

constexpr int32_t kMaxPath = 260;
// The buffer the system's path calls fill, terminator included.
constexpr int32_t kPathCallBufferSize = kMaxPath + 1;

// A backslash, slash or colon: what ends a directory part.
constexpr bool isDirectoryTerminator(char c) noexcept { return isPathSeparator(c) || c == ':'; }

// ---- main family --------------------------------------------------------------------

// isBlank (path_tree.h) of a RefString.
inline bool isBlank(const RefString& text) noexcept { return isBlank(text.span()); }
// Index of the last "\", "/" or ":", or -1.
int32_t lastSeparatorIndex(const RefString& path) noexcept;
// Non-empty and starting with a separator, or with a colon second ("C:").
bool isPathRooted(const RefString& path) noexcept;
// Index of the last "." when it lies after lastSeparatorIndex, else -1.
int32_t extensionIndex(const RefString& path) noexcept;
// An extension that is more than its dot: false for blank text and for a
// trailing dot ("a." has none).
bool hasExtension(const RefString& path) noexcept;
// From the extension's dot to the end ("a.txt" gives ".txt"); empty
// without hasExtension.
RefString getExtension(const RefString& path);
// The text after the last terminator; the whole path when there is none.
RefString getFileName(const RefString& path);
// getFileName with its extension removed.
RefString getFileNameWithoutExtension(const RefString& path);
// The path with its extension replaced:
// - extension null: the extension is removed ("a.txt" gives "a");
// - extension empty: only the dot stays ("a.txt" and "a" give "a.");
// - otherwise it replaces the extension, a dot put in front when it has
//   none ("a.txt" with "md" or ".md" gives "a.md"; ".cfg" gives ".md").
// A dot inside a directory name is no extension ("dir.old\a" stays).
// An empty path gives an empty result.
RefString changeExtension(const RefString& path, const char* extension);
// b when a is empty or b is rooted; a when b is empty; else a and b with a
// backslash between them unless a ends with "\", "/" or ":".
RefString combinePath(const RefString& a, const RefString& b);
// As combinePath, but b is appended even when it is rooted ("C:\x" and
// "\y" give "C:\x\\y").
RefString joinPath(const RefString& a, const RefString& b);
// Appends a backslash unless the path ends with "\" or "/"; an empty path
// becomes a single backslash.
void addTrailingSeparator(RefString& path);
// Removes one final "\" or "/".
void removeTrailingSeparator(RefString& path);
// The root: empty for a relative path; "\" for a path starting with one
// separator; "C:" or "C:\" (the separator as written) for a drive path;
// "\\server\share\" for a network path (as far as the path goes).
// Throws InvalidArgumentError (blank-path message) for an empty path.
RefString getPathRoot(const RefString& path);
// The directory part: "C:\a\b.txt" gives "C:\a", "C:\b.txt" gives "C:\",
// "\b.txt" gives "\", "C:b.txt" gives "C:"; empty for a bare name and for a
// root. Throws InvalidArgumentError (blank-path message) for blank text.
RefString getDirectoryName(const RefString& path);
// The full path as the system resolves it against the current directory.
// Throws InvalidArgumentError for blank text, PathTooLongError (with
// `path`) for a result of more than kMaxPath characters, and the mapped
// Win32 error (throwWin32Error) when the system refuses.
RefString getFullPath(const RefString& path);
// Same length and equal position by position once "/" is read as "\" and
// A-Z as a-z.
bool pathsEqual(const RefString& a, const RefString& b) noexcept;
// h = h * 5 + c over the characters, "\" read as "/" and A-Z as a-z, c as a
// signed 8-bit value, modulo 2^32. Paths that pathsEqual hash alike.
int32_t pathHash(const RefString& path) noexcept;

// ---- compact family --------------------------------------------------------------------

// The text up to and including the last separator; empty when none.
RefString splitDirectory(const RefString& path);
// The text after the last separator; empty when there is none (unlike
// getFileName).
RefString splitFileName(const RefString& path);
// From the last dot anywhere in the path to the end; empty without a dot.
RefString splitExtension(const RefString& path);
// The path cut before its last dot when that dot lies after the last
// separator; else the path unchanged.
RefString stripExtension(const RefString& path);
// Creates the missing directories of the directory part of path (the text
// before its last separator), from the top down, with the runtime's
// directory creation. A path without a separator, or whose directory
// exists, needs nothing. Failures are ignored: the caller's next use of the
// directory reports them. Never throws.
void ensureDirectories(const RefString& path) noexcept;

// ---- testing ----------------------------------------------------------------------------

// The system calls that fill a path buffer of kPathCallBufferSize
// characters, so tests can give answers the system under test never gives
// (a path longer than the buffer). Null members mean the system's own.
struct PathBufferCalls {
    DWORD(WINAPI* getCurrentDirectory)(DWORD size, LPSTR buffer) = nullptr;
    DWORD(WINAPI* getTempPath)(DWORD size, LPSTR buffer) = nullptr;
    DWORD(WINAPI* getFullPathName)(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) = nullptr;
};
// Installs calls (members left null: the system's); answers the previous.
PathBufferCalls setPathBufferCallsForTesting(const PathBufferCalls& calls) noexcept;
// The calls in use, with the system's in place of any left null.
PathBufferCalls pathBufferCalls() noexcept;

}  // namespace sk
