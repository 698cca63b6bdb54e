// The fault table: each kind of crash in a child process that really dies
// (crash_probe.exe), and what its report holds: the exit code, a log line
// naming the fault, a stack trace naming the faulting function and its
// source file and line, and a dump that begins with the "MDMP" signature,
// written by the ready report receiver into the folder beside the log.
// The children run side by side; each folder goes when the program ends.
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/tool_run.h"

#include <windows.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace {

// Bound for a child that should die at once: a hang fails the test.
constexpr DWORD kProbeHangLimitMs = 60000;

using sk::testsupport::binDirectory;

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts the probe; null when it could not start.
HANDLE startProbe(const std::string& arguments) {
    std::string commandLine = "\"" + binDirectory() + "crash_probe.exe\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

// Waits for the probe to end and answers its exit code (~0u when it could
// not start or did not end within the hang limit).
DWORD finishProbe(HANDLE process) {
    if (process == nullptr)
        return ~0u;
    DWORD code = ~0u;
    if (::WaitForSingleObject(process, kProbeHangLimitMs) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process, &code);
    else
        ::TerminateProcess(process, code);
    ::CloseHandle(process);
    return code;
}

DWORD runProbe(const std::string& arguments) { return finishProbe(startProbe(arguments)); }

struct Fault {
    const char* kind;
    DWORD exitCode;
    const char* logLine;   // the line naming the fault
    const char* function;  // the faulting function the trace names
};

const Fault kFaults[] = {
    {"access", 0xC0000005, "Fault 0xC0000005", "probeAccessViolation"},
    {"divide", 0xC0000094, "Fault 0xC0000094", "probeDivideByZero"},
    {"stack", 1, "Stack overflow: the thread's stack is used up", "probeStackOverflow"},
    {"purecall", 0xC0000005, "Pure virtual function call", "probePureVirtual"},
    {"badparam", 0xC0000005, "Invalid parameter passed to a runtime function", "probeInvalidParameter"},
    {"oom", 0xE0000001, "Uncaught exception 0x80048008", "probeOutOfMemory"},
    {"allocator", 0xC0000017, "Out of memory: a request for 1073741824 bytes", "probeAllocatorExhaustion"},
    {"throw", 0xE0000001, "Uncaught C++ exception: the probe's uncaught exception", "probeUncaughtException"},
    {"fatalstop", 0xC0000005, "Fault 0xC0000005", "probeFatalStop"},
    {"assert", 0xC0000005, "Assertion failed: ", "probeFatalAssertion"},
};

// Every kind's child this process runs (a shard runs some of them) starts
// when the table does, side by side with the others; each test then waits
// for its own.
struct ProbeRun {
    std::unique_ptr<sk::testsupport::TempFolder> folder;
    HANDLE process = nullptr;
};

std::map<std::string, ProbeRun>& runs() {
    static std::map<std::string, ProbeRun> started;
    return started;
}

void start(const char* kind) {
    ProbeRun& run = runs()[kind];
    run.folder = std::make_unique<sk::testsupport::TempFolder>(L"crp");
    run.process = startProbe(std::string(kind) + " --out \"" + run.folder->narrow() + "\" --unattended");
}

class FaultTable : public ::testing::TestWithParam<Fault> {
protected:
    // Each test's name ends in its kind.
    static void SetUpTestSuite() {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        for (int i = 0; suite != nullptr && i < suite->total_test_count(); ++i) {
            const ::testing::TestInfo& test = *suite->GetTestInfo(i);
            const std::string name = test.name();
            const std::string kind = name.substr(name.rfind('/') + 1);
            for (const Fault& fault : kFaults)
                if (test.should_run() && kind == fault.kind)
                    start(fault.kind);
        }
    }
    static void TearDownTestSuite() {
        for (auto& [kind, run] : runs())
            finishProbe(run.process);
        runs().clear();
    }
};

TEST_P(FaultTable, TheChildDiesAndItsReportHoldsLineTraceAndDump) {
    const Fault& fault = GetParam();
    if (runs()[fault.kind].folder == nullptr)
        start(fault.kind);  // not seen as one to run when the table started
    ProbeRun& run = runs()[fault.kind];
    const std::string folder = run.folder->narrow();
    const DWORD exitCode = finishProbe(std::exchange(run.process, nullptr));
    ASSERT_EQ(exitCode, fault.exitCode);

    const std::string log = readWhole(folder + "\\crash_probe_1.log");
    EXPECT_NE(log.find(std::string("crash_probe: ") + fault.kind), std::string::npos) << log;
    EXPECT_NE(log.find(fault.logLine), std::string::npos) << log;
    const size_t trace = log.find("---- stack trace ----");
    ASSERT_NE(trace, std::string::npos) << log;
    const size_t named = log.find(std::string("    ") + fault.function + "\r\n", trace);
    ASSERT_NE(named, std::string::npos) << log;
    // The frame's location is the line before its function's.
    const size_t lineStart = log.rfind("\r\n", named - 3) + 2;
    const std::string location = log.substr(lineStart, named - lineStart);
    // Named from the tree's root: no path of the building machine, and not
    // under the folder the probe ran in.
    EXPECT_EQ(location.rfind("  tools\\crash_probe\\crash_probe.cpp(", 0), 0u) << location;

    const std::string report = folder + "\\crash_probe_1-report";
    WIN32_FIND_DATAA found;
    const HANDLE search = ::FindFirstFileA((report + "\\*.dmp").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no dump in " << report;
    ::FindClose(search);
    const std::string dump = readWhole(report + "\\" + found.cFileName);
    ASSERT_GE(dump.size(), 4u);
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultTable, ::testing::ValuesIn(kFaults),
    [](const ::testing::TestParamInfo<Fault>& info) {
        std::string name;
        for (const char* c = info.param.kind; *c != '\0'; ++c)
            if (*c != '-')
                name += *c;
        return name;
    });

TEST(CrashProbe, ListsEveryKind) {
    EXPECT_EQ(runProbe("list"), 0u);
    EXPECT_EQ(runProbe("no-such-kind"), 1u);
}

}  // namespace
