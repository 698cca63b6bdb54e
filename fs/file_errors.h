// The typed errors of the file-system layer, its message texts and the one
// mapping from Win32 errors to them.
//
// Every operation of the file functions, file streams and path functions
// reports failure by throwing one of the types below. The type says what
// kind of failure it was; the text, from the message catalogue, names the
// path or paths involved. Every type has code kErrorGeneral (0x80048001)
// and empty message and detail buffers, so text() is the messageText the
// error was made with.
//
// Message texts: each message has a catalogue key and a built-in English
// default, used when no catalogue is loaded or the catalogue lacks the key,
// so an error always says what failed. The defaults are the first rows of
// the DLL's English table (dll/catalogue/messages_1033.xml; a test keeps
// the two equal). Placeholders follow the MessageTemplate rules of
// error_text.h ("{0}", "{1}", "{{").
//
// The standard-library file layer (stdio_file.h) reports FileError codes
// instead and does not use these types.
//
// Threads: error objects are values; the functions may be called from any
// thread.
#pragma once

#include "base/exceptions.h"
#include "base/ref_string.h"
#include "base/string_span.h"

#include <cstddef>
#include <cstdint>

namespace sk {

// ---- the error types -------------------------------------------------------------

// An input/output operation failed. `path` names the file or directory
// when the thrower set it; it may be empty (throwWin32Error leaves it empty
// and names the subject in the text).
class IoError : public MessageError {
public:
    explicit IoError(const RefString& message) noexcept : MessageError(message) {}
    IoError(const RefString& message, const RefString& path) noexcept : MessageError(message), path_(path) {}

    const RefString& path() const noexcept { return path_; }

private:
    friend struct FileErrorLayout;
    RefString path_;  // shared with the thrower; may be empty
};

// A file that must exist does not.
class FileNotFoundError : public IoError {
public:
    using IoError::IoError;
};

// A directory that must exist does not.
class DirectoryNotFoundError : public IoError {
public:
    using IoError::IoError;
};

// A path, or a path the system produced, exceeds the 260-character limit.
class PathTooLongError : public IoError {
public:
    using IoError::IoError;
};

// The drive named by a path does not exist.
class DriveNotFoundError : public IoError {
public:
    using IoError::IoError;
};

// A stream delivered fewer bytes than required.
class EndOfStreamError : public IoError {
public:
    // The end-of-stream message, empty path.
    EndOfStreamError();
    using IoError::IoError;
};

// The system denied access, or a directory stands where a file is required.
// Not an IoError: a handler for IoError does not catch it.
class AccessDeniedError : public MessageError {
public:
    explicit AccessDeniedError(const RefString& message) noexcept : MessageError(message) {}
};

// An argument is blank or has a value the operation refuses.
// `argumentName` may be empty.
class InvalidArgumentError : public MessageError {
public:
    explicit InvalidArgumentError(const RefString& message) noexcept : MessageError(message) {}
    InvalidArgumentError(const RefString& argumentName, const RefString& message) noexcept
        : MessageError(message), argumentName_(argumentName) {}

    const RefString& argumentName() const noexcept { return argumentName_; }

private:
    friend struct FileErrorLayout;
    RefString argumentName_;  // shared with the thrower; may be empty
};

// A required buffer pointer is null.
class ArgumentNullError : public InvalidArgumentError {
public:
    using InvalidArgumentError::InvalidArgumentError;
};

// A count or position is out of range.
class ArgumentRangeError : public InvalidArgumentError {
public:
    using InvalidArgumentError::InvalidArgumentError;
};

// A stream lacks the capability (read, write or seek) an operation needs.
class NotSupportedError : public MessageError {
public:
    explicit NotSupportedError(const RefString& message) noexcept : MessageError(message) {}
};

// Exceptions cross module boundaries: these layouts are shared.
struct FileErrorLayout {
    static_assert(offsetof(IoError, path_) == 2060 && sizeof(IoError) == 2064, "IoError adds its path");
    static_assert(sizeof(FileNotFoundError) == 2064 && sizeof(DirectoryNotFoundError) == 2064 &&
                      sizeof(PathTooLongError) == 2064 && sizeof(DriveNotFoundError) == 2064 &&
                      sizeof(EndOfStreamError) == 2064,
                  "the IoError kinds add no fields");
    static_assert(sizeof(AccessDeniedError) == 2060 && sizeof(NotSupportedError) == 2060,
                  "AccessDeniedError and NotSupportedError add no fields");
    static_assert(offsetof(InvalidArgumentError, argumentName_) == 2060 && sizeof(InvalidArgumentError) == 2064,
                  "InvalidArgumentError adds its argument name");
    static_assert(sizeof(ArgumentNullError) == 2064 && sizeof(ArgumentRangeError) == 2064,
                  "the InvalidArgumentError kinds add no fields");
};

// ---- message texts ------------------------------------------------------------------

// The messages of the file-system layer. Each has a catalogue key
// (fileMessageKey) and a default text. Catalogues are keyed by the keys:
// never rename one; add new messages at the end.
enum class FileMessage : int32_t {
    // The messages of the Win32 errors throwWin32Error maps.
    kFileNotFound,       // 2; also a missing source of moveFile and of opening a stream
    kPathNotFound,       // 3
    kTooManyOpenFiles,   // 4; no placeholder
    kAccessDenied,       // 5; also a stream opened on a directory
    kInvalidHandle,      // 6
    kDriveNotFound,      // 15
    kWriteFault,         // 29
    kSharingViolation,   // 32
    kLockViolation,      // 33
    kAlreadyExists,      // 80; also an existing destination of copyFile and moveDirectory
    kInvalidParameter,   // 87
    kInvalidName,        // 123
    kDirectoryNotEmpty,  // 145
    kNameTooLong,        // 206
    kSystemError,        // any other: {0} the error number, {1} the subject
    // The messages of the operations.
    kBlankPath,
    kBlankSource,
    kBlankDestination,
    kIsDirectory,
    kParentDirectoryMissing,
    kDirectoryMissing,
    kCopySourceMissing,
    kMoveSourceDirectoryMissing,
    kTwoPaths,  // the subject naming a source {0} and a destination {1}
    kSameDirectory,
    kCurrentDirectoryTooLong,
    kTempPathTooLong,
    kFullPathTooLong,
    kEndOfStream,
    kStreamClosed,
    kReadNotSupported,
    kWriteNotSupported,
    kSeekNotSupported,
    kAppendWithRead,
    kModeNeedsWrite,
    kArgumentOutOfRange,  // {0} the argument's name
    kArgumentNull,        // {0} the argument's name
    kCount,
};

// The catalogue key of a message, for example "FileSystem.FileNotFound".
const char* fileMessageKey(FileMessage message) noexcept;
// The built-in English text of a message.
const char* fileMessageDefault(FileMessage message) noexcept;
// The catalogue text of the message (its default when the catalogue lacks
// it) with the placeholders filled by the values in order.
RefString fileMessage(FileMessage message);
RefString fileMessage(FileMessage message, StringSpan value);
RefString fileMessage(FileMessage message, StringSpan value1, StringSpan value2);

// ---- Win32 errors ----------------------------------------------------------------------

// Throws the error type of win32Code with its message naming `subject` (a
// path, or a fileMessage(twoPaths, ...) text); the thrown path or
// argumentName is empty. Pass GetLastError read right after the failing
// call.
//   2 FileNotFoundError      3 DirectoryNotFoundError   5 AccessDeniedError
//   15 DriveNotFoundError    206 PathTooLongError
//   4 (no subject shown), 6, 29, 32, 33, 80, 87, 123, 145: IoError
//   any other, 0 included: IoError naming the number and the subject
[[noreturn]] void throwWin32Error(int32_t win32Code, const RefString& subject);
// The calling thread's last error as throwWin32Error takes it; read it
// first, right after the failing call.
int32_t lastWin32Error() noexcept;

}  // namespace sk
