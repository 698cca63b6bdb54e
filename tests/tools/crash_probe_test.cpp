// The fault table: each kind of crash in a child process that really dies
// (crash_probe.exe), and what its report holds: the exit code, a log line
// naming the fault, a stack trace naming the faulting function and its
// source file and line, and a dump that begins with the "MDMP" signature,
// written by the ready report receiver into the folder beside the log.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string binDirectory() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string newFolder() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    char folder[MAX_PATH];
    ::GetTempFileNameA(temp, "crp", 0, folder);
    ::DeleteFileA(folder);
    ::CreateDirectoryA(folder, nullptr);
    return folder;
}

// Runs the probe and answers its exit code (~0u when it could not start).
DWORD runProbe(const std::string& arguments) {
    std::string commandLine = "\"" + binDirectory() + "crash_probe.exe\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process))
        return ~0u;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = ~0u;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

struct Fault {
    const char* kind;
    DWORD exitCode;
    const char* logLine;   // the line naming the fault
    const char* function;  // the faulting function the trace names
};

class FaultTable : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultTable, TheChildDiesAndItsReportHoldsLineTraceAndDump) {
    const Fault& fault = GetParam();
    const std::string folder = newFolder();
    ASSERT_EQ(runProbe(std::string(fault.kind) + " --out \"" + folder + "\" --unattended"), fault.exitCode);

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
    EXPECT_NE(location.find("crash_probe.cpp("), std::string::npos) << location;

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
    Kinds, FaultTable,
    ::testing::Values(
        Fault{"access", 0xC0000005, "Fault 0xC0000005", "probeAccessViolation"},
        Fault{"divide", 0xC0000094, "Fault 0xC0000094", "probeDivideByZero"},
        Fault{"stack", 1, "Stack overflow: the thread's stack is used up", "probeStackOverflow"},
        Fault{"purecall", 0xC0000005, "Pure virtual function call", "probePureVirtual"},
        Fault{"badparam", 0xC0000005, "Invalid parameter passed to a runtime function",
              "probeInvalidParameter"},
        Fault{"oom", 0xE0000001, "Uncaught exception 0x80048008", "probeOutOfMemory"},
        Fault{"throw", 0xE0000001, "Uncaught C++ exception: the probe's uncaught exception",
              "probeUncaughtException"},
        Fault{"fatalstop", 0xC0000005, "Fault 0xC0000005", "probeFatalStop"},
        Fault{"assert", 0xC0000005, "Assertion failed: ", "probeFatalAssertion"}),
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
