// A fresh folder for one test, removed with its contents when the test is
// done. Every folder of a test program lies under one root of its own,
// "<temp>\\sktests-<process id>", removed when the program ends; a child
// process (a death test's, a tool the test starts) inherits the root
// through the environment, so what a child that dies leaves behind goes
// with its parent's root.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

namespace sk::testsupport {

// Removes `path` and everything below it; what cannot be removed stays.
inline void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

// The environment variable that hands the root to child processes.
inline constexpr wchar_t kTestRootVariable[] = L"SLOTKEEP_TEST_ROOT";

// The root all of this program's test folders lie under: the inherited one
// in a child, else made now and removed at the program's end.
inline const std::wstring& testRoot() {
    struct Root {
        std::wstring path;
        bool owned = false;
        Root() {
            wchar_t inherited[MAX_PATH + 1] = {};
            const DWORD length = ::GetEnvironmentVariableW(kTestRootVariable, inherited, MAX_PATH + 1);
            if (length > 0 && length <= MAX_PATH && ::GetFileAttributesW(inherited) != INVALID_FILE_ATTRIBUTES) {
                path = inherited;
                return;
            }
            wchar_t temp[MAX_PATH + 1];
            const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
            path.assign(temp, n);
            if (!path.empty() && path.back() == L'\\')
                path.pop_back();
            path += L"\\sktests-" + std::to_wstring(::GetCurrentProcessId());
            removeTree(path);
            owned = ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
            ::SetEnvironmentVariableW(kTestRootVariable, path.c_str());
        }
        ~Root() {
            if (owned)
                removeTree(path);
        }
    };
    static const Root root;
    return root.path;
}

// Made as the program starts, so that every child it starts later (a death
// test's first of all) finds the root in the environment.
inline const bool kTestRootMade = !testRoot().empty();

class TempFolder {
public:
    // <root>\<prefix>-<process id>-<n>, made empty.
    explicit TempFolder(const wchar_t* prefix = L"hostclient") {
        static std::atomic<int> counter{0};
        path_ = testRoot() + L"\\" + prefix + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        removeTree(path_);
        EXPECT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr)) << ::GetLastError();
    }
    ~TempFolder() { removeTree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    // The path in the 8-bit code page (test paths are plain ASCII).
    std::string narrow() const {
        std::string text;
        for (const wchar_t c : path_)
            text += static_cast<char>(c);
        return text;
    }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

}  // namespace sk::testsupport
