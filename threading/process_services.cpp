/*
 * Wraps Windows process, thread, thread-local, interlocked and module calls in functions with
 * fixed-width types and bool answers. The plain wrappers leave the last error as the system call
 * set it, so a caller can still ask why one failed. The image queries take a module base, such as
 * moduleBaseOf gives, and pass it through one shared header check before reading a field. Starting
 * a child process works differently: the system's error is translated first, and the translated
 * code becomes the last error.
 */
#include "threading/process_services.h"

#include <cstring>

namespace sk {
namespace {

// The NT headers of the image at `base`, or null when it holds none. The
// DOS header's offset is bounded to the first page, where the loader puts
// the headers, so a stray base never sends a read far off.
const IMAGE_NT_HEADERS* imageHeaders(uintptr_t base) noexcept {
    if (base == 0)
        return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return nullptr;
    const LONG offset = dos->e_lfanew;
    // The comparison is signed, so a negative offset fails the lower bound. The upper bound leaves
    // room for the whole NT header inside the first 4096 bytes: with the 248-byte 32-bit header,
    // offsets 64 to 3848 pass.
    if (offset < static_cast<LONG>(sizeof(IMAGE_DOS_HEADER)) ||
        offset > static_cast<LONG>(4096 - sizeof(IMAGE_NT_HEADERS)))
        return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<uintptr_t>(offset));
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt : nullptr;
}

}  // namespace

// ---- process and thread ----------------------------------------------------------

HANDLE currentProcess() noexcept { return ::GetCurrentProcess(); }
uint32_t currentProcessId() noexcept { return ::GetCurrentProcessId(); }
HANDLE currentThread() noexcept { return ::GetCurrentThread(); }
uint32_t currentThreadId() noexcept { return ::GetCurrentThreadId(); }
uint32_t priorityClass(HANDLE process) noexcept { return ::GetPriorityClass(process); }
bool setPriorityClass(HANDLE process, uint32_t priorityClass) noexcept {
    return ::SetPriorityClass(process, priorityClass) != FALSE;
}
int32_t threadPriority(HANDLE thread) noexcept { return ::GetThreadPriority(thread); }
bool setThreadPriority(HANDLE thread, int32_t priority) noexcept {
    return ::SetThreadPriority(thread, priority) != FALSE;
}
void sleepMs(uint32_t milliseconds) noexcept { ::Sleep(milliseconds); }

// ---- thread-local storage ----------------------------------------------------------

uint32_t tlsAlloc() noexcept { return ::TlsAlloc(); }
bool tlsFree(uint32_t index) noexcept { return ::TlsFree(index) != FALSE; }
// Null can be a stored value as well as a failure. TlsGetValue sets the last error to 0 on
// success, which tells the two apart.
void* tlsGet(uint32_t index) noexcept { return ::TlsGetValue(index); }
bool tlsSet(uint32_t index, void* value) noexcept { return ::TlsSetValue(index, value) != FALSE; }

// ---- interlocked operations ----------------------------------------------------------

static_assert(sizeof(LONG) == sizeof(int32_t), "the Interlocked functions work on 32-bit LONGs");

// LONG is a long and int32_t an int, so the pointer needs a cast although the widths match; the
// assertion above is what makes the cast fit.
int32_t interlockedIncrement(volatile int32_t* target) noexcept {
    return ::InterlockedIncrement(reinterpret_cast<volatile LONG*>(target));
}
int32_t interlockedDecrement(volatile int32_t* target) noexcept {
    return ::InterlockedDecrement(reinterpret_cast<volatile LONG*>(target));
}
int32_t interlockedExchange(volatile int32_t* target, int32_t value) noexcept {
    return ::InterlockedExchange(reinterpret_cast<volatile LONG*>(target), value);
}
int32_t interlockedExchangeAdd(volatile int32_t* target, int32_t addend) noexcept {
    return ::InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(target), addend);
}
// The exchange took place exactly when the answer equals comparand. With 5 in the target,
// comparand 5 and exchange 9 answer 5 and store 9; comparand 4 also answers 5 but stores nothing.
int32_t interlockedCompareExchange(volatile int32_t* target, int32_t exchange,
                                   int32_t comparand) noexcept {
    return ::InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(target), exchange, comparand);
}

// ---- modules --------------------------------------------------------------------------

HMODULE moduleHandle(const char* name) noexcept { return ::GetModuleHandleA(name); }

uint32_t moduleFileName(HMODULE module, char* buffer, uint32_t size) noexcept {
    return ::GetModuleFileNameA(module, buffer, size);
}

uintptr_t moduleBaseOf(const void* address) noexcept {
    MEMORY_BASIC_INFORMATION info;
    if (::VirtualQuery(address, &info, sizeof info) == 0)
        return 0;
    // AllocationBase, not BaseAddress: the sections of an image form regions with different
    // protection, and only the allocation base is common to them.
    return reinterpret_cast<uintptr_t>(info.AllocationBase);
}

bool isDllImage(uintptr_t moduleBase) noexcept {
    const IMAGE_NT_HEADERS* nt = imageHeaders(moduleBase);
    return nt != nullptr && (nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

// ---- module image facts ----------------------------------------------------------------

bool moduleBuildTime(uintptr_t moduleBase, SYSTEMTIME& out) noexcept {
    const IMAGE_NT_HEADERS* nt = imageHeaders(moduleBase);
    if (nt == nullptr)
        return false;
    // Seconds become 100 ns ticks and move to the 1601 origin: a stamp of 1,000,000,000 gives
    // 10,000,000,000,000,000 + 116,444,736,000,000,000 = 126,444,736,000,000,000. The largest
    // 32-bit stamp still fits easily in 64 bits.
    const uint64_t ticks =
        static_cast<uint64_t>(nt->FileHeader.TimeDateStamp) * 10000000ull + kUnixEpochFileTime;
    FILETIME utc;
    utc.dwLowDateTime = static_cast<DWORD>(ticks);
    utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    FILETIME local;
    // Converted into a local first, so a failing conversion leaves the caller's structure as it
    // was.
    SYSTEMTIME converted;
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &converted))
        return false;
    out = converted;
    return true;
}

uint32_t moduleCodeSize(uintptr_t moduleBase) noexcept {
    const IMAGE_NT_HEADERS* nt = imageHeaders(moduleBase);
    return nt != nullptr ? nt->OptionalHeader.SizeOfCode : 0;
}

uint32_t moduleDataSize(uintptr_t moduleBase) noexcept {
    const IMAGE_NT_HEADERS* nt = imageHeaders(moduleBase);
    return nt != nullptr ? nt->OptionalHeader.SizeOfInitializedData : 0;
}

uint32_t moduleBssSize(uintptr_t moduleBase) noexcept {
    const IMAGE_NT_HEADERS* nt = imageHeaders(moduleBase);
    return nt != nullptr ? nt->OptionalHeader.SizeOfUninitializedData : 0;
}

// ---- child processes --------------------------------------------------------------------

ErrorCode launchProcess(const char* applicationName, char* commandLine, uint32_t creationFlags,
                        void* environment, const char* currentDirectory,
                        PROCESS_INFORMATION& out) noexcept {
    STARTUPINFOA startup;
    // Zeroed flags tell the system to ignore the window and standard-handle fields, so only the
    // size below has to be filled in.
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    static_assert(sizeof(STARTUPINFOA) == 68, "the start-up record is the 68-byte 32-bit one");

    // Stays kSuccess unless the call fails. The final SetLastError runs on both paths, so a
    // success also overwrites an older error left on this thread.
    ErrorCode status = kSuccess;
    if (!::CreateProcessA(applicationName, commandLine, nullptr, nullptr, /*inheritHandles=*/FALSE,
                          creationFlags, environment, currentDirectory, &startup, &out))
        status = codeFromWin32(::GetLastError());
    ::SetLastError(static_cast<DWORD>(status));
    return status;
}

}  // namespace sk
