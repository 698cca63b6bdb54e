// WorkerThread: starting once, joining, the thread frame's hooks, stopping
// every running thread, and the module reference each thread holds.
#include "threading/worker_thread.h"

#include "base/exceptions.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace sk {
namespace {

using testing::kHangLimitMs;
using testing::Signal;

// Runs a function as its body; its requestStop raises `stop`, which the
// body may wait on.
class FunctionThread : public WorkerThread {
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> body) : body_(std::move(body)) {}
    // Stops and joins here, not in the base class, because the thread calls the virtual run() and
    // uses body_ and stop, which are gone once this destructor has finished. The join has no
    // bound, so a body that waits on something other than stop must be released before its object
    // leaves scope.
    ~FunctionThread() override {
        requestStop();
        join(INFINITE);
    }
    void run() override { body_(*this); }
    void requestStop() noexcept override {
        // Counted before the signal is raised, so a body woken by stop already finds its request
        // in the count. The destructor adds one more, so tests read the counter while the object
        // is alive.
        stopRequests.fetch_add(1);
        stop.raise();
    }

    Signal stop;
    std::atomic<int> stopRequests{0};

private:
    std::function<void(FunctionThread&)> body_;
};

DWORD exitCodeOf(const WorkerThread& thread) {
    // Stays in place if the query fails, for example on a null handle, so a failure cannot pass
    // for the exit code 0 of a body that returned. Join first: a thread that still runs yields
    // STILL_ACTIVE.
    DWORD code = 0xFFFFFFFF;
    ::GetExitCodeThread(thread.threadHandle(), &code);
    return code;
}

// ---- start and join ---------------------------------------------------------------------

TEST(WorkerThread, SecondStartAnswersFalseAndNoSecondThreadRuns) {
    std::atomic<int> runs{0};
    Signal go;
    FunctionThread thread([&](FunctionThread&) {
        runs.fetch_add(1);
        // Holds the body open, so the second start below certainly meets a running thread.
        go.await();
    });
    ASSERT_TRUE(thread.start());
    // Kept for the comparison at the end: a refused start must leave the handle and id of the
    // first thread in place.
    const HANDLE first = thread.threadHandle();
    const uint32_t firstId = thread.threadId();
    EXPECT_NE(firstId, 0u);
    EXPECT_FALSE(thread.start()) << "while running";
    go.raise();
    ASSERT_TRUE(thread.join(kHangLimitMs));
    EXPECT_FALSE(thread.start()) << "after the thread ended";
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(thread.threadHandle(), first);
    EXPECT_EQ(thread.threadId(), firstId);
}

TEST(WorkerThread, NeverStartedThreadJoinsAtOnceAndHoldsNoHandle) {
    FunctionThread thread([](FunctionThread&) {});
    EXPECT_EQ(thread.threadHandle(), nullptr);
    EXPECT_EQ(thread.threadId(), 0u);
    EXPECT_TRUE(thread.join(0));
    // With nothing to wait for, even an unbounded join has to return at once; otherwise the test
    // would hang here.
    EXPECT_TRUE(thread.join(INFINITE));
}

TEST(WorkerThread, JoinWithTimeOutAnswersFalseWhileTheThreadRuns) {
    // The body cannot end before stop is raised, so the zero-length join below has one possible
    // answer.
    FunctionThread thread([](FunctionThread& self) { self.stop.await(); });
    ASSERT_TRUE(thread.start());
    EXPECT_FALSE(thread.join(0));
    thread.requestStop();
    EXPECT_TRUE(thread.join(kHangLimitMs));
    EXPECT_EQ(exitCodeOf(thread), 0u);
}

TEST(WorkerThread, DestructorWaitsForTheBodyToFinish) {
    std::atomic<bool> finished{false};
    Signal entered;
    {
        // Lives in an inner scope so that its destructor runs before the last check, while the
        // flag and signal its body refers to outlive it.
        FunctionThread thread([&](FunctionThread& self) {
            entered.raise();
            self.stop.await();
            finished = true;
        });
        ASSERT_TRUE(thread.start());
        // Makes sure the destructor meets a body that is already inside its wait, not a thread
        // that has yet to reach it.
        ASSERT_TRUE(entered.await());
        EXPECT_FALSE(finished.load());
    }
    EXPECT_TRUE(finished.load());
}

// ---- the thread frame ----------------------------------------------------------------------

struct FrameRecord {
    std::atomic<DWORD> faultHookThread{0};
    std::atomic<int> faultHookCalls{0};
    std::atomic<bool> bodyAfterHook{false};
    std::atomic<int> reports{0};
    // The plain fields need no atomics: the worker writes them and the test reads them after join,
    // which orders the two.
    DWORD reportThread = 0;
    ErrorCode code = 0;
    std::string message;
    std::string detail;
    bool hookThrows = false;
};
// The hooks are plain functions without a context argument, so they reach the current test's
// record through this pointer. It must be non-null for as long as they are installed.
FrameRecord* g_frame = nullptr;

void recordFaultHook() {
    // The id is stored before the count goes up, so whoever sees a count of 1 also sees the id
    // that belongs to it.
    g_frame->faultHookThread = ::GetCurrentThreadId();
    g_frame->faultHookCalls.fetch_add(1);
}

void recordCrashReport(const CodedException& exception) {
    g_frame->reportThread = ::GetCurrentThreadId();
    g_frame->code = exception.code();
    g_frame->message = exception.message();
    g_frame->detail = exception.detail();
    // Counted after the fields are filled and before the possible throw, so a report that fails
    // still counts as made.
    g_frame->reports.fetch_add(1);
    if (g_frame->hookThrows)
        throw std::runtime_error("the report itself failed");
}

class ThreadFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the hooks are installed; TearDown goes the other way round, so no hook can
        // run against a null record.
        g_frame = &record_;
        previousFault_ = setThreadFaultHook(&recordFaultHook);
        previousCrash_ = setCrashReportHook(&recordCrashReport);
    }
    void TearDown() override {
        setThreadFaultHook(previousFault_);
        setCrashReportHook(previousCrash_);
        g_frame = nullptr;
    }

    FrameRecord record_;
    ThreadFaultHook previousFault_ = nullptr;
    CrashReportHook previousCrash_ = nullptr;
};

TEST_F(ThreadFrame, FaultHookRunsOnTheNewThreadBeforeTheBody) {
    FunctionThread thread([&](FunctionThread&) {
        // Evaluated on the new thread itself: a count of 1 at this point proves that the hook ran
        // first, and the equal ids prove that it ran on this same thread.
        record_.bodyAfterHook = record_.faultHookCalls.load() == 1 &&
                                record_.faultHookThread.load() == ::GetCurrentThreadId();
    });
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.join(kHangLimitMs));
    EXPECT_TRUE(record_.bodyAfterHook.load());
    EXPECT_EQ(record_.faultHookThread.load(), thread.threadId());
    EXPECT_EQ(record_.reports.load(), 0) << "a body that returns is not reported";
}

struct EscapeCase {
    const char* name;
    std::function<void()> thrower;
    ErrorCode code;
    const char* message;
};

TEST_F(ThreadFrame, AnExceptionLeavingTheBodyReachesTheCrashReportHook) {
    const EscapeCase cases[] = {
        {"coded", [] { throw ProgramError(kErrorNotAvailable, "left run", "in detail"); }, kErrorNotAvailable,
         "left run"},
        {"standard", [] { throw std::runtime_error("standard failure"); }, kErrorGeneral, "standard failure"},
        {"other", [] { throw 42; }, kErrorGeneral, "unknown exception on a framework thread"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the counter is reset, since each report overwrites the other fields. The detail
        // left after the loop is therefore that of the last case.
        record_.reports = 0;
        FunctionThread thread([&](FunctionThread&) { c.thrower(); });
        ASSERT_TRUE(thread.start());
        ASSERT_TRUE(thread.join(kHangLimitMs));
        EXPECT_EQ(record_.reports.load(), 1);
        EXPECT_EQ(record_.reportThread, thread.threadId()) << "reported on the failing thread";
        EXPECT_EQ(record_.code, c.code);
        EXPECT_EQ(record_.message, c.message);
        EXPECT_EQ(exitCodeOf(thread), kThreadFailedExitCode);
    }
    // The first case left "in detail" here, so an empty string shows that later reports replaced
    // it.
    EXPECT_EQ(record_.detail, "") << "the last case carries no detail";
}

TEST_F(ThreadFrame, AThrowingCrashReportHookStillLetsTheThreadEnd) {
    // The hook now throws after counting its call. The join and the exit code below show that this
    // second exception neither escapes the thread nor changes how it ends.
    record_.hookThrows = true;
    FunctionThread thread([](FunctionThread&) { throw ProgramError(kErrorGeneral); });
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.join(kHangLimitMs));
    EXPECT_EQ(record_.reports.load(), 1);
    EXPECT_EQ(exitCodeOf(thread), kThreadFailedExitCode);
}

TEST_F(ThreadFrame, NullHooksRestoreTheNoOps) {
    setThreadFaultHook(nullptr);
    // Each setter answers the hook it replaces, which here is the one SetUp installed.
    EXPECT_EQ(setCrashReportHook(nullptr), &recordCrashReport);
    FunctionThread thread([](FunctionThread&) { throw std::runtime_error("nobody listens"); });
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.join(kHangLimitMs));
    EXPECT_EQ(record_.faultHookCalls.load(), 0);
    EXPECT_EQ(record_.reports.load(), 0);
    // The failure exit code comes from the thread frame and not from the hook, so it is the same
    // when nobody is told of the exception.
    EXPECT_EQ(exitCodeOf(thread), kThreadFailedExitCode);
}

// ---- stopping every thread ------------------------------------------------------------------

TEST(StopWorkerThreads, AsksEveryRunningThreadToStopAndWaitsForThem) {
    FunctionThread first([](FunctionThread& self) { self.stop.await(); });
    FunctionThread second([](FunctionThread& self) { self.stop.await(); });
    // Already ended when the stop is asked for, though its object still exists: it must be neither
    // counted nor asked.
    FunctionThread done([](FunctionThread&) {});
    ASSERT_TRUE(done.start());
    ASSERT_TRUE(done.join(kHangLimitMs));
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(second.start());
    // The count covers the whole process, so 2 also relies on earlier tests having left no thread
    // running; their destructors join.
    EXPECT_EQ(runningWorkerThreadCount(), 2);

    EXPECT_TRUE(stopWorkerThreads(kHangLimitMs));
    // A zero-length join succeeds because stopWorkerThreads has already waited for the thread to
    // end.
    EXPECT_TRUE(first.join(0));
    EXPECT_TRUE(second.join(0));
    EXPECT_EQ(first.stopRequests.load(), 1);
    EXPECT_EQ(done.stopRequests.load(), 0) << "an ended thread is not asked";
    EXPECT_EQ(runningWorkerThreadCount(), 0);
    EXPECT_TRUE(stopWorkerThreads(0)) << "nothing left to stop";
}

TEST(StopWorkerThreads, AThreadThatIgnoresTheRequestIsLeftRunningAndReported) {
    Signal release;
    // Waits on release instead of stop, so the request is counted but has no effect, and the 50 ms
    // bound below runs out.
    FunctionThread stubborn([&](FunctionThread&) { release.await(); });
    ASSERT_TRUE(stubborn.start());
    EXPECT_FALSE(stopWorkerThreads(50));
    EXPECT_EQ(stubborn.stopRequests.load(), 1);
    EXPECT_EQ(runningWorkerThreadCount(), 1);
    // Has to come before stubborn is destroyed, because its destructor joins without a bound and
    // raising stop would not wake this body.
    release.raise();
    EXPECT_TRUE(stubborn.join(kHangLimitMs));
    EXPECT_EQ(runningWorkerThreadCount(), 0);
}

TEST(StopWorkerThreads, CalledOnAWorkerThreadItAsksThatThreadButDoesNotWaitForIt) {
    // Waiting for the calling thread could only end at the bound (or never,
    // without one), however promptly every other thread stops.
    Signal go;
    // -1 means the call never answered; 0 and 1 stand for false and true.
    std::atomic<int> answer{-1};
    FunctionThread other([](FunctionThread& self) { self.stop.await(); });
    FunctionThread caller([&](FunctionThread&) {
        go.await();
        // Were the caller to wait for itself, it could not end while still inside this call, and
        // the answer would be 0 after 500 ms.
        answer.store(stopWorkerThreads(500) ? 1 : 0);
    });
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(caller.start());
    go.raise();
    ASSERT_TRUE(caller.join(kHangLimitMs));
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(caller.stopRequests.load(), 1) << "the calling thread is asked to stop as well";
    EXPECT_TRUE(other.join(kHangLimitMs));
    EXPECT_EQ(runningWorkerThreadCount(), 0);
}

// ---- the module reference ------------------------------------------------------------------------

// A system DLL this test program does not load by itself.
HMODULE loadSpareModule(const char*& name) {
    // Modules that are already loaded are passed over: someone else's reference would keep them
    // mapped, and the test could not see the thread's own reference go.
    for (const char* candidate : {"msimg32.dll", "cabinet.dll", "mapi32.dll", "hlink.dll"}) {
        if (::GetModuleHandleA(candidate) != nullptr)
            continue;
        // The caller owns the one reference taken here and has to free it.
        if (HMODULE module = ::LoadLibraryA(candidate)) {
            name = candidate;
            return module;
        }
    }
    return nullptr;
}

TEST(WorkerThreadModule, ARunningThreadKeepsItsModuleLoadedUntilItEnds) {
    const char* name = nullptr;
    HMODULE module = loadSpareModule(name);
    if (module == nullptr)
        GTEST_SKIP() << "no spare system DLL to load";
    const HMODULE previous = setThreadModuleForTesting(module);

    FunctionThread thread([](FunctionThread& self) { self.stop.await(); });
    ASSERT_TRUE(thread.start());
    // Put back as soon as the thread has started, so later threads use the usual module; the
    // running one keeps the reference it took at its start.
    setThreadModuleForTesting(previous);

    // The host lets go of the module while the thread still runs.
    ASSERT_TRUE(::FreeLibrary(module));
    // The test's reference is gone and GetModuleHandleA adds none, so what keeps the module mapped
    // is the reference of the thread.
    EXPECT_EQ(::GetModuleHandleA(name), module) << name << " must stay mapped under its thread";

    thread.requestStop();
    ASSERT_TRUE(thread.join(kHangLimitMs));
    EXPECT_EQ(exitCodeOf(thread), 0u);
    // By the time join returns, the thread has given up the last reference, so the name is no
    // longer found.
    EXPECT_EQ(::GetModuleHandleA(name), nullptr) << name << " goes with its thread's last act";
}

TEST(WorkerThreadModule, AnExecutableNeedsNoReference) {
    // These tests are an executable: its threads hold nothing.
    EXPECT_EQ(acquireThreadModule(), nullptr);
}

}  // namespace
}  // namespace sk
