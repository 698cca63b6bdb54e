#include "memory/stop_hook.h"

#include <windows.h>

#include <atomic>

namespace sk {

const char kStopMessage[] =
    "fatal stop: a condition the program guarantees never to happen was reached; the process ends\r\n";

namespace {

[[noreturn]] void defaultStop() {
    // Straight to the handle: the runtime's stream may be locked by the
    // thread whose broken state led here.
    ::OutputDebugStringA(kStopMessage);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(err, kStopMessage, sizeof kStopMessage - 1, &written, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), kStopExitCode);
    ::ExitProcess(kStopExitCode);  // not reached: tells the compiler so
}

// Constant-initialised, so the default holds from the first instruction,
// before any static constructor has run.
constinit std::atomic<StopHook> g_stopHook{&defaultStop};
constinit std::atomic<OutOfMemoryHook> g_outOfMemoryHook{nullptr};

}  // namespace

StopHook setStopHook(StopHook hook) noexcept {
    return g_stopHook.exchange(hook != nullptr ? hook : &defaultStop, std::memory_order_acq_rel);
}

void stopProcess() noexcept {
    g_stopHook.load(std::memory_order_acquire)();
    defaultStop();
}

OutOfMemoryHook setOutOfMemoryHook(OutOfMemoryHook hook) noexcept {
    return g_outOfMemoryHook.exchange(hook, std::memory_order_acq_rel);
}

void runOutOfMemoryHook(uint32_t bytes) noexcept {
    if (const OutOfMemoryHook hook = g_outOfMemoryHook.load(std::memory_order_acquire))
        hook(bytes);
}

}  // namespace sk
