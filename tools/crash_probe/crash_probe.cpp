// crash_probe: makes one kind of crash happen for real, with the
// framework's crash handling in place, so what a crash report holds can be
// seen (and tested) on this system.
//
//   crash_probe list                      the kinds, one a line
//   crash_probe KIND [--out DIR] [--unattended]
//
// The framework starts in DIR (default: the current folder), so the
// diagnostic log is DIR\crash_probe_<run>.log; the ready report receiver
// writes the report's attachments (the log text, the dump) into
// DIR\crash_probe_<run>-report\. --unattended presses the default button
// of every message box the crash shows. Exit code: the crash's (1 for
// usage).
#include "diagnostics/assertion.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/fatal_stop.h"
#include "framework/framework_context.h"
#include "memory/allocator.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Each kind in a function of its own, so the trace names it.
[[gnu::noinline]] void probeAccessViolation() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

[[gnu::noinline]] void probeDivideByZero() {
    volatile int zero = 0;
    volatile int result = 1 / zero;
    (void)result;
}

#pragma GCC diagnostic ignored "-Winfinite-recursion"
[[gnu::noinline]] int probeStackOverflow(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return probeStackOverflow(depth + 1) + frame[0];
}

struct Shape {
    Shape() { callArea(); }
    virtual ~Shape() = default;
    virtual int area() const = 0;
    // Reached from the constructor, the call finds the pure entry.
    [[gnu::noinline]] void callArea() { std::printf("%d\n", area()); }
};
struct Square : Shape {
    int area() const override { return 4; }
};

[[gnu::noinline]] void probePureVirtual() { Square square; }

[[gnu::noinline]] void probeInvalidParameter() {
    // The runtime that calls its invalid-parameter handler here.
    const HMODULE ucrt = ::LoadLibraryA("ucrtbase.dll");
    const auto close = ucrt != nullptr
                           ? reinterpret_cast<int (*)(int)>(reinterpret_cast<void*>(::GetProcAddress(ucrt, "_close")))
                           : nullptr;
    if (close == nullptr) {
        std::fprintf(stderr, "crash_probe: no runtime with an invalid-parameter handler\n");
        std::exit(1);
    }
    close(12345);
}

[[gnu::noinline]] void probeOutOfMemory() {
    // Until the address space is used up: a single huge block may fit.
    for (;;) {
        char* volatile block = new char[256u << 20];
        block[0] = 1;
    }
}

[[gnu::noinline]] void probeAllocatorExhaustion() {
    // The address space keeps no range of 64 MiB or more, and the request
    // is larger than the page arena holds: the SystemHeap it falls back on
    // fails too, and the Allocator stops the process.
    while (::VirtualAlloc(nullptr, SIZE_T(64) << 20, MEM_RESERVE, PAGE_NOACCESS) != nullptr) {
    }
    void* volatile block = sk::allocate(1u << 30, nullptr, nullptr, /*zeroFill=*/false);
    (void)block;
}

[[gnu::noinline]] void probeUncaughtException() { throw std::runtime_error("the probe's uncaught exception"); }

[[gnu::noinline]] void probeFatalStop() { sk::fatalStop(); }

[[gnu::noinline]] void probeFatalAssertion() {
    if (!sk::assertionFailed(true, __FILE__, __LINE__, "the probe's failed assertion", nullptr))
        sk::fatalStop();
}

struct Kind {
    const char* name;
    void (*run)();
};
const Kind kKinds[] = {
    {"access", &probeAccessViolation},
    {"divide", &probeDivideByZero},
    {"stack", [] { probeStackOverflow(0); }},
    {"purecall", &probePureVirtual},
    {"badparam", &probeInvalidParameter},
    {"oom", &probeOutOfMemory},
    {"allocator", &probeAllocatorExhaustion},
    {"throw", &probeUncaughtException},
    {"fatalstop", &probeFatalStop},
    {"assert", &probeFatalAssertion},
};

BOOL CALLBACK pressDefault(HWND window, LPARAM) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    char name[16] = {};
    ::GetClassNameA(window, name, sizeof name);
    if (process == ::GetCurrentProcessId() && std::strcmp(name, "#32770") == 0 && ::IsWindowVisible(window)) {
        const int button = ::GetDlgItem(window, IDOK) != nullptr ? IDOK : IDYES;
        ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
    return TRUE;
}

DWORD WINAPI answerDialogs(void*) {
    for (;;) {
        ::EnumWindows(&pressDefault, 0);
        ::Sleep(50);
    }
}

int usage() {
    std::fprintf(stderr, "usage: crash_probe list | crash_probe KIND [--out DIR] [--unattended]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    if (std::strcmp(argv[1], "list") == 0) {
        for (const Kind& kind : kKinds)
            std::printf("%s\n", kind.name);
        return 0;
    }
    const Kind* chosen = nullptr;
    for (const Kind& kind : kKinds)
        if (std::strcmp(argv[1], kind.name) == 0)
            chosen = &kind;
    if (chosen == nullptr)
        return usage();
    bool unattended = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            ::CreateDirectoryA(argv[i + 1], nullptr);
            if (!::SetCurrentDirectoryA(argv[++i])) {
                std::fprintf(stderr, "crash_probe: cannot use folder %s\n", argv[i]);
                return 1;
            }
        } else if (std::strcmp(argv[i], "--unattended") == 0) {
            unattended = true;
        } else {
            return usage();
        }
    }
    if (sk::startFramework(nullptr, sk::kInterfaceVersion.low, sk::kInterfaceVersion.high) != 0) {
        std::fprintf(stderr, "crash_probe: the framework could not start\n");
        return 1;
    }
    static sk::FolderReportReceiver receiver;
    if (!sk::addReportReceiver(&receiver)) {
        std::fprintf(stderr, "crash_probe: the report receiver could not be registered\n");
        return 1;
    }
    sk::logLine("crash_probe: %s", chosen->name);
    // The dialog answerer runs until the probe's crash ends the process; its
    // handle is held (and closed) by this scope, which it never leaves.
    const sk::ScopedHandle dialogs(unattended ? ::CreateThread(nullptr, 0, &answerDialogs, nullptr, 0, nullptr)
                                              : nullptr);
    std::fflush(stdout);
    chosen->run();
    std::fprintf(stderr, "crash_probe: %s did not crash\n", chosen->name);
    return 1;
}
