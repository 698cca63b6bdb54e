// A test's diagnostic log in a folder of its own: a fresh record, the
// current directory switched to a new temporary folder for the test's life.
#pragma once

#include "diagnostics/diagnostic_log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace sk::testing {

class LogFolder {
public:
    LogFolder() {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        char folder[MAX_PATH];
        ::GetTempFileNameA(temp, "dlg", 0, folder);
        ::DeleteFileA(folder);
        EXPECT_TRUE(::CreateDirectoryA(folder, nullptr));
        folder_ = folder;
        ::GetCurrentDirectoryA(MAX_PATH, previous_);
        EXPECT_TRUE(::SetCurrentDirectoryA(folder));
        useDiagnosticLog(&record_);
    }
    ~LogFolder() {
        useDiagnosticLog(nullptr);
        ::SetCurrentDirectoryA(previous_);
    }
    LogFolder(const LogFolder&) = delete;
    LogFolder& operator=(const LogFolder&) = delete;

    const std::string& folder() const { return folder_; }
    DiagnosticLog& record() { return record_; }
    // The whole log file as it is now.
    std::string text() const {
        std::ifstream in(record_.logPath, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    DiagnosticLog record_;
    std::string folder_;
    char previous_[MAX_PATH] = {};
};

}  // namespace sk::testing
