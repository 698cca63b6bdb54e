#include "diagnostics/crash_handler.h"

#include "diagnostics/crash_parts.h"
#include "diagnostics/diagnostic_log.h"
#include "memory/allocator.h"
#include "win/win32_handles.h"

#include <dbghelp.h>

#include <cstdio>
#include <cstring>

namespace sk {

using crash_parts::g_heldDump;
using crash_parts::HeldDump;
using crash_parts::symbolLockWhenReady;

HeldDump crash_parts::g_heldDump = {};

namespace {

struct DumpJob {
    EXCEPTION_POINTERS* pointers;
    DWORD threadId;
    HANDLE file;
    BOOL written;
};

DWORD WINAPI dumpThread(void* argument) {
    auto& job = *static_cast<DumpJob*>(argument);
    MINIDUMP_EXCEPTION_INFORMATION exception = {job.threadId, job.pointers, /*ClientPointers=*/TRUE};
    job.written = ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), job.file, MiniDumpNormal,
                                      &exception, nullptr, nullptr);
    return 0;
}

int32_t g_dumpCounter = 0;

void holdDump(HANDLE file, const char* name, DWORD size) {
    if (g_heldDump.bytes != nullptr)
        return;  // one is enough for the report
    auto* bytes = static_cast<uint8_t*>(::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (bytes == nullptr)
        return;
    DWORD read = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !::ReadFile(file, bytes, size, &read, nullptr)) {
        ::VirtualFree(bytes, 0, MEM_RELEASE);
        return;
    }
    std::snprintf(g_heldDump.name, sizeof g_heldDump.name, "%s", name);
    g_heldDump.size = read;
    g_heldDump.bytes = bytes;
}

void copyDumpIntoAttachment(HANDLE file, const char* path) {
    const DWORD size = ::GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE || size == 0)
        return;
    const char* slash = std::strrchr(path, '\\');
    if (logMemoryWithheld()) {
        holdDump(file, slash != nullptr ? slash + 1 : path, size);
        return;
    }
    MemoryStream* stream = openAttachment(slash != nullptr ? slash + 1 : path);
    if (stream == nullptr)
        return;
    void* bytes = allocate(size, nullptr, nullptr, /*zeroFill=*/false);
    DWORD read = 0;
    if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && ::ReadFile(file, bytes, size, &read, nullptr))
        stream->write(bytes, static_cast<int32_t>(read));
    releaseBlock(bytes);
}

}  // namespace

// ---- dumps ------------------------------------------------------------------------

void writeMiniDump(EXCEPTION_POINTERS* pointers) noexcept {
    if (pointers == nullptr)
        return;
    ScopedOptionalLock guard(symbolLockWhenReady());
    char folder[1024] = {};
    ::GetTempPathA(sizeof folder, folder);
    char module[1024] = {};
    ::GetModuleFileNameA(nullptr, module, sizeof module);
    const char* slash = std::strrchr(module, '\\');
    char name[300];
    std::snprintf(name, sizeof name, "%s", slash != nullptr ? slash + 1 : module);
    if (char* dot = std::strrchr(name, '.'))
        *dot = '\0';
    char path[1400];
    std::snprintf(path, sizeof path, "%s%s-%lu-%d.dmp", folder, name, ::GetCurrentProcessId(), ++g_dumpCounter);
    const ScopedHandle owner(::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                           nullptr));
    if (!owner.valid())
        return;
    const HANDLE file = owner.get();
    // From another thread: the faulting thread's own dump of itself holds
    // no stacks under this system.
    DumpJob job = {pointers, ::GetCurrentThreadId(), file, FALSE};
    const ScopedHandle writer(::CreateThread(nullptr, 0, &dumpThread, &job, 0, nullptr));
    if (writer.valid())
        ::WaitForSingleObject(writer.get(), INFINITE);
    if (job.written) {
        try {
            copyDumpIntoAttachment(file, path);
        } catch (...) {
            // No memory for the copy: the report goes without the dump.
        }
    }
}

}  // namespace sk
