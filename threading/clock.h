// The system's monotonic microsecond clock and the random generator's seed.
//
// clockMicros reads the performance counter; when the counter or its
// frequency cannot be read it falls back to the tick count (millisecond
// steps of the system's tick granularity). Values are microseconds since
// an arbitrary origin and are only compared with each other.
//
// Nothing here throws or allocates; every function may be called from any
// thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sk {

// QueryPerformanceCounter / QueryPerformanceFrequency as microseconds,
// truncated. When either call fails: GetTickCount() x 1000.
int64_t clockMicros() noexcept;

// ms x 1000, with ms read as unsigned.
constexpr int64_t millisToMicros(uint32_t ms) noexcept {
    return static_cast<int64_t>(static_cast<uint64_t>(ms) * 1000u);
}

// The low 32 bits of QueryPerformanceFrequency; 1000 when it fails.
uint32_t clockFrequency() noexcept;

// Seeds the runtime's random generator (srand) with clockMicros() / 1000 as
// an int32. The runtime keeps that generator per thread: seed on the thread
// that draws.
void seedRandom() noexcept;

// The two performance-counter calls the clock makes; tests replace them to
// make the counter fail or to feed chosen values. Null restores the system's.
struct ClockSource {
    BOOL (*counter)(LARGE_INTEGER* value);
    BOOL (*frequency)(LARGE_INTEGER* value);
};
ClockSource setClockSourceForTesting(ClockSource source) noexcept;

}  // namespace sk
