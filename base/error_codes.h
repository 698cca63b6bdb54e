// The system's error and status codes, read as HRESULTs.
//
// Codes only ever grow: a number, once given a meaning, keeps it. The
// system's own codes have facility 4 (0x8004xxxx); a Win32 error without
// facility bits is carried as 0x80070000 | error; structured-exception codes
// keep their values. Status-returning functions answer kSuccess and set the
// same code as the thread's last error.
#pragma once

#include <cstdint>

namespace sk {

using ErrorCode = int32_t;

constexpr ErrorCode code(uint32_t value) noexcept { return static_cast<ErrorCode>(value); }

constexpr ErrorCode kSuccess = code(0x00048000);
// Stands for the calling thread's current last-error value.
constexpr ErrorCode kErrorLastError = code(0x80048000);
constexpr ErrorCode kErrorGeneral = code(0x80048001);
constexpr ErrorCode kErrorInvalidArgument = code(0x80048002);
// Not available or not in the right state.
constexpr ErrorCode kErrorNotAvailable = code(0x80048003);
constexpr ErrorCode kErrorStreamOutside = code(0x80048004);
constexpr ErrorCode kErrorStreamPastEnd = code(0x80048005);
constexpr ErrorCode kErrorOutOfMemory = code(0x80048008);
constexpr ErrorCode kErrorNoSuchEntry = code(0x80048801);
constexpr ErrorCode kErrorNoParentDirectory = code(0x80048802);
constexpr ErrorCode kErrorMalformedData = code(0x80048811);
// The failing operation of a standard-library file (FileError codes).
constexpr ErrorCode kErrorFileOpenWrite = code(0x80048805);
constexpr ErrorCode kErrorFileOpenRead = code(0x80048806);
constexpr ErrorCode kErrorFileClose = code(0x80048807);
constexpr ErrorCode kErrorFileSetLength = code(0x80048808);
constexpr ErrorCode kErrorFileDelete = code(0x80048809);
constexpr ErrorCode kErrorFileCopy = code(0x8004880A);
constexpr ErrorCode kErrorFileMove = code(0x8004880B);
constexpr ErrorCode kErrorFileRead = code(0x8004880C);
constexpr ErrorCode kErrorFileWriteDenied = code(0x8004880D);
constexpr ErrorCode kErrorFileSeek = code(0x8004880E);
constexpr ErrorCode kErrorFilePosition = code(0x8004880F);
constexpr ErrorCode kErrorFileWrite = code(0x8004881B);

// A Win32 error as a code: 0x80070000 | error when it has no facility
// bits. A value with facility bits or the failure bit already is an HRESULT
// or a structured-exception code and stays as it is: the test is
// (error & 0x9FFF0000) != 0, the failure bit counting with the facility
// bits, because a structured-exception code has facility 0 and a test of
// the facility bits alone (0x1FFF0000) would turn 0xC0000005 into
// 0xC0070005. A last error of 0 means no error was recorded and stays 0, so
// it never reads as a failure.
constexpr ErrorCode codeFromWin32(uint32_t error) noexcept {
    if (error == 0 || (error & 0x9FFF0000u) != 0)
        return code(error);
    return code(0x80070000u | error);
}
// The toolkit's rule, for a call that is known to have failed: never 0 (a
// last error of 0 reads as kErrorGeneral), and only the facility bits
// (0x1FFF0000) keep a value whole, so a structured-exception code is folded
// like a Win32 error (0xC0000005 gives 0xC0070005). The toolkit's callers
// have always been answered by this rule; codeFromWin32 above is the one
// for new code.
constexpr ErrorCode failureCodeFromWin32(uint32_t error) noexcept {
    if (error == 0)
        return kErrorGeneral;
    if ((error & 0x1FFF0000u) != 0)
        return code(error);
    return code(0x80070000u | error);
}

// Bits 16-28 of a code.
constexpr uint32_t facilityOf(ErrorCode c) noexcept {
    return (static_cast<uint32_t>(c) >> 16) & 0x1FFFu;
}
// The facility of the system's own codes and of Win32 errors carried as codes.
constexpr uint32_t kFacilitySystem = 4;
constexpr uint32_t kFacilityWin32 = 7;
// A system code's category (mask 0xF800 of the low word: 0x8000, 0x8800,
// 0x9000, 0x9800, 0xA000 or 0xA800) and its number within it.
constexpr uint32_t categoryOf(ErrorCode c) noexcept { return static_cast<uint32_t>(c) & 0xF800u; }
constexpr uint32_t numberOf(ErrorCode c) noexcept { return static_cast<uint32_t>(c) & 0x7FFu; }

// Failure codes have bit 31 set.
constexpr bool isFailure(ErrorCode c) noexcept { return c < 0; }

}  // namespace sk
