// The six loggers: sink lists and ownership, the message limit, level
// clamping, threshold filtering at the call site, the recursive lock
// under re-entry and real contention, and the threading layer's warnings.
#include "diagnostics/logger.h"

#include "capture_sink.h"
#include "support/test_thread.h"
#include "threading/worker_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace sk {
namespace {

using testing::CapturedEntry;
using testing::CaptureSink;
using testing::TestThread;
using testing::threadPart;

// Logger 5 is the one these tests use; each test leaves it as it found it.
constexpr int32_t kTestLogger = 5;

// Several sinks may share entries_, one record per sink and log call, so a test that adds two
// capture sinks finds two records after a single log call, in the order the sinks were added.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        logger_ = loggerAt(kTestLogger);
        ASSERT_NE(logger_, nullptr);
        // The threshold is an atomic inside a logger shared by the whole process, so the value
        // found here is kept for TearDown; a test can then set any threshold without affecting the
        // tests that run after it.
        threshold_ = logger_->threshold.load();
    }
    void TearDown() override {
        // Runs even when an ASSERT ends the test body early. The capture sinks hold a pointer to
        // entries_, so they have to go while the fixture still exists.
        deleteSinks(*logger_);
        logger_->threshold = threshold_;
    }

    // The logger owns the sink from here on. The returned pointer is for inspection only; deleting
    // it without removeSink first would leave a dead pointer in the logger's list.
    CaptureSink* addCapture(bool withTime = false, bool withLocation = false, int32_t maxLength = -1) {
        auto* sink = new CaptureSink(&entries_, withTime, withLocation, maxLength);
        EXPECT_TRUE(addSink(*logger_, sink));
        return sink;
    }

    Logger* logger_ = nullptr;
    int32_t threshold_ = 0;
    std::vector<CapturedEntry> entries_;
};

// A sink that appends its own mark to a shared record of calls.
class MarkSink : public LogSink {
public:
    // The record string is borrowed and must outlive every output or flush call. The destroyed
    // counter is optional; when given, the destructor writes to it, which is how tests tell
    // deletion from mere removal.
    MarkSink(std::string* record, char mark, int* destroyed = nullptr)
        : LogSink(false, false, -1), record_(record), mark_(mark), destroyed_(destroyed) {}
    ~MarkSink() override {
        if (destroyed_ != nullptr)
            ++*destroyed_;
    }
    void output(const char*) override { *record_ += mark_; }
    // A flush leaves the capital of the mark, so one string shows both kinds of call in order: for
    // 'b', 98 - 97 + 65 gives 66, which is 'B'.
    void flush() override { *record_ += static_cast<char>(mark_ - 'a' + 'A'); }

private:
    std::string* record_;
    char mark_;
    int* destroyed_;
};

// ---- the table ------------------------------------------------------------------

TEST(LoggerTable, HasSixDistinctLoggersAndNoOthers) {
    for (int32_t i = 0; i < kLoggerCount; ++i) {
        ASSERT_NE(loggerAt(i), nullptr) << i;
        // Comparing each logger with those before it covers every pair once; with six loggers that
        // makes 15 comparisons.
        for (int32_t j = 0; j < i; ++j)
            EXPECT_NE(loggerAt(i), loggerAt(j));
    }
    // The values next to both ends of the valid range 0 to 5, plus the two integer extremes, must
    // all give null instead of reading outside the table.
    for (int32_t index : {-1, 6, 7, INT_MIN, INT_MAX})
        EXPECT_EQ(loggerAt(index), nullptr) << index;
    EXPECT_EQ(loggerAt(3)->threshold.load(), kDefaultThreshold);
}

// ---- sinks --------------------------------------------------------------------------

TEST_F(LoggerTest, EveryEntryReachesEverySinkInTheOrderTheyWereAdded) {
    std::string record;
    for (char mark : {'a', 'b', 'c'})
        ASSERT_TRUE(addSink(*logger_, new MarkSink(&record, mark)));
    log(*logger_, kLevelInfo, "f.cpp", 1, "one");
    log(*logger_, kLevelError, "f.cpp", 2, "two");
    // The grouping matters: "abcabc" means the first entry went to all three sinks before the
    // second started. Delivery sink by sink would give "aabbcc".
    EXPECT_EQ(record, "abcabc");
    flushSinks(*logger_);
    EXPECT_EQ(record, "abcabcABC");
}

TEST_F(LoggerTest, ASinkIsOwnedByOneLoggerOnce) {
    EXPECT_FALSE(addSink(*logger_, nullptr));
    CaptureSink* sink = addCapture();
    EXPECT_EQ(sink->owner(), logger_);
    // Adding the same sink again is refused even for the logger that already has it; a duplicate
    // in the list would deliver each entry twice and delete the sink twice.
    EXPECT_FALSE(addSink(*logger_, sink));
    EXPECT_FALSE(addSink(*loggerAt(4), sink));
    EXPECT_EQ(logger_->sinkCount(), 1u);
    // A refused add must leave the other logger's list untouched, otherwise two loggers would both
    // believe they own the sink.
    EXPECT_EQ(loggerAt(4)->sinkCount(), 0u);
    log(*logger_, kLevelInfo, nullptr, 0, "once");
    EXPECT_EQ(entries_.size(), 1u);
}

TEST_F(LoggerTest, RemovingASinkHandsItBackUndestroyed) {
    std::string record;
    int destroyed = 0;
    auto* kept = new MarkSink(&record, 'k', &destroyed);
    ASSERT_TRUE(addSink(*logger_, new MarkSink(&record, 'a', &destroyed)));
    ASSERT_TRUE(addSink(*logger_, kept));
    EXPECT_TRUE(removeSink(*logger_, kept));
    // The second removal finds nothing and reports false. The sink is still alive at this point,
    // so reading its owner on the next line is valid.
    EXPECT_FALSE(removeSink(*logger_, kept));
    EXPECT_EQ(kept->owner(), nullptr);
    log(*logger_, kLevelInfo, nullptr, 0, "x");
    EXPECT_EQ(record, "a");
    // Neither sink has been destroyed yet: one is still listed on the logger, the other was only
    // handed back to the test.
    EXPECT_EQ(destroyed, 0);

    // It may go to another logger now.
    ASSERT_TRUE(addSink(*loggerAt(4), kept));
    log(*loggerAt(4), kLevelInfo, nullptr, 0, "y");
    EXPECT_EQ(record, "ak");
    // The fixture cleans up logger 5 only, so what was added to logger 4 is deleted here. The
    // count becomes 1 because the sink marked 'a' is still on logger 5.
    deleteSinks(*loggerAt(4));
    EXPECT_EQ(destroyed, 1);
}

// Takes itself out of its logger's list from inside its first write or flush.
class OneShotSink : public MarkSink {
public:
    OneShotSink(Logger* logger, std::string* record, char mark) : MarkSink(record, mark), logger_(logger) {}
    void output(const char* entry) override {
        MarkSink::output(entry);
        // The mark is recorded before the removal, so the record shows the call even though the
        // sink has left the list by the time it returns. A second call would fail here, since the
        // sink is no longer listed.
        EXPECT_TRUE(removeSink(*logger_, this));
    }
    void flush() override {
        MarkSink::flush();
        EXPECT_TRUE(removeSink(*logger_, this));
    }

private:
    Logger* logger_;
};

// The self-removing sink goes first because taking it out moves the later sinks forward. A loop
// that simply advanced its index would step from 'a' to 'c' and miss 'b' in the first round.
TEST_F(LoggerTest, ASinkRemovingItselfMidEntryDoesNotCostTheNextSinkThatEntry) {
    for (const bool flushing : {false, true}) {
        SCOPED_TRACE(flushing ? "flush" : "log");
        std::string record;
        auto* oneShot = new OneShotSink(logger_, &record, 'a');
        ASSERT_TRUE(addSink(*logger_, oneShot));
        ASSERT_TRUE(addSink(*logger_, new MarkSink(&record, 'b')));
        ASSERT_TRUE(addSink(*logger_, new MarkSink(&record, 'c')));
        for (int i = 0; i < 2; ++i) {
            if (flushing)
                flushSinks(*logger_);
            else
                log(*logger_, kLevelInfo, nullptr, 0, "entry");
        }
        // Round one reaches all three sinks and round two only the remaining two, hence "abc"
        // followed by "bc". A skipped sink would give "acbc".
        EXPECT_EQ(record, flushing ? "ABCBC" : "abcbc");
        EXPECT_EQ(oneShot->owner(), nullptr);
        // After removal the logger no longer owns this sink, so deleteSinks would not free it and
        // the test has to.
        delete oneShot;
        // The record string lives for one pass of the loop, so the sinks that point to it are
        // deleted before the pass ends.
        deleteSinks(*logger_);
    }
}

TEST_F(LoggerTest, DeleteSinksDestroysThemAndEmptiesTheList) {
    std::string record;
    int destroyed = 0;
    for (char mark : {'a', 'b'})
        ASSERT_TRUE(addSink(*logger_, new MarkSink(&record, mark, &destroyed)));
    deleteSinks(*logger_);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(logger_->sinkCount(), 0u);
    log(*logger_, kLevelInfo, nullptr, 0, "nobody hears this");
    EXPECT_EQ(record, "");
}

// Logs to its own logger while being destroyed.
class LoggingOnDestructionSink : public LogSink {
public:
    explicit LoggingOnDestructionSink(Logger* logger) : LogSink(false, false, -1), logger_(logger) {}
    // This calls back into the logger in the middle of deleteSinks, so the list must already be in
    // a consistent state when the first destructor runs.
    ~LoggingOnDestructionSink() override { log(*logger_, kLevelInfo, nullptr, 0, "going"); }
    void output(const char*) override {}

private:
    Logger* logger_;
};

TEST_F(LoggerTest, ASinkDestructorThatLogsFindsTheListEmpty) {
    ASSERT_TRUE(addSink(*logger_, new LoggingOnDestructionSink(logger_)));
    // The capture sink is a witness: were the list still filled while its sinks are being
    // destroyed, the entry "going" could reach it, or reach a sink that is already half destroyed.
    addCapture();
    deleteSinks(*logger_);
    EXPECT_TRUE(entries_.empty());
    // The nested log call takes the lock as well; a depth of zero shows that each acquisition was
    // matched by a release.
    EXPECT_EQ(logger_->lockForTesting().depth(), 0u);
}

TEST_F(LoggerTest, AllSinksOfAllLoggersAreFlushedAndDeletedInTableOrder) {
    std::string record;
    int destroyed = 0;
    const char marks[kLoggerCount] = {'a', 'b', 'c', 'd', 'e', 'f'};
    // Added last to first, so that the order seen is the table's.
    for (int32_t i = kLoggerCount - 1; i >= 0; --i) {
        // The expected string holds one mark per logger, so a sink left behind elsewhere would
        // spoil the counts. The check stops the test before it deletes sinks it did not add.
        ASSERT_EQ(loggerAt(i)->sinkCount(), 0u) << i;
        ASSERT_TRUE(addSink(*loggerAt(i), new MarkSink(&record, marks[i], &destroyed)));
    }
    flushAllSinks();
    EXPECT_EQ(record, "ABCDEF");
    deleteAllSinks();
    EXPECT_EQ(destroyed, kLoggerCount);
    for (int32_t i = 0; i < kLoggerCount; ++i)
        EXPECT_EQ(loggerAt(i)->sinkCount(), 0u) << i;
}

// ---- messages and levels --------------------------------------------------------------

TEST_F(LoggerTest, TheMessageIsFormattedOnceWithPrintfRules) {
    addCapture();
    addCapture(false, true);
    // The arguments cover width, precision, sign and a 64-bit value: %05.1f turns 3.14159 into
    // 003.1, and 1234567890123 does not fit in 32 bits, so a truncated argument would show.
    log(*logger_, kLevelNotice, "C:\\src\\unit.cpp", 42, "%s=%d %05.1f %c %lld", "x", -7, 3.14159, 'q',
        1234567890123LL);
    ASSERT_EQ(entries_.size(), 2u);
    EXPECT_EQ(entries_[0].text, threadPart() + "Notice: x=-7 003.1 q 1234567890123\n");
    // Only the sink created with location enabled prints file and line, and the directory part of
    // the path is dropped, leaving unit.cpp(42).
    EXPECT_EQ(entries_[1].text, threadPart() + "Notice: unit.cpp(42): x=-7 003.1 q 1234567890123\n");
    EXPECT_EQ(entries_[0].level, kLevelNotice);
}

TEST_F(LoggerTest, ANullFormatIsAnEmptyMessage) {
    addCapture();
    log(*logger_, kLevelInfo, nullptr, 0, nullptr);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_EQ(entries_[0].text, threadPart() + "Info: \n");
}

TEST_F(LoggerTest, AMessageThatDoesNotFitBecomesTheOverflowNoticeAtWarningLevel) {
    struct Case {
        size_t length;
        bool overflows;
    };
    // The boundary lies between 32767 and 32768 characters: the longest message that fits takes
    // 32768 bytes with its terminator. One character more replaces the whole text with the notice;
    // nothing is cut short.
    const Case cases[] = {{0, false}, {32766, false}, {32767, false}, {32768, true}, {40000, true}};
    addCapture();
    for (const Case& c : cases) {
        entries_.clear();
        const std::string message(c.length, 'm');
        log(*logger_, kLevelDebug, "f.cpp", 1, "%s", message.c_str());
        ASSERT_EQ(entries_.size(), 1u) << c.length;
        const std::string expected = c.overflows ? std::string(kOverflowNotice) : message;
        EXPECT_EQ(entries_[0].text, threadPart() + (c.overflows ? "Warning: " : "Debug: ") + expected + "\n")
            << c.length;
        // The level changes together with the text, so the notice is not recorded as the Debug
        // entry it replaced.
        EXPECT_EQ(entries_[0].level, c.overflows ? kLevelWarning : kLevelDebug) << c.length;
    }
}

TEST_F(LoggerTest, LevelsOutsideTheTableAreClamped) {
    struct Case {
        int32_t given;
        int32_t clamped;
    };
    // Valid levels run from 0 to 8 and pass unchanged; -1 becomes 0 and 9 becomes 8. Calling log
    // directly goes round the threshold test in SK_LOG, so every case produces an entry.
    const Case cases[] = {{INT_MIN, 0}, {-100, 0}, {-1, 0}, {0, 0}, {4, 4},
                          {8, 8},       {9, 8},    {1000, 8}, {INT_MAX, 8}};
    addCapture();
    for (const Case& c : cases) {
        entries_.clear();
        log(*logger_, c.given, nullptr, 0, "m");
        ASSERT_EQ(entries_.size(), 1u) << c.given;
        EXPECT_EQ(entries_[0].level, c.clamped) << c.given;
        // The printed name is looked up with the clamped level too; using the level as given would
        // index outside the table of names.
        EXPECT_EQ(entries_[0].text, threadPart() + defaultLevelName(c.clamped) + ": m\n") << c.given;
    }
}

// ---- the threshold, tested at the call site -----------------------------------------------

int g_evaluations = 0;
// Used as a log argument, this counts how often the argument is evaluated. The count stays put
// only if SK_LOG tests the threshold before it evaluates anything.
const char* evaluated(const char* text) {
    ++g_evaluations;
    return text;
}

TEST_F(LoggerTest, TheCallSiteSkipsEntriesAboveTheThresholdWithoutFormatting) {
    addCapture();
    logger_->threshold = 4;
    g_evaluations = 0;
    SK_LOG(kTestLogger, 5, "%s", evaluated("too detailed"));
    EXPECT_EQ(g_evaluations, 0);
    EXPECT_TRUE(entries_.empty());

    // A level equal to the threshold is logged: with threshold 4, level 4 passes and level 5 does
    // not.
    SK_LOG(kTestLogger, 4, "%s", evaluated("logged"));
    EXPECT_EQ(g_evaluations, 1);
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_EQ(entries_[0].text, threadPart() + "Info: logged\n");

    // Level 0 is the most severe, so a threshold of -1 lies below every valid level and switches
    // the logger off.
    logger_->threshold = -1;
    SK_LOG(kTestLogger, 0, "%s", evaluated("even fatal is off"));
    EXPECT_EQ(g_evaluations, 1);
    // A logger index outside the table logs nothing and does not crash.
    SK_LOG(6, 0, "%s", evaluated("nowhere"));
    SK_LOG(-1, 0, "%s", evaluated("nowhere"));
    EXPECT_EQ(g_evaluations, 1);
    EXPECT_EQ(entries_.size(), 1u);
}

TEST_F(LoggerTest, TheCallSiteRecordsItsOwnFileAndLine) {
    addCapture(false, true);
    // Trace is a detailed level, so the threshold is opened up first; otherwise the macro could
    // skip the entry and there would be no location to check.
    logger_->threshold = kLevelVerbose;
    // The SK_LOG call must stay on the very next line. Anything inserted between the two makes the
    // expected number wrong.
    const int line = __LINE__ + 1;
    SK_LOG(kTestLogger, kLevelTrace, "here");
    ASSERT_EQ(entries_.size(), 1u);
    EXPECT_EQ(entries_[0].text, threadPart() + "Trace: logger_test.cpp(" + std::to_string(line) + "): here\n");
}

// ---- the recursive lock -----------------------------------------------------------------------

// Logs once more to its logger from inside write, and records the lock depth.
class ReentrantSink : public LogSink {
public:
    ReentrantSink(Logger* logger, std::vector<std::string>* seen)
        : LogSink(false, false, -1), logger_(logger), seen_(seen) {}
    void write(int32_t level, const char* file, int32_t line, const char* message) override {
        depths_.push_back(logger_->lockForTesting().depth());
        // Without this flag the nested log call would enter write again and recurse without end.
        if (!reentered_) {
            reentered_ = true;
            log(*logger_, kLevelInfo, file, line, "from inside: %s", message);
        }
        // The outer entry is passed on only after the nested call has returned, which is why the
        // inner entry appears first in seen.
        LogSink::write(level, file, line, message);
    }
    void output(const char* entry) override { seen_->push_back(entry); }
    std::vector<uint32_t> depths_;

private:
    Logger* logger_;
    std::vector<std::string>* seen_;
    bool reentered_ = false;
};

TEST_F(LoggerTest, ASinkMayLogToItsOwnLoggerFromInsideWrite) {
    std::vector<std::string> seen;
    auto* sink = new ReentrantSink(logger_, &seen);
    ASSERT_TRUE(addSink(*logger_, sink));
    // On a thread of its own, so that a deadlock fails instead of hanging.
    TestThread thread([&] { log(*logger_, kLevelError, nullptr, 0, "outer"); });
    ASSERT_TRUE(thread.finishedWithin(testing::kHangLimitMs));
    // The prefix names the thread that logged, not the one running the test, so it is built from
    // the helper thread's id.
    const std::string tid = "[" + std::to_string(thread.id()) + "] ";
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], tid + "Info: from inside: outer\n");
    EXPECT_EQ(seen[1], tid + "Error: outer\n");
    // The outer write sees depth 1 and the nested one depth 2: the same thread acquired the lock
    // again instead of waiting for itself.
    EXPECT_EQ(sink->depths_, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(logger_->lockForTesting().depth(), 0u);
}

// Counts how many threads are inside write at once.
class ContentionSink : public LogSink {
public:
    ContentionSink(std::atomic<int>* inside, std::atomic<int>* overlaps, std::vector<std::string>* seen)
        : LogSink(false, false, -1), inside_(inside), overlaps_(overlaps), seen_(seen) {}
    void write(int32_t level, const char* file, int32_t line, const char* message) override {
        // fetch_add returns the value before the increment, so anything other than 0 means another
        // thread was already inside write.
        if (inside_->fetch_add(1) != 0)
            overlaps_->fetch_add(1);
        LogSink::write(level, file, line, message);
        inside_->fetch_sub(1);
    }
    // Unsynchronised on purpose: the logger's lock is what keeps it whole.
    void output(const char* entry) override { seen_->push_back(entry); }

private:
    std::atomic<int>* inside_;
    std::atomic<int>* overlaps_;
    std::vector<std::string>* seen_;
};

TEST_F(LoggerTest, ThreadsLoggingAtOnceAreSerialisedByTheLoggersLock) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::string> seen;
    ASSERT_TRUE(addSink(*logger_, new ContentionSink(&inside, &overlaps, &seen)));
    constexpr int kThreads = 6;
    constexpr int kEntries = 300;
    testing::Signal go;
    {
        std::vector<std::unique_ptr<TestThread>> threads;
        // The index t is captured by value because the loop variable changes while the threads
        // run; the shared objects are captured by reference and outlive this block.
        for (int t = 0; t < kThreads; ++t)
            threads.push_back(std::make_unique<TestThread>([&, t] {
                // All threads wait for one signal, so they start logging together and really
                // compete for the lock instead of running one after another.
                go.await();
                for (int i = 0; i < kEntries; ++i)
                    log(*logger_, kLevelInfo, nullptr, 0, "thread %d entry %d", t, i);
            }));
        go.raise();
    }
    // The checks from here on read plain, unsynchronised data and rely on the threads having ended
    // with the block above.
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEntries));
    // Each thread's entries arrive whole and in its own order.
    std::vector<int> next(kThreads, 0);
    for (const std::string& entry : seen) {
        int t = -1;
        int i = -1;
        // Parsing starts at the level name, since the thread id in front of it differs from thread
        // to thread.
        const size_t at = entry.find("Info: ");
        ASSERT_NE(at, std::string::npos) << entry;
        ASSERT_EQ(std::sscanf(entry.c_str() + at, "Info: thread %d entry %d", &t, &i), 2) << entry;
        ASSERT_TRUE(t >= 0 && t < kThreads) << entry;
        // next[t] is the entry number due from thread t. If thread 2 has delivered entries 0 to 6,
        // next[2] is 7, so entry 7 passes and the value moves on to 8; a lost, repeated or
        // reordered entry fails.
        EXPECT_EQ(i, next[t]++) << entry;
    }
    EXPECT_EQ(logger_->lockForTesting().depth(), 0u);
}

// Ignores stop requests until `release` is raised.
class StubbornThread : public WorkerThread {
public:
    // The order is essential: raising the signal lets run return, and the join waits for that
    // while the release member and the derived part of the object still exist. Joining first would
    // wait forever.
    ~StubbornThread() override {
        release.raise();
        join(INFINITE);
    }
    void run() override { (void)release.await(); }

    testing::Signal release;
};

TEST(ThreadWarnings, AWorkerThatDoesNotStopInTimeIsAWarningOnLoggerZero) {
    Logger& logger = *loggerAt(0);
    // exchange sets the new threshold and returns the old one in a single step. Limiting the
    // logger to warnings keeps less severe entries from disturbing the count of one.
    const int32_t threshold = logger.threshold.exchange(kLevelWarning);
    std::vector<CapturedEntry> entries;
    auto* sink = new CaptureSink(&entries, false, true);
    ASSERT_TRUE(addSink(logger, sink));
    {
        // The inner block ends the stubborn thread before the sink is taken away and the threshold
        // restored.
        StubbornThread stubborn;
        ASSERT_TRUE(stubborn.start());
        EXPECT_FALSE(stopWorkerThreads(50));
    }
    // Only this test's sink is removed; deleteSinks would also destroy sinks that others may have
    // put on logger 0. The sink is then deleted here because ownership came back with the removal.
    EXPECT_TRUE(removeSink(logger, sink));
    delete sink;
    logger.threshold = threshold;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, kLevelWarning);
    EXPECT_NE(entries[0].text.find("worker_thread.cpp"), std::string::npos) << entries[0].text;
    EXPECT_NE(entries[0].text.find("1 worker thread(s) did not stop within 50 ms"), std::string::npos)
        << entries[0].text;
}

}  // namespace
}  // namespace sk
