/*
 * Builds coded exceptions, chooses the text they show and sorts codes into reportable and not.
 * Both the constructor and reset fill two fixed buffers, cutting long input and turning null into
 * an empty string. An empty buffer is what sends a reader on to the next source: detailText falls
 * back to text, and text falls back to names derived from the code. SystemFault takes its code
 * from the system's exception record, and MessageError adds one more text source before the common
 * fallbacks.
 */
#include "base/exceptions.h"

#include "base/error_text.h"

#include <cstring>

namespace sk {

namespace {

// Copies at most kTextSize - 1 characters of `text` (null: none) and clears
// the rest of the buffer.
void copyIntoFixedBuffer(char (&buffer)[CodedException::kTextSize], const char* text) {
    // Measured and moved before the rest is cleared: reset may be handed the
    // object's own text (to change only the code).
    const size_t n = text != nullptr ? ::strnlen(text, sizeof buffer - 1) : 0;
    // Null text gives n = 0, and memmove must not be handed a null pointer even for zero bytes.
    if (n > 0)
        std::memmove(buffer, text, n);
    // Zero-filled to the end, so that copying an exception copies only
    // defined bytes.
    std::memset(buffer + n, 0, sizeof buffer - n);
}

struct NamedCode {
    uint32_t code;
    const char* name;
};

constexpr NamedCode kStructuredExceptionNames[] = {
    {0x80000001, "Guard page violation"},
    {0x80000002, "Datatype misalignment"},
    {0x80000003, "Breakpoint"},
    {0x80000004, "Single step"},
    {0xC0000005, "Access violation"},
    {0xC0000006, "In-page error"},
    {0xC0000008, "Invalid handle"},
    {0xC000001D, "Illegal instruction"},
    {0xC0000025, "Non-continuable exception"},
    {0xC0000026, "Invalid disposition"},
    {0xC000008C, "Array bounds exceeded"},
    {0xC000008D, "Floating-point denormal operand"},
    {0xC000008E, "Floating-point divide by zero"},
    {0xC000008F, "Floating-point inexact result"},
    {0xC0000090, "Floating-point invalid operation"},
    {0xC0000091, "Floating-point overflow"},
    {0xC0000092, "Floating-point stack check"},
    {0xC0000093, "Floating-point underflow"},
    {0xC0000094, "Integer divide by zero"},
    {0xC0000095, "Integer overflow"},
    {0xC0000096, "Privileged instruction"},
    {0xC00000FD, "Stack overflow"},
};

}  // namespace

bool isReportable(ErrorCode code) noexcept {
    const auto c = static_cast<uint32_t>(code);
    // Both ends are excluded from reporting: 0x80048005 answers false, while 0x80048008 (out of
    // memory) passes this test and the next and answers true.
    if (c >= 0x80048000u && c <= 0x80048007u)
        return false;
    return c != 0x8004800Fu && c != 0x8004A005u && c != 0x8004A00Au && c != 0x8004A00Bu;
}

const char* structuredExceptionName(uint32_t code) noexcept {
    for (const NamedCode& entry : kStructuredExceptionNames) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// ---- CodedException -------------------------------------------------------------

CodedException::CodedException(ErrorCode code, const char* message, const char* detail) noexcept {
    reset(code, message, detail);
}

CodedException::~CodedException() = default;

void CodedException::reset(ErrorCode code, const char* message, const char* detail) noexcept {
    code_ = code;
    copyIntoFixedBuffer(message_, message);
    copyIntoFixedBuffer(detail_, detail);
}

ErrorCode CodedException::code() const noexcept { return code_; }

const char* CodedException::text() const {
    if (message_[0] != '\0')
        return message_;
    // Asked before errorText, which would try the system's message table first. The name is a
    // constant string, whereas errorText's result may be overwritten by the thread's next
    // errorText call.
    if (const char* name = structuredExceptionName(static_cast<uint32_t>(code_)))
        return name;
    return errorText(code_);
}

const char* CodedException::detailText() const {
    return detail_[0] != '\0' ? detail_ : text();
}

bool CodedException::isReportable() const noexcept { return sk::isReportable(code_); }

bool CodedException::isFatal() const noexcept { return false; }

// ---- derived types -----------------------------------------------------------------

SystemFault::SystemFault(EXCEPTION_POINTERS* pointers) noexcept
    : CodedException(kErrorGeneral), pointers_(pointers) {
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    // Replaces the kErrorGeneral given to the base; without a record the code becomes 0, which
    // isFailure does not count as a failure.
    setCode(record != nullptr ? static_cast<ErrorCode>(record->ExceptionCode) : 0);
}

const char* MessageError::text() const {
    if (message()[0] != '\0')
        return message();
    // The pointer returned here belongs to messageText_, so it must not be used after this object
    // is gone.
    if (!messageText_.isEmpty())
        return messageText_.c_str();
    // The qualified call matters: a plain text() would call this method again without end.
    return CodedException::text();
}

}  // namespace sk
