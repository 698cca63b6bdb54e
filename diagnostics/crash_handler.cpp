#include "diagnostics/crash_handler.h"

#include "diagnostics/crash_parts.h"
#include "diagnostics/diagnostic_log.h"
#include "memory/allocator.h"
#include "memory/stop_hook.h"
#include "threading/worker_thread.h"

#include <dbghelp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace sk {

using crash_parts::g_heldDump;

namespace {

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

}  // namespace

void installThreadTranslator() noexcept {
    static const PVOID handler = ::AddVectoredExceptionHandler(/*first=*/1, &translatorHandler);
    (void)handler;
    t_translator.installed = true;
}

bool hasThreadTranslator() noexcept { return t_translator.installed; }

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
}  // namespace sk
