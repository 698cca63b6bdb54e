// Log sinks: the decoration texts, the entry patterns, the maxLength cut,
// level names, and the console, debugger and file sinks writing for real.
#include "diagnostics/log_sinks.h"

#include "capture_sink.h"
#include "diagnostics/logger.h"
#include "support/temp_folder.h"
#include "support/test_thread.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace sk {
namespace {

using testing::CapturedEntry;
using testing::CaptureSink;
using testing::threadPart;

// Checks log sinks by the exact text they put out, driving them directly through `write` or
// through loggers 4 and 5. The format and cut tests use capture sinks that append to a vector in
// the test, so the vector is declared before the sink. The console tests swap the process-wide
// standard output handle for a pipe, the debugger test listens with a vectored exception handler,
// and the file tests read the file back. Loggers, handle and handler all outlive a test, so each
// test that changes one puts it back.
constexpr int kAccessViolation = static_cast<int>(0xC0000005);

// Builds the expected time text without the code under test. It is 20 characters for a four-digit
// year, the closing space included: 10 for the date, 8 for the time and 2 spaces.
std::string localTimeText(const SYSTEMTIME& t) {
    // Each field is a 16-bit WORD of at most five digits, so even six absurd values need only 30
    // digits, 6 separators and the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

// ---- decoration texts ----------------------------------------------------------------

TEST(LogSinkTexts, TheBaseNameFollowsTheLastSeparator) {
    struct Case {
        const char* file;
        const char* base;
    };
    // Both slash kinds count as separators and the later one wins. A path that ends in a separator
    // has an empty base name, and null gives an empty string, not null.
    const Case cases[] = {
        {"C:\\src\\core\\plugin.cpp", "plugin.cpp"},
        {"plugin.cpp", "plugin.cpp"},
        {"/work/tree/core/plugin.cpp", "plugin.cpp"},
        {"mixed/dir\\name.h", "name.h"},
        {"dir\\", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(sourceBaseName(c.file), c.base) << (c.file ? c.file : "(null)");
}

TEST(LogSinkTexts, TheLocationIsBaseNameAndLineAndIsTruncatedToFit) {
    char text[LogSink::kLocationTextSize];
    formatLocation(text, sizeof text, "C:\\a\\unit.cpp", 86);
    EXPECT_STREQ(text, "unit.cpp(86): ");
    // Without a file the base name is empty, but the line number stays.
    formatLocation(text, sizeof text, nullptr, 7);
    EXPECT_STREQ(text, "(7): ");
    // 400 letters plus "(1): " make 405 characters, so this tests truncation only while
    // kLocationTextSize is 405 or less. A length of size minus one means the buffer is full and
    // still terminated.
    const std::string longName(400, 'n');
    formatLocation(text, sizeof text, longName.c_str(), 1);
    EXPECT_EQ(std::strlen(text), LogSink::kLocationTextSize - 1);
}

TEST(LogSinkTexts, TheTimeIsTheLocalTime) {
    SYSTEMTIME before;
    SYSTEMTIME after;
    char text[LogSink::kTimeTextSize];
    ::GetLocalTime(&before);
    formatLocalTime(text, sizeof text);
    ::GetLocalTime(&after);
    const std::string got = text;
    // The clock may tick between the calls: if `before` is 12:00:00 and `after` 12:00:01, either
    // text is right.
    EXPECT_TRUE(got == localTimeText(before) || got == localTimeText(after)) << got;
    // The pattern is matched apart from the helper above, so the zero padding and the closing
    // space are proved even if both were built wrongly in the same way.
    EXPECT_TRUE(std::regex_match(got, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"))) << got;
}

// ---- the cut ------------------------------------------------------------------------------

TEST(LogSinkCut, EntriesLongerThanMaxLengthEndInThreeDots) {
    // The limit counts bytes without the final newline: 20 letters fit a limit of 20, while 21
    // become 17 plus three dots, with the newline put back after them.
    struct Case {
        int32_t maxLength;
        std::string entry;
        std::string expected;
    };
    const std::string hundred(100, 'a');
    // A limit of 5 still cuts, leaving two letters and the dots; 4 and below, zero and negatives
    // included, leave the entry whole. In the UTF-8 rows the cut falls at byte 17: after 16
    // letters that is inside the first "é", so the cut backs up to 16, but after 15 letters the
    // "é" ends exactly there and is kept.
    const std::vector<Case> cases = {
        {20, hundred + "\n", std::string(17, 'a') + "...\n"},
        {20, hundred, std::string(17, 'a') + "..."},
        {5, hundred + "\n", "aa...\n"},
        {20, std::string(20, 'a') + "\n", std::string(20, 'a') + "\n"},
        {20, std::string(21, 'a') + "\n", std::string(17, 'a') + "...\n"},
        {4, hundred + "\n", hundred + "\n"},
        {3, hundred + "\n", hundred + "\n"},
        {0, hundred + "\n", hundred + "\n"},
        {-1, hundred + "\n", hundred + "\n"},
        {20, "", ""},
        // A cut never splits a UTF-8 sequence: "é" is two bytes.
        {20, std::string(16, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\n", std::string(16, 'a') + "...\n"},
        {20, std::string(15, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\n", std::string(15, 'a') + "\xC3\xA9...\n"},
    };
    for (const Case& c : cases) {
        // `cutEntry` edits in place, so each case gets a writable copy. The iterators leave out
        // the terminator, which is added by hand and not counted in the size passed.
        std::vector<char> buffer(c.entry.begin(), c.entry.end());
        buffer.push_back('\0');
        const size_t length = cutEntry(buffer.data(), c.entry.size(), c.maxLength);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.maxLength << " " << c.entry;
        // The returned length includes the newline but not the terminator; the first case gives 17
        // + 3 + 1 = 21.
        EXPECT_EQ(length, c.expected.size()) << c.maxLength << " " << c.entry;
    }
}

// A sink whose entries are the bare message, so lengths are exact.
class BareSink : public CaptureSink {
public:
    BareSink(std::vector<CapturedEntry>* entries, int32_t maxLength)
        : CaptureSink(entries, true, true, maxLength) {}
    // Ignores time, level and location even though the constructor turns time and location on.
    // `snprintf` returns the length the whole entry needs, even when `size` is too small to hold
    // it.
    int32_t format(char* buffer, size_t size, const char*, uint32_t, const char*, const char*,
                   const char* message) override {
        return std::snprintf(buffer, size, "%s\n", message);
    }
};

TEST(LogSinkCut, WriteCutsTheComposedEntry) {
    std::vector<CapturedEntry> entries;
    BareSink twenty(&entries, 20);
    BareSink three(&entries, 3);
    BareSink unlimited(&entries, -1);
    const std::string hundred(100, 'x');
    // Calling through the base pointer shows that the inherited `write` reaches the overridden
    // `format` and then applies each sink's own limit.
    for (LogSink* sink : std::initializer_list<LogSink*>{&twenty, &three, &unlimited})
        sink->write(kLevelInfo, "f.cpp", 1, hundred.c_str());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, std::string(17, 'x') + "...\n");
    EXPECT_EQ(entries[1].text, hundred + "\n");
    EXPECT_EQ(entries[2].text, hundred + "\n");

    // With the base pattern the decorations count too.
    entries.clear();
    // For a thread id of 1234, "[1234] Info: " takes 13 of the 17 characters kept, which leaves
    // room for four letters of the message.
    CaptureSink decorated(&entries, false, false, 20);
    decorated.write(kLevelInfo, nullptr, 0, hundred.c_str());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, (threadPart() + "Info: " + hundred).substr(0, 17) + "...\n");
}

// ---- entry patterns --------------------------------------------------------------------------

TEST(LogSinkFormat, TheBasePatternHasTheConfiguredParts) {
    struct Case {
        bool withTime;
        bool withLocation;
        const char* pattern;  // after the time text, when there is one
    };
    const Case cases[] = {
        {false, false, "Warning: m 1\n"},
        {false, true, "Warning: part.cpp(33): m 1\n"},
        {true, false, "Warning: m 1\n"},
        {true, true, "Warning: part.cpp(33): m 1\n"},
    };
    for (const Case& c : cases) {
        std::vector<CapturedEntry> entries;
        CaptureSink sink(&entries, c.withTime, c.withLocation, -1);
        EXPECT_EQ(sink.withTime(), c.withTime);
        EXPECT_EQ(sink.withLocation(), c.withLocation);
        sink.write(kLevelWarning, "D:\\x\\part.cpp", 33, "m 1");
        ASSERT_EQ(entries.size(), 1u);
        std::string text = entries[0].text;
        if (c.withTime) {
            ASSERT_TRUE(std::regex_search(text, std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"))) << text;
            // Drops the 20-character time text, whose value can't be predicted. The ASSERT above
            // must come first, as it proves the text is long enough for `substr`.
            text = text.substr(20);
        }
        EXPECT_EQ(text, threadPart() + c.pattern) << c.withTime << c.withLocation;
        EXPECT_EQ(entries[0].level, kLevelWarning);
    }
}

TEST(LogSinkFormat, LongDecorationsNeverCutTheMessage) {
    std::vector<CapturedEntry> entries;
    CaptureSink sink(&entries, true, true, -1);
    const std::string levelName(200, 'L');
    setLevelName(sink, kLevelInfo, levelName.c_str());
    // The base name alone is 254 characters, so the location may be truncated; the checks below
    // therefore look only at the level name and the end of the entry.
    const std::string file = "C:\\" + std::string(250, 'f') + ".cpp";
    const std::string message = std::string(300, 'm') + "END";
    sink.write(kLevelInfo, file.c_str(), 5, message.c_str());
    ASSERT_EQ(entries.size(), 1u);
    const std::string& text = entries[0].text;
    EXPECT_NE(text.find(levelName + ": "), std::string::npos);
    // Takes the last 304 characters: 303 of message and the newline.
    EXPECT_EQ(text.substr(text.size() - message.size() - 1), message + "\n");
}

TEST(LogSinkFormat, AMessageTooLargeForTheStackIsWrittenWhole) {
    std::vector<CapturedEntry> entries;
    CaptureSink sink(&entries);
    const std::string message(200000, 'h');
    sink.write(kLevelDebug, nullptr, 0, message.c_str());
    // One entry means the long message was neither split nor written a second time.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, threadPart() + "Debug: " + message + "\n");
}

TEST(LogSinkFormat, WriteClampsTheLevelAndAcceptsANullMessage) {
    std::vector<CapturedEntry> entries;
    CaptureSink sink(&entries);
    // Levels outside the table are clamped to its nearest end: 99 becomes 8, "Verbose", and -3
    // becomes 0, "Fatal".
    sink.write(99, nullptr, 0, "high");
    sink.write(-3, nullptr, 0, nullptr);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, threadPart() + "Verbose: high\n");
    EXPECT_EQ(entries[1].text, threadPart() + "Fatal: \n");
    EXPECT_STREQ(sink.levelName(-3), "Fatal");
    EXPECT_STREQ(sink.levelName(12), "Verbose");
}

// ---- level names -------------------------------------------------------------------------------

TEST(LogSinkLevelNames, StartFromTheFixedTableAndCanBeReplaced) {
    std::vector<CapturedEntry> entries;
    CaptureSink sink(&entries);
    const char* defaults[kLevelCount] = {"Fatal", "Error", "Warning", "Notice", "Info",
                                         "Detail", "Debug", "Trace", "Verbose"};
    for (int32_t i = 0; i < kLevelCount; ++i) {
        EXPECT_STREQ(sink.levelName(i), defaults[i]);
        EXPECT_LE(std::strlen(sink.levelName(i)), 7u);
    }
    // A writable array, not a literal, so the test can change it after the call.
    char name[] = "HINT";
    setLevelName(sink, kLevelNotice, name);
    name[0] = 'X';  // the sink keeps its own copy
    setLevelName(sink, kLevelNotice, "NOTE");  // replacing a copy releases it
    // An out-of-range level is ignored here, not clamped as in `write`. Clamping would rename
    // "Fatal" and "Verbose", which the loop below would catch.
    setLevelName(sink, -1, "bad");
    setLevelName(sink, kLevelCount, "bad");
    sink.write(kLevelNotice, nullptr, 0, "n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, threadPart() + "NOTE: n\n");
    for (int32_t i = 0; i < kLevelCount; ++i) {
        if (i != kLevelNotice) {
            EXPECT_STREQ(sink.levelName(i), defaults[i]);
        }
    }
    // Null brings back the name from the fixed table.
    setLevelName(sink, kLevelNotice, nullptr);
    EXPECT_STREQ(sink.levelName(kLevelNotice), "Notice");
}

// ---- the console sink, through a redirected standard output ----------------------------------------

// Points the standard output handle at a pipe and collects what arrives.
class StdoutCapture {
public:
    StdoutCapture() {
        EXPECT_TRUE(::CreatePipe(&read_, &write_, nullptr, 0));
        previous_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
        ::SetStdHandle(STD_OUTPUT_HANDLE, write_);
        // The pipe is drained on a thread of its own, because a pipe holds a limited amount and a
        // long entry would otherwise block the writing test for good.
        reader_ = std::make_unique<testing::TestThread>([this] {
            char chunk[4096];
            DWORD got = 0;
            // `ReadFile` delivers what is still in the pipe and then fails once the write end is
            // closed; that is how the loop ends.
            while (::ReadFile(read_, chunk, sizeof chunk, &got, nullptr) && got > 0)
                text_.append(chunk, got);
        });
    }
    // Puts the handle back even when a failed ASSERT leaves the test before its own call to
    // `finish`.
    ~StdoutCapture() { finish(); }

    // Restores the handle and answers everything written meanwhile.
    const std::string& finish() {
        // A null `write_` marks the work as done, so the destructor may call this again after the
        // test has.
        if (write_ != nullptr) {
            ::SetStdHandle(STD_OUTPUT_HANDLE, previous_);
            ::CloseHandle(write_);
            write_ = nullptr;
            // The wait must follow the close of the write end, or the reader would never finish,
            // and precede the use of `text_`, which the reader appends to.
            EXPECT_TRUE(reader_->finishedWithin(testing::kHangLimitMs));
            ::CloseHandle(read_);
        }
        return text_;
    }

private:
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
    HANDLE previous_ = nullptr;
    std::string text_;  // written by the reader until it ends
    // Declared last and so destroyed first, while the text and handles its thread uses still
    // exist.
    std::unique_ptr<testing::TestThread> reader_;
};

class ConsoleSinkTest : public ::testing::Test {
protected:
    // The logger outlives the test, so a sink left on it would also write the next test's entries.
    // This runs after a failed ASSERT too.
    void TearDown() override { deleteSinks(*loggerAt(4)); }
};

TEST_F(ConsoleSinkTest, WritesEachEntryAsItIsToStandardOutput) {
    Logger& logger = *loggerAt(4);
    // The sink is made before the handle is swapped, so the entries reach the pipe only if the
    // sink looks the handle up when it writes.
    ASSERT_TRUE(addSink(logger, new ConsoleSink(false, true, -1)));
    StdoutCapture capture;
    log(logger, kLevelInfo, "C:\\src\\console.cpp", 12, "hello %s", "console");
    log(logger, kLevelError, nullptr, 0, "second");
    const std::string long_(30000, 'z');
    log(logger, kLevelDebug, nullptr, 0, "%s", long_.c_str());
    EXPECT_EQ(capture.finish(), threadPart() + "Info: console.cpp(12): hello console\n" + threadPart() +
                                    "Error: (0): second\n" + threadPart() + "Debug: (0): " + long_ + "\n");
}

TEST_F(ConsoleSinkTest, TheStartUpConfigurationShowsTheTimeAndNoLocation) {
    Logger& logger = *loggerAt(4);
    auto* sink = new ConsoleSink(true, false, -1);
    EXPECT_TRUE(sink->withTime());
    EXPECT_FALSE(sink->withLocation());
    EXPECT_EQ(sink->maxLength(), -1);
    ASSERT_TRUE(addSink(logger, sink));
    StdoutCapture capture;
    log(logger, kLevelInfo, "x.cpp", 1, "started");
    const std::string text = capture.finish();
    // The thread id is spelled out here instead of taken from `threadPart`. The pattern has no
    // location, although the call passes a file and line.
    const std::string pattern = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[)" +
                                std::to_string(::GetCurrentThreadId()) + R"(\] Info: started\n)";
    EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << text;
}

TEST_F(ConsoleSinkTest, WithoutStandardOutputEntriesAreDropped) {
    Logger& logger = *loggerAt(4);
    ASSERT_TRUE(addSink(logger, new ConsoleSink(false, false, -1)));
    HANDLE previous = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    // With a null handle the entry must vanish without harm. The same sink is used again below,
    // which shows that it recovers and had not queued this entry.
    log(logger, kLevelInfo, nullptr, 0, "into nothing");
    ::SetStdHandle(STD_OUTPUT_HANDLE, previous);
    // A later capture sees only what comes after.
    StdoutCapture capture;
    log(logger, kLevelInfo, nullptr, 0, "back");
    EXPECT_EQ(capture.finish(), threadPart() + "Info: back\n");
}

// ---- the debugger sink --------------------------------------------------------------------------

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C, which a vectored handler
// sees before the system swallows it: that is what a debugger would receive.
std::vector<std::string>* g_debugOutput = nullptr;

LONG WINAPI catchDebugOutput(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // The second parameter of this exception points to the text, hence the check for at least two
    // before it is read.
    if (record->ExceptionCode == DBG_PRINTEXCEPTION_C && g_debugOutput != nullptr &&
        record->NumberParameters >= 2)
        g_debugOutput->emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    // Only listens: the search goes on, so the system still handles the exception itself.
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST(DebuggerSink, PassesLocationAndMessageToTheDebugger) {
    std::vector<std::string> seen;
    g_debugOutput = &seen;
    void* handler = ::AddVectoredExceptionHandler(1, catchDebugOutput);
    {
        DebuggerSink sink;
        EXPECT_FALSE(sink.withTime());
        EXPECT_TRUE(sink.withLocation());
        EXPECT_EQ(sink.maxLength(), -1);
        sink.write(kLevelWarning, "C:\\src\\core\\plugin.cpp", 86, "watch this");
        sink.write(kLevelInfo, nullptr, 3, "no file");
    }
    ::RemoveVectoredExceptionHandler(handler);
    // Cleared only after the handler is removed; `seen` is local, and the handler must not find a
    // pointer to it once the test returns.
    g_debugOutput = nullptr;
    // Neither the level nor the thread id appears in the text, unlike in the base pattern.
    EXPECT_EQ(seen, (std::vector<std::string>{"plugin.cpp(86): watch this\n", "(3): no file\n"}));
}

// ---- the file sink ---------------------------------------------------------------------------------

std::string fileText(const std::wstring& path) {
    // Binary mode keeps line endings as they are stored. A file that can't be opened reads as
    // empty.
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string utf8Of(const std::wstring& path) {
    // A length of -1 makes the count include the terminator, so L"a" gives 2; `pop_back` below
    // removes that extra byte.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, text.data(), bytes, nullptr, nullptr);
    text.pop_back();
    return text;
}

TEST(FileSink, AppendsEachEntryThroughALoggerAndIsReadableMeanwhile) {
    const testsupport::TempFolder folder;
    // A name beyond the system's 8-bit code page: the path is UTF-8.
    const std::wstring path = folder / L"log-\x00FC\x4E2D.txt";
    {
        // The inner scope closes this stream before the sink opens the same file.
        std::ofstream earlier(path.c_str(), std::ios::binary);
        earlier << "kept from before\n";
    }
    auto* sink = new FileSink(utf8Of(path).c_str(), /*withTime=*/false, /*withLocation=*/true, -1);
    ASSERT_TRUE(sink->isOpen()) << sink->openError();
    Logger& logger = *loggerAt(5);
    // The threshold belongs to a logger other tests can use, so the old value is kept and put back
    // below. At kLevelInfo the debug entry is filtered out.
    const int32_t threshold = logger.threshold.exchange(kLevelInfo);
    ASSERT_TRUE(addSink(logger, sink));
    SK_LOG(5, kLevelInfo, "first %d", 1);
    SK_LOG(5, kLevelDebug, "filtered out");
    // Written through: another reader sees the entry before any flush.
    const std::string seen = fileText(path);
    log(logger, kLevelWarning, "C:\\src\\module.cpp", 12, "second");
    flushSinks(logger);
    // The sink is taken off the logger before it is deleted, so the logger never holds a dangling
    // pointer.
    EXPECT_TRUE(removeSink(logger, sink));
    logger.threshold = threshold;
    delete sink;

    // `seen` was read before the second entry and the flush, so finding the first entry in it
    // proves that it did not wait for either.
    EXPECT_NE(seen.find("first 1\n"), std::string::npos) << seen;
    const std::string text = fileText(path);
    // Searching backwards from position 0 can match only at the start of the text.
    EXPECT_EQ(text.rfind("kept from before\n", 0), 0u) << "the file is appended to, not replaced";
    EXPECT_NE(text.find("Info: log_sinks_test.cpp("), std::string::npos) << text;
    EXPECT_NE(text.find("Warning: module.cpp(12): second\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("filtered out"), std::string::npos);
}

TEST(FileSink, ASinkThatCannotOpenItsFileSaysWhyAndDropsEntries) {
    const testsupport::TempFolder folder;
    // Each row fails for a different reason. In the second, 0xC3 begins a two-byte sequence but
    // "(" can't continue it, so the path is refused as invalid; the last names an existing folder
    // where a file is expected.
    const struct {
        const char* what;
        std::string path;
        uint32_t error;
    } cases[] = {
        {"no path", std::string(), ERROR_INVALID_PARAMETER},
        {"not UTF-8", utf8Of(folder.path()) + "\\bad-\xC3(.log", ERROR_INVALID_PARAMETER},
        {"missing folder", utf8Of(folder / L"missing\\x.log"), ERROR_PATH_NOT_FOUND},
        {"a folder", utf8Of(folder.path()), ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        // The empty path stands for null here, so the first row tests a null pointer.
        FileSink sink(c.path.empty() ? nullptr : c.path.c_str(), false, false, -1);
        EXPECT_FALSE(sink.isOpen()) << c.what;
        EXPECT_EQ(sink.openError(), c.error) << c.what;
        // Writing to and flushing a sink with no open file must do nothing, as a logger may go on
        // using it.
        sink.write(kLevelError, nullptr, 0, "dropped");
        sink.flush();
    }
    EXPECT_EQ(::GetFileAttributesW((folder / L"missing").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the sink makes no folder";
}

// ---- null entries ---------------------------------------------------------------------------------

TEST(LogSinkDeathTest, ANullEntryIsAFatalStop) {
    // `output` is called directly, because `write` turns a null message into an empty one and so
    // would not pass null on. Each sink needs its own child process, since the stop ends it.
    EXPECT_EXIT({ ConsoleSink(false, false, -1).output(nullptr); }, ::testing::ExitedWithCode(kAccessViolation), "");
    EXPECT_EXIT({ DebuggerSink().output(nullptr); }, ::testing::ExitedWithCode(kAccessViolation), "");
    // This sink has no open file and would drop an ordinary entry, so the stop shows that null is
    // checked before the file is.
    EXPECT_EXIT({ FileSink(nullptr, false, false, -1).output(nullptr); }, ::testing::ExitedWithCode(kAccessViolation),
                "");
}

}  // namespace
}  // namespace sk
