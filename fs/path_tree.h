// Path texts and directory tree operations: plain functions on NUL-terminated
// paths, three status-returning tree operations and a file finder.
//
// Both "\" and "/" count as separators. The path-text functions never
// allocate and never write outside the buffer they are given: every writer
// takes the buffer's size (or edits in place without growing) and stops at
// size - 1 characters plus a terminator.
//
// The tree operations never throw. They answer kSuccess (0x00048000) or a
// failure code - codeFromWin32 of the Win32 error, or one of the system's own
// codes - and set the same code as the thread's last error. Their paths are
// limited to kPathBufferSize - 1 characters: a longer path, or a path that
// would grow past that while walking a tree, is refused with
// codeFromWin32(ERROR_FILENAME_EXCED_RANGE) rather than cut, since a cut path
// names some other file.
//
// Links: a directory junction or symbolic link (a name-surrogate reparse
// point) is never walked into. deleteTree removes the link itself and
// copyTree recreates it as a link, both from its reparse data; a reparse
// point whose data cannot be read is left alone and reported as a failure,
// because removing it could act on its target. findFiles does not descend
// into links.
//
// Threads: any thread. resolveDotPath answers a per-thread buffer.
#pragma once

#include "base/error_codes.h"
#include "base/string_span.h"

#include <cstdint>

namespace sk {

// The size of the path buffers the tree operations work in.
constexpr int32_t kPathBufferSize = 1024;
// The size of a file-name buffer.
constexpr int32_t kFileNameSize = 260;

// ---- path texts ----------------------------------------------------------------

// Empty, or only spaces, line feeds and carriage returns. A tab or any other
// control character is not blank: the tree operations and the throwing
// file layer (paths.h) refuse the same paths as blank, so a path of tabs
// reaches the system, which answers for it. (trimPathEnd's wider rule,
// everything below "!", only tidies a path's end.)
bool isBlank(StringSpan text) noexcept;
// isBlank of a NUL-terminated text; null is blank.
inline bool isBlank(const char* text) noexcept { return isBlank(StringSpan::of(text)); }
// Removes trailing characters below "!" (blanks and control characters),
// then the separators at the end; a text of separators only becomes empty.
// "C:\dir\\ " gives "C:\dir". Null: nothing.
void trimPathEnd(char* buffer) noexcept;
// The text after the last separator (the whole text when there is none);
// null for null.
const char* fileNamePart(const char* path) noexcept;
inline char* fileNamePart(char* path) noexcept {
    return const_cast<char*>(fileNamePart(static_cast<const char*>(path)));
}
// Cuts the text after the last separator, keeping the separator; a text
// without one becomes empty.
void cutFileName(char* buffer) noexcept;
// The text up to and including the last separator (empty when there is
// none), at most size - 1 characters. size <= 0: nothing written.
void directoryPart(const char* path, char* output, int32_t size) noexcept;
// The text after the last "." of the file name; null when the file name has
// no "." (a "." in a directory name does not count).
const char* extensionPart(const char* path) noexcept;
// Cuts at the last "." of the file name.
void removeExtension(char* buffer) noexcept;
// removeExtension, then "." and extension, stopping at size - 1 characters.
// A null extension only removes.
void replaceExtension(char* buffer, int32_t size, const char* extension) noexcept;
// The extension (text after the last "." of the file name) or an empty text,
// at most size - 1 characters.
void copyExtension(const char* path, char* output, int32_t size) noexcept;
// Whether the last character equals c, exactly or by charsEqualNoCase;
// false for an empty span.
bool endsWithChar(StringSpan span, char c, bool caseSensitive) noexcept;
// Whether path lies under base: it begins with base (separators match each
// other, other characters exactly) and base ends at a separator of path or
// at its end. When it does, path is rewritten in place as ".\" followed by
// the rest after base and its separator (or "." when nothing is left), at
// most size - 1 characters. An empty or null base never matches.
bool makeRelative(char* path, int32_t size, const char* base) noexcept;
// A dot path (".", or "." and a separator) joined to base: base followed by
// the text without its ".", or without ".\" when base already ends with a
// separator. A parent path (".." alone or followed by a separator) becomes
// base, a separator when needed, and the text. The result is in a
// per-thread 1024-byte buffer, valid until the thread's next call, cut at
// 1023 characters. Other texts, and any text when base is null or empty,
// are returned unchanged.
const char* resolveDotPath(const char* relative, const char* base) noexcept;
// Wildcard comparison ignoring case: "*" any run, "?" any one character,
// "#" any one digit. Matching a "." of the pattern drops the pending "*"
// backtrack, so a "*" never reaches across a matched dot. When the text
// ends where the pattern holds a ".", that "." is skipped, then one "*", "?"
// or "#" after it, then any "*" and "?"; if the pattern has then ended the
// result is a match ("readme" matches "*.*" and "*.?", not "*.t"). Answers 0
// for a match, otherwise the difference of the first unmatched characters,
// lower-cased (text minus pattern); a literal "#" of the text against a "#"
// of the pattern answers "#" minus "0". A mismatch never answers 0. Null
// counts as empty.
int32_t patternCompare(const char* text, const char* pattern) noexcept;
// name with its copy number removed: a decimal number in braces at the end
// of the file name before its extension ("name{12}.ext" gives "name.ext").
// At most size - 1 characters. Other names are copied unchanged.
void removeCopyNumber(const char* name, char* output, int32_t size) noexcept;

// ---- tree operations --------------------------------------------------------------

// Creates path and every missing parent. trimPathEnd is applied first. An
// existing directory is a success. When the parent is missing, the levels are
// walked back to an existing ancestor (the current directory for a relative
// path) and created from the top down; a level another process created
// meanwhile counts as made. With finish, a system check of the new directory
// is run afterwards (below). Codes: kSuccess; kErrorInvalidArgument for a
// null or blank path; kErrorNoParentDirectory (0x80048802) when no ancestor
// exists; kErrorNotAvailable (0x80048003) when the finishing check cannot be
// loaded; otherwise the Win32 error of the failing call.
[[nodiscard]] ErrorCode createDirectoryTree(const char* path, bool finish) noexcept;
// Deletes path: a file, or a directory with everything below it. Failures do
// not stop the walk. A file that cannot be deleted is, with force, made
// writable (attributes FILE_ATTRIBUTE_NORMAL) and tried again; so is a
// read-only directory. Answers the last failure or kSuccess;
// kErrorInvalidArgument for a null or blank path.
[[nodiscard]] ErrorCode deleteTree(const char* path, bool force) noexcept;
// Copies a file (overwriting an existing destination file) or a directory
// tree (destination levels made with createDirectoryTree). The first failure
// ends the copy and is answered. Nothing (kSuccess) when either text is null
// or blank. kErrorInvalidArgument when the destination is the source or lies
// inside it, which would copy a tree into itself.
[[nodiscard]] ErrorCode copyTree(const char* source, const char* destination) noexcept;

// Told each match: the full path (valid during the call) and the caller's
// value; answers false to stop the search.
using FoundFileCallback = bool (*)(StringSpan path, void* userValue);
// Searches root (with or without a trailing separator) for files named name,
// ignoring case; with ignoreCopyNumber, names equal once both copy numbers
// are removed match too. Each directory's files come first, then its
// subdirectories in listing order. Answers false when the callback stopped
// the search, true otherwise (also when root cannot be listed). An exception
// thrown by the callback passes through after the listings are closed.
bool findFiles(const char* root, const char* name, FoundFileCallback callback, void* userValue,
               bool ignoreCopyNumber);

// ---- the finishing check --------------------------------------------------------------

// The system function createDirectoryTree's finishing step calls: loaded once
// by name from the system directory (shlwapi's directory check) on Windows NT
// 5 or later; nonzero for success.
using DirectoryFinisher = int(__stdcall*)(const char* path);
// Replaces the finishing function (null: not available) until reset.
void setDirectoryFinisherForTesting(DirectoryFinisher finisher) noexcept;
// Makes the next finishing step load the system function again.
void resetDirectoryFinisherForTesting() noexcept;

}  // namespace sk
