#include "fs/path_tree.h"

#include "base/ref_string.h"
#include "base/wildcard_places.h"
#include "fs/file_system.h"
#include "fs/reparse_point.h"
#include "win/win32_handles.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace sk {

namespace {

// Null counts as empty text, which lets the path functions below take a null argument without a
// test of their own.
int32_t lengthOf(const char* text) noexcept {
    return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0;
}

// Copies at most size - 1 characters of n and terminates (size > 0).
void copyBounded(char* output, int32_t size, const char* text, int32_t n) noexcept {
    // One place is kept for the terminator: with size 4 and n 10, three characters are copied and
    // output[3] ends the text.
    if (n > size - 1)
        n = size - 1;
    // text may be null when n is 0, as when copyExtension finds no extension, so the copy is
    // skipped then.
    if (n > 0)
        std::memmove(output, text, static_cast<size_t>(n));
    output[n] = '\0';
}

// Position of the last separator in text[0, end), or -1.
int32_t lastSeparator(const char* text, int32_t end) noexcept {
    // The search runs backwards from end - 1, so a separator at end itself is not found.
    // createDirectoryTree relies on this to step from one level to its parent.
    for (int32_t i = end - 1; i >= 0; --i) {
        if (isPathSeparator(text[i]))
            return i;
    }
    return -1;
}

// The cast matters: tolower is undefined for the negative values that characters above 127 have
// where char is signed.
int lower(char c) noexcept { return std::tolower(static_cast<unsigned char>(c)); }

// Sets the code as the thread's last error and answers it.
ErrorCode answer(ErrorCode code) noexcept {
    ::SetLastError(static_cast<DWORD>(code));
    return code;
}

// Has to run before another system call can replace the thread's last error.
ErrorCode lastWin32Code() noexcept { return codeFromWin32(::GetLastError()); }

// Answered when a path does not fit a buffer of kPathBufferSize, so callers see the same code as
// for the system's own refusal of a long name.
const ErrorCode kPathTooLong = codeFromWin32(ERROR_FILENAME_EXCED_RANGE);

// A path being walked: a fixed buffer that names are added to and cut from.
class PathText {
public:
    // False (and empty) when text does not fit.
    bool set(const char* text) noexcept {
        const int32_t n = lengthOf(text);
        if (n >= kPathBufferSize) {
            length_ = 0;
            text_[0] = '\0';
            return false;
        }
        std::memcpy(text_, text, static_cast<size_t>(n) + 1);
        length_ = n;
        return true;
    }
    // Adds a separator (unless the text ends in one) and name; false and
    // unchanged when the result would not fit.
    bool push(const char* name) noexcept {
        // "C:\a" gets a separator before the name, "C:\" does not, and neither does an empty text,
        // which would otherwise turn a relative name into a rooted one.
        const bool needSeparator = length_ > 0 && !isPathSeparator(text_[length_ - 1]);
        const int32_t n = lengthOf(name);
        // The test is >= because the terminator needs a place too. It comes before any write, so a
        // refused name leaves the text as it was.
        if (length_ + (needSeparator ? 1 : 0) + n >= kPathBufferSize)
            return false;
        if (needSeparator)
            text_[length_++] = '\\';
        std::memcpy(text_ + length_, name, static_cast<size_t>(n) + 1);
        length_ += n;
        return true;
    }
    // Only for shortening: callers pass a length taken before a push, which removes the name
    // together with the separator that push may have added.
    void cutTo(int32_t length) noexcept {
        length_ = length;
        text_[length] = '\0';
    }
    const char* c_str() const noexcept { return text_; }
    int32_t length() const noexcept { return length_; }

private:
    // Holds no text until set has run, so set comes before any other call. From then on
    // text_[length_] is the terminator and length_ stays below kPathBufferSize.
    char text_[kPathBufferSize];
    int32_t length_ = 0;
};

// ---- reparse points ----------------------------------------------------------------

// Makes destination a directory link with the reparse data of source.
ErrorCode copyDirectoryLink(const char* source, const char* destination) noexcept {
    // The source's data is read before anything is created, so an unreadable link leaves no new
    // directory behind.
    const ReparseData data(source);
    if (!data.readable())
        return codeFromWin32(data.error());
    // An existing destination directory is accepted and turned into the link. created records who
    // made it, because only a directory made here may be removed after a failure.
    const bool created = ::CreateDirectoryA(destination, nullptr) != FALSE;
    if (!created && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return lastWin32Code();
    ErrorCode result = kSuccess;
    {
        // Backup semantics are required to open a directory at all, and the reparse flag opens the
        // directory itself rather than what it may already point at. The inner block closes the
        // handle before the cleanup below; opened without sharing, it would block
        // RemoveDirectoryA.
        const ScopedHandle handle(::CreateFileA(destination, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD returned = 0;
        if (!handle.valid() ||
            !::DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, const_cast<void*>(data.bytes()),
                               data.size(), nullptr, 0, &returned, nullptr))
            result = lastWin32Code();
    }
    // The error is saved around the removal, which could replace it with its own.
    if (isFailure(result) && created) {
        const DWORD error = ::GetLastError();
        ::RemoveDirectoryA(destination);
        ::SetLastError(error);
    }
    return result;
}

// ---- deleting ----------------------------------------------------------------------

void deleteEntry(PathText& path, DWORD attributes, bool force, ErrorCode& result) noexcept;

// Deletes every entry it can and goes on after a failure. result is written only on failure, so a
// later failure replaces an earlier one but a later success does not hide it. On return path is
// back at the directory, and the search handle is closed, which lets deleteEntry remove the
// directory next.
void deleteContents(PathText& path, bool force, ErrorCode& result) noexcept {
    const int32_t base = path.length();
    if (!path.push("*")) {
        result = kPathTooLong;
        return;
    }
    WIN32_FIND_DATAA data;
    FindHandle find(path.c_str(), data);
    // The listing has already started, so the "*" can go; the entries' names are pushed in its
    // place.
    path.cutTo(base);
    if (!find.valid()) {
        // No match at all means there is nothing to delete, as in an empty drive root, which has
        // no "." entry. This is not a failure.
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            result = lastWin32Code();
        return;
    }
    do {
        if (isDotEntry(data.cFileName))
            continue;
        // An entry whose path does not fit is recorded and left in place, and its siblings are
        // still deleted.
        if (!path.push(data.cFileName)) {
            result = kPathTooLong;
            continue;
        }
        deleteEntry(path, data.dwFileAttributes, force, result);
        path.cutTo(base);
    } while (find.next(data));
    // next also answers false when the listing breaks off. Only ERROR_NO_MORE_FILES means that
    // every entry was seen.
    if (::GetLastError() != ERROR_NO_MORE_FILES)
        result = lastWin32Code();
}

// Removes a file or an emptied directory; with force a second try follows
// once the attributes are cleared.
void removeOne(const char* path, bool directory, bool force, ErrorCode& result) noexcept {
    auto remove = [&] { return directory ? ::RemoveDirectoryA(path) : ::DeleteFileA(path); };
    if (remove())
        return;
    DWORD error = ::GetLastError();
    // DeleteFileA refuses a read-only file, and setting the normal attribute clears that flag. If
    // the attributes cannot be changed, the error of the first try is reported; if the second try
    // fails, its error is.
    if (force && ::SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL)) {
        if (remove())
            return;
        error = ::GetLastError();
    }
    result = codeFromWin32(error);
}

// Handles one entry by its kind and adds any failure to result. Mutually recursive with
// deleteContents, which leaves path unchanged, so path still names this entry when it is removed.
void deleteEntry(PathText& path, DWORD attributes, bool force, ErrorCode& result) noexcept {
    DWORD error = 0;
    switch (classifyEntry(path.c_str(), attributes, &error)) {
    case EntryKind::kFile:
        removeOne(path.c_str(), false, force, result);
        break;
    case EntryKind::kDirectory:
        // The contents go first because RemoveDirectoryA takes only an empty directory. If
        // something inside could not be deleted, this removal fails as well and its code replaces
        // the inner one.
        deleteContents(path, force, result);
        removeOne(path.c_str(), true, force, result);
        break;
    case EntryKind::kLink:
        // Removing a junction or symbolic link removes the link, not its target.
        removeOne(path.c_str(), true, force, result);
        break;
    // What the entry points at is unknown, so it is neither entered nor removed, even with force.
    case EntryKind::kUnreadableLink:
        result = codeFromWin32(error);
        break;
    }
}

// ---- copying -----------------------------------------------------------------------

ErrorCode copyEntry(PathText& source, PathText& destination, DWORD attributes) noexcept {
    DWORD error = 0;
    switch (classifyEntry(source.c_str(), attributes, &error)) {
    // Both calls replace an existing destination file: CopyFileA is told not to fail, and
    // CopyFileExA is not given the flag that would make it fail.
    case EntryKind::kFile: {
        // A file link is copied as a link.
        const BOOL copied = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                                ? ::CopyFileExA(source.c_str(), destination.c_str(), nullptr, nullptr, nullptr,
                                                COPY_FILE_COPY_SYMLINK)
                                : ::CopyFileA(source.c_str(), destination.c_str(), /*failIfExists=*/FALSE);
        return copied ? kSuccess : lastWin32Code();
    }
    case EntryKind::kLink:
        return copyDirectoryLink(source.c_str(), destination.c_str());
    case EntryKind::kUnreadableLink:
        return codeFromWin32(error);
    case EntryKind::kDirectory:
        break;
    }
    // Made before the listing, so an empty directory is copied too. An existing destination is
    // fine, which merges the source into it.
    const ErrorCode made = createDirectoryTree(destination.c_str(), false);
    if (isFailure(made))
        return made;
    const int32_t sourceBase = source.length();
    const int32_t destinationBase = destination.length();
    if (!source.push("*"))
        return kPathTooLong;
    WIN32_FIND_DATAA data;
    FindHandle find(source.c_str(), data);
    source.cutTo(sourceBase);
    if (!find.valid())
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? kSuccess : lastWin32Code();
    do {
        if (isDotEntry(data.cFileName))
            continue;
        // If only the second push fails, source keeps the extra name. The callers cut both paths
        // back to their own lengths before they pass the code on.
        if (!source.push(data.cFileName) || !destination.push(data.cFileName))
            return kPathTooLong;
        const ErrorCode code = copyEntry(source, destination, data.dwFileAttributes);
        source.cutTo(sourceBase);
        destination.cutTo(destinationBase);
        if (isFailure(code))
            return code;
    } while (find.next(data));
    return ::GetLastError() == ERROR_NO_MORE_FILES ? kSuccess : lastWin32Code();
}

// Whether inner names outer or something inside it, by full path.
bool isSameOrInside(const char* inner, const char* outer) noexcept {
    // Both paths are made absolute first, so a relative path, a ".." or a different kind of
    // separator does not hide that one contains the other.
    char fullInner[kPathBufferSize];
    char fullOuter[kPathBufferSize];
    const DWORD a = ::GetFullPathNameA(inner, kPathBufferSize, fullInner, nullptr);
    const DWORD b = ::GetFullPathNameA(outer, kPathBufferSize, fullOuter, nullptr);
    // GetFullPathNameA answers the size it needs when the buffer is too small, so a value at or
    // above the size means the buffer holds no usable path.
    if (a == 0 || b == 0 || a >= kPathBufferSize || b >= kPathBufferSize)
        return false;
    trimPathEnd(fullInner);
    trimPathEnd(fullOuter);
    // The character after the common part must end the text or be a separator: "C:\ab" is not
    // inside "C:\a", but "C:\a\b" is. Trimming turns "C:\" into "C:", so the test also holds for a
    // drive root.
    const size_t n = std::strlen(fullOuter);
    return ::_strnicmp(fullInner, fullOuter, n) == 0 &&
           (fullInner[n] == '\0' || isPathSeparator(fullInner[n]));
}

// ---- finding -----------------------------------------------------------------------

struct FindRequest {
    const char* name;
    char strippedName[kPathBufferSize];
    FoundFileCallback callback;
    void* userValue;
    bool ignoreCopyNumber;

    // An exact match, ignoring case, is enough. Otherwise, with ignoreCopyNumber, both names are
    // compared without their number: a request for "a{2}.txt" also finds "a.txt" and "a{7}.txt".
    bool matches(const char* fileName) const noexcept {
        if (::_stricmp(fileName, name) == 0)
            return true;
        if (!ignoreCopyNumber)
            return false;
        char stripped[kFileNameSize];
        removeCopyNumber(fileName, stripped, sizeof stripped);
        return ::_stricmp(stripped, strippedName) == 0;
    }
};

// Answers false only when the callback asked to stop, and that ends every level above too. A
// directory that cannot be listed, or whose path is too long, is passed over. Matching files of a
// directory are reported before its subdirectories are searched. path is not restored on return,
// so a caller must set it again.
bool searchDirectory(PathText& path, const FindRequest& request) {
    RefStringList subdirectories;
    {
        const int32_t base = path.length();
        if (!path.push("*"))
            return true;
        WIN32_FIND_DATAA data;
        FindHandle find(path.c_str(), data);
        path.cutTo(base);
        if (!find.valid())
            return true;
        do {
            if (isDotEntry(data.cFileName) || !path.push(data.cFileName))
                continue;
            DWORD error = 0;
            const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A directory link fails this test and, being a directory, the next one too, so it is
            // neither entered nor reported. A link to a file is matched by name like any file.
            if (directory && classifyEntry(path.c_str(), data.dwFileAttributes, &error) == EntryKind::kDirectory) {
                subdirectories.emplace_back(path.c_str(), path.length());
            } else if (!directory && request.matches(data.cFileName)) {
                if (!request.callback(StringSpan(path.c_str(), path.length()), request.userValue))
                    return false;
            }
            path.cutTo(base);
        } while (find.next(data));
    }
    // The listing is closed before descending, so open handles stay few.
    for (const RefString& subdirectory : subdirectories) {
        // The previous subdirectory's search left path deeper in the tree, so it is set afresh.
        // The text fits, since it was taken from a PathText.
        path.set(subdirectory.c_str());
        if (!searchDirectory(path, request))
            return false;
    }
    return true;
}

// ---- the finishing check ------------------------------------------------------------

std::atomic<bool> g_finisherKnown{false};
// Null is a valid outcome, meaning that the system has no such function. The separate flag above
// tells it from "not looked up yet", so a failed lookup is not repeated.
std::atomic<DirectoryFinisher> g_finisher{nullptr};

DirectoryFinisher loadFinisher() noexcept {
    const DWORD version = ::GetVersion();
    // GetVersion sets the top bit on systems outside the NT line and holds the major version in
    // the lowest byte.
    const bool nt = (version & 0x80000000u) == 0;
    if (!nt || LOBYTE(LOWORD(version)) < 5)
        return nullptr;
    // A full path, so the module comes from the system and nowhere else.
    char path[MAX_PATH + 16];
    const UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    // Fits: n is at most MAX_PATH - 1, and the appended name takes 12 characters and a terminator,
    // within the 16 extra places.
    std::strcpy(path + n, "\\shlwapi.dll");
    HMODULE module = ::LoadLibraryA(path);  // kept for the process
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<DirectoryFinisher>(reinterpret_cast<void*>(::GetProcAddress(module, "PathIsDirectoryA")));
}

DirectoryFinisher finisher() noexcept {
    if (!g_finisherKnown.load(std::memory_order_acquire)) {
        // Two threads may both load; they find the same function.
        g_finisher.store(loadFinisher(), std::memory_order_relaxed);
        // Stored last, with release: a thread that reads true with acquire is certain to see the
        // pointer stored before it.
        g_finisherKnown.store(true, std::memory_order_release);
    }
    return g_finisher.load(std::memory_order_relaxed);
}

ErrorCode finishDirectory(const char* path) noexcept {
    const DirectoryFinisher check = finisher();
    if (check == nullptr)
        return kErrorNotAvailable;
    ::SetLastError(0);
    if (check(path) != 0)
        return kSuccess;
    // The last error was cleared before the check, so a value here comes from the check. If it
    // failed without setting one, ERROR_DIRECTORY stands in, so the failure is not taken for
    // success.
    const DWORD error = ::GetLastError();
    return codeFromWin32(error != 0 ? error : ERROR_DIRECTORY);
}

// "sub\x" starts at the current directory; "\sub" and anything that begins with a drive letter and
// colon, "C:sub" included, do not count.
bool startsRelative(const char* path) noexcept {
    if (isPathSeparator(path[0]))
        return false;
    return !(std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

// CreateDirectoryA, counting a directory that already exists as made.
bool makeLevel(const char* path) noexcept {
    if (::CreateDirectoryA(path, nullptr))
        return true;
    // Another process may have made the level in the meantime, which is as good. A file of that
    // name is still a failure. The error is put back because directoryExists may change it.
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS && directoryExists(path))
        return true;
    ::SetLastError(error);
    return false;
}

}  // namespace

// ---- path texts ------------------------------------------------------------------------

bool isBlank(StringSpan text) noexcept {
    // Empty text is blank as well. A tab is not counted as blank.
    for (int32_t i = 0; i < text.length; ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

void trimPathEnd(char* buffer) noexcept {
    if (buffer == nullptr)
        return;
    int32_t n = lengthOf(buffer);
    while (n > 0 && static_cast<unsigned char>(buffer[n - 1]) < '!')
        --n;
    while (n > 0 && isPathSeparator(buffer[n - 1]))
        --n;
    buffer[n] = '\0';
}

const char* fileNamePart(const char* path) noexcept {
    if (path == nullptr)
        return nullptr;
    // Without a separator lastSeparator answers -1, and adding 1 gives the whole text. A path
    // ending in a separator gives an empty name.
    return path + lastSeparator(path, lengthOf(path)) + 1;
}

// Keeps the last separator: "C:\dir\f.txt" becomes "C:\dir\", and a bare file name becomes empty.
void cutFileName(char* buffer) noexcept {
    if (buffer != nullptr)
        buffer[lastSeparator(buffer, lengthOf(buffer)) + 1] = '\0';
}

void directoryPart(const char* path, char* output, int32_t size) noexcept {
    if (output == nullptr || size <= 0)
        return;
    const int32_t n = path != nullptr ? lastSeparator(path, lengthOf(path)) + 1 : 0;
    copyBounded(output, size, path, n);
}

const char* extensionPart(const char* path) noexcept {
    const char* name = fileNamePart(path);
    if (name == nullptr)
        return nullptr;
    // Searches the name only, so the dot in "C:\v1.2\file" is not taken for an extension.
    // "a.tar.gz" gives "gz", "a." gives empty text and "a" gives null.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

void removeExtension(char* buffer) noexcept {
    char* name = fileNamePart(buffer);
    if (name == nullptr)
        return;
    char* dot = std::strrchr(name, '.');
    if (dot != nullptr)
        *dot = '\0';
}

void replaceExtension(char* buffer, int32_t size, const char* extension) noexcept {
    if (buffer == nullptr || size <= 0)
        return;
    // The old extension goes even when there is no room for a new one or extension is null.
    removeExtension(buffer);
    if (extension == nullptr)
        return;
    int32_t n = lengthOf(buffer);
    // The dot needs a place besides the terminator. extension is given without its dot, and is cut
    // if it does not fit.
    if (n >= size - 1)
        return;
    buffer[n++] = '.';
    copyBounded(buffer + n, size - n, extension, lengthOf(extension));
}

void copyExtension(const char* path, char* output, int32_t size) noexcept {
    if (output == nullptr || size <= 0)
        return;
    const char* extension = extensionPart(path);
    copyBounded(output, size, extension, lengthOf(extension));
}

bool endsWithChar(StringSpan span, char c, bool caseSensitive) noexcept {
    if (span.length <= 0)
        return false;
    const char last = span.data[span.length - 1];
    return caseSensitive ? last == c : charsEqualNoCase(last, c);
}

// Rewrites path in place when it lies under base: "C:\dir\sub\f.txt" with base "C:\dir" becomes
// ".\sub\f.txt", and a path equal to base becomes ".". The comparison respects case but takes
// either separator for the other. When it answers false, path is unchanged.
bool makeRelative(char* path, int32_t size, const char* base) noexcept {
    const int32_t m = lengthOf(base);
    if (path == nullptr || m == 0 || size <= 0)
        return false;
    for (int32_t i = 0; i < m; ++i) {
        const char a = path[i];
        const char b = base[i];
        if (a == '\0' || (a != b && !(isPathSeparator(a) && isPathSeparator(b))))
            return false;
    }
    // "C:\dir" is not a base of "C:\directory".
    if (!isPathSeparator(base[m - 1]) && path[m] != '\0' && !isPathSeparator(path[m]))
        return false;
    const char* rest = path + m;
    if (isPathSeparator(*rest))
        ++rest;
    const int32_t restLength = lengthOf(rest);
    if (restLength == 0) {
        copyBounded(path, size, ".", 1);
        return true;
    }
    if (size < 3) {
        copyBounded(path, size, ".\\", 2);
        return true;
    }
    // The rest moves right by at most one character (a base of a single
    // separator), so it is moved before the prefix is written over it.
    const int32_t keep = std::min(restLength, size - 3);
    std::memmove(path + 2, rest, static_cast<size_t>(keep));
    path[0] = '.';
    path[1] = '\\';
    path[2 + keep] = '\0';
    return true;
}

// Joins "." and ".." paths to base without simplifying them: "..\a" on "C:\dir" gives
// "C:\dir\..\a". Any other text is answered as the same pointer.
const char* resolveDotPath(const char* relative, const char* base) noexcept {
    // A joined result points here, so it lasts only until this thread's next call that joins.
    thread_local char joined[kPathBufferSize];
    if (relative == nullptr || relative[0] != '.' || base == nullptr || base[0] == '\0')
        return relative;
    const bool dot = relative[1] == '\0' || isPathSeparator(relative[1]);
    const bool parent = relative[1] == '.' && (relative[2] == '\0' || isPathSeparator(relative[2]));
    if (!dot && !parent)
        return relative;  // a name that merely begins with a dot
    const int32_t baseLength = lengthOf(base);
    const bool baseEndsInSeparator = isPathSeparator(base[baseLength - 1]);
    copyBounded(joined, kPathBufferSize, base, baseLength);
    int32_t n = lengthOf(joined);
    const char* tail;
    if (dot) {
        // Exactly one separator ends up between the parts: ".\a" gives "\a" after "C:\dir" and "a"
        // after "C:\dir\". A lone "." adds nothing.
        tail = baseEndsInSeparator && relative[1] != '\0' ? relative + 2 : relative + 1;
    } else {
        if (!baseEndsInSeparator && n < kPathBufferSize - 1)
            joined[n++] = '\\';
        tail = relative;
    }
    copyBounded(joined + n, kPathBufferSize - n, tail, lengthOf(tail));
    return joined;
}

namespace {

// How patternCompare matches a character of a part between stars: the
// runtime's lower case and digits, as everywhere else in the comparison.
struct RuntimeRules {
    static constexpr bool kHashMatchesItself = false;
    unsigned char key(char c) const noexcept { return static_cast<unsigned char>(lower(c)); }
    bool digit(char c) const noexcept { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
    bool digitsFollowKeys() const noexcept { return false; }  // not looked into: short texts only
};

// The same answers looked up in tables of them, taken once for a long
// text.
struct TabledRules {
    static constexpr bool kHashMatchesItself = false;
    unsigned char lowered[256];
    bool digits[256];
    bool follow;  // digits follow the lower case
    TabledRules() noexcept {
        for (int c = 0; c < 256; ++c) {
            lowered[c] = static_cast<unsigned char>(std::tolower(c));
            digits[c] = std::isdigit(c) != 0;
        }
        follow = true;
        for (int c = 0; c < 256; ++c)
            follow = follow && digits[c] == digits[lowered[c]];
    }
    unsigned char key(char c) const noexcept { return lowered[static_cast<unsigned char>(c)]; }
    bool digit(char c) const noexcept { return digits[static_cast<unsigned char>(c)]; }
    bool digitsFollowKeys() const noexcept { return follow; }
};

// Texts from this long on take the tables: 512 runtime calls, against two
// or so for each character the search reads.
constexpr ptrdiff_t kTabledLength = 256;

// The answer when the text ends with the pattern at p.
int32_t atTextEnd(const char* p) noexcept {
    while (*p == '*')
        ++p;
    if (*p == '.') {
        ++p;
        if (*p == '*' || *p == '?' || *p == '#')
            ++p;
        while (*p == '*' || *p == '?')
            ++p;
    }
    return *p == '\0' ? 0 : -lower(*p);
}

// The walk with no star pending, from text position i and pattern
// position j: true when it reaches a "*" (i and j there, the text not
// ended), false with the answer in *result when it ends first.
bool walkToStar(const char* t, const char* p, ptrdiff_t& i, ptrdiff_t& j, int32_t* result) noexcept {
    for (;; ++i, ++j) {
        if (t[i] == '\0') {
            *result = atTextEnd(p + j);
            return false;
        }
        const char pc = p[j];
        if (pc == '*')
            return true;
        const char tc = t[i];
        const bool digit = pc == '#' && std::isdigit(static_cast<unsigned char>(tc)) != 0;
        if (pc != '\0' && (pc == '?' || (pc == '#' ? digit : lower(pc) == lower(tc))))
            continue;
        // A literal '#' of the text against a digit place: equal
        // characters, but no match, so the answer must not be 0. The place
        // stands for '0'-'9'; the text's character is compared with the
        // lowest of them.
        const int32_t difference = lower(tc) - lower(pc);
        *result = difference != 0 ? difference : lower(tc) - '0';
        return false;
    }
}

// The walk from a "*" at pattern position j, text position i (the text's
// length n). Each part after a star is retried at one place after another
// until it matches whole, or the text ends under it with every character
// read matching, or the retry matches the part's first "." (which drops
// the star: the walk goes on from there without one); firstPlace finds
// that place at once, on the part up to and including its first ".".
template <typename Rules>
int32_t walkFromStar(const char* t, const char* p, ptrdiff_t i, ptrdiff_t j, ptrdiff_t n,
                     const Rules& rules) noexcept {
    int32_t result = 0;
    for (;;) {
        while (p[j] == '*')
            ++j;
        const char* part = p + j;
        ptrdiff_t m = 0;
        ptrdiff_t dot = -1;
        while (part[m] != '*' && part[m] != '\0') {
            if (part[m] == '.' && dot < 0)
                dot = m;
            ++m;
        }
        if (dot >= 0 || part[m] == '*') {
            const ptrdiff_t length = dot >= 0 ? dot + 1 : m;
            const ptrdiff_t at = wildcard_places::firstPlace(t, n, i, part, length, rules);
            if (at + length > n)
                return atTextEnd(part + (n - at));
            i = at + length;
            j += length;
            if (!walkToStar(t, p, i, j, &result))
                return result;
            continue;
        }
        // The last part must end with the text; a whole match anywhere
        // else meets the text's next character with the pattern's end.
        if (n - m >= i && wildcard_places::matchesAt(t + n - m, part, m, rules))
            return 0;
        const ptrdiff_t from = i > n - m + 1 ? i : n - m + 1;
        return atTextEnd(part + (n - wildcard_places::firstPlace(t, n, from, part, m, rules)));
    }
}

}  // namespace

// The answers are those of a walk that remembers the last star and, on a
// mismatch after it, gives the star one more text character and retries
// (walkFromStar), so it never goes back over text it has passed.
int32_t patternCompare(const char* text, const char* pattern) noexcept {
    const char* t = text != nullptr ? text : "";
    const char* p = pattern != nullptr ? pattern : "";
    ptrdiff_t i = 0;
    ptrdiff_t j = 0;
    int32_t result = 0;
    if (!walkToStar(t, p, i, j, &result))
        return result;
    const ptrdiff_t n = i + static_cast<ptrdiff_t>(std::strlen(t + i));
    if (n - i >= kTabledLength)
        return walkFromStar(t, p, i, j, n, TabledRules());
    return walkFromStar(t, p, i, j, n, RuntimeRules());
}

void removeCopyNumber(const char* name, char* output, int32_t size) noexcept {
    if (output == nullptr || size <= 0)
        return;
    const int32_t n = lengthOf(name);
    // The dot is looked for in the file name only, but stemEnd counts from the start of name, so
    // name may be a whole path.
    const char* dot = name != nullptr ? std::strrchr(fileNamePart(name), '.') : nullptr;
    const int32_t stemEnd = dot != nullptr ? static_cast<int32_t>(dot - name) : n;
    int32_t cut = stemEnd;
    // In "name{2}.txt" stemEnd is 7, open stops at the brace at 4, and "name" plus ".txt" remain.
    // Empty braces are kept, because open must lie before stemEnd - 2, which requires at least one
    // digit.
    if (stemEnd >= 3 && name[stemEnd - 1] == '}') {
        int32_t open = stemEnd - 2;
        while (open >= 0 && std::isdigit(static_cast<unsigned char>(name[open])))
            --open;
        if (open >= 0 && name[open] == '{' && open < stemEnd - 2)
            cut = open;
    }
    copyBounded(output, size, name, cut);
    const int32_t written = lengthOf(output);
    // The extension is added only when the whole stem fitted; otherwise it would follow a stem cut
    // short.
    if (written == cut && stemEnd < n)
        copyBounded(output + written, size - written, name + stemEnd, n - stemEnd);
}

// ---- tree operations -----------------------------------------------------------------------

ErrorCode createDirectoryTree(const char* path, bool finish) noexcept {
    if (isBlank(path))
        return answer(kErrorInvalidArgument);
    if (lengthOf(path) >= kPathBufferSize)
        return answer(kPathTooLong);
    char buffer[kPathBufferSize];
    std::strcpy(buffer, path);
    trimPathEnd(buffer);
    // A path of separators alone is trimmed to nothing and leaves no name to create.
    if (buffer[0] == '\0')
        return answer(kErrorInvalidArgument);

    auto succeed = [&] { return answer(finish ? finishDirectory(buffer) : kSuccess); };
    if (directoryExists(buffer) || ::CreateDirectoryA(buffer, nullptr))
        return succeed();
    // Only this error means that a parent is missing. Any other, such as a file already using the
    // name, would not be cured by creating parents.
    if (::GetLastError() != ERROR_PATH_NOT_FOUND)
        return answer(lastWin32Code());

    // Ends of the missing levels, the deepest first. Every level takes at
    // least two characters, so half the buffer bounds their number.
    int32_t missing[kPathBufferSize / 2];
    int32_t count = 0;
    int32_t end = lengthOf(buffer);
    missing[count++] = end;
    // Climbs until an existing ancestor is found and creates nothing yet. For "C:\a\b\c" with only
    // "C:\a" present, missing becomes 8, 6, and the loop below creates "C:\a\b" and then
    // "C:\a\b\c".
    for (;;) {
        const int32_t separator = lastSeparator(buffer, end);
        if (separator < 0) {
            if (startsRelative(buffer))
                break;  // the current directory is the existing ancestor
            // Reached for "Q:\a" when drive Q: does not exist: "Q:" has no separator left and is
            // not relative, so there is nothing to build on.
            return answer(kErrorNoParentDirectory);
        }
        int32_t parentEnd = separator;
        // A run of separators counts as one, so "a\\b" does not list the same level twice.
        while (parentEnd > 0 && isPathSeparator(buffer[parentEnd - 1]))
            --parentEnd;
        if (parentEnd == 0)
            break;  // the root of the drive
        const char saved = buffer[parentEnd];
        buffer[parentEnd] = '\0';
        const bool exists = directoryExists(buffer);
        buffer[parentEnd] = saved;
        if (exists)
            break;
        if (count == static_cast<int32_t>(sizeof missing / sizeof missing[0]))
            return answer(kPathTooLong);
        missing[count++] = parentEnd;
        end = parentEnd;
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        const char saved = buffer[missing[i]];
        buffer[missing[i]] = '\0';
        const bool made = makeLevel(buffer);
        // Read at once, while the last error is still makeLevel's; used only when the level was
        // not made.
        const ErrorCode failure = lastWin32Code();
        buffer[missing[i]] = saved;
        if (!made)
            return answer(failure);
    }
    return succeed();
}

ErrorCode deleteTree(const char* path, bool force) noexcept {
    if (isBlank(path))
        return answer(kErrorInvalidArgument);
    PathText walk;
    if (!walk.set(path))
        return answer(kPathTooLong);
    // Supplies the root's attributes, which entries further down get from their listing. A missing
    // path fails here.
    const DWORD attributes = ::GetFileAttributesA(walk.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return answer(lastWin32Code());
    ErrorCode result = kSuccess;
    deleteEntry(walk, attributes, force, result);
    return answer(result);
}

ErrorCode copyTree(const char* source, const char* destination) noexcept {
    // A blank path on either side means nothing to copy and counts as success, unlike in
    // deleteTree and createDirectoryTree.
    if (isBlank(source) || isBlank(destination))
        return answer(kSuccess);
    PathText from;
    PathText to;
    if (!from.set(source) || !to.set(destination))
        return answer(kPathTooLong);
    const DWORD attributes = ::GetFileAttributesA(from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return answer(lastWin32Code());
    // Checked before anything is created: a copy placed inside its own source would turn up in the
    // listing and be copied into itself again.
    if (isSameOrInside(to.c_str(), from.c_str()))
        return answer(kErrorInvalidArgument);
    return answer(copyEntry(from, to, attributes));
}

bool findFiles(const char* root, const char* name, FoundFileCallback callback, void* userValue,
               bool ignoreCopyNumber) {
    // True means that the callback did not stop the search, so a missing argument or a root that
    // is too long looks the same as finding nothing.
    if (root == nullptr || name == nullptr || callback == nullptr)
        return true;
    PathText walk;
    if (!walk.set(root))
        return true;
    // name and userValue are held as pointers, which is enough because the search ends before this
    // call returns.
    FindRequest request{name, {}, callback, userValue, ignoreCopyNumber};
    removeCopyNumber(name, request.strippedName, sizeof request.strippedName);
    return searchDirectory(walk, request);
}

// Replaces the looked-up function for later finishing checks. A null check counts as known too and
// makes them answer kErrorNotAvailable.
void setDirectoryFinisherForTesting(DirectoryFinisher check) noexcept {
    g_finisher.store(check, std::memory_order_relaxed);
    g_finisherKnown.store(true, std::memory_order_release);
}

void resetDirectoryFinisherForTesting() noexcept {
    // Clearing the flag is enough: the next finisher call looks the function up again and
    // overwrites the old pointer.
    g_finisherKnown.store(false, std::memory_order_release);
}

}  // namespace sk
