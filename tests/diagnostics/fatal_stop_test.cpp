// fatalStop: every logger's sinks are flushed before the fault, and a stop
// reached from inside that flush faults at once.
#include "diagnostics/fatal_stop.h"

#include "diagnostics/logger.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace sk
