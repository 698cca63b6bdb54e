// Timer lateness: how late 10 ms and 50 ms timers fire, with 1 and with 200
// timers running. A firing's lateness is how much longer than its period
// the time since the timer's previous call was (a period counts from the
// moment a timer fires, so this is the delay the schedule accumulates).
//
// Goal: the median lateness of a 10 ms timer stays within 1 ms.
#include "threading/clock.h"
#include "threading/timers.h"
#include "win/win32_handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct TimerState {
    int64_t period = 0;         // microseconds
    int64_t previousCall = -1;  // clockMicros of the previous call
    std::vector<int64_t> lateness;
};

// Only the timer thread touches the states while the service runs.
std::vector<TimerState> g_states;
HANDLE g_enough = nullptr;
size_t g_wanted = 0;

void __stdcall onTimer(int32_t, int32_t index) {
    const int64_t now = sk::clockMicros();
    TimerState& state = g_states[static_cast<size_t>(index)];
    if (state.previousCall >= 0)
        state.lateness.push_back(now - state.previousCall - state.period);
    state.previousCall = now;
    if (index == 0 && state.lateness.size() == g_wanted)
        ::SetEvent(g_enough);
}

double percentile(std::vector<int64_t>& values, double fraction) {
    if (values.empty())
        return 0;
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return static_cast<double>(values[at]) / 1000.0;
}

// Runs `count` timers of `periodMs` until timer 0 has fired `firings` times
// after its first call; answers the median lateness in milliseconds.
double measure(uint32_t periodMs, int count, size_t firings) {
    g_states.assign(static_cast<size_t>(count), TimerState{});
    for (TimerState& state : g_states) {
        state.period = sk::millisToMicros(periodMs);
        state.lateness.reserve(firings + 16);
    }
    g_wanted = firings;
    ::ResetEvent(g_enough);
    for (int i = 0; i < count; ++i) {
        if (sk::addTimer(periodMs, &onTimer, nullptr, i) == 0) {
            std::printf("addTimer failed: 0x%08lX\n", ::GetLastError());
            return -1;
        }
    }
    const DWORD limit = static_cast<DWORD>(periodMs * (firings + 10) * 4 + 10000);
    const bool complete = ::WaitForSingleObject(g_enough, limit) == WAIT_OBJECT_0;
    sk::stopTimers(1);

    std::vector<int64_t> all;
    for (TimerState& state : g_states)
        all.insert(all.end(), state.lateness.begin(), state.lateness.end());
    const size_t samples = all.size();
    const double median = percentile(all, 0.5);
    const double p99 = percentile(all, 0.99);
    std::printf("%2u ms timers, %3d running: median %7.3f ms, 99th percentile %7.3f ms (%zu firings)%s\n",
                periodMs, count, median, p99, samples, complete ? "" : " [stopped early]");
    return median;
}

}  // namespace

int main() {
    const sk::ScopedHandle enough(::CreateEventA(nullptr, /*manualReset=*/TRUE, /*initialState=*/FALSE, nullptr));
    g_enough = enough.get();
    std::printf("Timer lateness (how much later than one period after the previous call)\n");
    const double median10 = measure(10, 1, 300);
    measure(10, 200, 200);
    measure(50, 1, 100);
    measure(50, 200, 60);
    std::printf("goal: median lateness of a 10 ms timer within 1 ms: %s (%.3f ms)\n",
                median10 >= 0 && median10 <= 1.0 ? "met" : "missed", median10);
    return 0;
}
