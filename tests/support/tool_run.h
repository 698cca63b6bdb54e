// Running one of our programs beside the test executable as a child
// process, the way a person runs it from a console: what it printed
// (standard output and error together) and its exit code.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace sk::testsupport {

// The folder of the running executable, with its trailing separator: the
// programs are built beside the tests.
inline std::string binDirectory() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

struct ToolRun {
    DWORD exitCode = 0xFFFFFFFF;  // also when the program could not start
    std::string output;           // standard output and error together
};

// Runs `program` (a file name beside the tests) with `arguments` and waits
// up to a minute for it to end.
inline ToolRun runProgram(const std::string& program, const std::string& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + binDirectory() + program + "\" " + arguments;
    ToolRun run;
    if (!::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        ADD_FAILURE() << "cannot start " << program << ": " << ::GetLastError();
        ::CloseHandle(readEnd);
        ::CloseHandle(writeEnd);
        return run;
    }
    // Only the child holds the write end now: the reads end when it does.
    ::CloseHandle(writeEnd);
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
        run.output.append(buffer, n);
    ::WaitForSingleObject(process.hProcess, 60000);
    ::GetExitCodeProcess(process.hProcess, &run.exitCode);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ::CloseHandle(readEnd);
    return run;
}

}  // namespace sk::testsupport
