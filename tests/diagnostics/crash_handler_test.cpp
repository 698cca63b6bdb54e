// Crash handling in the process itself: faults become SystemFault with one
// trace and dump per thread, the 62-frame rule of stack capture, address
// descriptions, the report's listeners and receivers.
#include "diagnostics/crash_handler.h"

#include "diagnostics/diagnostic_log.h"
#include "diagnostics/log_folder.h"
#include "support/test_thread.h"
#include "threading/timers.h"
#include "threading/worker_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sk {
namespace {

// Not inlined, so that the traces contain a frame with this name. The pointer is itself volatile,
// which keeps the compiler from seeing that it is null and removing or replacing the write.
[[gnu::noinline]] void writeThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 2;
}

TEST(Translator, TwoFaultsOnOneThreadGiveTwoSystemFaultsAndOneTrace) {
    testing::LogFolder folder;
    std::vector<ErrorCode> codes;
    testing::TestThread([&] {
        // The translator belongs to one thread, so it is installed on the thread that faults and
        // not on the one running the test.
        installThreadTranslator();
        for (int i = 0; i < 2; ++i) {
            try {
                writeThroughNull();
            } catch (const SystemFault& fault) {
                codes.push_back(fault.code());
            }
        }
    });
    // Both faults have to arrive as exceptions: the limit of one trace per thread applies to what
    // is written, not to the translation.
    EXPECT_EQ(codes, (std::vector<ErrorCode>{code(0xC0000005), code(0xC0000005)}));
    const std::string log = folder.text();
    const size_t first = log.find("---- stack trace ----");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("---- stack trace ----", first + 1), std::string::npos) << "one trace per thread";
    EXPECT_NE(log.find("writeThroughNull", first), std::string::npos);
    EXPECT_EQ(folder.record().attachments.count, 2) << "the log and one dump";
    releaseDiagnosticLog();
}

// A fault on a thread the framework starts is a SystemFault there, with
// its own trace: the thread installed the translator before its body.
struct FaultingWorker : WorkerThread {
    void run() override {
        try {
            writeThroughNull();
        } catch (const SystemFault& fault) {
            // Inside this struct the name code is the member below, which hides the function of
            // the same name used by the tests.
            code = fault.code();
        }
    }
    // Stays 0 if no fault was caught.
    ErrorCode code = 0;
};

// These are globals because the timer callback is a plain function. The code also marks whether a
// fault has been recorded.
std::atomic<ErrorCode> g_timerFaultCode{0};
std::atomic<uint32_t> g_timerFaultThread{0};
testing::Signal* g_timerFaulted = nullptr;

void __stdcall faultOnTimer(int32_t, int32_t) {
    // The timer may fire again before it is cancelled, and only the first call faults.
    if (g_timerFaultCode.load() != 0)
        return;
    try {
        writeThroughNull();
    } catch (const SystemFault& fault) {
        g_timerFaultThread = ::GetCurrentThreadId();
        g_timerFaultCode = fault.code();
        // Raised last, so that once the test wakes up both the thread id and the code are in
        // place.
        g_timerFaulted->raise();
    }
}

TEST(Translator, AFaultOnAWorkerThreadAndOnTheTimerThreadIsCaughtThereWithItsTrace) {
    testing::LogFolder folder;
    // The hook must be set before the worker and the timer are started, because each thread
    // installs the translator before its body runs. It is put back after both have ended.
    const ThreadFaultHook previous = setThreadFaultHook(&installThreadTranslator);
    FaultingWorker worker;
    ASSERT_TRUE(worker.start());
    ASSERT_TRUE(worker.join(testing::kHangLimitMs));
    EXPECT_EQ(worker.code, code(0xC0000005));

    testing::Signal faulted;
    g_timerFaulted = &faulted;
    const int32_t timer = addTimer(5, &faultOnTimer, nullptr, 0);
    ASSERT_NE(timer, 0);
    EXPECT_TRUE(faulted.await());
    cancelTimer(timer);
    EXPECT_EQ(g_timerFaultThread.load(), timerThreadIdForTesting()) << "on the timer thread";
    // Timers are stopped inside the test because g_timerFaulted points at a local signal.
    stopTimers(/*force=*/1);
    setThreadFaultHook(previous);
    EXPECT_EQ(g_timerFaultCode.load(), code(0xC0000005));

    const std::string log = folder.text();
    // Each thread must have its own fault line and its own trace, so the log is searched once per
    // thread id.
    for (const uint32_t thread : {worker.threadId(), g_timerFaultThread.load()}) {
        // "Fault 0xC0000005 at 0x........ on thread <id>", then its trace.
        const size_t end = log.find(" on thread " + std::to_string(thread) + "\r\n");
        ASSERT_NE(end, std::string::npos) << "no fault line for thread " << thread << "\n" << log;
        // Steps back to the previous line end and over its two characters, which gives the start
        // of the fault line.
        const size_t lineStart = log.rfind("\r\n", end) + 2;
        // 20 is the length of the expected text up to the address, which varies and is not
        // compared.
        EXPECT_EQ(log.compare(lineStart, 20, "Fault 0xC0000005 at "), 0) << log.substr(lineStart, end - lineStart);
        const size_t trace = log.find("---- stack trace ----", end);
        ASSERT_NE(trace, std::string::npos);
        EXPECT_NE(log.find("writeThroughNull", trace), std::string::npos);
    }
    releaseDiagnosticLog();
}

TEST(WriteMiniDump, ATemporaryFolderThatTakesNoFileGivesNoDumpAndNoFailure) {
    testing::LogFolder folder;
    logLine("before");
    char previous[MAX_PATH] = {};
    // The result is 0 when TMP was not set, and in that case the restoring call passes null, which
    // removes the variable again.
    const DWORD had = ::GetEnvironmentVariableA("TMP", previous, MAX_PATH);
    // Both counts start at -1, so a thread that never reached the inner catch fails the check that
    // at least one attachment existed.
    int32_t before = -1;
    int32_t after = -1;
    testing::TestThread([&] {
        installThreadTranslator();
        try {
            writeThroughNull();  // the thread's one dump goes to the real folder
        } catch (const SystemFault&) {
        }
        try {
            writeThroughNull();
        } catch (const SystemFault& fault) {
            ::SetEnvironmentVariableA("TMP", "C:\\no\\such\\folder\\");
            before = diagnosticLog().attachments.count;
            // Called directly, because this thread has already used up its one automatic dump. It
            // must stay inside the catch block, where the fault and its pointers are still alive.
            writeMiniDump(fault.pointers());
            after = diagnosticLog().attachments.count;
        }
    });
    ::SetEnvironmentVariableA("TMP", had != 0 ? previous : nullptr);
    EXPECT_GE(before, 1);
    EXPECT_EQ(after, before);
    releaseDiagnosticLog();
}

TEST(Translator, AThreadWithoutItIsLeftAlone) {
    // Earlier tests installed the translator on threads of their own, and a new thread inherits
    // nothing from them.
    testing::TestThread([] { EXPECT_FALSE(hasThreadTranslator()); });
}

// Kept out of line so that it has a frame of its own; as the direct caller of captureStack it is
// frame 0 of each capture.
[[gnu::noinline]] int32_t captureWithSkip(void** addresses, int32_t capacity, int32_t skip) {
    return captureStack(addresses, capacity, skip);
}

// Puts depth + 1 frames of itself on the stack, so a depth of 3 adds four.
[[gnu::noinline]] int32_t nest(int depth, void** addresses, int32_t capacity, int32_t skip) {
    return depth == 0 ? captureWithSkip(addresses, capacity, skip) : nest(depth - 1, addresses, capacity, skip) + 0;
}

TEST(CaptureStack, SkippedAndCapturedFramesStayBelow63AndTheRestIsZero) {
    void* addresses[100];
    // Filled with a value that is not null, so that entries the capture failed to clear can be
    // told from those it set to zero.
    for (void*& a : addresses)
        a = reinterpret_cast<void*>(1);
    // 81 frames of nest and one of captureWithSkip are more than a capture can hold. Skipped and
    // captured frames together stay below 63, so with 10 skipped at most 52 remain, although the
    // array has room for 100.
    const int32_t count = nest(80, addresses, 100, 10);
    EXPECT_GT(count, 40);
    EXPECT_LE(count, 52);
    for (int32_t i = count; i < 100; ++i)
        ASSERT_EQ(addresses[i], nullptr) << i;
    EXPECT_EQ(captureStack(nullptr, 10, 0), 0);
    EXPECT_EQ(captureStack(addresses, 0, 0), 0);
}

// "<file>(<line>)" of this file, the function's name right after it.
void expectLocationThenFunction(const RefString& text, const std::string& function) {
    const std::string s = text.data();
    const size_t open = s.find("crash_handler_test.cpp(");
    ASSERT_NE(open, std::string::npos) << s;
    const size_t close = s.find(')', open);
    ASSERT_NE(close, std::string::npos) << s;
    EXPECT_EQ(s.substr(close + 1, function.size()), function) << s;
}

TEST(CaptureStack, TheFirstFrameIsInTheCallerAndIsDescribedByNameAndLine) {
    void* addresses[4];
    ASSERT_GT(captureWithSkip(addresses, 4, 0), 0);
    const RefString text = describeAddress(static_cast<char*>(addresses[0]) - 1);
    expectLocationThenFunction(text, "sk::captureWithSkip");
    EXPECT_EQ(describeAddress(nullptr).length(), 0);
}

// Every method gives the same frames: the first in the caller, skipping
// leaves out exactly that many, and the rest of the array is zero.
class CaptureMethodTest : public ::testing::TestWithParam<CaptureMethod> {
protected:
    // The forced method holds for the whole process, and the next test starts by expecting the
    // back trace.
    void TearDown() override { forceCaptureMethodForTesting(CaptureMethod::kBackTrace); }
};

// Adds one more frame with a fixed call site between nest and the test body, so that six frames
// can be compared address by address.
[[gnu::noinline]] int32_t nestedCapture(int depth, void** addresses, int32_t capacity, int32_t skip) {
    return nest(depth, addresses, capacity, skip) + 0;
}

TEST_P(CaptureMethodTest, GivesTheSameFramesAsTheSystemsBackTrace) {
    void* reference[20];
    ASSERT_EQ(captureMethod(), CaptureMethod::kBackTrace) << "this system has the back-trace capture";
    const int32_t referenceCount = nestedCapture(3, reference, 20, 0);
    ASSERT_GE(referenceCount, 6);

    forceCaptureMethodForTesting(GetParam());
    ASSERT_EQ(captureMethod(), GetParam()) << "this system has the context capture";
    void* addresses[20];
    for (void*& a : addresses)
        a = reinterpret_cast<void*>(1);
    const int32_t count = nestedCapture(3, addresses, 20, 0);
    ASSERT_GE(count, 6);
    // captureWithSkip, nest x4, nestedCapture: the same call sites (the
    // test body's differ from one capture to the next).
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(addresses[i], reference[i]) << "frame " << i;
    const RefString body = describeAddress(static_cast<char*>(addresses[6]) - 1);
    EXPECT_NE(std::string(body.data()).find("GivesTheSameFramesAsTheSystemsBackTrace"), std::string::npos)
        << body.data();
    const RefString first = describeAddress(static_cast<char*>(addresses[0]) - 1);
    expectLocationThenFunction(first, "sk::captureWithSkip");
    for (int32_t i = count; i < 20; ++i)
        ASSERT_EQ(addresses[i], nullptr) << i;

    void* skipped[20];
    const int32_t skippedCount = nestedCapture(3, skipped, 20, 2);
    ASSERT_GE(skippedCount, 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(skipped[i], reference[i + 2]) << "frame " << i << " after skipping 2";

    void* few[3] = {};
    EXPECT_EQ(nestedCapture(3, few, 3, 0), 3) << "the capacity holds";
    EXPECT_EQ(few[2], reference[2]);
}

INSTANTIATE_TEST_SUITE_P(Methods, CaptureMethodTest,
                         ::testing::Values(CaptureMethod::kContextWalk, CaptureMethod::kHandBuiltWalk),
                         [](const ::testing::TestParamInfo<CaptureMethod>& info) {
                             // Gives the cases readable names in the test output in place of their
                             // index.
                             return info.param == CaptureMethod::kContextWalk ? "ContextWalk" : "HandBuiltWalk";
                         });

// The symbol engine's lock is taken once the log's locks are enabled, not
// before: a thread holding it blocks a description only then.
TEST(SymbolLock, IsTakenOnlyOnceTheLogsLocksAreEnabled) {
    testing::LogFolder folder;  // a record whose locks are not enabled
    const void* address = reinterpret_cast<const void*>(&captureWithSkip);
    testing::Signal held;
    testing::Signal release;
    testing::TestThread holder([&] {
        ::EnterCriticalSection(&symbolLockForTesting());
        held.raise();
        release.await();
        ::LeaveCriticalSection(&symbolLockForTesting());
    });
    ASSERT_TRUE(held.await());
    {
        bool described = false;
        testing::TestThread unlocked([&] { described = describeAddress(address).length() > 0; });
        EXPECT_TRUE(unlocked.finishedWithin(testing::kHangLimitMs)) << "no lock is taken before locks are enabled";
        EXPECT_TRUE(described);
    }
    ASSERT_EQ(enableLocks(), kSuccess);
    {
        bool described = false;
        testing::TestThread locked([&] { described = describeAddress(address).length() > 0; });
        EXPECT_FALSE(locked.finishedWithin(200)) << "the description waits for the lock";
        release.raise();
        EXPECT_TRUE(locked.finishedWithin(testing::kHangLimitMs));
        EXPECT_TRUE(described);
    }
    disableLocks();
}

class CountingListener : public CrashListener {
public:
    void crashed(const CodedException& exception) override { codes.push_back(exception.code()); }
    std::vector<ErrorCode> codes;
};

// Keeps the names in the order of delivery and ignores the contents.
class CountingReceiver : public ReportReceiver {
public:
    void receive(const char* name, const uint8_t*, int32_t, bool) override { names.push_back(name); }
    std::vector<std::string> names;
};

TEST(ReportFault, LogsTheReportTellsTheListenersAndHandsOverTheAttachments) {
    testing::LogFolder folder;
    CountingListener listener;
    CountingReceiver receiver;
    addCrashListener(&listener);
    ASSERT_TRUE(addReportReceiver(&receiver));
    logLine("before the report");
    openAttachment("extra.bin");
    const ProgramError error(kErrorOutOfMemory);
    EXPECT_FALSE(reportFault(error));
    removeCrashListener(&listener);
    removeReportReceiver(&receiver);
    EXPECT_EQ(listener.codes, (std::vector<ErrorCode>{kErrorOutOfMemory}));
    ASSERT_EQ(receiver.names.size(), 2u);
    EXPECT_EQ(receiver.names[1], "extra.bin");
    const std::string report = lastReportText();
    EXPECT_NE(report.find("diagnostics_tests.exe stopped with 0x80048008"), std::string::npos) << report;
    EXPECT_NE(folder.text().find(report), std::string::npos);
}

TEST(FolderReportReceiver, WritesEachAttachmentBesideTheLog) {
    testing::LogFolder folder;
    logLine("for the report");
    FolderReportReceiver receiver;
    const uint8_t bytes[] = {'M', 'D', 'M', 'P'};
    // The path names a folder elsewhere; only its last part, dump-1.dmp, may be used for the file
    // that is written.
    receiver.receive("C:\\somewhere\\dump-1.dmp", bytes, 4, true);
    const std::string expected = std::string(folder.record().logPath);
    // The report folder is the log's path with its last four characters replaced, so a log named
    // run.txt would give run-report.
    EXPECT_EQ(std::string(receiver.folder()), expected.substr(0, expected.size() - 4) + "-report");
    // Opened without sharing, so this succeeds only if the receiver has closed its own handle to
    // the file.
    const HANDLE file = ::CreateFileA((std::string(receiver.folder()) + "\\dump-1.dmp").c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char read[8] = {};
    DWORD got = 0;
    ::ReadFile(file, read, sizeof read, &got, nullptr);
    ::CloseHandle(file);
    // Built from the number of bytes read, so a file with extra bytes after the four would fail as
    // well.
    EXPECT_EQ(std::string(read, got), "MDMP");
    releaseDiagnosticLog();
}

// The log's own folder as the receiver's: the log's attachment bears the
// log's name, and writing it there must not replace the log itself (nor a
// copy an earlier report left).
TEST(FolderReportReceiver, KeepsAFileOfTheSameNameAndWritesBesideIt) {
    testing::LogFolder folder;
    logLine("the log itself");
    const std::string logPath = folder.record().logPath;
    const std::string before = folder.text();
    ASSERT_NE(before.find("the log itself"), std::string::npos);
    const size_t slash = logPath.rfind('\\');
    const std::string stem = logPath.substr(0, logPath.size() - 4);
    FolderReportReceiver receiver(logPath.substr(0, slash).c_str());
    const uint8_t first[] = {'o', 'n', 'e'};
    const uint8_t second[] = {'t', 'w', 'o'};
    receiver.receive(logPath.c_str(), first, 3, false);
    receiver.receive(logPath.c_str(), second, 3, true);
    EXPECT_EQ(folder.text(), before);
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    };
    EXPECT_EQ(contents(stem + "-2.log"), "one");
    EXPECT_EQ(contents(stem + "-3.log"), "two");
    releaseDiagnosticLog();
}

}  // namespace
}  // namespace sk
