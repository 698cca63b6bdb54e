// A fresh file path under the temporary directory for each test, removed
// afterwards, with helpers that write and read files through Win32 directly.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sk::archive_test {

// Fixture that gives each test its own path. SetUp only makes up the name; the file exists once
// the test or writeFile creates it.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
        // Counts across all tests in the process, while the process id in the name keeps test
        // programs running at the same time apart.
        static int serial = 0;
        path_ = std::string(temp) + "sk_archive_" + std::to_string(::GetCurrentProcessId()) + "_" +
                std::to_string(++serial) + ".zip";
    }
    // The result is ignored because a test may never have created the file. Handles opened without
    // delete sharing must be closed by now, or the file stays.
    void TearDown() override { ::DeleteFileA(path_.c_str()); }

    void writeFile(const std::vector<uint8_t>& bytes) {
        HANDLE h = ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        ::CloseHandle(h);
        ASSERT_EQ(put, bytes.size());
    }
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::vector<uint8_t> readFile() {
        std::vector<uint8_t> bytes;
        HANDLE h = ::CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return bytes;
        bytes.resize(::GetFileSize(h, nullptr));
        DWORD got = 0;
        ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        ::CloseHandle(h);
        bytes.resize(got);
        return bytes;
    }

    std::string path_;
};

}  // namespace sk::archive_test
