// fatalStop: every logger's sinks are flushed before the fault, a stop
// reached from inside that flush faults at once, a logger whose lock
// another thread holds is left unflushed rather than waited for, and the
// lower layers' stop lands here once the loggers exist.
#include "diagnostics/fatal_stop.h"

#include "diagnostics/logger.h"
#include "memory/stop_hook.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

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

}  // namespace
}  // namespace sk
