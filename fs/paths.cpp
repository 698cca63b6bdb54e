/*
 * Takes path texts apart, joins, compares and hashes them, has the system expand them to full
 * paths, and creates missing directories. The main family cuts at lastSeparatorIndex, which also
 * stops at a drive colon, while the compact family cuts at lastSlashIndex, which does not, so
 * "C:b.txt" splits differently in the two. Apart from ensureDirectories and getFullPath, the path
 * functions work on the text alone. The shared state is three atomic function pointers, which
 * getFullPath reaches through pathBufferCalls.
 */
#include "fs/paths.h"

#include "fs/file_errors.h"
#include "fs/file_system.h"

#include <direct.h>

#include <atomic>

namespace sk {

namespace {

constexpr char kBackslash = '\\';

// Folds ASCII letters only, whatever the locale; other bytes compare exactly. pathHash must treat
// the same characters as equal.
char foldForComparison(char c) noexcept {
    if (c == '/')
        return '\\';
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// A drive colon counts as a terminator here, so joinPath("C:", "b.txt") gives "C:b.txt" and stays
// drive-relative.
bool endsWithDirectoryTerminator(const RefString& path) noexcept {
    return !path.isEmpty() && isDirectoryTerminator(path[path.length() - 1]);
}

// Position of the last "\" or "/" (no colon), or -1.
int32_t lastSlashIndex(const RefString& path) noexcept {
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        if (isPathSeparator(path[i]))
            return i;
    }
    return -1;
}

// The characters from "from" up to but not including "to".
RefString part(const RefString& path, int32_t from, int32_t to) { return RefString(path.span().subSpan(from, to)); }

// Null stands for the system function; pathBufferCalls puts it in when the pointers are read.
std::atomic<decltype(PathBufferCalls::getCurrentDirectory)> g_getCurrentDirectory{nullptr};
std::atomic<decltype(PathBufferCalls::getTempPath)> g_getTempPath{nullptr};
std::atomic<decltype(PathBufferCalls::getFullPathName)> g_getFullPathName{nullptr};

}  // namespace

// ---- main family --------------------------------------------------------------------

int32_t lastSeparatorIndex(const RefString& path) noexcept {
    for (int32_t i = path.length() - 1; i >= 0; --i) {
        if (isDirectoryTerminator(path[i]))
            return i;
    }
    return -1;
}

bool isPathRooted(const RefString& path) noexcept {
    // A drive-relative path such as "C:b" counts as rooted too, so combinePath answers it alone.
    if (path.isEmpty())
        return false;
    return isPathSeparator(path[0]) || (path.length() > 1 && path[1] == ':');
}

int32_t extensionIndex(const RefString& path) noexcept {
    // The dot must come after the last separator: in "a.b\c" the dot is at 1 and the separator at
    // 3, so the answer is -1. With neither present, -1 > -1 fails and the answer is -1 as well.
    const int32_t dot = path.span().findLastChar('.');
    return dot > lastSeparatorIndex(path) ? dot : -1;
}

bool hasExtension(const RefString& path) noexcept {
    if (isBlank(path))
        return false;
    const int32_t dot = extensionIndex(path);
    // A dot at the very end, as in "a.", is no extension.
    return dot >= 0 && dot < path.length() - 1;
}

RefString getExtension(const RefString& path) {
    return hasExtension(path) ? part(path, extensionIndex(path), path.length()) : RefString();
}

RefString getFileName(const RefString& path) {
    const int32_t k = lastSeparatorIndex(path);
    return k < 0 ? path : part(path, k + 1, path.length());
}

RefString getFileNameWithoutExtension(const RefString& path) { return changeExtension(getFileName(path), nullptr); }

RefString changeExtension(const RefString& path, const char* extension) {
    if (path.isEmpty())
        return RefString();
    const int32_t dot = extensionIndex(path);
    if (extension == nullptr)
        return dot < 0 ? path : part(path, 0, dot);
    // An empty extension keeps a bare dot, where null removes the dot as well: "a.txt" becomes
    // "a." here and "a" above.
    if (extension[0] == '\0') {
        if (dot < 0) {
            RefString result(path);
            result.append(StringSpan(".", 1));
            return result;
        }
        return part(path, 0, dot + 1);
    }
    RefString result = dot < 0 ? path : part(path, 0, dot);
    if (extension[0] != '.')
        result.append(StringSpan(".", 1));
    result.append(StringSpan::of(extension));
    return result;
}

RefString combinePath(const RefString& a, const RefString& b) {
    if (!b.isEmpty() && isPathRooted(b))
        return b;
    return joinPath(a, b);
}

RefString joinPath(const RefString& a, const RefString& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    RefString result(a);
    if (!endsWithDirectoryTerminator(a))
        result.append(&kBackslash, 1);
    result.append(b);
    return result;
}

void addTrailingSeparator(RefString& path) {
    // An empty path becomes "\", and "C:" becomes "C:\" because the colon is not a separator in
    // this test.
    if (path.isEmpty() || !isPathSeparator(path[path.length() - 1]))
        path.append(&kBackslash, 1);
}

void removeTrailingSeparator(RefString& path) {
    // Takes off one separator at most, so "a\\" keeps its first one.
    if (!path.isEmpty() && isPathSeparator(path[path.length() - 1]))
        path.erase(path.length() - 1, path.length());
}

RefString getPathRoot(const RefString& path) {
    if (path.isEmpty())
        throw InvalidArgumentError(fileMessage(FileMessage::kBlankPath));
    if (!isPathRooted(path))
        return RefString();
    const int32_t n = path.length();
    const bool network = n > 1 && isPathSeparator(path[0]) && isPathSeparator(path[1]);
    if (network) {
        // Server name, then share name, each with the separator after it.
        int32_t pos = 2;
        // For "\\srv\share\dir", pos stops at 5 and steps to 6, then stops at 11 and steps to 12,
        // giving the root "\\srv\share\". For "\\srv", pos runs past the end to 7, which is why it
        // is limited to n below.
        for (int32_t level = 0; level < 2; ++level) {
            while (pos < n && !isPathSeparator(path[pos]))
                ++pos;
            ++pos;
        }
        RefString root("\\\\");
        root.append(path.span().subSpan(2, pos < n ? pos : n));
        root.replaceChar('/', '\\');
        return root;
    }
    if (isPathSeparator(path[0]))
        return RefString(&kBackslash, 1);
    // "C:\x" gives "C:\", while the drive-relative "C:x" gives "C:".
    return part(path, 0, n >= 3 && isPathSeparator(path[2]) ? 3 : 2);
}

RefString getDirectoryName(const RefString& path) {
    validatePath(path);
    if (path == getPathRoot(path))
        return RefString();
    int32_t k = lastSeparatorIndex(path);
    if (k < 0)
        return RefString();
    // A drive-relative path ("C:b.txt") lies in the current directory of
    // its drive, which "C:" names; cutting before the colon would name a
    // relative folder "C" instead.
    if (path[k] == ':')
        return part(path, 0, k + 1);
    // Keeps the leading separator as the directory: "\b.txt" gives "\" rather than an empty text.
    if (k == 0)
        k = 1;
    RefString directory = part(path, 0, k);
    // "C:\b.txt" was cut to "C:", which names the drive's current directory; the separator makes
    // it the root "C:\" again.
    if (directory.length() > 1 && directory[directory.length() - 1] == ':')
        directory.append(&kBackslash, 1);
    return directory;
}

RefString getFullPath(const RefString& path) {
    validatePath(path);
    char buffer[kPathCallBufferSize];
    char* filePart = nullptr;
    const DWORD n = pathBufferCalls().getFullPathName(path.c_str(), kPathCallBufferSize, buffer, &filePart);
    if (n == 0)
        throwWin32Error(static_cast<int32_t>(::GetLastError()), path);
    // A result that does not fit is the size the system needs.
    if (n >= static_cast<DWORD>(kPathCallBufferSize))
        throw PathTooLongError(fileMessage(FileMessage::kFullPathTooLong, path.span()), path);
    return RefString(buffer, static_cast<int32_t>(n));
}

bool pathsEqual(const RefString& a, const RefString& b) noexcept {
    // No normalizing takes place, so "a\b" and "a\b\" differ, while "C:/A" equals "c:\a".
    if (a.length() != b.length())
        return false;
    for (int32_t i = 0; i < a.length(); ++i) {
        if (foldForComparison(a[i]) != foldForComparison(b[i]))
            return false;
    }
    return true;
}

int32_t pathHash(const RefString& path) noexcept {
    // Paths that pathsEqual finds equal must hash alike, so case and separators are folded here
    // too; folding to "/" instead of "\" is harmless because it is consistent. Unsigned arithmetic
    // lets long paths wrap, and the signed char cast gives the same hash whatever the signedness
    // of char. "A\" hashes as 97 * 5 + 47 = 532.
    uint32_t h = 0;
    for (int32_t i = 0; i < path.length(); ++i) {
        char c = path[i];
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
        h = h * 5u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return static_cast<int32_t>(h);
}

// ---- compact family --------------------------------------------------------------------

RefString splitDirectory(const RefString& path) { return part(path, 0, lastSlashIndex(path) + 1); }

RefString splitFileName(const RefString& path) {
    const int32_t k = lastSlashIndex(path);
    // Without a slash the answer is empty, where getFileName answers the whole text.
    return k < 0 ? RefString() : part(path, k + 1, path.length());
}

RefString splitExtension(const RefString& path) {
    const int32_t dot = path.span().findLastChar('.');
    return dot < 0 ? RefString() : part(path, dot, path.length());
}

RefString stripExtension(const RefString& path) {
    const int32_t dot = path.span().findLastChar('.');
    // A dot in a directory name does not count: "a.b\c" comes back unchanged.
    return dot > lastSlashIndex(path) ? part(path, 0, dot) : path;
}

void ensureDirectories(const RefString& path) noexcept {
    // Only the text before the last slash is created; what follows it is taken as a file name.
    // Zero means just a leading separator, which leaves nothing to create.
    const int32_t end = lastSlashIndex(path);
    if (end <= 0)
        return;
    // A copy of any length: a fixed working buffer would cut a long path and
    // create directories of some other name.
    const RefString directory = part(path, 0, end);
    if (directoryExists(directory.c_str()))
        return;
    // Parents come first, since _mkdir makes one level: "a\b\c.txt" has end 3 and tries "a", then
    // "a\b". Results are ignored, so levels that already exist do not stop the walk. Testing i ==
    // end first avoids reading past the last character.
    for (int32_t i = 1; i <= end; ++i) {
        if (i == end || isPathSeparator(directory[i]))
            ::_mkdir(part(directory, 0, i).c_str());
    }
}

// ---- testing ----------------------------------------------------------------------------

PathBufferCalls setPathBufferCallsForTesting(const PathBufferCalls& calls) noexcept {
    // Nulls are returned as stored, so passing the result back restores the system functions. Each
    // pointer is swapped atomically, but the three together are not.
    PathBufferCalls previous;
    previous.getCurrentDirectory = g_getCurrentDirectory.exchange(calls.getCurrentDirectory);
    previous.getTempPath = g_getTempPath.exchange(calls.getTempPath);
    previous.getFullPathName = g_getFullPathName.exchange(calls.getFullPathName);
    return previous;
}

PathBufferCalls pathBufferCalls() noexcept {
    PathBufferCalls calls;
    calls.getCurrentDirectory = g_getCurrentDirectory.load();
    calls.getTempPath = g_getTempPath.load();
    calls.getFullPathName = g_getFullPathName.load();
    // Defaults are filled into the local copy only, so the stored pointers stay null and callers
    // never get a null one.
    if (calls.getCurrentDirectory == nullptr)
        calls.getCurrentDirectory = &::GetCurrentDirectoryA;
    if (calls.getTempPath == nullptr)
        calls.getTempPath = &::GetTempPathA;
    if (calls.getFullPathName == nullptr)
        calls.getFullPathName = &::GetFullPathNameA;
    return calls;
}

}  // namespace sk
