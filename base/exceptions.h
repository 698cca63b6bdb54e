// The exception types of the framework: a coded base with two fixed texts
// and the kinds derived from it.
//
// Operations that fail in a way the caller is expected to handle throw a
// CodedException or a derived type, carrying a code of error_codes.h and
// two 1024-byte texts. Throw sites construct the object in their own frame
// and throw it by value; catch sites catch by reference to the type they
// handle. Exceptions cross module boundaries (the runtime's unwinder is
// shared), so the layouts and the order of the virtual operations are part
// of the framework's interface and are asserted below.
//
// Exception objects are values owned by the throwing thread until caught.
// Nothing here throws; texts for codes come from errorText (error_text.h).
#pragma once

#include "base/error_codes.h"
#include "base/ref_string.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace sk {

// True unless the code is one of the quiet ones that callers expect in
// normal running (0x80048000-0x80048007, 0x8004800F, 0x8004A005,
// 0x8004A00A, 0x8004A00B): reports and logs leave quiet codes out.
bool isReportable(ErrorCode code) noexcept;

// The fixed name of a structured-exception code (access violation, integer
// divide by zero, ...); null for any other code.
const char* structuredExceptionName(uint32_t code) noexcept;

class CodedException {
public:
    // Both text buffers, terminator included.
    static constexpr int32_t kTextSize = 1024;

    // Copies each text with truncation: at most kTextSize - 1 characters,
    // then a NUL. An empty message means the text comes from the code; an
    // empty detail means the message serves. A null text counts as empty.
    CodedException(ErrorCode code, const char* message, const char* detail) noexcept;
    explicit CodedException(ErrorCode code) noexcept : CodedException(code, "", "") {}
    // Copies the code and both buffers whole.
    CodedException(const CodedException& other) noexcept = default;
    CodedException& operator=(const CodedException& other) noexcept = default;

    // ---- virtual operations, in the order modules rely on --------------------
    virtual ErrorCode code() const noexcept;
    // The message when there is one; else a structured-exception code's
    // fixed name; else errorText(code), which lives in the calling thread's
    // buffer until that thread's next errorText call.
    virtual const char* text() const;
    // The detail when there is one, else text() (of the most derived type).
    virtual const char* detailText() const;
    // isReportable of the code.
    virtual bool isReportable() const noexcept;
    // Whether the crash report should treat this as the end of the process.
    // Only SystemFault answers true.
    virtual bool isFatal() const noexcept;
    virtual ~CodedException();

    // ---- other operations ------------------------------------------------------
    // As construction, on an existing object.
    void reset(ErrorCode code, const char* message, const char* detail) noexcept;
    const char* message() const noexcept { return message_; }
    const char* detail() const noexcept { return detail_; }

protected:
    void setCode(ErrorCode code) noexcept { code_ = code; }

private:
    friend struct ExceptionLayout;
    ErrorCode code_;
    char message_[kTextSize];  // NUL-terminated; empty: derived from the code
    char detail_[kTextSize];   // NUL-terminated; empty: the message serves
};

// A structured exception (access violation, divide by zero, ...) turned
// into a C++ exception by the crash handling.
class SystemFault : public CodedException {
public:
    // code = the record's exception code; 0 when the pointer (or its
    // record) is null. The pointers are not owned and live only as long as
    // the fault's handler frame.
    explicit SystemFault(EXCEPTION_POINTERS* pointers) noexcept;

    EXCEPTION_POINTERS* pointers() const noexcept { return pointers_; }
    // A hardware fault leaves the process in a state nobody planned for.
    bool isFatal() const noexcept override { return true; }

private:
    friend struct ExceptionLayout;
    EXCEPTION_POINTERS* pointers_;  // not owned
};

// Conditions of the framework itself: out of memory, stream bounds.
class ProgramError : public CodedException {
public:
    explicit ProgramError(ErrorCode code, const char* message = "", const char* detail = "") noexcept
        : CodedException(code, message, detail) {}
};

// Base of the error types of the feature modules.
class ModuleError : public ProgramError {
public:
    ModuleError() noexcept : ProgramError(kErrorGeneral) {}
    explicit ModuleError(ErrorCode code) noexcept : ProgramError(code) {}
};

// A file operation on `path` failed (close, delete, rename, ...).
class FileError : public ModuleError {
public:
    FileError(ErrorCode code, const RefString& path) noexcept
        : ModuleError(code), fileCode_(code), path_(path) {}

    ErrorCode fileCode() const noexcept { return fileCode_; }
    const RefString& path() const noexcept { return path_; }

private:
    friend struct ExceptionLayout;
    ErrorCode fileCode_;  // equal to code()
    RefString path_;      // shared with the thrower
};

// An error whose text was produced from the message catalogue; base of the
// file-system error types.
class MessageError : public ModuleError {
public:
    explicit MessageError(const RefString& messageText) noexcept
        : ModuleError(kErrorGeneral), messageText_(messageText) {}

    const RefString& messageText() const noexcept { return messageText_; }
    // The message when there is one, else the catalogue text it was made
    // with, else the code's text.
    const char* text() const override;

private:
    friend struct ExceptionLayout;
    RefString messageText_;  // shared with the thrower
};

// Exceptions cross module boundaries: these layouts are shared.
struct ExceptionLayout {
    static_assert(sizeof(void*) == 4, "the layouts below are those of the 32-bit modules");
    static_assert(offsetof(CodedException, code_) == 4, "code follows the virtual table pointer");
    static_assert(sizeof(CodedException::message_) == 1024 && sizeof(CodedException::detail_) == 1024,
                  "message and detail are 1024-byte buffers");
    static_assert(offsetof(CodedException, message_) == 8, "message follows code");
    static_assert(offsetof(CodedException, detail_) == 1032, "detail follows message");
    static_assert(sizeof(CodedException) == 2056, "CodedException layout is shared");
    static_assert(offsetof(SystemFault, pointers_) == 2056 && sizeof(SystemFault) == 2060,
                  "SystemFault adds its pointer after the base");
    static_assert(sizeof(ProgramError) == 2056 && sizeof(ModuleError) == 2056,
                  "ProgramError and ModuleError add no fields");
    static_assert(offsetof(FileError, fileCode_) == 2056 && offsetof(FileError, path_) == 2060 &&
                      sizeof(FileError) == 2064,
                  "FileError adds fileCode then path");
    static_assert(offsetof(MessageError, messageText_) == 2056 && sizeof(MessageError) == 2060,
                  "MessageError adds its text after the base");
};

}  // namespace sk
