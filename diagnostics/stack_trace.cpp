#include "diagnostics/crash_handler.h"

#include "diagnostics/crash_parts.h"
#include "diagnostics/diagnostic_log.h"

#include <dbghelp.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace sk {

using crash_parts::symbolLockWhenReady;
using crash_parts::symbolLock;

namespace {

const char kUnknownLocation[] = "(unknown location)";
const char kUnknownSymbol[] = "(unknown function)";

// ---- the symbol engine ----------------------------------------------------------

bool g_symbolsTried = false;
bool g_symbolsReady = false;

// Under the symbol lock.
bool symbolsReady() {
    if (!g_symbolsTried) {
        g_symbolsTried = true;
        char directory[1024] = {};
        ::GetModuleFileNameA(nullptr, directory, sizeof directory);
        if (char* slash = std::strrchr(directory, '\\'))
            *slash = '\0';
        // Deferred: each module's symbols load at its first lookup, not all
        // of them at start (about 1 s less for every process that writes a
        // trace here; the traces are the same).
        ::SymSetOptions(::SymGetOptions() | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS);
        g_symbolsReady = ::SymInitialize(::GetCurrentProcess(), directory, /*invadeProcess=*/TRUE) != FALSE;
    }
    return g_symbolsReady;
}

// The source name a trace shows. The build records names from the tree's
// root (tools/crash_probe/crash_probe.cpp); the symbol reader under Wine
// puts the current folder before such a relative name, which makes a path
// that exists nowhere: that prefix is left off again.
const char* shownSourceName(const char* name) {
    char current[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryA(sizeof current, current);
    if (length == 0 || length >= sizeof current)
        return name;
    if (current[length - 1] == '\\')
        current[length - 1] = '\0';
    const size_t prefix = std::strlen(current);
    return _strnicmp(name, current, prefix) == 0 && name[prefix] == '\\' ? name + prefix + 1 : name;
}

// Under the symbol lock. `location` and `symbol` get the texts of one frame.
void symbolise(DWORD64 address, char* location, size_t locationSize, char* symbol, size_t symbolSize) {
    const HANDLE process = ::GetCurrentProcess();
    IMAGEHLP_LINE64 line = {};
    line.SizeOfStruct = sizeof line;
    DWORD displacement = 0;
    if (::SymGetLineFromAddr64(process, address, &displacement, &line) && line.FileName != nullptr)
        std::snprintf(location, locationSize, "%s(%lu)", shownSourceName(line.FileName),
                      static_cast<unsigned long>(line.LineNumber));
    else
        std::snprintf(location, locationSize, "%s", kUnknownLocation);

    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256] = {};
    auto* info = reinterpret_cast<SYMBOL_INFO*>(storage);
    info->SizeOfStruct = sizeof(SYMBOL_INFO);
    info->MaxNameLen = 256;
    DWORD64 offset = 0;
    if (::SymFromAddr(process, address, &offset, info))
        std::snprintf(symbol, symbolSize, "%s", info->Name);
    else
        std::snprintf(symbol, symbolSize, "%s", kUnknownSymbol);
}

// ---- the capture functions ---------------------------------------------------

using CaptureBackTraceFunction = USHORT(WINAPI*)(ULONG, ULONG, PVOID*, PULONG);
using CaptureContextFunction = VOID(WINAPI*)(PCONTEXT);

struct CaptureFunctions {
    CaptureBackTraceFunction backTrace;
    CaptureContextFunction context;
};

// Looked up by name once (a system may lack either), at the first capture.
// Two threads capturing first at once both look up and store the same entry
// points.
std::atomic<CaptureBackTraceFunction> g_captureBackTrace{nullptr};
std::atomic<CaptureContextFunction> g_captureContext{nullptr};
std::atomic<bool> g_captureFunctionsLoaded{false};

CaptureFunctions captureFunctions() {
    if (!g_captureFunctionsLoaded.load(std::memory_order_acquire)) {
        if (const HMODULE system = ::GetModuleHandleA("ntdll.dll")) {
            g_captureBackTrace.store(reinterpret_cast<CaptureBackTraceFunction>(reinterpret_cast<void*>(
                                         ::GetProcAddress(system, "RtlCaptureStackBackTrace"))),
                                     std::memory_order_relaxed);
            g_captureContext.store(reinterpret_cast<CaptureContextFunction>(
                                       reinterpret_cast<void*>(::GetProcAddress(system, "RtlCaptureContext"))),
                                   std::memory_order_relaxed);
        }
        g_captureFunctionsLoaded.store(true, std::memory_order_release);
    }
    return {g_captureBackTrace.load(std::memory_order_relaxed), g_captureContext.load(std::memory_order_relaxed)};
}

std::atomic<CaptureMethod> g_forcedMethod{CaptureMethod::kBackTrace};

// A return address names the call's line through the byte before it; a
// fault address (the first frame of a context) names its own.
DWORD64 lookupAddress(const void* address, bool isReturn) {
    const auto value = reinterpret_cast<uintptr_t>(address);
    return isReturn && value > 0 ? value - 1 : value;
}

// Walks from `context` (a copy) on `thread`, leaving out the first `skip`
// frames; answers the count and zeroes the rest of the array.
int32_t walkStack(CONTEXT copy, HANDLE thread, void** addresses, int32_t capacity, int32_t skip) {
    int32_t count = 0;
    {
        ScopedOptionalLock guard(symbolLockWhenReady());
        if (symbolsReady()) {
            STACKFRAME64 frame = {};
            frame.AddrPC.Offset = copy.Eip;
            frame.AddrFrame.Offset = copy.Ebp;
            frame.AddrStack.Offset = copy.Esp;
            frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
            const HANDLE walked = thread != nullptr ? thread : ::GetCurrentThread();
            while (count < capacity &&
                   ::StackWalk64(IMAGE_FILE_MACHINE_I386, ::GetCurrentProcess(), walked, &frame, &copy, nullptr,
                                 &::SymFunctionTableAccess64, &::SymGetModuleBase64, nullptr) &&
                   frame.AddrPC.Offset != 0 && frame.AddrFrame.Offset != 0) {
                if (skip-- <= 0)
                    addresses[count++] = reinterpret_cast<void*>(static_cast<uintptr_t>(frame.AddrPC.Offset));
            }
        }
    }
    for (int32_t i = count; i < capacity; ++i)
        addresses[i] = nullptr;
    return count;
}

}  // namespace

void forceCaptureMethodForTesting(CaptureMethod method) noexcept { g_forcedMethod.store(method); }

CaptureMethod captureMethod() noexcept {
    const CaptureFunctions functions = captureFunctions();
    const CaptureMethod forced = g_forcedMethod.load();
    if (functions.backTrace != nullptr && forced <= CaptureMethod::kBackTrace)
        return CaptureMethod::kBackTrace;
    if (functions.context != nullptr && forced <= CaptureMethod::kContextWalk)
        return CaptureMethod::kContextWalk;
    return CaptureMethod::kHandBuiltWalk;
}

[[gnu::noinline]] int32_t captureStack(void** addresses, int32_t capacity, int32_t skip) noexcept {
    if (addresses == nullptr || capacity < 1)
        return 0;
    skip = skip < 0 ? 0 : skip;
    const CaptureMethod method = captureMethod();
    if (method == CaptureMethod::kBackTrace) {
        const int32_t wanted = capacity < kMaxTraceFrames - skip ? capacity : kMaxTraceFrames - skip;
        // The system's skip count is not the same under every system:
        // capture from the top and start at the return into our caller.
        void* frames[kMaxTraceFrames + 1] = {};
        const int32_t taken = captureFunctions().backTrace(0, kMaxTraceFrames, frames, nullptr);
        const void* const caller = __builtin_return_address(0);
        int32_t first = 0;
        while (first < taken && frames[first] != caller)
            ++first;
        first = first < taken ? first + skip : skip;
        int32_t count = 0;
        for (; count < wanted && first + count < taken; ++count)
            addresses[count] = frames[first + count];
        for (int32_t i = count; i < capacity; ++i)
            addresses[i] = nullptr;
        return count;
    }
    // Either way the context is this function's own.
    CONTEXT context = {};
    if (method == CaptureMethod::kContextWalk) {
        context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        captureFunctions().context(&context);
    } else {
        context.ContextFlags = CONTEXT_CONTROL;
        DWORD eip = 0;
        DWORD esp = 0;
        asm volatile("call 1f\n1: popl %0\n\tmovl %%esp, %1" : "=r"(eip), "=r"(esp));
        context.Eip = eip;
        context.Esp = esp;
        context.Ebp = reinterpret_cast<DWORD>(__builtin_frame_address(0));
    }
    // Walk a few frames more and start at the return into our caller: the
    // walk may or may not report this function's own frame first.
    constexpr int32_t kOwnFrames = 4;
    void* frames[kOwnFrames + kMaxTraceFrames * 4] = {};
    const int32_t room = static_cast<int32_t>(sizeof frames / sizeof frames[0]);
    const int32_t wanted = capacity + skip + kOwnFrames < room ? capacity + skip + kOwnFrames : room;
    const int32_t taken = walkStack(context, nullptr, frames, wanted, 0);
    const void* const caller = __builtin_return_address(0);
    int32_t first = 0;
    while (first < taken && first < kOwnFrames && frames[first] != caller)
        ++first;
    first = (first < taken && frames[first] == caller ? first : 0) + skip;
    int32_t count = 0;
    for (; count < capacity && first + count < taken; ++count)
        addresses[count] = frames[first + count];
    for (int32_t i = count; i < capacity; ++i)
        addresses[i] = nullptr;
    return count;
}

int32_t captureStackOf(void** addresses, int32_t capacity, HANDLE thread, int32_t skip,
                       const CONTEXT* context) noexcept {
    if (addresses == nullptr || capacity < 1)
        return 0;
    if (context == nullptr)
        return thread == nullptr ? captureStack(addresses, capacity, skip + 1) : 0;
    return walkStack(*context, thread, addresses, capacity, skip < 0 ? 0 : skip);
}

CRITICAL_SECTION& symbolLockForTesting() noexcept { return symbolLock(); }

void logStackTrace(const CONTEXT* context) noexcept {
    void* addresses[kMaxTraceFrames];
    const int32_t count = context != nullptr ? captureStackOf(addresses, kMaxTraceFrames, nullptr, 0, context)
                                             : captureStack(addresses, kMaxTraceFrames, 1);
    ScopedOptionalLock guard(symbolLockWhenReady());
    if (!symbolsReady())
        return;
    appendTextToLogFile("---- stack trace ----\r\n");
    for (int32_t i = 0; i < count; ++i) {
        char location[1100];
        char symbol[300];
        symbolise(lookupAddress(addresses[i], context == nullptr || i > 0), location, sizeof location, symbol,
                  sizeof symbol);
        appendToLogFile("  %s\r\n    %s\r\n  --\r\n", location, symbol);
    }
    appendTextToLogFile("---- end of stack trace ----\r\n");
}

RefString describeAddress(const void* address) {
    RefString text;
    if (address == nullptr)
        return text;
    char location[1100];
    char symbol[512];
    {
        ScopedOptionalLock guard(symbolLockWhenReady());
        if (!symbolsReady())
            return text;
        symbolise(reinterpret_cast<uintptr_t>(address), location, sizeof location, symbol, sizeof symbol);
    }
    text.appendFormat("%s%s", location, symbol);
    return text;
}

void appendStackTrace(RefString& text, void* const* addresses, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        text.append(describeAddress(addresses[i] != nullptr ? static_cast<char*>(addresses[i]) - 1 : nullptr));
        text.append(StringSpan::of("\r\n--\r\n"));
    }
}

}  // namespace sk
