// Proves, in a dying child process, that a hardware fault happened: a
// vectored handler writes "fault <code>" to standard error (which the death
// test reads) and lets the fault go on. An exit code alone cannot tell a
// fault from a TerminateProcess with the same code.
#pragma once

#include <windows.h>

#include <cstdio>

namespace sk::testing {

inline LONG CALLBACK witnessFault(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_INT_DIVIDE_BY_ZERO ||
        code == EXCEPTION_STACK_OVERFLOW || code == EXCEPTION_ILLEGAL_INSTRUCTION) {
        std::fprintf(stderr, "fault %08lX\n", static_cast<unsigned long>(code));
        std::fflush(stderr);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Installs the witness behind every other vectored handler.
inline void witnessFaults() { ::AddVectoredExceptionHandler(/*first=*/0, &witnessFault); }

}  // namespace sk::testing
