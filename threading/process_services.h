// Process, thread and module services behind plain functions.
//
// The rest of the system reaches the operating system's process, thread,
// thread-local-storage, interlocked and module calls only through these
// functions. Each forwards to the system call named beside it and answers
// its result unless its comment says otherwise. The module image facts read
// the headers of an image loaded in this process (a module base, as
// answered by moduleBaseOf or GetModuleHandle); they check the image's DOS
// and NT signatures first and answer 0 for a null base or anything that is
// not an image.
//
// launchProcess is status-style (base/error_codes.h): it answers kSuccess or
// a failure code and leaves the same code as the thread's last error.
// Nothing here throws or keeps state; every function may be called from any
// thread.
#pragma once

#include "base/error_codes.h"

#include <windows.h>

#include <cstdint>

namespace sk {

// ---- process and thread ----------------------------------------------------------

HANDLE currentProcess() noexcept;        // GetCurrentProcess (a pseudo handle)
uint32_t currentProcessId() noexcept;    // GetCurrentProcessId
HANDLE currentThread() noexcept;         // GetCurrentThread (a pseudo handle)
uint32_t currentThreadId() noexcept;     // GetCurrentThreadId
uint32_t priorityClass(HANDLE process) noexcept;                      // GetPriorityClass; 0 on failure
bool setPriorityClass(HANDLE process, uint32_t priorityClass) noexcept;  // SetPriorityClass
int32_t threadPriority(HANDLE thread) noexcept;  // GetThreadPriority; THREAD_PRIORITY_ERROR_RETURN on failure
bool setThreadPriority(HANDLE thread, int32_t priority) noexcept;  // SetThreadPriority
void sleepMs(uint32_t milliseconds) noexcept;                       // Sleep

// ---- thread-local storage ----------------------------------------------------------

uint32_t tlsAlloc() noexcept;                 // TlsAlloc; TLS_OUT_OF_INDEXES on failure
bool tlsFree(uint32_t index) noexcept;        // TlsFree
void* tlsGet(uint32_t index) noexcept;        // TlsGetValue
bool tlsSet(uint32_t index, void* value) noexcept;  // TlsSetValue

// ---- interlocked operations on 32-bit values -----------------------------------------
// Each answers what the Interlocked function of the same name answers: the
// new value (increment, decrement) or the previous one (the others).

int32_t interlockedIncrement(volatile int32_t* target) noexcept;
int32_t interlockedDecrement(volatile int32_t* target) noexcept;
int32_t interlockedExchange(volatile int32_t* target, int32_t value) noexcept;
int32_t interlockedExchangeAdd(volatile int32_t* target, int32_t addend) noexcept;
int32_t interlockedCompareExchange(volatile int32_t* target, int32_t exchange,
                                   int32_t comparand) noexcept;

// ---- modules --------------------------------------------------------------------------

// GetModuleHandleA: the handle (base) of a loaded module, null when none;
// a null name is the process's executable.
HMODULE moduleHandle(const char* name) noexcept;
// GetModuleFileNameA into buffer[0 .. size-1]: the length written, 0 on
// failure; a path cut to fit the buffer answers `size` (the system's rule).
uint32_t moduleFileName(HMODULE module, char* buffer, uint32_t size) noexcept;
// The allocation base of the memory region holding `address`: the module
// base for an address inside a loaded image. 0 when VirtualQuery fails or
// the address lies in no allocation.
uintptr_t moduleBaseOf(const void* address) noexcept;
// True when the image at `moduleBase` is a DLL (IMAGE_FILE_DLL, 0x2000, in
// its file header's Characteristics). False for a null base or a base that
// holds no image.
bool isDllImage(uintptr_t moduleBase) noexcept;

// ---- module image facts ----------------------------------------------------------------

// The image's link time (the file header's TimeDateStamp, seconds since
// 1970-01-01 UTC) as local time in `out`. True on success; false (and `out`
// untouched) for a null base, a base that holds no image, or a time the
// system cannot convert.
bool moduleBuildTime(uintptr_t moduleBase, SYSTEMTIME& out) noexcept;
// SizeOfCode, SizeOfInitializedData and SizeOfUninitializedData of the
// image's optional header; 0 for a null base or no image.
uint32_t moduleCodeSize(uintptr_t moduleBase) noexcept;
uint32_t moduleDataSize(uintptr_t moduleBase) noexcept;
uint32_t moduleBssSize(uintptr_t moduleBase) noexcept;

// FILETIME ticks (100 ns) from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

// ---- child processes --------------------------------------------------------------------

// CreateProcessA(applicationName, commandLine, no process or thread
// attributes, no handle inheritance, creationFlags, environment,
// currentDirectory, a zeroed STARTUPINFOA with only its size set, out).
// Success: kSuccess, and `out` holds the new process's and thread's handles
// (the caller closes both) and ids. Failure: the system's error e as
// codeFromWin32(e) (a last error of 0 gives 0). Either answer is also left
// as the thread's last error. `commandLine` may be changed by the system
// (CreateProcessA's rule), so it must be writable.
[[nodiscard]] ErrorCode launchProcess(const char* applicationName, char* commandLine,
                                      uint32_t creationFlags, void* environment,
                                      const char* currentDirectory,
                                      PROCESS_INFORMATION& out) noexcept;

}  // namespace sk
