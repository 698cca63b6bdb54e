#include "fs/file_errors.h"

#include "base/error_text.h"

#include <windows.h>

namespace sk {

namespace {

// One row of the message table. The row does not store its FileMessage: its position is the link,
// so a row out of place would give another message's text.
struct MessageText {
    const char* key;
    const char* defaultText;
};

// In the order of FileMessage.
constexpr MessageText kMessages[] = {
    {"FileSystem.FileNotFound", "The file {0} was not found."},
    {"FileSystem.PathNotFound", "A directory of the path {0} was not found."},
    {"FileSystem.TooManyOpenFiles", "The process has too many files open."},
    {"FileSystem.AccessDenied", "Access to {0} was denied."},
    {"FileSystem.InvalidHandle", "The handle of {0} is not valid."},
    {"FileSystem.DriveNotFound", "The drive of {0} was not found."},
    {"FileSystem.WriteFault", "The device failed to write while working on {0}."},
    {"FileSystem.SharingViolation", "{0} is in use by another process."},
    {"FileSystem.LockViolation", "A region of {0} is locked by another process."},
    {"FileSystem.AlreadyExists", "{0} already exists."},
    {"FileSystem.InvalidParameter", "The system refused a parameter while working on {0}."},
    {"FileSystem.InvalidName", "{0} is not a valid file or directory name."},
    {"FileSystem.DirectoryNotEmpty", "The directory {0} is not empty."},
    {"FileSystem.NameTooLong", "The path {0} is too long."},
    {"FileSystem.SystemError", "System error {0} while working on {1}."},
    {"FileSystem.BlankPath", "The path is empty or blank."},
    {"FileSystem.BlankSource", "The source path is empty or blank."},
    {"FileSystem.BlankDestination", "The destination path is empty or blank."},
    {"FileSystem.IsDirectory", "{0} is a directory, not a file."},
    {"FileSystem.ParentDirectoryMissing", "The directory {0} that should hold the file does not exist."},
    {"FileSystem.DirectoryMissing", "The directory {0} does not exist."},
    {"FileSystem.CopySourceMissing", "The file to copy, {0}, does not exist."},
    {"FileSystem.MoveSourceDirectoryMissing", "The directory of the file to move, {0}, does not exist."},
    {"FileSystem.TwoPaths", "{0} (to {1})"},
    {"FileSystem.SameDirectory", "The source and the destination are the same directory."},
    {"FileSystem.CurrentDirectoryTooLong", "The path of the current directory is longer than 260 characters."},
    {"FileSystem.TempPathTooLong", "The path of the temporary directory is longer than 260 characters."},
    {"FileSystem.FullPathTooLong", "The full path of {0} is longer than 260 characters."},
    {"FileSystem.EndOfStream", "The stream ended before all the bytes required were read."},
    {"FileSystem.StreamClosed", "The stream of {0} is closed."},
    {"FileSystem.ReadNotSupported", "The stream cannot be read."},
    {"FileSystem.WriteNotSupported", "The stream cannot be written."},
    {"FileSystem.SeekNotSupported", "The stream cannot seek."},
    {"FileSystem.AppendWithRead", "A file opened to append to cannot be opened for reading too."},
    {"FileSystem.ModeNeedsWrite", "The file mode creates or empties the file, which needs write access."},
    {"FileSystem.ArgumentOutOfRange", "The argument {0} is out of range."},
    {"FileSystem.ArgumentNull", "The argument {0} must not be null."},
};
// This proves the number of rows, not their order: two swapped rows would still compile. A new
// enumerator needs its row at the same position.
static_assert(sizeof kMessages / sizeof kMessages[0] == static_cast<size_t>(FileMessage::kCount),
              "every message has a key and a default text");

const MessageText& entry(FileMessage message) noexcept {
    // A negative value becomes a very large size_t here, so the single upper-bound test below
    // rejects it as well.
    const auto index = static_cast<size_t>(message);
    // An out-of-range value, kCount included, falls back to row 0, the file-not-found message, so
    // callers always get a valid row.
    return kMessages[index < static_cast<size_t>(FileMessage::kCount) ? index : 0];
}

// Shared by the fileMessage overloads. The key and default go to the lookup first and the
// placeholders are filled afterwards, so a translated text may place {0} and {1} in its own order.
// With count 0, values may be null.
RefString fill(FileMessage message, const StringSpan* values, int32_t count) {
    const MessageText& text = entry(message);
    return MessageTemplate(localisedText(StringSpan::of(text.key), RefString(text.defaultText))).format(values, count);
}

// What throwWin32Error throws for a row.
enum class Kind { kIo, kFileNotFound, kDirectoryNotFound, kPathTooLong, kDriveNotFound, kAccessDenied };

// Message and kind are separate columns because many errors have their own wording but share the
// plain IoError type.
struct Mapping {
    int32_t win32Code;
    FileMessage message;
    Kind kind;
};

// Each error number occurs once. A number without a row is still reported, through the
// system-error message that shows it.
constexpr Mapping kMappings[] = {
    {ERROR_FILE_NOT_FOUND, FileMessage::kFileNotFound, Kind::kFileNotFound},
    {ERROR_PATH_NOT_FOUND, FileMessage::kPathNotFound, Kind::kDirectoryNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, FileMessage::kTooManyOpenFiles, Kind::kIo},
    {ERROR_ACCESS_DENIED, FileMessage::kAccessDenied, Kind::kAccessDenied},
    {ERROR_INVALID_HANDLE, FileMessage::kInvalidHandle, Kind::kIo},
    {ERROR_INVALID_DRIVE, FileMessage::kDriveNotFound, Kind::kDriveNotFound},
    {ERROR_WRITE_FAULT, FileMessage::kWriteFault, Kind::kIo},
    {ERROR_SHARING_VIOLATION, FileMessage::kSharingViolation, Kind::kIo},
    {ERROR_LOCK_VIOLATION, FileMessage::kLockViolation, Kind::kIo},
    {ERROR_FILE_EXISTS, FileMessage::kAlreadyExists, Kind::kIo},
    {ERROR_INVALID_PARAMETER, FileMessage::kInvalidParameter, Kind::kIo},
    {ERROR_INVALID_NAME, FileMessage::kInvalidName, Kind::kIo},
    {ERROR_DIR_NOT_EMPTY, FileMessage::kDirectoryNotEmpty, Kind::kIo},
    {ERROR_FILENAME_EXCED_RANGE, FileMessage::kNameTooLong, Kind::kPathTooLong},
};

}  // namespace

// The text is looked up when the error is constructed, so a catalogue change afterwards does not
// alter it.
EndOfStreamError::EndOfStreamError() : IoError(fileMessage(FileMessage::kEndOfStream)) {}

const char* fileMessageKey(FileMessage message) noexcept { return entry(message).key; }

const char* fileMessageDefault(FileMessage message) noexcept { return entry(message).defaultText; }

RefString fileMessage(FileMessage message) { return fill(message, nullptr, 0); }

RefString fileMessage(FileMessage message, StringSpan value) { return fill(message, &value, 1); }

// The order of the arguments fixes the placeholders: value1 fills {0} and value2 fills {1}.
RefString fileMessage(FileMessage message, StringSpan value1, StringSpan value2) {
    const StringSpan values[] = {value1, value2};
    return fill(message, values, 2);
}

int32_t lastWin32Error() noexcept { return static_cast<int32_t>(::GetLastError()); }

void throwWin32Error(int32_t win32Code, const RefString& subject) {
    const Mapping* row = nullptr;
    // The search runs through the whole table without stopping early; as the numbers are distinct,
    // at most one row matches.
    for (const Mapping& mapping : kMappings) {
        if (mapping.win32Code == win32Code)
            row = &mapping;
    }
    // Zero takes this path too and is reported as system error 0. A code of -1 is shown as
    // 4294967295.
    if (row == nullptr) {
        RefString number;
        // Win32 errors are unsigned words.
        number.format("%lu", static_cast<unsigned long>(static_cast<uint32_t>(win32Code)));
        // The number comes first because the template reads "System error {0} while working on
        // {1}."
        throw IoError(fileMessage(FileMessage::kSystemError, number.span(), subject.span()));
    }
    // The subject would tell nothing about a process-wide limit.
    const RefString text = row->message == FileMessage::kTooManyOpenFiles ? fileMessage(row->message)
                                                                         : fileMessage(row->message, subject.span());
    // Each case names its concrete type, since a handler is chosen by the type in the throw
    // expression. For example, 3 selects kDirectoryNotFound and throws DirectoryNotFoundError,
    // while 32 selects kIo and leaves the switch.
    switch (row->kind) {
    case Kind::kFileNotFound:
        throw FileNotFoundError(text);
    case Kind::kDirectoryNotFound:
        throw DirectoryNotFoundError(text);
    case Kind::kPathTooLong:
        throw PathTooLongError(text);
    case Kind::kDriveNotFound:
        throw DriveNotFoundError(text);
    case Kind::kAccessDenied:
        throw AccessDeniedError(text);
    case Kind::kIo:
        break;
    }
    // Reached for kIo rows. Ending in a throw keeps the [[noreturn]] promise of the declaration:
    // no path returns to the caller.
    throw IoError(text);
}

}  // namespace sk
