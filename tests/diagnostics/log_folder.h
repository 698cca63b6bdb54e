// A test's diagnostic log in a folder of its own: a fresh record, the
// current directory switched to a new temporary folder for the test's life;
// the folder goes with its contents when the test is done.
#pragma once

#include "diagnostics/diagnostic_log.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace sk::testing {

class LogFolder {
public:
    LogFolder() : folder_(temp_.narrow()) {
        ::GetCurrentDirectoryA(MAX_PATH, previous_);
        EXPECT_TRUE(::SetCurrentDirectoryA(folder_.c_str()));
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
    testsupport::TempFolder temp_{L"dlg"};
    DiagnosticLog record_;
    std::string folder_;
    char previous_[MAX_PATH] = {};
};

}  // namespace sk::testing
