#include "fs/file_system.h"

#include "fs/file_errors.h"
#include "fs/paths.h"
#include "fs/reparse_point.h"

namespace sk {

namespace {

// The system's error does not say which of the two paths caused it, so the message names both.
RefString twoPaths(const RefString& source, const RefString& destination) {
    return fileMessage(FileMessage::kTwoPaths, source.span(), destination.span());
}

[[noreturn]] void throwTwoPathError(int32_t error, const RefString& source, const RefString& destination) {
    throwWin32Error(error, twoPaths(source, destination));
}

// A path about to be handed to the system: not blank, not too long.
void validateSystemPath(const RefString& path) {
    validatePath(path);
    checkPathLength(path);
}

// Both paths of a copy or move present and not too long.
void checkPathPair(const RefString& source, const RefString& destination) {
    // Blank paths are tested before lengths, and each has its own message, so the caller learns
    // which argument was empty.
    if (isBlank(source))
        throw InvalidArgumentError(fileMessage(FileMessage::kBlankSource));
    if (isBlank(destination))
        throw InvalidArgumentError(fileMessage(FileMessage::kBlankDestination));
    checkPathLength(source);
    checkPathLength(destination);
}

// The checks copyFile and moveFile share: checkPathPair, the source not a
// directory.
void checkFilePair(const RefString& source, const RefString& destination) {
    checkPathPair(source, destination);
    if (directoryExists(source))
        throw InvalidArgumentError(fileMessage(FileMessage::kIsDirectory, source.span()));
}

// Throws DirectoryNotFoundError with `message` when path's directory is
// named and missing.
void requireParentDirectory(const RefString& path, FileMessage message) {
    // An empty parent passes, leaving a path that names no directory to the system call that
    // follows.
    const RefString parent = getDirectoryName(path);
    if (!parent.isEmpty() && !directoryExists(parent))
        throw DirectoryNotFoundError(fileMessage(message, parent.span()), parent);
}

// A lone separator names the root of the current drive: never created or
// removed by these functions.
bool isReservedPath(const RefString& path) noexcept { return path.length() == 1 && isPathSeparator(path[0]); }

void validateDirectoryPath(const RefString& path) {
    validateSystemPath(path);
    // Runs after the blank check. A path that is just a separator is refused with the same
    // blank-path message, for both createDirectory and deleteDirectory.
    if (isReservedPath(path))
        throw InvalidArgumentError(fileMessage(FileMessage::kBlankPath));
}

// A time before 1601 has no file time: the system would store whatever its
// bits read as.
FILETIME toSystemTime(DateTime time, const char* argumentName) {
    if (time.toFileTime() < 0) {
        const RefString name(argumentName);
        throw ArgumentRangeError(name, fileMessage(FileMessage::kArgumentOutOfRange, name.span()));
    }
    // The time is a 64-bit count split into two 32-bit halves: 0x100000005 gives a high word of 1
    // and a low word of 5.
    const auto value = static_cast<uint64_t>(time.toFileTime());
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(value);
    result.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return result;
}

// Opens a file or directory (backup semantics) for its times. Only the
// attribute rights are asked for, with full sharing: reading or setting a
// time must not fail because another handle has the file open for
// writing, nor because the file is read-only.
ScopedHandle openForTimes(const RefString& path, DWORD access) {
    validateSystemPath(path);
    ScopedHandle handle(::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid())
        throwWin32Error(lastWin32Error(), path);
    return handle;
}

// Whether path is a directory link that a recursive delete must remove as
// itself, without walking into it. Throws for a reparse point whose data
// cannot be read: it may be a link, and walking into it could delete what
// it points at.
bool isDirectoryLink(const RefString& path) {
    // For a link this call returns the attributes of the link, not of its target, which is what
    // the classification needs.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;  // the listing reports the missing directory
    DWORD error = 0;
    switch (classifyEntry(path.c_str(), attributes, &error)) {
    case EntryKind::kLink:
        return true;
    case EntryKind::kUnreadableLink:
        throwWin32Error(static_cast<int32_t>(error), path);
    case EntryKind::kFile:
    case EntryKind::kDirectory:
        break;
    }
    return false;
}

// What stays the same through one listing, while the prefix changes from level to level. The
// members are references to the arguments of listEntries, so a request must not outlive that call.
struct ListRequest {
    RefStringList& list;
    const RefString& root;
    const RefString& pattern;
    bool includeDirectories;
    bool includeFiles;
    bool fullPaths;
};

// Adds the matches of one directory. The prefix is that directory relative to the root: with root
// C:\data, prefix a and entry b.txt, the result is a\b.txt, or C:\data\a\b.txt when full paths are
// wanted.
void listLevel(const ListRequest& request, const RefString& prefix) {
    DirectoryIterator walk(combinePath(request.root, prefix), request.pattern);
    // The iterator's constructor has already loaded the first entry, so the body runs before
    // moveNext. When nothing matched, the iterator is not open and the loop is skipped.
    for (bool more = walk.isOpen(); more; more = walk.moveNext()) {
        if (!(walk.isDirectory() ? request.includeDirectories : request.includeFiles))
            continue;
        const RefString relative = combinePath(prefix, walk.entryName());
        request.list.push_back(request.fullPaths ? combinePath(request.root, relative) : relative);
    }
}

// Lists a directory's own matches first, then those of its subdirectories, depth first. Two walks
// are needed because the pattern filters directory names too: *.txt would not find a subdirectory
// src whose files match.
void listTree(const ListRequest& request, const RefString& prefix) {
    listLevel(request, prefix);
    RefStringList subdirectories;
    {
        DirectoryIterator walk(combinePath(request.root, prefix), RefString(kMatchAll));
        for (bool more = walk.isOpen(); more; more = walk.moveNext()) {
            if (!walk.isDirectory())
                continue;
            // Not following links keeps a link that points to one of its own parents from making
            // the recursion endless. A reparse point that cannot be read is skipped here as well,
            // whereas isDirectoryLink throws for it, since a deletion must not guess.
            if (walk.isReparsePoint()) {
                DWORD error = 0;
                if (classifyEntry(walk.fullName().c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT,
                                  &error) != EntryKind::kDirectory)
                    continue;  // a link: listed above, not descended into
            }
            subdirectories.push_back(combinePath(prefix, walk.entryName()));
        }
    }
    // The walk is closed before descending, so open listings stay few.
    for (const RefString& subdirectory : subdirectories)
        listTree(request, subdirectory);
}

}  // namespace

// ---- checks ---------------------------------------------------------------------------

void validatePath(const RefString& path) {
    if (isBlank(path))
        throw InvalidArgumentError(fileMessage(FileMessage::kBlankPath));
}

void checkPathLength(const RefString& path) {
    // A path of exactly kMaxPath characters is still accepted.
    if (path.length() > kMaxPath)
        throw PathTooLongError(fileMessage(FileMessage::kNameTooLong, path.span()), path);
}

uint32_t getAttributes(const RefString& path) {
    validateSystemPath(path);
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throwWin32Error(lastWin32Error(), path);
    return attributes;
}

bool fileExists(const char* path) noexcept {
    if (path == nullptr)
        return false;
    // A failed query counts as no file, whatever the cause, so false does not prove that the name
    // is free. A directory gives false too.
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool directoryExists(const char* path) noexcept {
    if (path == nullptr)
        return false;
    // The counterpart of fileExists. Both return false for a path whose attributes cannot be read,
    // so one is not the negation of the other.
    const DWORD attributes = ::GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// ---- files -------------------------------------------------------------------------------

void copyFile(const RefString& source, const RefString& destination, bool overwrite) {
    checkFilePair(source, destination);
    if (!fileExists(source))
        throw FileNotFoundError(fileMessage(FileMessage::kCopySourceMissing, source.span()), source);
    if (directoryExists(destination))
        throw InvalidArgumentError(fileMessage(FileMessage::kIsDirectory, destination.span()));
    if (!overwrite && fileExists(destination))
        throw IoError(fileMessage(FileMessage::kAlreadyExists, destination.span()), destination);
    requireParentDirectory(destination, FileMessage::kParentDirectoryMissing);
    if (!::CopyFileA(source.c_str(), destination.c_str(), /*failIfExists=*/overwrite ? FALSE : TRUE))
        throwTwoPathError(lastWin32Error(), source, destination);
}

void moveFile(const RefString& source, const RefString& destination, bool overwrite) {
    checkFilePair(source, destination);
    if (!fileExists(source))
        throw FileNotFoundError(fileMessage(FileMessage::kFileNotFound, source.span()), source);
    requireParentDirectory(source, FileMessage::kMoveSourceDirectoryMissing);
    requireParentDirectory(destination, FileMessage::kParentDirectoryMissing);
    const DWORD flags = MOVEFILE_COPY_ALLOWED | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExA(source.c_str(), destination.c_str(), flags))
        throwTwoPathError(lastWin32Error(), source, destination);
}

void deleteFile(const RefString& path) {
    validateSystemPath(path);
    if (directoryExists(path))
        throw AccessDeniedError(fileMessage(FileMessage::kIsDirectory, path.span()));
    requireParentDirectory(path, FileMessage::kParentDirectoryMissing);
    if (!::DeleteFileA(path.c_str()))
        throwWin32Error(lastWin32Error(), path);
}

void getFileTimes(const RefString& path, DateTime* creation, DateTime* lastAccess, DateTime* lastWrite) {
    const ScopedHandle handle = openForTimes(path, FILE_READ_ATTRIBUTES);
    FILETIME times[3] = {};
    if (!::GetFileTime(handle.get(), creation != nullptr ? &times[0] : nullptr,
                       lastAccess != nullptr ? &times[1] : nullptr, lastWrite != nullptr ? &times[2] : nullptr))
        throwWin32Error(lastWin32Error(), path);
    if (creation != nullptr)
        *creation = DateTime::fromFileTime(fileTimeValue(times[0]));
    if (lastAccess != nullptr)
        *lastAccess = DateTime::fromFileTime(fileTimeValue(times[1]));
    if (lastWrite != nullptr)
        *lastWrite = DateTime::fromFileTime(fileTimeValue(times[2]));
}

void setFileTimes(const RefString& path, const DateTime* creation, const DateTime* lastAccess,
                  const DateTime* lastWrite) {
    FILETIME times[3] = {};
    if (creation != nullptr)
        times[0] = toSystemTime(*creation, "creationTime");
    if (lastAccess != nullptr)
        times[1] = toSystemTime(*lastAccess, "lastAccessTime");
    if (lastWrite != nullptr)
        times[2] = toSystemTime(*lastWrite, "lastWriteTime");
    ScopedHandle handle = openForTimes(path, FILE_WRITE_ATTRIBUTES);
    const BOOL set =
        ::SetFileTime(handle.get(), creation != nullptr ? &times[0] : nullptr,
                      lastAccess != nullptr ? &times[1] : nullptr, lastWrite != nullptr ? &times[2] : nullptr);
    const int32_t error = lastWin32Error();
    // The times are stored by the close; a failing close is a failed set.
    const bool closed = handle.close();
    if (!set)
        throwWin32Error(error, path);
    if (!closed)
        throwWin32Error(lastWin32Error(), path);
}

DateTime getCreationTime(const RefString& path) {
    DateTime time;
    getFileTimes(path, &time, nullptr, nullptr);
    return time;
}

DateTime getLastAccessTime(const RefString& path) {
    DateTime time;
    getFileTimes(path, nullptr, &time, nullptr);
    return time;
}

DateTime getLastWriteTime(const RefString& path) {
    DateTime time;
    getFileTimes(path, nullptr, nullptr, &time);
    return time;
}

// The setters pass null for the two times they do not change, so those keep their stored values.
void setCreationTime(const RefString& path, DateTime time) { setFileTimes(path, &time, nullptr, nullptr); }
void setLastAccessTime(const RefString& path, DateTime time) { setFileTimes(path, nullptr, &time, nullptr); }
void setLastWriteTime(const RefString& path, DateTime time) { setFileTimes(path, nullptr, nullptr, &time); }

// The directory versions can forward to the file versions because openForTimes opens both kinds.
// They do not check that the path names a directory.
DateTime getDirectoryCreationTime(const RefString& path) { return getCreationTime(path); }
DateTime getDirectoryLastAccessTime(const RefString& path) { return getLastAccessTime(path); }
DateTime getDirectoryLastWriteTime(const RefString& path) { return getLastWriteTime(path); }
void setDirectoryCreationTime(const RefString& path, DateTime time) { setCreationTime(path, time); }
void setDirectoryLastAccessTime(const RefString& path, DateTime time) { setLastAccessTime(path, time); }
void setDirectoryLastWriteTime(const RefString& path, DateTime time) { setLastWriteTime(path, time); }

// ---- directories -------------------------------------------------------------------------

void createDirectory(const RefString& path) {
    validateDirectoryPath(path);
    if (!::CreateDirectoryA(path.c_str(), nullptr))
        throwWin32Error(lastWin32Error(), path);
}

void deleteDirectory(const RefString& path, bool recursive) {
    validateDirectoryPath(path);
    if (recursive && !isDirectoryLink(path)) {
        RefStringList subdirectories;
        listDirectories(subdirectories, path, RefString(kMatchAll), false, true);
        for (const RefString& subdirectory : subdirectories)
            deleteDirectory(subdirectory, true);
        RefStringList files;
        listFiles(files, path, RefString(kMatchAll), false, true);
        for (const RefString& file : files)
            deleteFile(file);
    }
    if (::RemoveDirectoryA(path.c_str()))
        return;
    const int32_t error = lastWin32Error();
    if (error == ERROR_FILE_NOT_FOUND)
        throw DirectoryNotFoundError(fileMessage(FileMessage::kDirectoryMissing, path.span()), path);
    throwWin32Error(error, path);
}

void moveDirectory(const RefString& source, const RefString& destination) {
    checkPathPair(source, destination);
    RefString fullSource = getFullPath(source);
    addTrailingSeparator(fullSource);
    RefString fullDestination = getFullPath(destination);
    addTrailingSeparator(fullDestination);
    if (pathsEqual(fullSource, fullDestination))
        throw IoError(fileMessage(FileMessage::kSameDirectory), source);
    if (directoryExists(destination))
        throw IoError(fileMessage(FileMessage::kAlreadyExists, destination.span()), destination);
    if (!directoryExists(source))
        throw DirectoryNotFoundError(fileMessage(FileMessage::kDirectoryMissing, source.span()), source);
    if (!::MoveFileA(source.c_str(), destination.c_str()))
        throwTwoPathError(lastWin32Error(), source, destination);
}

void listEntries(RefStringList& list, const RefString& root, const RefString& pattern, bool recursive,
                 bool includeDirectories, bool includeFiles, bool fullPaths) {
    validateSystemPath(root);
    // Results are appended, so entries already in the list stay, and an exception midway leaves
    // those added so far. The empty prefix starts the listing at the root itself.
    const ListRequest request{list, root, pattern, includeDirectories, includeFiles, fullPaths};
    if (recursive)
        listTree(request, RefString());
    else
        listLevel(request, RefString());
}

void listFiles(RefStringList& list, const RefString& root, const RefString& pattern, bool recursive, bool fullPaths) {
    // A recursive listing still descends through subdirectories although they are not reported,
    // because listTree finds them in a walk of its own.
    listEntries(list, root, pattern, recursive, /*includeDirectories=*/false, /*includeFiles=*/true, fullPaths);
}

void listDirectories(RefStringList& list, const RefString& root, const RefString& pattern, bool recursive,
                     bool fullPaths) {
    listEntries(list, root, pattern, recursive, /*includeDirectories=*/true, /*includeFiles=*/false, fullPaths);
}

RefString getCurrentDirectory() {
    char buffer[kPathCallBufferSize];
    const DWORD n = pathBufferCalls().getCurrentDirectory(kPathCallBufferSize, buffer);
    if (n == 0)
        throwWin32Error(lastWin32Error(), RefString());
    // A result that does not fit is the size the system needs.
    if (n >= static_cast<DWORD>(kPathCallBufferSize))
        throw PathTooLongError(fileMessage(FileMessage::kCurrentDirectoryTooLong));
    return RefString(buffer, static_cast<int32_t>(n));
}

void setCurrentDirectory(const RefString& path) {
    validateSystemPath(path);
    if (!directoryExists(path))
        throw DirectoryNotFoundError(fileMessage(FileMessage::kDirectoryMissing, path.span()), path);
    if (!::SetCurrentDirectoryA(path.c_str()))
        throwWin32Error(lastWin32Error(), path);
}

RefString getTempPath() {
    char buffer[kPathCallBufferSize];
    const DWORD n = pathBufferCalls().getTempPath(kPathCallBufferSize, buffer);
    if (n == 0)
        throwWin32Error(lastWin32Error(), RefString());
    // A bare drive root is refused: temporary files do not belong there.
    if (n == 3)
        throwWin32Error(lastWin32Error(), RefString(buffer, 3));
    if (n >= static_cast<DWORD>(kPathCallBufferSize))
        throw PathTooLongError(fileMessage(FileMessage::kTempPathTooLong));
    return RefString(buffer, static_cast<int32_t>(n));
}

RefString getTempFileName() {
    const RefString directory = getTempPath();
    char buffer[MAX_PATH + 1] = {};
    if (::GetTempFileNameA(directory.c_str(), kTempFilePrefix, /*unique=*/0, buffer) == 0)
        throwWin32Error(lastWin32Error(), directory);
    return RefString(buffer);
}

// ---- one directory walk -------------------------------------------------------------------

DirectoryIterator::DirectoryIterator(const RefString& directory, const RefString& pattern)
    : directory_(directory), pattern_(pattern) {
    addTrailingSeparator(directory_);
    WIN32_FIND_DATAA data = {};
    const RefString search = combinePath(directory_, pattern_);
    checkPathLength(search);
    find_ = FindHandle(search.c_str(), data);
    if (!find_.valid()) {
        const int32_t error = lastWin32Error();
        if (error == ERROR_FILE_NOT_FOUND)
            return;  // nothing matches
        throwWin32Error(error, directory_);
    }
    if (isDotEntry(data.cFileName))
        moveNext();
    else
        load(data);
}

RefString DirectoryIterator::fullName() const {
    RefString name(directory_);
    name.append(entryName_);
    return name;
}

bool DirectoryIterator::moveNext() {
    if (!isOpen())
        return false;
    WIN32_FIND_DATAA data;
    do {
        data = {};
        if (!find_.next(data)) {
            const int32_t error = lastWin32Error();
            if (error == ERROR_NO_MORE_FILES) {
                close();
                return false;
            }
            throwWin32Error(error, fullName());
        }
    } while (isDotEntry(data.cFileName));
    load(data);
    return true;
}

void DirectoryIterator::load(const WIN32_FIND_DATAA& data) {
    // The length is bounded by MAX_PATH, the size of the name array, so the scan stays inside it
    // even with no terminator.
    entryName_ = RefString(data.cFileName, static_cast<int32_t>(::strnlen(data.cFileName, MAX_PATH)));
    creationTime_ = DateTime::fromFileTime(fileTimeValue(data.ftCreationTime));
    lastAccessTime_ = DateTime::fromFileTime(fileTimeValue(data.ftLastAccessTime));
    lastWriteTime_ = DateTime::fromFileTime(fileTimeValue(data.ftLastWriteTime));
    // The unmasked attributes are kept beside the filtered ones, so bits outside kListedAttributes
    // are not lost.
    systemAttributes_ = data.dwFileAttributes;
    attributes_ = data.dwFileAttributes & kListedAttributes;
    // Joins the two halves of the size: high 2 and low 10 give 8589934602 bytes.
    size_ = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace sk
