// The timer service: callback and window timers, adding and cancelling from
// callbacks, the run count, a failed start, late timers, and stops that
// cannot wait for a blocked callback.
//
// Nothing here sleeps to synchronise: each step waits, with a bound, for an
// event a callback raises. Timing is asserted only as order (a timer never
// fires before its period has passed, consecutive firings never bunch up);
// how late timers are is measured by bench/timers.cpp.
#include "threading/timers.h"

#include "base/exceptions.h"
#include "support/test_thread.h"
#include "threading/clock.h"
#include "threading/sync_handles.h"
#include "threading/worker_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace sk {
namespace {

using testing::eventually;
using testing::kHangLimitMs;
using testing::Signal;

// What a callback timer saw. Passed to the callback as its user value.
// A probe ends the service before it goes: a short-period timer would
// otherwise still call it between the end of a test and the fixture's stop.
struct Probe {
    // The deleted copy constructor takes away the implicit default one, so it is asked for here. A
    // probe must not be copied, since its timers hold its address as a number.
    Probe() = default;
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    // Stops with force, whatever the run count. With several probes in a test, the last one
    // declared goes first and ends the service for all of them, while the others are still alive.
    ~Probe() { stopTimers(1, kHangLimitMs); }

    std::atomic<int> calls{0};
    // Compared for equality, so the signal is raised by one call only and later calls go on
    // counting.
    int reachAt = 1;  // `reached` is raised on this call
    Signal reached;
    std::mutex lock;               // guards the vectors
    std::vector<int64_t> firings;  // the timer's own firing time, read in the call
    std::vector<int32_t> ids;
    bool cancelSelf = false;
    bool stopService = false;
    std::atomic<bool> stopReturned{false};
    TimerCallback addOnFirstCall = nullptr;
    Probe* addedProbe = nullptr;
    std::atomic<int32_t> addedId{0};
    HANDLE blockFirstCall = nullptr;  // the first call waits for this event
    Signal entered;
    uint32_t delayFirstCallMs = 0;  // the first call takes this long
    bool throwEachCall = false;
};

// Goes through intptr_t because a pointer cannot be cast straight to a narrower integer.
// probeCallback reverses the steps, which gives back the same address as long as it survives 32
// bits, as every address in a 32-bit process does.
int32_t valueOf(Probe& probe) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(&probe)); }

// Runs on the timer thread. The order of steps is what the tests lean on: the vectors are filled
// before the count rises, so a test that reads n calls finds at least n entries, and `reached`
// comes after adding, stopping and cancelling, so a test it wakes knows those calls have returned.
void __stdcall probeCallback(int32_t id, int32_t userValue) {
    Probe& probe = *reinterpret_cast<Probe*>(static_cast<intptr_t>(userValue));
    const int64_t now = clockMicros();
    {
        std::lock_guard<std::mutex> guard(probe.lock);
        probe.firings.push_back(timerLastFiringForTesting(id));
        probe.ids.push_back(id);
    }
    const int call = probe.calls.fetch_add(1) + 1;
    if (call == 1) {
        // Raised before the wait and the delay below, so a test can act while this call still
        // holds the timer thread.
        probe.entered.raise();
        // The wait is bounded, so a test that ends early without setting the event does not hold
        // the timer thread for good.
        if (probe.blockFirstCall != nullptr)
            ::WaitForSingleObject(probe.blockFirstCall, kHangLimitMs);
        if (probe.delayFirstCallMs != 0) {
            // Holds the timer thread so that other timers fall behind.
            const int64_t until = now + millisToMicros(probe.delayFirstCallMs);
            // Spins on the same clock the firings are checked against and gives up its time slice
            // on each turn. The end is counted from `now`, taken on entry to the call.
            while (clockMicros() < until)
                ::SwitchToThread();
        }
        if (probe.addOnFirstCall != nullptr)
            probe.addedId = addTimer(10, probe.addOnFirstCall, nullptr, valueOf(*probe.addedProbe));
        // The flag is set only after stopTimers has come back, which shows that a stop made on the
        // timer thread does not wait for that thread itself.
        if (probe.stopService) {
            stopTimers(1);
            probe.stopReturned = true;
        }
    }
    if (probe.cancelSelf)
        cancelTimer(id);
    if (call == probe.reachAt)
        probe.reached.raise();
    // Thrown last, so a throwing probe has still recorded its firing, counted the call and raised
    // its signal.
    if (probe.throwEachCall)
        throw ProgramError(kErrorNotAvailable, "callback failed", "");
}

// The service is stopped before and after every test.
class Timers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stopTimers(1, kHangLimitMs)); }
    void TearDown() override {
        EXPECT_TRUE(stopTimers(1, kHangLimitMs));
        // An empty set of hooks puts the system's own calls back. This comes after the stop, so
        // the service has ended before its hooks change.
        setTimerSystemCallsForTesting({});
    }

    // A callback timer that counts passes of the timer thread.
    int32_t addWitness(Probe& probe, uint32_t intervalMs = 5) {
        // When the witness has been called n times, the timer thread has served that many of its
        // periods, so a test can wait for passes instead of sleeping.
        return addTimer(intervalMs, &probeCallback, nullptr, valueOf(probe));
    }
};

// ---- callback timers -------------------------------------------------------------------

TEST_F(Timers, CallbackTimerFiresEveryPeriodWithItsIdAndUserValue) {
    Probe probe;
    // Four firings give three gaps to check below, each at least 20 ms.
    probe.reachAt = 4;
    // Read before addTimer, so time spent starting the service can only widen the measured gap and
    // never makes the lower bound fail.
    const int64_t added = clockMicros();
    const int32_t id = addTimer(20, &probeCallback, nullptr, valueOf(probe));
    ASSERT_NE(id, 0);
    ASSERT_TRUE(probe.reached.await());

    // The timer is still running and appending to the vectors. The guard is declared after the
    // probe and so is released first; otherwise the probe's destructor would wait for a callback
    // that waits for this lock.
    std::lock_guard<std::mutex> guard(probe.lock);
    for (int32_t seen : probe.ids)
        EXPECT_EQ(seen, id);
    EXPECT_GE(probe.firings[0] - added, millisToMicros(20))
        << "the first firing comes one period after adding";
    for (size_t i = 1; i < probe.firings.size(); ++i)
        EXPECT_GE(probe.firings[i] - probe.firings[i - 1], millisToMicros(20)) << "firing " << i;
}

TEST_F(Timers, InvalidTimersAreRefusedAndStartNothing) {
    struct Case {
        const char* name;
        uint32_t intervalMs;
        TimerCallback callback;
    };
    const Case cases[] = {{"no interval", 0, &probeCallback}, {"no callback and no window", 50, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        ::SetLastError(0);
        EXPECT_EQ(addTimer(c.intervalMs, c.callback, nullptr, valueOf(probe)), 0);
        EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kErrorInvalidArgument);
        // addTimer starts a stopped service by itself, as the other tests rely on, so a count of 0
        // shows that refused arguments leave no start behind.
        EXPECT_EQ(timerRunCountForTesting(), 0);
    }
}

// The long period keeps the timers from mattering while they are compared. The first id need only
// be positive; what is fixed is the step of one between ids.
TEST_F(Timers, IdsAreConsecutiveAndNeverZero) {
    Probe probe;
    const int32_t first = addTimer(1000, &probeCallback, nullptr, valueOf(probe));
    const int32_t second = addTimer(1000, &probeCallback, nullptr, valueOf(probe));
    const int32_t third = addTimer(1000, &probeCallback, nullptr, valueOf(probe));
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(timerRecordCountForTesting(), 3);
}

TEST_F(Timers, CancellingInsideItsOwnCallbackStopsFurtherCallsAndFreesTheRecord) {
    Probe self;
    self.cancelSelf = true;
    Probe witness;
    // Five witness calls take at least 25 ms, more than two periods of the cancelled timer, so a
    // second call of it would have shown up by then. The witness is added only after the cancel
    // has been made.
    witness.reachAt = 5;
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(self)), 0);
    ASSERT_TRUE(self.reached.await());
    ASSERT_NE(addWitness(witness), 0);
    ASSERT_TRUE(witness.reached.await());
    EXPECT_EQ(self.calls.load(), 1);
    EXPECT_EQ(timerRecordCountForTesting(), 1) << "only the witness is left";
}

TEST_F(Timers, CancelTimerMarksOnlyItsTimerAndAnswersWhetherTheServiceRuns) {
    EXPECT_EQ(cancelTimer(1), 0) << "stopped service";
    Probe cancelled;
    Probe kept;
    // Fifteen calls at 10 ms take at least 150 ms, three whole periods of the cancelled 50 ms
    // timer.
    kept.reachAt = 15;
    const int32_t id = addTimer(50, &probeCallback, nullptr, valueOf(cancelled));
    ASSERT_NE(addWitness(kept, 10), 0);
    EXPECT_EQ(cancelTimer(id), 1);
    EXPECT_EQ(cancelTimer(id + 1000), 1) << "an unknown id changes nothing";
    ASSERT_TRUE(kept.reached.await());
    EXPECT_EQ(cancelled.calls.load(), 0);
    // Polled, because the cancel's return does not promise that the record is already gone.
    EXPECT_TRUE(eventually([] { return timerRecordCountForTesting() == 1; }));
}

TEST_F(Timers, ACallbackMayAddATimerThatThenFires) {
    // Declared before the adder and so destroyed after it: the adder's destructor stops the
    // service while the probe its callback points to still exists.
    Probe added;
    Probe adder;
    adder.addOnFirstCall = &probeCallback;
    adder.addedProbe = &added;
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(adder)), 0);
    ASSERT_TRUE(added.reached.await());
    std::lock_guard<std::mutex> guard(added.lock);
    // Both callbacks run on the one timer thread, so the adder has stored the id before the added
    // timer can make its first call.
    EXPECT_EQ(added.ids[0], adder.addedId.load());
}

TEST_F(Timers, AnExceptionFromACallbackIsReportedAndTimersKeepRunning) {
    // The hook's lambda captures nothing, so its results go to statics. The count is reset on each
    // run because statics outlive the test.
    static std::atomic<int> reports;
    static ErrorCode reportedCode;
    reports = 0;
    const CrashReportHook previous = setCrashReportHook([](const CodedException& e) {
        reportedCode = e.code();
        reports.fetch_add(1);
    });
    Probe thrower;
    thrower.throwEachCall = true;
    thrower.reachAt = 3;
    Probe other;
    other.reachAt = 3;
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(thrower)), 0);
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(other)), 0);
    ASSERT_TRUE(thrower.reached.await());
    ASSERT_TRUE(other.reached.await());
    // The third call raises `reached` before it throws, so only the exceptions of the first two
    // calls are sure to have been reported here.
    EXPECT_GE(reports.load(), 2);
    EXPECT_EQ(reportedCode, kErrorNotAvailable);
    setCrashReportHook(previous);
}

// A typical run: the late timer fires at about 10 and 20 ms, the hog takes the thread at 25 ms and
// keeps it until 175 ms. Two calls came before the hog, so firings[2] is the late one, about 155
// ms after firings[1], and firings[3] must lie at least 10 ms after that.
TEST_F(Timers, ALateTimerFiresOnceNotOncePerMissedPeriod) {
    Probe hog;
    hog.delayFirstCallMs = 150;
    Probe late;
    const int64_t added = clockMicros();
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(late)), 0);
    ASSERT_NE(addTimer(25, &probeCallback, nullptr, valueOf(hog)), 0);
    ASSERT_TRUE(hog.entered.await());
    // Steady while it is read: the hog is inside its callback on the timer thread, so no other
    // timer can be called.
    const size_t callsBeforeHog = static_cast<size_t>(late.calls.load());
    // Three more calls are the late firing and two after it, which gives the loop below at least
    // two gaps to check.
    ASSERT_TRUE(eventually([&] { return static_cast<size_t>(late.calls.load()) >= callsBeforeHog + 3; }));
    // Fifteen periods were missed while the hog held the thread; after it,
    // the late timer fires once and its firings stay a period apart instead
    // of catching up.
    std::lock_guard<std::mutex> guard(late.lock);
    // If the hog ran before the late timer's first call there is no earlier firing, and the time
    // of adding serves as the lower end.
    const int64_t before = callsBeforeHog > 0 ? late.firings[callsBeforeHog - 1] : added;
    EXPECT_GE(late.firings[callsBeforeHog] - before, millisToMicros(150)) << "the firing after the hog";
    for (size_t i = callsBeforeHog + 1; i < late.firings.size(); ++i)
        EXPECT_GE(late.firings[i] - late.firings[i - 1], millisToMicros(10)) << "firing " << i;
}

// ---- the run count -------------------------------------------------------------------------

TEST_F(Timers, StartAndStopAreCountedAndForceEndsAtOnce) {
    // Cleared first, so that the flag seen after the start can only have been set by it.
    setMultithreaded(false);
    ASSERT_EQ(startTimers(), kSuccess);
    EXPECT_TRUE(isMultithreaded()) << "the service sets the handle table's flag";
    EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), kSuccess);
    ASSERT_EQ(startTimers(), kSuccess);
    EXPECT_EQ(timerRunCountForTesting(), 2);
    const uint32_t threadId = timerThreadIdForTesting();
    ASSERT_NE(threadId, 0u);
    // The test's own handle lets it ask whether the thread has ended even after the service is
    // gone, and keeps the thread id from being reused meanwhile.
    HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, threadId);
    ASSERT_NE(thread, nullptr);

    EXPECT_TRUE(stopTimers(0));
    EXPECT_EQ(timerRunCountForTesting(), 1);
    EXPECT_EQ(::WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still serving";
    EXPECT_TRUE(stopTimers(0));
    EXPECT_EQ(timerRunCountForTesting(), 0);
    // A wait of zero only looks at the state, so success means the thread had already ended when
    // stopTimers returned.
    EXPECT_EQ(::WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the stop waited for the thread";
    EXPECT_EQ(timerRecordCountForTesting(), -1);
    EXPECT_TRUE(stopTimers(0)) << "stopping a stopped service does nothing";
    ::CloseHandle(thread);

    // Three starts would need three plain stops; a single forced one brings the count to 0.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(startTimers(), kSuccess);
    EXPECT_TRUE(stopTimers(1));
    EXPECT_EQ(timerRunCountForTesting(), 0);
    EXPECT_EQ(timerThreadIdForTesting(), 0u);
}

TEST_F(Timers, StoppingFromACallbackDoesNotWaitForItsOwnThread) {
    // Holds the callback until the test has opened the thread. Without it the service could stop
    // first, and there would be no thread id left to open.
    HANDLE go = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Probe stopper;
    stopper.stopService = true;
    stopper.blockFirstCall = go;
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(stopper)), 0);
    ASSERT_TRUE(stopper.entered.await());
    HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, timerThreadIdForTesting());
    ASSERT_NE(thread, nullptr);
    ::SetEvent(go);
    ASSERT_TRUE(eventually([&] { return stopper.stopReturned.load(); }));
    EXPECT_EQ(::WaitForSingleObject(thread, kHangLimitMs), WAIT_OBJECT_0) << "it ends after the callback";
    ::CloseHandle(thread);
    ::CloseHandle(go);
    EXPECT_EQ(timerRunCountForTesting(), 0);
    // The timer has a 10 ms period, yet the stop made in its first call allows no second one.
    EXPECT_EQ(stopper.calls.load(), 1);
}

// ---- a start that fails ------------------------------------------------------------------------

std::vector<HANDLE> g_createdEvents;
int g_eventsBeforeFailure = 0;

// Stands in for event creation and refuses once the set number exists. With a limit of 1, the
// first call finds 0 events and creates one; the second finds 1 and fails with the system error
// set.
HANDLE countedEvent() {
    if (static_cast<int>(g_createdEvents.size()) >= g_eventsBeforeFailure) {
        ::SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return nullptr;
    }
    HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    g_createdEvents.push_back(event);
    return event;
}

HANDLE failingThread(LPTHREAD_START_ROUTINE, void*, DWORD*) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

bool isOpen(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

TEST_F(Timers, AFailedStartReportsTheSystemErrorAndDestroysWhatItCreated) {
    struct Case {
        const char* name;
        int eventsBeforeFailure;
        bool threadFails;
        DWORD error;
    };
    // A start creates two events and then the thread, so the thread case lets both events through
    // and expects both to be closed again.
    const Case cases[] = {
        {"second event", 1, false, ERROR_NO_SYSTEM_RESOURCES},
        {"first event", 0, false, ERROR_NO_SYSTEM_RESOURCES},
        {"thread", 2, true, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_createdEvents.clear();
        g_eventsBeforeFailure = c.eventsBeforeFailure;
        setTimerSystemCallsForTesting({&countedEvent, c.threadFails ? &failingThread : nullptr, nullptr});
        const ErrorCode expected = codeFromWin32(c.error);
        EXPECT_EQ(startTimers(), expected);
        EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), expected);
        EXPECT_EQ(timerRunCountForTesting(), 0);
        EXPECT_EQ(timerThreadIdForTesting(), 0u);
        EXPECT_EQ(static_cast<int>(g_createdEvents.size()), c.eventsBeforeFailure);
        // Asked right after the failed start, before anything opens a new handle, because Windows
        // may give a closed handle's value out again.
        for (HANDLE event : g_createdEvents)
            EXPECT_FALSE(isOpen(event)) << "an event of the failed start is left open";

        Probe probe;
        // The limit counts events in this list, so it must start empty again. In the thread case
        // two events left over would make the first event fail, and the error would be the event's
        // instead of the thread's.
        g_createdEvents.clear();
        ::SetLastError(0);
        EXPECT_EQ(addTimer(10, &probeCallback, nullptr, valueOf(probe)), 0) << "addTimer's start fails too";
        EXPECT_EQ(static_cast<ErrorCode>(::GetLastError()), expected);
    }
    setTimerSystemCallsForTesting({});
    g_eventsBeforeFailure = 1000;
    EXPECT_EQ(startTimers(), kSuccess) << "the service starts once the system lets it";
}

// ---- stops that cannot wait ------------------------------------------------------------------------

TEST_F(Timers, ABoundedStopLeavesABlockedCallbackToFinishAndTheServiceRestarts) {
    HANDLE release = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Probe blocked;
    blocked.blockFirstCall = release;
    blocked.reachAt = 1;
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(blocked)), 0);
    ASSERT_TRUE(blocked.entered.await());
    HANDLE oldThread = ::OpenThread(SYNCHRONIZE, FALSE, timerThreadIdForTesting());
    ASSERT_NE(oldThread, nullptr);

    // The stop gives up after 100 ms and reports false, yet the service counts as stopped, which
    // is what lets a new one start below.
    EXPECT_FALSE(stopModuleThreads(100)) << "the callback cannot be waited out";
    EXPECT_EQ(timerRunCountForTesting(), 0);
    EXPECT_EQ(::WaitForSingleObject(oldThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // A fresh service runs beside the old thread.
    Probe fresh;
    fresh.reachAt = 2;
    ASSERT_NE(addTimer(10, &probeCallback, nullptr, valueOf(fresh)), 0);
    // The open handle keeps the old id taken, so differing ids do mean two threads.
    EXPECT_NE(timerThreadIdForTesting(), ::GetThreadId(oldThread));
    ASSERT_TRUE(fresh.reached.await());

    // Once its callback returns, the old thread ends on its own, touching
    // nothing of the new service.
    ::SetEvent(release);
    EXPECT_EQ(::WaitForSingleObject(oldThread, kHangLimitMs), WAIT_OBJECT_0);
    // The old thread came back from its callback into a stopped service and made no further call.
    EXPECT_EQ(blocked.calls.load(), 1);
    const int before = fresh.calls.load();
    EXPECT_TRUE(eventually([&] { return fresh.calls.load() > before + 2; }));
    ::CloseHandle(oldThread);
    ::CloseHandle(release);
    EXPECT_TRUE(stopModuleThreads(kHangLimitMs));
}

// ---- window timers ----------------------------------------------------------------------------

const char kWindowClass[] = "sk_timer_test_window";

HWND createWindow() {
    // A static, so the class is registered once per process; registering the same name a second
    // time would fail.
    static const ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &::DefWindowProcA;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        return ::RegisterClassA(&windowClass);
    }();
    if (atom == 0)
        return nullptr;
    return ::CreateWindowExA(0, kWindowClass, "timer test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                             nullptr, ::GetModuleHandleA(nullptr), nullptr);
}

struct Post {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::mutex g_postLock;
std::vector<Post> g_posts;

// Called on the timer thread, hence the lock. The post is noted before it is sent, so a message
// the test has received is already in the list, and an attempt counts even if PostMessageA fails.
BOOL watchedPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> guard(g_postLock);
        g_posts.push_back({window, message, wParam, lParam});
    }
    return ::PostMessageA(window, message, wParam, lParam);
}

size_t postsTo(HWND window) {
    std::lock_guard<std::mutex> guard(g_postLock);
    size_t count = 0;
    for (const Post& post : g_posts)
        count += post.window == window ? 1 : 0;
    return count;
}

// Pumps this thread's messages until a kTimerMessage for `window` arrives.
bool receiveTimerMessage(HWND window, MSG& received) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG msg;
        // Takes messages for any window of this thread and dispatches the ones not wanted, so the
        // queue is emptied before the wait below.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == kTimerMessage && msg.hwnd == window) {
                received = msg;
                return true;
            }
            ::DispatchMessageA(&msg);
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20, or 32 ms. The check that follows keeps the remaining wait above zero.
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= kHangLimitMs)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, kHangLimitMs - spent, QS_ALLINPUT);
    }
}

TEST_F(Timers, WindowTimerPostsItsIdAndValueUntilTheWindowIsDestroyedAndThenLivesOn) {
    {
        std::lock_guard<std::mutex> guard(g_postLock);
        g_posts.clear();
    }
    setTimerSystemCallsForTesting({nullptr, nullptr, &watchedPost});
    HWND window = createWindow();
    ASSERT_NE(window, nullptr) << "needs a display (xvfb-run)";

    const int32_t id = addTimer(10, nullptr, window, 0x5A5A);
    ASSERT_NE(id, 0);
    MSG first{};
    ASSERT_TRUE(receiveTimerMessage(window, first));
    EXPECT_EQ(first.wParam, static_cast<WPARAM>(id));
    EXPECT_EQ(first.lParam, 0x5A5A);
    MSG second{};
    ASSERT_TRUE(receiveTimerMessage(window, second)) << "it keeps posting";

    ASSERT_TRUE(::DestroyWindow(window));
    // A witness added now first fires in a pass that began after the
    // destruction, so by then any post of an earlier pass is counted.
    Probe settled;
    ASSERT_NE(addWitness(settled), 0);
    ASSERT_TRUE(settled.reached.await());
    const size_t postsAtDestroy = postsTo(window);
    const int64_t firingAtDestroy = timerLastFiringForTesting(id);

    // Several passes of the timer thread later...
    Probe witness;
    // Six calls at 5 ms take at least 30 ms, three periods of the window timer, time enough for a
    // wrong post to show.
    witness.reachAt = 6;
    ASSERT_NE(addWitness(witness), 0);
    ASSERT_TRUE(witness.reached.await());
    EXPECT_TRUE(eventually([&] { return timerLastFiringForTesting(id) > firingAtDestroy; }))
        << "the timer keeps its schedule";
    EXPECT_EQ(postsTo(window), postsAtDestroy) << "nothing is posted to a destroyed window";
    // The three are the window timer and the two witnesses; cancelling the first leaves two.
    EXPECT_EQ(timerRecordCountForTesting(), 3) << "the window timer lives on";
    EXPECT_EQ(cancelTimer(id), 1);
    EXPECT_TRUE(eventually([] { return timerRecordCountForTesting() == 2; }));

    // Covers each post attempted in the test, including those never pumped from the queue.
    std::lock_guard<std::mutex> guard(g_postLock);
    for (const Post& post : g_posts) {
        EXPECT_EQ(post.message, kTimerMessage);
        EXPECT_EQ(post.wParam, static_cast<WPARAM>(id));
        EXPECT_EQ(post.lParam, 0x5A5A);
    }
}

}  // namespace
}  // namespace sk
