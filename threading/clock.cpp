/*
 * Reads time and frequency through two replaceable function pointers, so a test can substitute
 * either system call and later readings go through the substitute; a failed or out-of-range
 * reading makes the clock drop to the tick count.
 */
#include "threading/clock.h"

#include <atomic>
#include <cstdlib>

namespace sk {
namespace {

BOOL readCounter(LARGE_INTEGER* value) { return ::QueryPerformanceCounter(value); }
BOOL readFrequency(LARGE_INTEGER* value) { return ::QueryPerformanceFrequency(value); }

// Constant-initialised, so a static constructor in another file can already read the clock.
constinit std::atomic<BOOL (*)(LARGE_INTEGER*)> g_counter{&readCounter};
constinit std::atomic<BOOL (*)(LARGE_INTEGER*)> g_frequency{&readFrequency};

}  // namespace

int64_t clockMicros() noexcept {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    if (!g_counter.load(std::memory_order_relaxed)(&counter) ||
        !g_frequency.load(std::memory_order_relaxed)(&frequency) || frequency.QuadPart <= 0 ||
        counter.QuadPart < 0)
        return static_cast<int64_t>(::GetTickCount()) * 1000;
    // Whole seconds and the remainder apart: counter x 1,000,000 in one step
    // overflows after about 10 days of uptime at a 10 MHz counter.
    const int64_t seconds = counter.QuadPart / frequency.QuadPart;
    // At a frequency of 10,000,000, a counter of 25,000,001 gives 2 seconds and a rest of
    // 5,000,001, so the answer is 2,000,000 + 500,000 = 2,500,000, the fraction dropped.
    const int64_t rest = counter.QuadPart % frequency.QuadPart;
    return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

uint32_t clockFrequency() noexcept {
    LARGE_INTEGER frequency;
    if (!g_frequency.load(std::memory_order_relaxed)(&frequency))
        return 1000;
    return static_cast<uint32_t>(frequency.QuadPart);
}

void seedRandom() noexcept {
    std::srand(static_cast<unsigned>(static_cast<int32_t>(clockMicros() / 1000)));
}

ClockSource setClockSourceForTesting(ClockSource source) noexcept {
    ClockSource previous{g_counter.load(), g_frequency.load()};
    g_counter.store(source.counter != nullptr ? source.counter : &readCounter);
    g_frequency.store(source.frequency != nullptr ? source.frequency : &readFrequency);
    return previous;
}

}  // namespace sk
