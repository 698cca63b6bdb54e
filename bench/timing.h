// Timing helpers shared by the benchmarks.
#pragma once

#include <windows.h>

// Seconds on the performance counter.
inline double seconds() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// How long one call of `f` takes, in seconds.
template <typename F>
double timed(F&& f) {
    const double start = seconds();
    f();
    return seconds() - start;
}

// The best of `runs` calls: the machine is shared, the minimum is the
// figure least disturbed by others.
template <typename F>
double best(int runs, F&& f) {
    double result = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double t = timed(f);
        if (t < result)
            result = t;
    }
    return result;
}
