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

// A Win32 error as a code: 0x80070000 | error when it has no facility
// bits, unchanged otherwise (it already is an HRESULT or an exception code).
constexpr ErrorCode codeFromWin32(uint32_t error) noexcept {
    return (error & 0x1FFF0000u) == 0 ? code(0x80070000u | error) : code(error);
}

// Failure codes have bit 31 set.
constexpr bool isFailure(ErrorCode c) noexcept { return c < 0; }

}  // namespace sk
