#include "diagnostics/crash_handler.h"

#include "diagnostics/diagnostic_log.h"
#include "memory/allocator.h"
#include "memory/stop_hook.h"
#include "threading/worker_thread.h"
#include "win/critical_section.h"
#include "win/win32_handles.h"

#include <dbghelp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace sk {

namespace {

const char kUnknownLocation[] = "(unknown location)";
const char kUnknownSymbol[] = "(unknown function)";

// ---- the symbol engine ----------------------------------------------------------

// DbgHelp is single-threaded: every use of it goes through this lock.
CRITICAL_SECTION& symbolLock() {
    static CRITICAL_SECTION lock = [] {
        CRITICAL_SECTION section;
        ::InitializeCriticalSection(&section);
        return section;
    }();
    return lock;
}

// Taken only once the diagnostic log's locks are enabled (framework
// start-up): before that the process is single-threaded, and a lock could
// only be left held by a thread that died in it.
CRITICAL_SECTION* symbolLockWhenReady() noexcept {
    return diagnosticLog().lockReady != 0 ? &symbolLock() : nullptr;
}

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

// ---- the translator -------------------------------------------------------------

struct TranslatorState {
    bool installed = false;
    bool translating = false;   // a fault while translating is not translated again
    bool dumpWritten = false;   // one trace and one dump per thread
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {};
};
// Reached once in installThreadTranslator, so the handler never makes the
// runtime allocate the thread's copy.
thread_local TranslatorState t_translator;

HMODULE thisModule() {
    MEMORY_BASIC_INFORMATION info = {};
    ::VirtualQuery(reinterpret_cast<const void*>(&thisModule), &info, sizeof info);
    return static_cast<HMODULE>(info.AllocationBase);
}

bool inThisModule(const void* address) {
    static const HMODULE self = thisModule();
    MEMORY_BASIC_INFORMATION info = {};
    return ::VirtualQuery(address, &info, sizeof info) != 0 && info.AllocationBase == self;
}

bool isTranslatedFault(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
        return true;
    default:
        return false;
    }
}

// Where a translated fault resumes: the handler made it look as if the
// faulting instruction had called this, so the throw unwinds through the
// faulting frame.
[[noreturn]] void throwTranslatedFault() {
    TranslatorState& state = t_translator;
    state.translating = false;
    throw SystemFault(&state.pointers);
}

// ---- stack overflow ---------------------------------------------------------------

// The stack a thread whose own overflowed finishes on: the notice, the
// trace, the dump and the message box need room the thread no longer has.
constexpr size_t kEmergencyStackSize = 1 << 20;
alignas(16) uint8_t g_emergencyStack[kEmergencyStackSize];
std::atomic<bool> g_overflowSeen{false};
EXCEPTION_RECORD g_overflowRecord;
CONTEXT g_overflowContext;
EXCEPTION_POINTERS g_overflowPointers;

std::atomic<ReportBoxPreparation> g_reportBoxPreparation{nullptr};

const char kStackOverflowNotice[] = "Stack overflow: the thread's stack is used up; the process ends\r\n";
const char kStackOverflowBox[] = "The program ran out of stack space and has to end.";

// Runs on the emergency stack; never returns into the overflowed one.
// The overflowed stack's guard page is not re-armed (the runtime's
// _resetstkoflw): the thread never runs on that stack again, the process
// ends here, and the reset guards the page under the stack pointer of its
// caller, which on this stack would plant a guard page in the emergency
// stack and, in the handler, in the pages the handler itself runs on.
[[noreturn]] void finishStackOverflow() {
    appendTextToLogFile(kStackOverflowNotice);
    logStackTrace(&g_overflowContext);
    writeMiniDump(&g_overflowPointers);
    // The dump lives only as an attachment: hand it over before the end.
    deliverAttachments();
    if (const ReportBoxPreparation prepare = g_reportBoxPreparation.load())
        prepare();
    ::MessageBoxA(nullptr, kStackOverflowBox, nullptr, MB_ICONHAND | MB_SYSTEMMODAL);
    ::TerminateProcess(::GetCurrentProcess(), 1);
    ::ExitProcess(1);
}

LONG CALLBACK translatorHandler(EXCEPTION_POINTERS* pointers) {
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code == EXCEPTION_STACK_OVERFLOW && !g_overflowSeen.exchange(true)) {
        g_overflowRecord = *pointers->ExceptionRecord;
        g_overflowRecord.ExceptionRecord = nullptr;
        g_overflowContext = *pointers->ContextRecord;
        g_overflowPointers = {&g_overflowRecord, &g_overflowContext};
        CONTEXT& context = *pointers->ContextRecord;
        context.Esp = reinterpret_cast<DWORD>(g_emergencyStack + kEmergencyStackSize - 64);
        context.Ebp = 0;
        context.Eip = reinterpret_cast<DWORD>(&finishStackOverflow);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (!isTranslatedFault(code))
        return EXCEPTION_CONTINUE_SEARCH;
    TranslatorState& state = t_translator;
    if (!state.installed || state.translating || !inThisModule(reinterpret_cast<void*>(pointers->ContextRecord->Eip)))
        return EXCEPTION_CONTINUE_SEARCH;
    state.translating = true;
    if (!state.dumpWritten) {
        state.dumpWritten = true;
        logLine("Fault 0x%08lX at 0x%08lX on thread %lu", static_cast<unsigned long>(code),
                static_cast<unsigned long>(pointers->ContextRecord->Eip), ::GetCurrentThreadId());
        logStackTrace(pointers->ContextRecord);
        writeMiniDump(pointers);
    }
    state.record = *pointers->ExceptionRecord;
    state.record.ExceptionRecord = nullptr;
    state.context = *pointers->ContextRecord;
    state.pointers = {&state.record, &state.context};

    // Eip + 1 as the return address: the unwinder looks up the byte before
    // a return address, which then lies inside the faulting instruction.
    CONTEXT& context = *pointers->ContextRecord;
    context.Esp -= sizeof(DWORD);
    *reinterpret_cast<DWORD*>(context.Esp) = context.Eip + 1;
    context.Eip = reinterpret_cast<DWORD>(&throwTranslatedFault);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// ---- dumps ------------------------------------------------------------------------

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

// A dump kept while the log may take no memory (the Allocator is
// exhausted): its bytes from the system's pages, handed to the receivers
// after the log's attachments by reportFault.
struct HeldDump {
    char name[kAttachmentNameSize];
    uint8_t* bytes;
    DWORD size;
};
HeldDump g_heldDump = {};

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

// ---- the translator -------------------------------------------------------------

void installThreadTranslator() noexcept {
    static const PVOID handler = ::AddVectoredExceptionHandler(/*first=*/1, &translatorHandler);
    (void)handler;
    t_translator.installed = true;
}

bool hasThreadTranslator() noexcept { return t_translator.installed; }

// ---- stacks ----------------------------------------------------------------------

namespace {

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

// ---- handlers ------------------------------------------------------------------------

namespace {

using InvalidParameterHandler = void (*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t);
using SetInvalidParameterHandler = InvalidParameterHandler (*)(InvalidParameterHandler);

std::atomic<bool> g_installed{false};
std::atomic<bool> g_pureCallSeen{false};
std::atomic<bool> g_invalidParameterSeen{false};
std::atomic<bool> g_filterSeen{false};
std::atomic<bool> g_reporting{false};
InvalidParameterHandler g_previousInvalidParameterHandler = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER g_previousExceptionFilter = nullptr;
thread_local bool t_crashInProgress = false;
char g_reportText[256] = {};

struct ListenerNode {
    ListenerNode* next;
    CrashListener* listener;
};
ListenerNode* g_listeners = nullptr;
constexpr uintptr_t kFreedFill = 0xFEEEFEEE;

// A deliberate fault that skips the translator, so it reaches the filter
// (a throw from inside the runtime's frames, which have no unwind tables,
// would end in terminate instead).
void faultToFilter() {
    t_translator.translating = true;
    volatile int* volatile target = nullptr;
    *target = 0;
}

void throwOutOfMemory() { throw ProgramError(kErrorOutOfMemory); }

[[noreturn]] void onTerminate() {
    DWORD code = kUncaughtExceptionCode;
    try {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
        logLine("Terminate called without an exception");
    } catch (const SystemFault& fault) {
        code = static_cast<DWORD>(fault.code());
        logLine("Uncaught fault 0x%08lX", static_cast<unsigned long>(code));
    } catch (const CodedException& exception) {
        logLine("Uncaught exception 0x%08lX: %s", static_cast<unsigned long>(exception.code()), exception.text());
    } catch (const std::exception& exception) {
        logLine("Uncaught C++ exception: %s", exception.what());
    } catch (...) {
        logLine("Uncaught C++ exception of unknown type");
    }
    t_translator.translating = true;
    ::RaiseException(code, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    ::TerminateProcess(::GetCurrentProcess(), code);
    ::ExitProcess(code);
}

void onInvalidParameter(const wchar_t* expression, const wchar_t* function, const wchar_t* file, unsigned line,
                        uintptr_t reserved) {
    if (g_invalidParameterSeen.exchange(true)) {
        if (g_previousInvalidParameterHandler != nullptr)
            g_previousInvalidParameterHandler(expression, function, file, line, reserved);
        return;
    }
    logLine("Invalid parameter passed to a runtime function%s%ls", function != nullptr ? ": " : "",
            function != nullptr ? function : L"");
    logStackTrace(nullptr);
    faultToFilter();
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
    if (t_crashInProgress || g_reporting.load() || g_filterSeen.exchange(true))
        return g_previousExceptionFilter != nullptr ? g_previousExceptionFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    logLine("Unhandled exception 0x%08lX at 0x%08lX on thread %lu",
            static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode),
            static_cast<unsigned long>(pointers->ContextRecord->Eip), ::GetCurrentThreadId());
    TranslatorState& state = t_translator;
    if (!state.dumpWritten) {
        state.dumpWritten = true;
        try {
            logStackTrace(pointers->ContextRecord);
            writeMiniDump(pointers);
        } catch (...) {
            // The trace or dump failed part-way: the report below still goes.
        }
    }
    const SystemFault fault(pointers);
    reportFault(fault);
    return EXCEPTION_CONTINUE_SEARCH;
}

void reportEscaped(const CodedException& exception) { reportFault(exception); }

}  // namespace

void setReportBoxPreparation(ReportBoxPreparation preparation) noexcept { g_reportBoxPreparation.store(preparation); }
ReportBoxPreparation reportBoxPreparation() noexcept { return g_reportBoxPreparation.load(); }

}  // namespace sk

// The runtime calls this for a pure virtual call; defining it here puts the
// framework's handler in its place (the runtime has no setter for it).
extern "C" void __cxa_pure_virtual() {
    if (!sk::g_installed.load() || sk::g_pureCallSeen.exchange(true)) {
        std::fputs("pure virtual method called\n", stderr);
        std::terminate();
    }
    sk::logLine("Pure virtual function call");
    sk::faultToFilter();
    std::terminate();
}

namespace sk {

namespace {

[[noreturn]] void endOutOfMemory() {
    ::TerminateProcess(::GetCurrentProcess(), kOutOfMemoryExitCode);
    ::ExitProcess(kOutOfMemoryExitCode);
}

// The Allocator's exhaustion (memory/stop_hook.h): the log line, the trace
// and the dump of the calling thread and the crash report, all without the
// Allocator, then the end with the memory layer's exit code. Exhaustion
// again inside the report (on any thread) leaves the end to the memory
// layer.
void onOutOfMemory(uint32_t bytes) {
    static std::atomic<bool> entered{false};
    if (entered.exchange(true))
        return;
    withholdLogMemory();
    t_translator.translating = true;  // a fault from here on is not translated
    logLine("Out of memory: a request for %lu bytes could not be met on thread %lu",
            static_cast<unsigned long>(bytes), ::GetCurrentThreadId());
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = kOutOfMemoryExitCode;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_FULL;
    ::RtlCaptureContext(&context);
    record.ExceptionAddress = reinterpret_cast<void*>(static_cast<uintptr_t>(context.Eip));
    EXCEPTION_POINTERS pointers = {&record, &context};
    if (!t_translator.dumpWritten) {
        t_translator.dumpWritten = true;
        logStackTrace(nullptr);
        writeMiniDump(&pointers);
    }
    char text[120];
    std::snprintf(text, sizeof text, "out of memory: a request for %lu bytes could not be met",
                  static_cast<unsigned long>(bytes));
    reportFault(ProgramError(kErrorOutOfMemory, text));
    endOutOfMemory();
}

}  // namespace

ErrorCode installCrashHandlers() noexcept {
    if (!inInitialisedContext())
        return kSuccess;
    installThreadTranslator();
    if (g_installed.exchange(true))
        return kSuccess;
    setThreadFaultHook(&installThreadTranslator);
    setCrashReportHook(&reportEscaped);
    std::set_new_handler(&throwOutOfMemory);
    std::set_terminate(&onTerminate);
    g_previousInvalidParameterHandler = ::_set_invalid_parameter_handler(&onInvalidParameter);
    if (const HMODULE ucrt = ::LoadLibraryA("ucrtbase.dll")) {
        if (const auto set = reinterpret_cast<SetInvalidParameterHandler>(
                reinterpret_cast<void*>(::GetProcAddress(ucrt, "_set_invalid_parameter_handler"))))
            set(&onInvalidParameter);
    }
    g_previousExceptionFilter = ::SetUnhandledExceptionFilter(&onUnhandledException);
    setOutOfMemoryHook(&onOutOfMemory);
    return kSuccess;
}

bool crashHandlersInstalled() noexcept { return g_installed.load(); }

void addCrashListener(CrashListener* listener) noexcept {
    if (listener == nullptr)
        return;
    auto* node = static_cast<ListenerNode*>(allocate(sizeof(ListenerNode), nullptr, nullptr, true));
    node->listener = listener;
    ListenerNode** tail = &g_listeners;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
}

void removeCrashListener(CrashListener* listener) noexcept {
    for (ListenerNode** link = &g_listeners; *link != nullptr; link = &(*link)->next) {
        if ((*link)->listener == listener) {
            ListenerNode* node = *link;
            *link = node->next;
            releaseBlock(node);
            return;
        }
    }
}

bool reportFault(const CodedException& exception) noexcept {
    g_reporting.store(true);
    t_crashInProgress = true;
    g_reportText[0] = '\0';
    try {
        char module[1024] = {};
        ::GetModuleFileNameA(nullptr, module, sizeof module);
        const char* slash = std::strrchr(module, '\\');
        std::snprintf(g_reportText, sizeof g_reportText, "Crash report: %s stopped with 0x%08lX: %s",
                      slash != nullptr ? slash + 1 : module, static_cast<unsigned long>(exception.code()),
                      exception.text());
    } catch (...) {
        g_reporting.store(false);
        logLine("Crash report: could not be composed");
        return true;
    }
    try {
        logLine(nullptr);
        logLine("%s", g_reportText);
    } catch (...) {
        // The log cannot take the line: the listeners still hear of the crash.
    }
    for (ListenerNode* node = g_listeners; node != nullptr && reinterpret_cast<uintptr_t>(node) != kFreedFill;
         node = node->next) {
        try {
            node->listener->crashed(exception);
        } catch (const CodedException& failed) {
            logLine("Crash report: a crash listener failed with 0x%08lX", static_cast<unsigned long>(failed.code()));
        } catch (...) {
            logLine("Crash report: a crash listener failed");
        }
    }
    try {
        if (g_heldDump.bytes != nullptr)
            deliverAttachments(g_heldDump.name, g_heldDump.bytes, static_cast<int32_t>(g_heldDump.size));
        else
            deliverAttachments();
    } catch (const CodedException& failed) {
        logLine("Crash report: handing over the attachments failed with 0x%08lX",
                static_cast<unsigned long>(failed.code()));
    } catch (...) {
        // Unknown failure handing over: nothing left to report it through.
    }
    g_reporting.store(false);
    t_crashInProgress = false;
    return exception.isFatal();
}

const char* lastReportText() noexcept { return g_reportText; }

// ---- the folder receiver --------------------------------------------------------------

FolderReportReceiver::FolderReportReceiver(const char* folder) noexcept {
    std::snprintf(folder_, sizeof folder_, "%s", folder != nullptr ? folder : "");
}

void FolderReportReceiver::receive(const char* name, const uint8_t* bytes, int32_t size, bool) {
    if (folder_[0] == '\0') {
        const char* logPath = diagnosticLog().logPath;
        const size_t length = std::strlen(logPath);
        const size_t extension = std::strlen(kLogExtension);
        const int kept = static_cast<int>(length >= extension ? length - extension : length);
        std::snprintf(folder_, sizeof folder_, "%.*s-report", kept, logPath);
    }
    ::CreateDirectoryA(folder_, nullptr);
    const char* slash = std::strrchr(name, '\\');
    char path[1400];
    std::snprintf(path, sizeof path, "%s\\%s", folder_, slash != nullptr ? slash + 1 : name);
    ScopedHandle file(
        ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return;
    DWORD written = 0;
    const bool whole = ::WriteFile(file.get(), bytes, static_cast<DWORD>(size), &written, nullptr) != FALSE &&
                       written == static_cast<DWORD>(size);
    file.reset();
    // A short attachment would pass for the whole one: none is left instead.
    if (!whole)
        ::DeleteFileA(path);
}

}  // namespace sk
