// fatalStop: it really faults, every logger's sinks are flushed before the fault, a stop
// reached from inside that flush faults at once, a logger whose lock
// another thread holds is left unflushed rather than waited for, and the
// lower layers' stop lands here once the loggers exist. terminateNow,
// dumpHere and the default fatal-error function.
#include "diagnostics/fatal_stop.h"

#include "base/error_text.h"
#include "diagnostics/logger.h"
#include "memory/stop_hook.h"
#include "diagnostics/crash_handler.h"
#include "diagnostics/fault_witness.h"
#include "diagnostics/log_folder.h"
#include "support/dialog_answerer.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace sk {
namespace {

constexpr int kAccessViolation = static_cast<int>(0xC0000005);

// Reports its flush on standard error, which the death test reads.
class FlushReportSink : public LogSink {
public:
    FlushReportSink(int logger, bool stopAgain) : LogSink(false, false, -1), logger_(logger), stopAgain_(stopAgain) {}
    void output(const char*) override {}
    void flush() override {
        std::fprintf(stderr, "F%d", logger_);
        std::fflush(stderr);
        if (stopAgain_)
            fatalStop();
    }

private:
    int logger_;
    bool stopAgain_;
};

// Holds its logger's lock inside `write` for `holdMs`, as a thread blocked
// in a sink would; `entered` is raised once it holds it.
class HoldingSink : public LogSink {
public:
    HoldingSink(testing::Signal* entered, DWORD holdMs)
        : LogSink(false, false, -1), entered_(entered), holdMs_(holdMs) {}
    void write(int32_t, const char*, int32_t, const char*) override {
        entered_->raise();
        ::Sleep(holdMs_);
    }
    void output(const char*) override {}

private:
    testing::Signal* entered_;
    DWORD holdMs_;
};

TEST(FatalStopDeathTest, FlushesTheSinksOfEveryLoggerThenFaults) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < kLoggerCount; ++i)
                addSink(*loggerAt(i), new FlushReportSink(i, false));
            fatalStop();
        },
        ::testing::ExitedWithCode(kAccessViolation), "F0F1F2F3F4F5");
}

TEST(FatalStopDeathTest, AStopFromInsideTheFlushFaultsAtOnce) {
    // Without the guard the flush would recurse until the stack overflows.
    EXPECT_EXIT(
        {
            addSink(*loggerAt(0), new FlushReportSink(0, true));
            addSink(*loggerAt(1), new FlushReportSink(1, false));
            fatalStop();
        },
        ::testing::ExitedWithCode(kAccessViolation), "^F0$");
}

TEST(FatalStopDeathTest, ALoggerWhoseLockAnotherThreadHoldsIsLeftUnflushed) {
    // The holder lets go after a few seconds, so a stop that waited for the
    // lock would flush logger 2 as well.
    EXPECT_EXIT(
        {
            for (int i = 0; i < kLoggerCount; ++i)
                addSink(*loggerAt(i), new FlushReportSink(i, false));
            testing::Signal entered;
            addSink(*loggerAt(2), new HoldingSink(&entered, 3000));
            testing::TestThread holder([] { log(*loggerAt(2), kLevelError, nullptr, 0, "held"); });
            if (entered.await())
                fatalStop();
        },
        ::testing::ExitedWithCode(kAccessViolation), "^F0F1F3F4F5$");
}

TEST(FatalStopDeathTest, TheLowerLayersStopFlushesTheLoggersOnceTheyAreInUse) {
    // The default stop ends with the same code but flushes nothing.
    EXPECT_EXIT(
        {
            addSink(*loggerAt(0), new FlushReportSink(0, false));
            stopProcess();
        },
        ::testing::ExitedWithCode(kAccessViolation), "^F0$");
}

TEST(FatalStopDeathTest, TheStopIsARealFaultInEveryBuild) {
    // The optimiser once removed the null store, and the stop then ended
    // through TerminateProcess with the fault's code and no fault at all.
    EXPECT_EXIT(
        {
            testing::witnessFaults();
            fatalStop();
        },
        ::testing::ExitedWithCode(kAccessViolation), "fault C0000005");
}

TEST(FatalStopDeathTest, TerminateNowFlushesThenEndsWithCodeZero) {
    EXPECT_EXIT(
        {
            testing::witnessFaults();
            addSink(*loggerAt(0), new FlushReportSink(0, false));
            terminateNow();
        },
        ::testing::ExitedWithCode(0), "^F0$");
}

TEST(FatalStop, DumpHereWritesOneTraceOfTheCallerAndGoesOn) {
    testing::LogFolder folder;
    testing::TestThread([] { dumpHere(); });
    const std::string text = folder.text();
    EXPECT_NE(text.find("Fault 0xC0000005"), std::string::npos) << text;
    EXPECT_NE(text.find("faultNow"), std::string::npos) << text;
    EXPECT_NE(text.find("fatal_stop.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find("dumpHere"), std::string::npos) << text;
    ASSERT_GE(folder.record().attachments.count, 2) << "the dump is an attachment";
    const LogAttachment* dump = folder.record().attachments.last;
    ASSERT_GE(dump->bytes.length, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(dump->bytes.data), 4), "MDMP");

    testing::TestThread([] {
        dumpHere();
        dumpHere();
    });
    const std::string again = folder.text();
    const size_t second = again.find("Fault 0x", text.size());
    ASSERT_NE(second, std::string::npos) << "a new thread writes its own trace";
    EXPECT_EQ(again.find("Fault 0x", second + 1), std::string::npos) << "one trace per thread";
    deliverAttachments();
}

TEST(FatalStop, TheLoggersInstallTheDefaultFatalErrorFunction) {
    loggerAt(0);
    EXPECT_EQ(errorServices().fatalErrorFunction, &defaultFatalError);
    EXPECT_EQ(ErrorServices().fatalErrorFunction, nullptr);
}

void announcePreparation() {
    std::fprintf(stderr, "prepared ");
    std::fflush(stderr);
}

TEST(FatalStopDeathTest, TheDefaultFatalErrorShowsTheCodesTextAndEndsWithMinusOne) {
    EXPECT_EXIT(
        {
            // The box is made visible first, as the crash report box is.
            setReportBoxPreparation(&announcePreparation);
            testing::DialogAnswerer answerer(IDOK);
            std::thread([&] {
                answerer.finished();
                std::fprintf(stderr, "[%s]", answerer.text.c_str());
                std::fflush(stderr);
            }).detach();
            ::SetLastError(ERROR_ACCESS_DENIED);
            defaultFatalError(kErrorLastError);
        },
        ::testing::ExitedWithCode(-1), "prepared .*Access denied");
}

void replacementFatal(ErrorCode code) {
    std::fprintf(stderr, "replaced %08X", static_cast<unsigned>(code));
    std::fflush(stderr);
}

TEST(FatalStopDeathTest, AnotherFunctionInTheRecordRunsInsteadAndTheProcessStillEnds) {
    EXPECT_EXIT(
        {
            errorServices().fatalErrorFunction = &replacementFatal;
            defaultFatalError(0x80048003);
        },
        ::testing::ExitedWithCode(-1), "^replaced 80048003$");
}

}  // namespace
}  // namespace sk
