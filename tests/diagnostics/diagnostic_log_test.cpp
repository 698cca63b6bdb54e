// The diagnostic log: run numbers and suffixes of the file name, line ends
// and chunks, the text reaching both the file and the log attachment,
// attachments handed to receivers once, pairs.
#include "diagnostics/diagnostic_log.h"

#include "diagnostics/system_info.h"
#include "diagnostics/log_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sk {
namespace {

// Each test installs a fresh record with useDiagnosticLog, drives the log in a temporary current
// directory, and compares the bytes on disk with what a recording receiver was handed. The first
// log operation creates the file and its header, so tests that need exact output call
// initDiagnosticLog first and compare only what follows. deliverAttachments hands over the list of
// attachments and empties it. The record in use must be detached before it is destroyed, which is
// why teardown and the test with a second record follow a fixed order.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// call looks at the folder. The content "old" lets a test prove that an earlier log was not
// overwritten.
void touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "old"; }

struct Received {
    std::string name;
    std::string bytes;
    bool isLast;
};

class RecordingReceiver : public ReportReceiver {
public:
    void receive(const char* name, const uint8_t* bytes, int32_t size, bool isLast) override {
        // Name and bytes are copied because delivered attachments are destroyed afterwards.
        // Building the string from an explicit size keeps zero bytes in binary data.
        received.push_back({name, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)), isLast});
    }
    std::vector<Received> received;
};

// Global because the watcher is a plain function pointer and has no argument through which a test
// could pass its own vector.
std::vector<int32_t> g_chunks;
void recordChunk(const char*, int32_t length) { g_chunks.push_back(length); }

// Each test runs in a folder of its own with a fresh record.
class DiagnosticLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temp_.narrow();
        ::GetCurrentDirectoryA(MAX_PATH, previous_);
        // The switch comes before any log operation because the log file is created in the current
        // directory.
        ASSERT_TRUE(::SetCurrentDirectoryA(folder_.c_str()));
        useDiagnosticLog(&record_);
        g_chunks.clear();
    }
    // The receiver goes first, so the delivery that follows only empties the list and hands
    // nothing to it. The record is detached while it still exists, and the directory is left last
    // because Windows will not remove a folder that is a process's current directory.
    void TearDown() override {
        setLogChunkWatcherForTesting(nullptr);
        removeReportReceiver(&receiver_);
        deliverAttachments();
        useDiagnosticLog(nullptr);
        ::SetCurrentDirectoryA(previous_);
    }
    std::string pathOf(const std::string& name) const { return folder_ + "\\" + name; }
    std::string logFile() const { return readWhole(record_.logPath); }

    testsupport::TempFolder temp_{L"dlg"};  // removed after TearDown left it
    DiagnosticLog record_;
    RecordingReceiver receiver_;
    std::string folder_;
    char previous_[MAX_PATH] = {};
};

TEST_F(DiagnosticLogTest, TheRunNumberFollowsTheHighestOnDisk) {
    // The highest number stands in the middle, so taking the first or the last file created would
    // not give 8.
    for (const char* n : {"1", "7", "3"})
        touch(pathOf(std::string("diagnostics_tests_") + n + ".log"));
    // "x9" is not a run number. If its digit counted, the next run would be 10 instead of 8.
    touch(pathOf("diagnostics_tests_x9.log"));
    initDiagnosticLog(10, nullptr);
    EXPECT_EQ(std::string(record_.logPath), pathOf("diagnostics_tests_8.log"));
    EXPECT_STREQ(record_.displayName, "diagnostics_tests #8");
    EXPECT_STREQ(record_.moduleBaseName, "diagnostics_tests");
    EXPECT_EQ(record_.keepCount, 10);
    EXPECT_EQ(readWhole(pathOf("diagnostics_tests_7.log")), "old");
}

TEST_F(DiagnosticLogTest, EveryFileCountsHoweverManyTheFolderHolds) {
    // With 300 files, comparing names as text would fail too: "99" sorts after "300", which would
    // give run 100 instead of 301.
    for (int i = 1; i <= 300; ++i)
        touch(pathOf("diagnostics_tests_" + std::to_string(i) + ".log"));
    initDiagnosticLog(10, nullptr);
    EXPECT_EQ(std::string(record_.logPath), pathOf("diagnostics_tests_301.log"));
}

TEST_F(DiagnosticLogTest, ASuffixOrTheUserNameFollowsTheModuleName) {
    touch(pathOf("diagnostics_tests-night_4.log"));
    initDiagnosticLog(3, "night");
    EXPECT_EQ(std::string(record_.logPath), pathOf("diagnostics_tests-night_5.log"));

    DiagnosticLog second;
    useDiagnosticLog(&second);
    initDiagnosticLog(3, "");
    char user[300];
    ASSERT_GT(userName(user, sizeof user), 0);
    // The user name takes the suffix's place, and no file carries that name yet, so its runs start
    // at 1.
    EXPECT_EQ(std::string(second.logPath), pathOf(std::string("diagnostics_tests-") + user + "_1.log"));
    // The second record is a local: its attachments are released and the fixture's record is put
    // back before it goes out of scope.
    deliverAttachments();
    useDiagnosticLog(&record_);
}

TEST_F(DiagnosticLogTest, TheFirstOperationStartsTheFileWithTheTimeAndTheSystemReport) {
    // No initDiagnosticLog call here: logLine itself has to create the file and write the header
    // before its own line.
    logLine("first %d", 1);
    const std::string text = logFile();
    EXPECT_EQ(text.rfind("Log started ", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("System information\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 9), "first 1\r\n");
}

TEST_F(DiagnosticLogTest, EveryKindOfLineEndBecomesOneCrLf) {
    initDiagnosticLog(10, nullptr);
    const size_t start = logFile().size();
    // CR, LF, CR LF and LF CR each count as one line end. The final CR CR is two, so "e" is
    // followed by an empty line.
    writeLogText("a\rb\nc\r\nd\n\re\r\r");
    EXPECT_EQ(logFile().substr(start), "a\r\nb\r\nc\r\nd\r\ne\r\n\r\n");
}

TEST_F(DiagnosticLogTest, LongTextArrivesInChunksOf2046) {
    initDiagnosticLog(10, nullptr);
    setLogChunkWatcherForTesting(&recordChunk);
    writeLogText(std::string(5000, 'x').c_str());
    // 5000 characters split into 2046 + 2046 + 908.
    EXPECT_EQ(g_chunks, (std::vector<int32_t>{2046, 2046, 908}));
    g_chunks.clear();
    writeLogText((std::string(2045, 'y') + "\n").c_str());
    // After 2045 characters the LF grows into CR LF, and the pair is kept together, so this chunk
    // reaches 2047 bytes, one above the usual size.
    EXPECT_EQ(g_chunks, (std::vector<int32_t>{2047}));
}

TEST_F(DiagnosticLogTest, ANullReceiverIsRefusedAndNothingIsRegistered) {
    EXPECT_FALSE(addReportReceiver(nullptr));
    ASSERT_TRUE(addReportReceiver(&receiver_));
    deliverAttachments("extra.bin", reinterpret_cast<const uint8_t*>("x"), 1);
    // A registered null entry would have faulted on the hand-over.
    ASSERT_FALSE(receiver_.received.empty());
    EXPECT_EQ(receiver_.received.back().name, "extra.bin");
}

TEST_F(DiagnosticLogTest, TheTextReachesTheFileAndTheAttachment) {
    ASSERT_TRUE(addReportReceiver(&receiver_));
    logLine("to both");
    EXPECT_NE(logFile().find("to both\r\n"), std::string::npos);
    deliverAttachments();
    ASSERT_EQ(receiver_.received.size(), 1u);
    EXPECT_EQ(receiver_.received[0].name, record_.logPath);
    EXPECT_EQ(receiver_.received[0].bytes, logFile());
}

// Three times the copy's limit, in numbered lines: the copy keeps the
// log's start and its latest lines, with the marker line between, and
// stays within its limit; the file keeps every line.
TEST_F(DiagnosticLogTest, TheCopyKeepsTheStartAndTheLatestLinesWhenItFills) {
    ASSERT_TRUE(addReportReceiver(&receiver_));
    initDiagnosticLog(10, nullptr);
    int32_t line = 0;
    for (size_t written = 0; written < 3u * kLogAttachmentLimit;) {
        std::string block;
        for (int i = 0; i < 1000; ++i, ++line)
            block += "line " + std::to_string(line) + " of the numbered run, padded to look like a log line\n";
        writeLogText(block.c_str());
        written += block.size();
    }
    logLine("the last line before the report");
    deliverAttachments();
    ASSERT_EQ(receiver_.received.size(), 1u);
    const std::string copy = receiver_.received[0].bytes;
    const std::string file = logFile();
    EXPECT_LE(copy.size(), static_cast<size_t>(kLogAttachmentLimit));

    const size_t marker = copy.find(kLogCutMarker);
    ASSERT_NE(marker, std::string::npos) << "the copy says where lines were left out";
    EXPECT_EQ(copy.find(kLogCutMarker, marker + 1), std::string::npos) << "one marker, however many cuts";
    EXPECT_LE(marker, static_cast<size_t>(kLogAttachmentHead));
    EXPECT_GT(marker, static_cast<size_t>(kLogAttachmentHead) - 200) << "the start is kept up to its limit";
    EXPECT_EQ(copy.substr(0, marker), file.substr(0, marker)) << "the start of the log";
    EXPECT_EQ(copy.rfind("Log started ", 0), 0u);
    EXPECT_EQ(copy.substr(marker - 2, 2), "\r\n") << "the start ends with a whole line";

    const std::string tail = copy.substr(marker + std::strlen(kLogCutMarker));
    EXPECT_GE(tail.size(), static_cast<size_t>(kLogAttachmentTail) - 200);
    ASSERT_LE(tail.size(), file.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << "the latest lines, up to the last";
    EXPECT_EQ(tail.rfind("line ", 0), 0u) << "the latest lines start with a whole line";
    EXPECT_EQ(tail.substr(tail.size() - 33), "the last line before the report\r\n");
    EXPECT_NE(file.find("line 0 of the"), std::string::npos);
    EXPECT_NE(file.find("line " + std::to_string(line / 2) + " of the"), std::string::npos) << "the file keeps all";
}

TEST_F(DiagnosticLogTest, AppendingToTheFileBypassesTheAttachment) {
    ASSERT_TRUE(addReportReceiver(&receiver_));
    appendToLogFile("trace %s\r\n", "line");
    EXPECT_NE(logFile().find("trace line\r\n"), std::string::npos);
    deliverAttachments();
    ASSERT_EQ(receiver_.received.size(), 1u);
    EXPECT_EQ(receiver_.received[0].bytes.find("trace line"), std::string::npos);
}

TEST_F(DiagnosticLogTest, AttachmentsAreDeliveredOnceInOrderThenDestroyed) {
    ASSERT_TRUE(addReportReceiver(&receiver_));
    initDiagnosticLog(10, nullptr);
    MemoryStream* dump = openAttachment("dump.dmp");
    ASSERT_NE(dump, nullptr);
    dump->write("MDMP", 4);
    EXPECT_EQ(record_.attachments.count, 2);
    deliverAttachments();
    ASSERT_EQ(receiver_.received.size(), 2u);
    EXPECT_FALSE(receiver_.received[0].isLast);
    EXPECT_EQ(receiver_.received[1].name, "dump.dmp");
    EXPECT_EQ(receiver_.received[1].bytes, "MDMP");
    EXPECT_TRUE(receiver_.received[1].isLast);
    EXPECT_EQ(record_.attachments.first, nullptr);

    openAttachment("late");
    deliverAttachments();
    EXPECT_EQ(receiver_.received.size(), 2u);
    logLine("after the report");
    EXPECT_NE(logFile().find("after the report\r\n"), std::string::npos);
}

TEST_F(DiagnosticLogTest, AnAttachmentTheCallerOwnsIsHandedOverLast) {
    ASSERT_TRUE(addReportReceiver(&receiver_));
    initDiagnosticLog(10, nullptr);
    const uint8_t dump[] = {'M', 'D', 'M', 'P'};
    deliverAttachments("held.dmp", dump, 4);
    ASSERT_EQ(receiver_.received.size(), 2u);
    EXPECT_EQ(receiver_.received[0].name, record_.logPath);
    EXPECT_FALSE(receiver_.received[0].isLast);
    EXPECT_EQ(receiver_.received[1].name, "held.dmp");
    EXPECT_EQ(receiver_.received[1].bytes, "MDMP");
    EXPECT_TRUE(receiver_.received[1].isLast);
    deliverAttachments("again.dmp", dump, 4);
    EXPECT_EQ(receiver_.received.size(), 2u) << "delivered once";
}

TEST_F(DiagnosticLogTest, AnAttachmentTheCallerOwnsIsDeliveredWithoutAList) {
    ASSERT_TRUE(addReportReceiver(&receiver_));
    const uint8_t dump[] = {'M', 'D'};
    deliverAttachments("only.dmp", dump, 2);
    ASSERT_EQ(receiver_.received.size(), 1u);
    EXPECT_EQ(receiver_.received[0].bytes, "MD");
    EXPECT_TRUE(receiver_.received[0].isLast);
}

// Withholding is for good: in a child process.
TEST(DiagnosticLogDeathTest, WithheldMemoryLeavesTheAttachmentAsItIsAndTheFileGetsEverything) {
    // The child compares the attachment's length before and after withholding, since a line still
    // stored there would make it grow. It reports three flags on standard error, and its exit code
    // confirms that logMemoryWithheld agrees.
    EXPECT_EXIT(
        {
            testing::LogFolder folder;
            logLine("before");
            const int32_t kept = folder.record().attachments.first->bytes.length;
            withholdLogMemory();
            logLine("after withholding");
            const bool attachmentKept = folder.record().attachments.first->bytes.length == kept;
            const bool noNewAttachment = openAttachment("dump.dmp") == nullptr;
            const bool fileHasAll = folder.text().find("after withholding\r\n") != std::string::npos;
            std::fprintf(stderr, "kept %d refused %d file %d\n", attachmentKept, noNewAttachment, fileHasAll);
            std::exit(logMemoryWithheld() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "kept 1 refused 1 file 1");
}

TEST_F(DiagnosticLogTest, NamesOfAttachmentsAreCutTo259Characters) {
    openAttachment(std::string(400, 'n').c_str());
    ASSERT_NE(record_.attachments.last, nullptr);
    EXPECT_EQ(std::string(record_.attachments.last->attachmentName), std::string(259, 'n'));
}

TEST_F(DiagnosticLogTest, LinesAreCutAndTextsTrackTheLineStart) {
    initDiagnosticLog(10, nullptr);
    const size_t start = logFile().size();
    logLine("%s", std::string(3000, 'z').c_str());
    // The cut falls on the text and not on the line end: 2045 characters plus CR LF.
    EXPECT_EQ(logFile().substr(start), std::string(2045, 'z') + "\r\n");
    logText("open");
    EXPECT_FALSE(logAtLineStart());
    logTextFormat("%d\n", 5);
    EXPECT_TRUE(logAtLineStart());
    logText("");
    EXPECT_TRUE(logAtLineStart());
    logLine(nullptr);
    // The null line adds only a line end, so the tail is "open5" and two CR LF pairs, 9 bytes.
    EXPECT_EQ(logFile().substr(logFile().size() - 9), "open5\r\n\r\n");
}

TEST_F(DiagnosticLogTest, PairsGoToTheHeadAndTheFirstOfAKeyIsRemoved) {
    ASSERT_EQ(addPair(1, 10), kSuccess);
    ASSERT_EQ(addPair(2, 20), kSuccess);
    ASSERT_EQ(addPair(1, 11), kSuccess);
    ASSERT_NE(record_.pairs, nullptr);
    EXPECT_EQ(record_.pairs->value, 11);
    // The list is now (1,11), (2,20), (1,10). Removing key 1 takes only the newest entry and
    // leaves (2,20), (1,10).
    removePair(1);
    EXPECT_EQ(record_.pairs->key, 2);
    EXPECT_EQ(record_.pairs->next->value, 10);
    removePair(2);
    removePair(1);
    EXPECT_EQ(record_.pairs, nullptr);
}

TEST_F(DiagnosticLogTest, LocksAreEnabledOnceAndDeletedAgain) {
    EXPECT_EQ(enableLocks(), kSuccess);
    EXPECT_EQ(enableLocks(), kSuccess);
    EXPECT_EQ(record_.lockReady, 1);
    logLine("locked");
    disableLocks();
    EXPECT_EQ(record_.lockReady, 0);
    EXPECT_NE(logFile().find("locked\r\n"), std::string::npos);
}

}  // namespace
}  // namespace sk
